# Empty dependencies file for malformed_test.
# This may be replaced when dependencies are built.
