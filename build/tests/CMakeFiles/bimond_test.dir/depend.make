# Empty dependencies file for bimond_test.
# This may be replaced when dependencies are built.
