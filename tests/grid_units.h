// The gridded units called as the tests hold their grids: knots per axis,
// node arrays by data kind, outputs of any dimension up to four.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "grid/gridwxyz.h"
#include "grid/gridxyz.h"
#include "grid/gridyz.h"
#include "store/teskfundcl.h"
#include "support.h"

namespace tesk {

namespace grid_units {

// evaluate(axes, nodes, point, out) as the units take them.
template <int D, typename Evaluator>
void EvaluateIn(Evaluator evaluate, const std::vector<std::vector<double>>& knots,
                const std::vector<std::unique_ptr<BlockVector>>& data, const double* p,
                double& value, double* grad, double* hess) {
  Axis axes[D];
  NodeArray nodes[NodeArrayCount(D)];
  double point[D];
  for (int a = 0; a < D; ++a) {
    axes[a] = AxisOf(knots[a]);
    point[a] = p[a];
  }
  for (int q = 0; q < NodeArrayCount(D); ++q) nodes[q] = data[q]->nodes();
  Derivatives<D> out;
  evaluate(axes, nodes, point, out);
  value = out.value;
  std::copy(out.grad, out.grad + D, grad);
  std::copy(out.hess, out.hess + D * D, hess);
}

}  // namespace grid_units

// The unit of knots.size() = 2, 3 or 4 dimensions at p: the value, the
// gradient in grad[0..d-1] and the row-major Hessian in hess[0..d*d-1].
inline void EvaluateGridUnit(const std::vector<std::vector<double>>& knots,
                             const std::vector<std::unique_ptr<BlockVector>>& data,
                             const double* p, double& value, double* grad, double* hess) {
  switch (knots.size()) {
    case 2: grid_units::EvaluateIn<2>(GridYZEvaluate, knots, data, p, value, grad, hess); break;
    case 3: grid_units::EvaluateIn<3>(GridXYZEvaluate, knots, data, p, value, grad, hess); break;
    case 4: grid_units::EvaluateIn<4>(GridWXYZEvaluate, knots, data, p, value, grad, hess); break;
  }
}

// The same through the cell evaluation in the form compiled for `set`.
inline void EvaluateGridCellOn(InstructionSet set, const std::vector<std::vector<double>>& knots,
                               const std::vector<std::unique_ptr<BlockVector>>& data,
                               const double* p, double& value, double* grad, double* hess) {
  const auto on = [set](const CoefficientTable& table) {
    return [set, &table](const auto& axes, const auto& nodes, const auto& point, auto& out) {
      GridCellEvaluateOn(set, table, axes, nodes, point, out);
    };
  };
  switch (knots.size()) {
    case 2: grid_units::EvaluateIn<2>(on(CoefficientTableYZ), knots, data, p, value, grad, hess); break;
    case 3: grid_units::EvaluateIn<3>(on(CoefficientTableXYZ), knots, data, p, value, grad, hess); break;
    case 4: grid_units::EvaluateIn<4>(on(CoefficientTableWXYZ), knots, data, p, value, grad, hess); break;
  }
}

}  // namespace tesk
