# CMake generated Testfile for 
# Source directory: /work/wt/tools
# Build directory: /work/wt/tools/build
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("src")
subdirs("tools")
subdirs("bench")
subdirs("tests")
subdirs("fuzz")
