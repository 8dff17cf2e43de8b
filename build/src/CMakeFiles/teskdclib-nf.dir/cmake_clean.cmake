file(REMOVE_RECURSE
  "CMakeFiles/teskdclib-nf.dir/host/teskdclib.cpp.o"
  "CMakeFiles/teskdclib-nf.dir/host/teskdclib.cpp.o.d"
  "libteskdclib-nf.pdb"
  "libteskdclib-nf.so"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/teskdclib-nf.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
