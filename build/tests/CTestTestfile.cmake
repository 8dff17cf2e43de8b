# CMake generated Testfile for 
# Source directory: /work/wt/tools/tests
# Build directory: /work/wt/tools/build/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/tools/build/tests/bimond_test[1]_include.cmake")
include("/work/wt/tools/build/tests/cspline_test[1]_include.cmake")
include("/work/wt/tools/build/tests/examples_test[1]_include.cmake")
include("/work/wt/tools/build/tests/fastform_test[1]_include.cmake")
include("/work/wt/tools/build/tests/fatal_test[1]_include.cmake")
include("/work/wt/tools/build/tests/grid_test[1]_include.cmake")
include("/work/wt/tools/build/tests/malformed_test[1]_include.cmake")
include("/work/wt/tools/build/tests/module_test[1]_include.cmake")
include("/work/wt/tools/build/tests/store_test[1]_include.cmake")
include("/work/wt/tools/build/tests/teskgrid_test[1]_include.cmake")
include("/work/wt/tools/build/tests/teskhost_test[1]_include.cmake")
include("/work/wt/tools/build/tests/threads_test[1]_include.cmake")
include("/work/wt/tools/build/tests/toms790_test[1]_include.cmake")
