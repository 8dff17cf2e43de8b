# Empty dependencies file for fatal_test.
# This may be replaced when dependencies are built.
