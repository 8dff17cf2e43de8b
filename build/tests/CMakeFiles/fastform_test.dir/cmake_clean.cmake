file(REMOVE_RECURSE
  "CMakeFiles/fastform_test.dir/fastform_test.cpp.o"
  "CMakeFiles/fastform_test.dir/fastform_test.cpp.o.d"
  "CMakeFiles/fastform_test.dir/support.cpp.o"
  "CMakeFiles/fastform_test.dir/support.cpp.o.d"
  "fastform_test"
  "fastform_test.pdb"
  "fastform_test[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/fastform_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
