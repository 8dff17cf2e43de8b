# Empty dependencies file for teskgrid.
# This may be replaced when dependencies are built.
