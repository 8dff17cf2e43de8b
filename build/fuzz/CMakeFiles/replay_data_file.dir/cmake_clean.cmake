file(REMOVE_RECURSE
  "CMakeFiles/replay_data_file.dir/data_file.cpp.o"
  "CMakeFiles/replay_data_file.dir/data_file.cpp.o.d"
  "CMakeFiles/replay_data_file.dir/fuzz_support.cpp.o"
  "CMakeFiles/replay_data_file.dir/fuzz_support.cpp.o.d"
  "CMakeFiles/replay_data_file.dir/replay.cpp.o"
  "CMakeFiles/replay_data_file.dir/replay.cpp.o.d"
  "replay_data_file"
  "replay_data_file.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/replay_data_file.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
