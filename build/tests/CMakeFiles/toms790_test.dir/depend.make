# Empty dependencies file for toms790_test.
# This may be replaced when dependencies are built.
