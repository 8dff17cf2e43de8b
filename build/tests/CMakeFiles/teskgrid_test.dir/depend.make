# Empty dependencies file for teskgrid_test.
# This may be replaced when dependencies are built.
