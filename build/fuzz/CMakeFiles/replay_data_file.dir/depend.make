# Empty dependencies file for replay_data_file.
# This may be replaced when dependencies are built.
