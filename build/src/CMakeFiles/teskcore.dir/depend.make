# Empty dependencies file for teskcore.
# This may be replaced when dependencies are built.
