// The evaluation glue: for each evaluation export, the registry's arrays of
// function n handed to its evaluator, and the evaluator's results gathered
// into Derivatives<d>.
#include <string>

#include "grid/gridwxyz.h"
#include "grid/gridxyz.h"
#include "grid/gridyz.h"
#include "monotone/bimond.h"
#include "numeric/report.h"
#include "spline/cspline.h"
#include "store/teskfun.h"

namespace {

// The first K node arrays of function n.
template <size_t K>
void NodeArrays(const FunctionRegistry& r, int n, const BlockVector* (&arrays)[K]) {
  // K is deduced from the caller's array, so its declared size decides how many arrays are
  // fetched. The pointers are borrowed: the registry keeps ownership, and an array it lacks
  // arrives as null.
  for (size_t k = 0; k < K; ++k) arrays[k] = r.NodeData[k][n].get();
}

}  // namespace

// The knot, value and Prep1 pointers are dereferenced without a test, so n must already be known
// to be prepared as a spline. The single result of each order goes straight into element 0 of grad
// and hess.
void EvaluateSpline(const FunctionRegistry& r, int n, const double* point, Derivatives<1>& out) {
  SplineEvaluate(r.XKnots[n]->data(), r.FValues[n]->data(), r.Prep1[n]->data(),
                 r.XKnots[n]->count, point[0], out.value, out.grad[0], out.hess[0]);
}

// X and Y each pass their own count because they are separate axes of a grid.
void EvaluateGriddedSpline(const FunctionRegistry& r, int n, const double* point,
                           Derivatives<2>& out) {
  GridSplineEvaluate(r.XKnots[n]->data(), r.YKnots[n]->data(), r.FValues[n]->data(),
                     r.Prep1[n]->data(), r.XKnots[n]->count, r.YKnots[n]->count, point[0],
                     point[1], out.value, out.grad, out.hess);
}

// Here X and Y are paired coordinates, not axes: node i lies at (x[i], y[i]) with value f[i]. One
// count, taken from X, therefore covers all three arrays.
void EvaluateScattered(const FunctionRegistry& r, int n, const double* point,
                       Derivatives<2>& out) {
  ShepardResult result;
  const int status = ShepardEvaluate(point[0], point[1], r.XKnots[n]->count, r.XKnots[n]->data(),
                                     r.YKnots[n]->data(), r.FValues[n]->data(), *r.Shepard[n],
                                     result);
  // Results are copied only for status 0; any other status stops with its reason.
  if (status != 0) {
    const std::string reason = status == 1   ? "Parameters are invalid."
                               : status == 2 ? "Argument is not within the radius for any node."
                                             : "Return code is " + DecimalText(status) + ".";
    StopWith("[TESK] Interpolation with XY-scattered data failed during evaluation. " + reason);
  }
  out.value = result.c;
  out.grad[0] = result.cx;
  out.grad[1] = result.cy;
  // The Hessian is a full 2 by 2 matrix, entry (i, j) at 2 * i + j, so the one mixed partial fills
  // both 1 and 2.
  out.hess[0] = result.cxx;
  out.hess[1] = result.cxy;
  out.hess[2] = result.cxy;
  out.hess[3] = result.cyy;
}

// Despite the YZ in the name, the axes are the X and Y knots, and the function values come from
// node array 0, not FValues.
void EvaluateGridYZ(const FunctionRegistry& r, int n, const double* point, Derivatives<2>& out) {
  // Four is NodeArrayCount(2) = 1 + 2 * 3 / 2: f, fxx, fxy, fyy.
  const BlockVector* nodeData[4];
  NodeArrays(r, n, nodeData);
  GridYZEvaluate(r.XKnots[n]->data(), r.YKnots[n]->data(), nodeData, r.XKnots[n]->count,
                 r.YKnots[n]->count, point[0], point[1], out.value, out.grad, out.hess);
}

void EvaluateGridXYZ(const FunctionRegistry& r, int n, const double* point, Derivatives<3>& out) {
  // NodeArrayCount(3) = 1 + 3 * 4 / 2 = 7.
  const BlockVector* nodeData[7];
  NodeArrays(r, n, nodeData);
  GridXYZEvaluate(r.XKnots[n]->data(), r.YKnots[n]->data(), r.ZKnots[n]->data(), nodeData,
                  r.XKnots[n]->count, r.YKnots[n]->count, r.ZKnots[n]->count, point[0],
                  point[1], point[2], out.value, out.grad, out.hess);
}

void EvaluateGridWXYZ(const FunctionRegistry& r, int n, const double* point,
                      Derivatives<4>& out) {
  // NodeArrayCount(4) = 1 + 4 * 5 / 2 = 11, which is also NodeDataArrays, so every row of NodeData
  // is used.
  const BlockVector* nodeData[11];
  NodeArrays(r, n, nodeData);
  // W leads in the knots, the counts and the point: point[0] is w here, but x in the evaluators of
  // lower dimension.
  GridWXYZEvaluate(r.WKnots[n]->data(), r.XKnots[n]->data(), r.YKnots[n]->data(),
                   r.ZKnots[n]->data(), nodeData, r.WKnots[n]->count, r.XKnots[n]->count,
                   r.YKnots[n]->count, r.ZKnots[n]->count, point[0], point[1], point[2],
                   point[3], out.value, out.grad, out.hess);
}

// The count precedes Prep1 here, unlike in the spline call.
void EvaluateMonotoneHermite(const FunctionRegistry& r, int n, const double* point,
                             Derivatives<1>& out) {
  MonotoneHermiteEvaluate(r.XKnots[n]->data(), r.FValues[n]->data(), r.XKnots[n]->count,
                          r.Prep1[n]->data(), point[0], out.value, out.grad[0], out.hess[0]);
}

// All three Prep arrays must exist, beside F values on the X and Y axes.
void EvaluateMonotoneBicubic(const FunctionRegistry& r, int n, const double* point,
                             Derivatives<2>& out) {
  MonotoneBicubicEvaluate(r.XKnots[n]->data(), r.YKnots[n]->data(), r.FValues[n]->data(),
                          r.Prep1[n]->data(), r.Prep2[n]->data(), r.Prep3[n]->data(),
                          r.XKnots[n]->count, r.YKnots[n]->count, point[0], point[1], out.value,
                          out.grad, out.hess);
}
