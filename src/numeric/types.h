// The words every numerical unit speaks: the knot capacity, positions counted
// from 1, an axis of knots, the node arrays of a grid, and the result of an
// evaluation.
#pragma once

#include <cstddef>

#include "numeric/lanes.h"

namespace tesk {

// The most knots an array holds (and the most scattered nodes).
constexpr int KnotCapacity = 1024;

// Positions 1..n of an array that starts at p: the routines read beside the
// published algorithms, which count from 1.
template <typename T>
struct OneBased {
  T* p;
  T& operator()(int i) const { return p[i - 1]; }
};

// Positions 1..n of one line of a node matrix, position i at p[(i - 1) * stride]:
// the increment of the published routines that run along rows and columns.
template <typename T>
struct OneBasedStrided {
  T* p;
  std::ptrdiff_t stride;
  T& operator()(int i) const { return p[(i - 1) * stride]; }
};

// The knots of one axis at positions 1..count, strictly increasing once the
// coldstart has checked them.
struct Axis {
  const double* knots;
  int count;
  double operator()(int i) const { return knots[i - 1]; }
};

// How many of the interior knots x(2..count-1) lie left of a point, where
// left holds for a leading run of them (as a comparison with one point does
// on increasing knots, for a NaN point too): the interval searches of the
// units, which count from the first interval on.
//
// Up to ShortAxis knots every interior knot is compared and the lefts are
// added: no step waits for the one before, which halving's chain of loads
// does; two knots side by side take one comparison (left is called on a
// double and on Lanes2, where it gives -1 in a lane that is left). Longer
// axes are halved without branches: base is the last knot known to be left
// (x(1), which is never read, stands for none), and the end of the run lies
// within the n - 1 knots after it; each step reads the knot half way and
// moves base there when it is left. Either way the trip count depends on
// count alone, so that every call of one function takes the same steps and no
// branch of the search is mispredicted, and no knot after x(count - 1) is
// read. The result is the length of the run, as any search of a leading run
// finds it.
constexpr int ShortAxis = 16;

template <class Left>
int InteriorKnotsLeft(Axis x, Left left) {
  if (x.count <= ShortAxis) {
    decltype(left(Lanes2{})) pairs = {0, 0};
    int k = 1;
    for (; k + 1 < x.count - 1; k += 2) {
      pairs -= left(LoadLanes<Lanes2>(x.knots + k));
    }
    int run = static_cast<int>(pairs[0] + pairs[1]);
    if (k < x.count - 1) run += left(x.knots[k]) ? 1 : 0;
    return run;
  }
  const double* base = x.knots;
  for (int n = x.count - 1; n > 1;) {
    const int half = n / 2;
    base = left(base[half]) ? base + half : base;
    n -= half;
  }
  return static_cast<int>(base - x.knots);
}

// The data per node of a grid of d arguments, one node array each: the value
// and the d(d+1)/2 second partials.
constexpr int NodeArrayCount(int d) { return 1 + d * (d + 1) / 2; }

// The doubles per block of a node array.
constexpr int BlockSize = 1024;

// One node array of a grid, positions 1..count in blocks of BlockSize
// doubles: position p at blocks[(p - 1) / BlockSize][(p - 1) % BlockSize].
// The block addresses sit side by side, so a read costs the same anywhere.
struct NodeArray {
  const double* const* blocks;
  int count;
  double operator()(int p) const { return blocks[(p - 1) / BlockSize][(p - 1) % BlockSize]; }
};

// What every evaluator of d arguments produces: the value, the gradient in
// argument order and the d x d Hessian, row-major and symmetric. Every
// evaluator writes every element.
template <int D>
struct Derivatives {
  double value;
  double grad[D];
  double hess[D * D];
};

}  // namespace tesk
