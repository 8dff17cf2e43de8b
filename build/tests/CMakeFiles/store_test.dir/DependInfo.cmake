
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/tools/tests/store_test.cpp" "tests/CMakeFiles/store_test.dir/store_test.cpp.o" "gcc" "tests/CMakeFiles/store_test.dir/store_test.cpp.o.d"
  "/work/wt/tools/tests/support.cpp" "tests/CMakeFiles/store_test.dir/support.cpp.o" "gcc" "tests/CMakeFiles/store_test.dir/support.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/tools/build/src/CMakeFiles/teskcore.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
