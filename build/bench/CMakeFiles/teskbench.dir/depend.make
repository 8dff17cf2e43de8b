# Empty dependencies file for teskbench.
# This may be replaced when dependencies are built.
