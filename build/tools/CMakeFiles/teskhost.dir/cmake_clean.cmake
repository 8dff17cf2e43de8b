file(REMOVE_RECURSE
  "CMakeFiles/teskhost.dir/teskhost.cpp.o"
  "CMakeFiles/teskhost.dir/teskhost.cpp.o.d"
  "teskhost"
  "teskhost.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/teskhost.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
