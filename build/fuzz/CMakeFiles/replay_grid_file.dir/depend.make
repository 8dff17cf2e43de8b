# Empty dependencies file for replay_grid_file.
# This may be replaced when dependencies are built.
