// The evaluation glue: for each evaluation export, the registry's arrays of
// function n handed to its evaluator, and the evaluator's results gathered
// into Derivatives<d>; or the call fault that the evaluation found.
//
// Inline, and included by teskfun.h: each export compiles its glue into
// itself, and with the inline evaluators of PCSX, PCHX and PCHXYG the whole
// evaluation, so that nothing lies between the frame and the formulas.
#pragma once

#include <cstddef>

#include "grid/gridwxyz.h"
#include "grid/gridxyz.h"
#include "grid/gridyz.h"
#include "monotone/bimond.h"
#include "spline/cspline.h"
#include "store/teskfun.h"

namespace store {

// The first K node arrays of function n.
template <std::size_t K>
void NodeArrays(const FunctionRegistry& r, int n, const BlockVector* (&arrays)[K]) {
  for (std::size_t k = 0; k < K; ++k) arrays[k] = r.NodeData[k][n].get();
}

constexpr CallFault Evaluated{0, nullptr};
// An axis of a single knot loads, but the bisection finds no interval on it.
constexpr CallFault SingleKnotAxis{1, BadAbscissa};

}  // namespace store

inline CallFault EvaluateSpline(const FunctionRegistry& r, int n, const double* point,
                                Derivatives<1>& out) {
  if (r.XKnots[n]->count < 2) return store::SingleKnotAxis;
  SplineEvaluate(r.XKnots[n]->axis(), r.FValues[n]->data(), r.Prep1[n]->data(), point[0], out);
  return store::Evaluated;
}

inline CallFault EvaluateGriddedSpline(const FunctionRegistry& r, int n, const double* point,
                                       Derivatives<2>& out) {
  if (r.XKnots[n]->count < 2 || r.YKnots[n]->count < 2) return store::SingleKnotAxis;
  GridSplineEvaluate(r.XKnots[n]->axis(), r.YKnots[n]->axis(), r.FValues[n]->data(),
                     r.Prep1[n]->data(), point[0], point[1], out);
  return store::Evaluated;
}

inline CallFault EvaluateScattered(const FunctionRegistry& r, int n, const double* point,
                                   Derivatives<2>& out) {
  const int status = ShepardEvaluate(point[0], point[1], r.XKnots[n]->count, r.XKnots[n]->data(),
                                     r.YKnots[n]->data(), r.FValues[n]->data(), *r.Shepard[n],
                                     out);
  // Status 1 cannot follow a setup that succeeded; 2 is a point beyond every
  // node's radius, an argument where the function has no value.
  if (status == 2)
    return {4,
            "Interpolation with XY-scattered data failed during evaluation. Argument is not "
            "within the radius for any node."};
  if (status != 0)
    return {1, "Interpolation with XY-scattered data failed during evaluation. Parameters are "
               "invalid."};
  return store::Evaluated;
}

inline CallFault EvaluateGridYZ(const FunctionRegistry& r, int n, const double* point,
                                Derivatives<2>& out) {
  if (r.XKnots[n]->count < 2 || r.YKnots[n]->count < 2) return store::SingleKnotAxis;
  const BlockVector* nodeData[4];
  store::NodeArrays(r, n, nodeData);
  GridYZEvaluate({r.XKnots[n]->axis(), r.YKnots[n]->axis()}, nodeData, {point[0], point[1]}, out);
  return store::Evaluated;
}

inline CallFault EvaluateGridXYZ(const FunctionRegistry& r, int n, const double* point,
                                 Derivatives<3>& out) {
  if (r.XKnots[n]->count < 2 || r.YKnots[n]->count < 2 || r.ZKnots[n]->count < 2)
    return store::SingleKnotAxis;
  const BlockVector* nodeData[7];
  store::NodeArrays(r, n, nodeData);
  GridXYZEvaluate({r.XKnots[n]->axis(), r.YKnots[n]->axis(), r.ZKnots[n]->axis()}, nodeData,
                  {point[0], point[1], point[2]}, out);
  return store::Evaluated;
}

inline CallFault EvaluateGridWXYZ(const FunctionRegistry& r, int n, const double* point,
                                  Derivatives<4>& out) {
  if (r.WKnots[n]->count < 2 || r.XKnots[n]->count < 2 || r.YKnots[n]->count < 2 ||
      r.ZKnots[n]->count < 2)
    return store::SingleKnotAxis;
  const BlockVector* nodeData[11];
  store::NodeArrays(r, n, nodeData);
  GridWXYZEvaluate(
      {r.WKnots[n]->axis(), r.XKnots[n]->axis(), r.YKnots[n]->axis(), r.ZKnots[n]->axis()},
      nodeData, {point[0], point[1], point[2], point[3]}, out);
  return store::Evaluated;
}

// The monotone kinds have at least four knots on every axis (their setup
// checks it).
inline CallFault EvaluateMonotoneHermite(const FunctionRegistry& r, int n, const double* point,
                                         Derivatives<1>& out) {
  MonotoneHermiteEvaluate(r.XKnots[n]->axis(), r.FValues[n]->data(), r.Prep1[n]->data(), point[0],
                          out);
  return store::Evaluated;
}

inline CallFault EvaluateMonotoneBicubic(const FunctionRegistry& r, int n, const double* point,
                                         Derivatives<2>& out) {
  MonotoneBicubicEvaluate(r.XKnots[n]->axis(), r.YKnots[n]->axis(), r.FValues[n]->data(),
                          r.Prep1[n]->data(), r.Prep2[n]->data(), r.Prep3[n]->data(), point[0],
                          point[1], out);
  return store::Evaluated;
}
