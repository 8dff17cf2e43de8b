// Fuzzes "$teskfun.par" against fixed data and grid files (the examples).
#include <cstdint>
#include <string>

#include "fuzz_support.h"

using namespace tesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool fixed = false;
  if (!fixed) {
    for (const char* name : {"tesk.gms", "grid2.bin", "grid3.bin", "grid4.bin"})
      WriteInput(name, ExampleFile(name));
    fixed = true;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  // File names stay inside the private directory.
  if (text.find('/') != std::string::npos) return -1;
  WriteInput("$teskfun.par", text);
  if (ColdstartHere()) EvaluatePreparedFunctions();
  return 0;
}
