# Empty dependencies file for teskhost.
# This may be replaced when dependencies are built.
