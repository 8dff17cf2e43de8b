file(REMOVE_RECURSE
  "CMakeFiles/replay_parameter_file.dir/fuzz_support.cpp.o"
  "CMakeFiles/replay_parameter_file.dir/fuzz_support.cpp.o.d"
  "CMakeFiles/replay_parameter_file.dir/parameter_file.cpp.o"
  "CMakeFiles/replay_parameter_file.dir/parameter_file.cpp.o.d"
  "CMakeFiles/replay_parameter_file.dir/replay.cpp.o"
  "CMakeFiles/replay_parameter_file.dir/replay.cpp.o.d"
  "replay_parameter_file"
  "replay_parameter_file.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/replay_parameter_file.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
