# Empty dependencies file for cspline_test.
# This may be replaced when dependencies are built.
