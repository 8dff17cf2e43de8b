// Fuzzes a binary grid file: function 1 in the grid-file row, loaded by an E
// record that expects the dimension the file's own record announces (2 when
// it announces none of 2, 3, 4), so that most inputs reach the axes and the
// node data.
#include <cstdint>
#include <string>

#include "fuzz_support.h"

using namespace tesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool fixed = false;
  if (!fixed) {
    WriteInput("$teskfun.par", "data.gms\n\n\n\n\n\n1\ng.bin\n");
    fixed = true;
  }
  const int announced = size >= 10 ? data[8] | (data[9] << 8) : 0;
  const int expected = announced >= 2 && announced <= 4 ? announced : 2;
  WriteInput("data.gms", "parameter fun_data_(*,fun_s_,*) /\n1.0.E " + std::to_string(expected) +
                             "\n/;\n");
  WriteInput("g.bin", std::string(reinterpret_cast<const char*>(data), size));
  if (ColdstartHere()) EvaluatePreparedFunctions();
  return 0;
}
