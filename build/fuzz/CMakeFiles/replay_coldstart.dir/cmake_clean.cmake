file(REMOVE_RECURSE
  "CMakeFiles/replay_coldstart.dir/__/src/host/teskdclib.cpp.o"
  "CMakeFiles/replay_coldstart.dir/__/src/host/teskdclib.cpp.o.d"
  "CMakeFiles/replay_coldstart.dir/coldstart.cpp.o"
  "CMakeFiles/replay_coldstart.dir/coldstart.cpp.o.d"
  "CMakeFiles/replay_coldstart.dir/fuzz_support.cpp.o"
  "CMakeFiles/replay_coldstart.dir/fuzz_support.cpp.o.d"
  "CMakeFiles/replay_coldstart.dir/replay.cpp.o"
  "CMakeFiles/replay_coldstart.dir/replay.cpp.o.d"
  "replay_coldstart"
  "replay_coldstart.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/replay_coldstart.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
