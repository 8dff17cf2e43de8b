file(REMOVE_RECURSE
  "CMakeFiles/teskhost_test.dir/support.cpp.o"
  "CMakeFiles/teskhost_test.dir/support.cpp.o.d"
  "CMakeFiles/teskhost_test.dir/teskhost_test.cpp.o"
  "CMakeFiles/teskhost_test.dir/teskhost_test.cpp.o.d"
  "teskhost_test"
  "teskhost_test.pdb"
  "teskhost_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/teskhost_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
