
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/tools/fuzz/fuzz_support.cpp" "fuzz/CMakeFiles/replay_parameter_file.dir/fuzz_support.cpp.o" "gcc" "fuzz/CMakeFiles/replay_parameter_file.dir/fuzz_support.cpp.o.d"
  "/work/wt/tools/fuzz/parameter_file.cpp" "fuzz/CMakeFiles/replay_parameter_file.dir/parameter_file.cpp.o" "gcc" "fuzz/CMakeFiles/replay_parameter_file.dir/parameter_file.cpp.o.d"
  "/work/wt/tools/fuzz/replay.cpp" "fuzz/CMakeFiles/replay_parameter_file.dir/replay.cpp.o" "gcc" "fuzz/CMakeFiles/replay_parameter_file.dir/replay.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/tools/build/src/CMakeFiles/teskcore.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
