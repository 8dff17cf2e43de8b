# CMake generated Testfile for 
# Source directory: /work/wt/tools/fuzz
# Build directory: /work/wt/tools/build/fuzz
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test(fuzz_corpus_parameter_file "/work/wt/tools/build/fuzz/replay_parameter_file" "/work/wt/tools/fuzz/corpus/parameter_file")
set_tests_properties(fuzz_corpus_parameter_file PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/tools/fuzz/CMakeLists.txt;24;add_test;/work/wt/tools/fuzz/CMakeLists.txt;0;")
add_test(fuzz_corpus_data_file "/work/wt/tools/build/fuzz/replay_data_file" "/work/wt/tools/fuzz/corpus/data_file")
set_tests_properties(fuzz_corpus_data_file PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/tools/fuzz/CMakeLists.txt;24;add_test;/work/wt/tools/fuzz/CMakeLists.txt;0;")
add_test(fuzz_corpus_grid_file "/work/wt/tools/build/fuzz/replay_grid_file" "/work/wt/tools/fuzz/corpus/grid_file")
set_tests_properties(fuzz_corpus_grid_file PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/tools/fuzz/CMakeLists.txt;24;add_test;/work/wt/tools/fuzz/CMakeLists.txt;0;")
add_test(fuzz_corpus_coldstart "/work/wt/tools/build/fuzz/replay_coldstart" "/work/wt/tools/fuzz/corpus/coldstart")
set_tests_properties(fuzz_corpus_coldstart PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/tools/fuzz/CMakeLists.txt;24;add_test;/work/wt/tools/fuzz/CMakeLists.txt;0;")
