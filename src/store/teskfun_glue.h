// The evaluation glue: for each evaluation export, the arrays of function n's
// view handed to its evaluator, and the evaluator's results gathered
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
#include "spline/gridspline.h"
#include "store/teskfun.h"

namespace tesk {

namespace store {

// The first K node arrays of a grid function.
template <std::size_t K>
void NodeArrays(const FunctionView& v, NodeArray (&arrays)[K]) {
  for (std::size_t k = 0; k < K; ++k) arrays[k] = v.nodes[k];
}

constexpr CallFault Evaluated{0, nullptr};
// An axis of a single knot loads, but the bisection finds no interval on it.
// Wording kept on purpose: scripts and models match this exact text.
constexpr CallFault SingleKnotAxis{1, "Oops, bad abscissa in bisection."};

}  // namespace store

inline CallFault EvaluateSpline(const FunctionRegistry& r, int n, const double* point,
                                Derivatives<1>& out) {
  const FunctionView& v = r.Views[n];
  if (v.x.count < 2) return store::SingleKnotAxis;
  SplineEvaluate(v.x, v.f, v.prep[0], point[0], out);
  return store::Evaluated;
}

inline CallFault EvaluateGriddedSpline(const FunctionRegistry& r, int n, const double* point,
                                       Derivatives<2>& out) {
  const FunctionView& v = r.Views[n];
  if (v.x.count < 2 || v.y.count < 2) return store::SingleKnotAxis;
  GridSplineEvaluate(v.x, v.y, v.f, v.prep[0], v.prep[1], v.prep[2], point[0], point[1], out);
  return store::Evaluated;
}

inline CallFault EvaluateScattered(const FunctionRegistry& r, int n, const double* point,
                                   Derivatives<2>& out) {
  const FunctionView& v = r.Views[n];
  const int status =
      ShepardEvaluate(point[0], point[1], v.x.count, *v.shepard, out);
  // Status 1 cannot follow a setup that succeeded; 2 is a point beyond every
  // node's radius, an argument where the function has no value; 3 a point
  // where the radii's edges leave it no accurate value or derivatives.
  if (status == 2)
    return {4,
            "Interpolation with XY-scattered data failed during evaluation. Argument is not "
            "within the radius for any node."};
  if (status == 3)
    return {4,
            "Interpolation with XY-scattered data failed during evaluation. Argument is too "
            "close to the edge of the nodes' reach for accurate derivatives."};
  if (status != 0)
    return {1, "Interpolation with XY-scattered data failed during evaluation. Parameters are "
               "invalid."};
  return store::Evaluated;
}

inline CallFault EvaluateGridYZ(const FunctionRegistry& r, int n, const double* point,
                                Derivatives<2>& out) {
  const FunctionView& v = r.Views[n];
  if (v.x.count < 2 || v.y.count < 2) return store::SingleKnotAxis;
  NodeArray nodeData[4];
  store::NodeArrays(v, nodeData);
  GridYZEvaluate({v.x, v.y}, nodeData, {point[0], point[1]}, out);
  return store::Evaluated;
}

inline CallFault EvaluateGridXYZ(const FunctionRegistry& r, int n, const double* point,
                                 Derivatives<3>& out) {
  const FunctionView& v = r.Views[n];
  if (v.x.count < 2 || v.y.count < 2 || v.z.count < 2) return store::SingleKnotAxis;
  NodeArray nodeData[7];
  store::NodeArrays(v, nodeData);
  GridXYZEvaluate({v.x, v.y, v.z}, nodeData, {point[0], point[1], point[2]}, out);
  return store::Evaluated;
}

inline CallFault EvaluateGridWXYZ(const FunctionRegistry& r, int n, const double* point,
                                  Derivatives<4>& out) {
  const FunctionView& v = r.Views[n];
  if (v.w.count < 2 || v.x.count < 2 || v.y.count < 2 || v.z.count < 2)
    return store::SingleKnotAxis;
  NodeArray nodeData[11];
  store::NodeArrays(v, nodeData);
  GridWXYZEvaluate({v.w, v.x, v.y, v.z}, nodeData, {point[0], point[1], point[2], point[3]},
                   out);
  return store::Evaluated;
}

// The monotone kinds have at least four knots on every axis (their setup
// checks it).
inline CallFault EvaluateMonotoneHermite(const FunctionRegistry& r, int n, const double* point,
                                         Derivatives<1>& out) {
  const FunctionView& v = r.Views[n];
  MonotoneHermiteEvaluate(v.x, v.f, v.prep[0], point[0], out);
  return store::Evaluated;
}

inline CallFault EvaluateMonotoneBicubic(const FunctionRegistry& r, int n, const double* point,
                                         Derivatives<2>& out) {
  const FunctionView& v = r.Views[n];
  MonotoneBicubicEvaluate(v.x, v.y, v.f, v.prep[0], v.prep[1], v.prep[2], point[0], point[1],
                          out);
  return store::Evaluated;
}

}  // namespace tesk
