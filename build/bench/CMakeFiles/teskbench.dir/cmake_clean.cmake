file(REMOVE_RECURSE
  "CMakeFiles/teskbench.dir/bench_data.cpp.o"
  "CMakeFiles/teskbench.dir/bench_data.cpp.o.d"
  "CMakeFiles/teskbench.dir/teskbench.cpp.o"
  "CMakeFiles/teskbench.dir/teskbench.cpp.o.d"
  "teskbench"
  "teskbench.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/teskbench.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
