# Empty dependencies file for fastform_test.
# This may be replaced when dependencies are built.
