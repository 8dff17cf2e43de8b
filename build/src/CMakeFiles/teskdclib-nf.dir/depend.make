# Empty dependencies file for teskdclib-nf.
# This may be replaced when dependencies are built.
