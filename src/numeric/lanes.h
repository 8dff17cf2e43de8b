// Doubles side by side in vector registers, for the fast forms' own source
// files.
#pragma once

#include <cstring>

#include "numeric/instructionset.h"

// Every function that takes or returns lanes is inlined into the form that
// calls it, so no call passes them across the ABI this warning is about.
#pragma GCC diagnostic ignored "-Wpsabi"

// Four doubles. Every arithmetic operation acts on each lane by the IEEE
// rules of the double operation (a scalar operand is repeated in every lane),
// so each lane holds the bits that the scalar expression gives. Compiled for
// SSE2 the four lanes take two registers, for AVX one.
typedef double Lanes4 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Lanes4 LoadLanes(const double* p) {
  Lanes4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void StoreLanes(double* p, Lanes4 v) {
  std::memcpy(p, &v, sizeof v);
}
