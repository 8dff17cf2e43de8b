file(REMOVE_RECURSE
  "CMakeFiles/malformed_test.dir/malformed_test.cpp.o"
  "CMakeFiles/malformed_test.dir/malformed_test.cpp.o.d"
  "CMakeFiles/malformed_test.dir/support.cpp.o"
  "CMakeFiles/malformed_test.dir/support.cpp.o.d"
  "malformed_test"
  "malformed_test.pdb"
  "malformed_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/malformed_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
