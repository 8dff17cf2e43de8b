file(REMOVE_RECURSE
  "CMakeFiles/teskcore.dir/grid/gridwxyz.cpp.o"
  "CMakeFiles/teskcore.dir/grid/gridwxyz.cpp.o.d"
  "CMakeFiles/teskcore.dir/grid/gridxyz.cpp.o"
  "CMakeFiles/teskcore.dir/grid/gridxyz.cpp.o.d"
  "CMakeFiles/teskcore.dir/grid/gridyz.cpp.o"
  "CMakeFiles/teskcore.dir/grid/gridyz.cpp.o.d"
  "CMakeFiles/teskcore.dir/monotone/bimond.cpp.o"
  "CMakeFiles/teskcore.dir/monotone/bimond.cpp.o.d"
  "CMakeFiles/teskcore.dir/numeric/f2p.cpp.o"
  "CMakeFiles/teskcore.dir/numeric/f2p.cpp.o.d"
  "CMakeFiles/teskcore.dir/numeric/report.cpp.o"
  "CMakeFiles/teskcore.dir/numeric/report.cpp.o.d"
  "CMakeFiles/teskcore.dir/scattered/toms790.cpp.o"
  "CMakeFiles/teskcore.dir/scattered/toms790.cpp.o.d"
  "CMakeFiles/teskcore.dir/spline/cspline.cpp.o"
  "CMakeFiles/teskcore.dir/spline/cspline.cpp.o.d"
  "CMakeFiles/teskcore.dir/store/teskfun.cpp.o"
  "CMakeFiles/teskcore.dir/store/teskfun.cpp.o.d"
  "CMakeFiles/teskcore.dir/store/teskfundcl.cpp.o"
  "CMakeFiles/teskcore.dir/store/teskfundcl.cpp.o.d"
  "libteskcore.a"
  "libteskcore.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/teskcore.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
