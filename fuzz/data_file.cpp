// Fuzzes the data file against a fixed parameter file that lists functions in
// every kind row, several in more than one, and the example grid files.
#include <cstdint>
#include <string>

#include "fuzz_support.h"

using namespace tesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool fixed = false;
  if (!fixed) {
    WriteInput("$teskfun.par",
               "data.gms\n1 3 10 11\n2 10 12\n4 11 12 13\n5 13 14\n6 14\n7 8 9 15\n"
               "grid2.bin\ngrid3.bin\ngrid4.bin\ngrid2.bin\n");
    for (const char* name : {"grid2.bin", "grid3.bin", "grid4.bin"})
      WriteInput(name, ExampleFile(name));
    fixed = true;
  }
  WriteInput("data.gms", std::string(reinterpret_cast<const char*>(data), size));
  if (ColdstartHere()) EvaluatePreparedFunctions();
  return 0;
}
