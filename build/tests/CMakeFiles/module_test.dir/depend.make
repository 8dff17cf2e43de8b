# Empty dependencies file for module_test.
# This may be replaced when dependencies are built.
