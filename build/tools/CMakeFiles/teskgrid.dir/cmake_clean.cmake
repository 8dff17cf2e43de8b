file(REMOVE_RECURSE
  "CMakeFiles/teskgrid.dir/teskgrid.cpp.o"
  "CMakeFiles/teskgrid.dir/teskgrid.cpp.o.d"
  "teskgrid"
  "teskgrid.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/teskgrid.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
