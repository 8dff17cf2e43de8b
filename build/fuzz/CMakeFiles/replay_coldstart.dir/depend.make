# Empty dependencies file for replay_coldstart.
# This may be replaced when dependencies are built.
