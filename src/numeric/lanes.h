// Doubles side by side in vector registers, for the fast forms' own source
// files.
#pragma once

#include <cstring>

#include "numeric/instructionset.h"

namespace tesk {

// Four and eight doubles. Every arithmetic operation acts on each lane by
// the IEEE rules of the double operation (a scalar operand is repeated in
// every lane), so each lane holds the bits that the scalar expression gives.
// Four lanes take two SSE2 registers or one of AVX; eight take one of
// AVX-512.
typedef double Lanes4 __attribute__((vector_size(32)));
typedef double Lanes8 __attribute__((vector_size(64)));

// Lanes from and to consecutive doubles, at any alignment; V may also be a
// double.
template <typename V = Lanes4>
[[gnu::always_inline]] inline V LoadLanes(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
[[gnu::always_inline]] inline void StoreLanes(double* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace tesk
