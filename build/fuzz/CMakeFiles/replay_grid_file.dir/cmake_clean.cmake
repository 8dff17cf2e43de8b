file(REMOVE_RECURSE
  "CMakeFiles/replay_grid_file.dir/fuzz_support.cpp.o"
  "CMakeFiles/replay_grid_file.dir/fuzz_support.cpp.o.d"
  "CMakeFiles/replay_grid_file.dir/grid_file.cpp.o"
  "CMakeFiles/replay_grid_file.dir/grid_file.cpp.o.d"
  "CMakeFiles/replay_grid_file.dir/replay.cpp.o"
  "CMakeFiles/replay_grid_file.dir/replay.cpp.o.d"
  "replay_grid_file"
  "replay_grid_file.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/replay_grid_file.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
