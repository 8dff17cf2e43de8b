
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/tools/src/grid/gridwxyz.cpp" "src/CMakeFiles/teskcore.dir/grid/gridwxyz.cpp.o" "gcc" "src/CMakeFiles/teskcore.dir/grid/gridwxyz.cpp.o.d"
  "/work/wt/tools/src/grid/gridxyz.cpp" "src/CMakeFiles/teskcore.dir/grid/gridxyz.cpp.o" "gcc" "src/CMakeFiles/teskcore.dir/grid/gridxyz.cpp.o.d"
  "/work/wt/tools/src/grid/gridyz.cpp" "src/CMakeFiles/teskcore.dir/grid/gridyz.cpp.o" "gcc" "src/CMakeFiles/teskcore.dir/grid/gridyz.cpp.o.d"
  "/work/wt/tools/src/monotone/bimond.cpp" "src/CMakeFiles/teskcore.dir/monotone/bimond.cpp.o" "gcc" "src/CMakeFiles/teskcore.dir/monotone/bimond.cpp.o.d"
  "/work/wt/tools/src/numeric/f2p.cpp" "src/CMakeFiles/teskcore.dir/numeric/f2p.cpp.o" "gcc" "src/CMakeFiles/teskcore.dir/numeric/f2p.cpp.o.d"
  "/work/wt/tools/src/numeric/report.cpp" "src/CMakeFiles/teskcore.dir/numeric/report.cpp.o" "gcc" "src/CMakeFiles/teskcore.dir/numeric/report.cpp.o.d"
  "/work/wt/tools/src/scattered/toms790.cpp" "src/CMakeFiles/teskcore.dir/scattered/toms790.cpp.o" "gcc" "src/CMakeFiles/teskcore.dir/scattered/toms790.cpp.o.d"
  "/work/wt/tools/src/spline/cspline.cpp" "src/CMakeFiles/teskcore.dir/spline/cspline.cpp.o" "gcc" "src/CMakeFiles/teskcore.dir/spline/cspline.cpp.o.d"
  "/work/wt/tools/src/store/teskfun.cpp" "src/CMakeFiles/teskcore.dir/store/teskfun.cpp.o" "gcc" "src/CMakeFiles/teskcore.dir/store/teskfun.cpp.o.d"
  "/work/wt/tools/src/store/teskfundcl.cpp" "src/CMakeFiles/teskcore.dir/store/teskfundcl.cpp.o" "gcc" "src/CMakeFiles/teskcore.dir/store/teskfundcl.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
