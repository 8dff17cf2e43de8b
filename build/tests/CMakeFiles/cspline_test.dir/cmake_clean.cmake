file(REMOVE_RECURSE
  "CMakeFiles/cspline_test.dir/cspline_test.cpp.o"
  "CMakeFiles/cspline_test.dir/cspline_test.cpp.o.d"
  "CMakeFiles/cspline_test.dir/support.cpp.o"
  "CMakeFiles/cspline_test.dir/support.cpp.o.d"
  "cspline_test"
  "cspline_test.pdb"
  "cspline_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/cspline_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
