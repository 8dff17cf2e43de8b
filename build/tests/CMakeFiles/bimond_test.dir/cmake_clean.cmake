file(REMOVE_RECURSE
  "CMakeFiles/bimond_test.dir/bimond_test.cpp.o"
  "CMakeFiles/bimond_test.dir/bimond_test.cpp.o.d"
  "CMakeFiles/bimond_test.dir/support.cpp.o"
  "CMakeFiles/bimond_test.dir/support.cpp.o.d"
  "bimond_test"
  "bimond_test.pdb"
  "bimond_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/bimond_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
