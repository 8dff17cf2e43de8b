file(REMOVE_RECURSE
  "CMakeFiles/fatal_test.dir/fatal_test.cpp.o"
  "CMakeFiles/fatal_test.dir/fatal_test.cpp.o.d"
  "CMakeFiles/fatal_test.dir/support.cpp.o"
  "CMakeFiles/fatal_test.dir/support.cpp.o.d"
  "fatal_test"
  "fatal_test.pdb"
  "fatal_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/fatal_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
