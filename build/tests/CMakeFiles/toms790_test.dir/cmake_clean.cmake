file(REMOVE_RECURSE
  "CMakeFiles/toms790_test.dir/support.cpp.o"
  "CMakeFiles/toms790_test.dir/support.cpp.o.d"
  "CMakeFiles/toms790_test.dir/toms790_test.cpp.o"
  "CMakeFiles/toms790_test.dir/toms790_test.cpp.o.d"
  "toms790_test"
  "toms790_test.pdb"
  "toms790_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/toms790_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
