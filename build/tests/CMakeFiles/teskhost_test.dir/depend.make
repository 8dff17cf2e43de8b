# Empty dependencies file for teskhost_test.
# This may be replaced when dependencies are built.
