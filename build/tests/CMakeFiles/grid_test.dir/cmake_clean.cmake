file(REMOVE_RECURSE
  "CMakeFiles/grid_test.dir/grid_test.cpp.o"
  "CMakeFiles/grid_test.dir/grid_test.cpp.o.d"
  "CMakeFiles/grid_test.dir/support.cpp.o"
  "CMakeFiles/grid_test.dir/support.cpp.o.d"
  "grid_test"
  "grid_test.pdb"
  "grid_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/grid_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
