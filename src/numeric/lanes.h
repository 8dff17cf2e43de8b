// Doubles side by side in vector registers: for the fast forms' own source
// files, and Lanes2 (the baseline's width) for the short axes' search.
#pragma once

#include <cstring>

#include "numeric/instructionset.h"

namespace tesk {

// Two, four and eight doubles. Every arithmetic operation acts on each lane
// by the IEEE rules of the double operation (a scalar operand is repeated in
// every lane), so each lane holds the bits that the scalar expression gives.
// Two lanes take one SSE2 register, four one of AVX, eight one of AVX-512;
// a vector wider than the set's registers is split into several, which the
// compiler may keep in memory between operations.
typedef double Lanes2 __attribute__((vector_size(16)));
typedef double Lanes4 __attribute__((vector_size(32)));
typedef double Lanes8 __attribute__((vector_size(64)));

// The vector registers a form can keep its values in: 8 on 32-bit x86, 16
// on x86-64 (AVX-512 has 32, but its forms need no more than 16).
#if defined(__i386__)
constexpr int VectorRegisters = 8;
#else
constexpr int VectorRegisters = 16;
#endif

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
