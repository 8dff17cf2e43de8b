file(REMOVE_RECURSE
  "CMakeFiles/teskgrid_test.dir/support.cpp.o"
  "CMakeFiles/teskgrid_test.dir/support.cpp.o.d"
  "CMakeFiles/teskgrid_test.dir/teskgrid_test.cpp.o"
  "CMakeFiles/teskgrid_test.dir/teskgrid_test.cpp.o.d"
  "teskgrid_test"
  "teskgrid_test.pdb"
  "teskgrid_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/teskgrid_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
