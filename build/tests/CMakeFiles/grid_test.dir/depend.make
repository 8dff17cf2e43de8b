# Empty dependencies file for grid_test.
# This may be replaced when dependencies are built.
