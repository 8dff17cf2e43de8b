// The one table of the evaluation exports: each export's name and catalogue
// text, the kind of function it evaluates, the pieces of its refusals and what
// the load takes of that kind. The catalogue, the entry points and the tools
// (teskhost's rows, check --json) all read it.
#pragma once

#include <string>

#include "numeric/types.h"
#include "store/gridformat.h"
#include "store/prepared.h"

namespace tesk {

struct ExportKind {
  const char* name;         // the catalogue's name; the export is it in lower case
  const char* description;  // the catalogue's text
  const char* arguments;    // one letter per data argument, in argument order
  Prepared kind;            // what a function must be prepared as
  const char* kindName;     // the tools' name of the kind
  // The refusals: the name in messages, the text of a wrong argument count,
  // and what follows "NAME(:,n" for a function of another dimension or kind.
  const char* messageName;
  const char* countText;
  const char* dimensionText;
  const char* kindText;
  // What the load takes: knots per axis (points of scattered data), nodes.
  int leastKnots, mostKnots, mostNodes;

  // The number of data arguments.
  constexpr int dimension() const {
    return static_cast<int>(std::char_traits<char>::length(arguments));
  }
};

inline constexpr ExportKind ExportKinds[] = {
    {"PCSX", "Piecewise Cubic Natural Spline - One dimension", "x", Prepared::Spline, "spline",
     "PCSX", "PCSX needs two arguments", ") is one-dimensional",
     ") is not a one-dimensional spline", 2, KnotCapacity, KnotCapacity},
    {"PCSXYS", "Piecewise Cubic Natural Spline - Two dimensions scattered", "xy",
     Prepared::Scattered, "scattered", "PCSXYS", "PCSXYS needs three arguments",
     ") is two-dimensional", ") is not a scattered-data function", ScatteredLeastPoints, KnotCapacity,
     KnotCapacity},
    {"PCSXYG", "Piecewise Cubic Natural Spline - Two dimensions gridded", "xy",
     Prepared::GriddedSpline, "gridded spline", "PCSXYG", "PCSXYG needs three arguments",
     ") is two-dimensional", ") is not a gridded spline", 2, KnotCapacity, KnotCapacity},
    {"PCSYZG", "Piecewise Cubic Natural Spline - Two dimensions gridded", "xy",
     Prepared::GridFile, "grid file", "PCSYZG", "PCSYZG needs three arguments",
     ") is two-dimensional", ") is not read from a grid file", 2, KnotCapacity,
     gridformat::MaxCount},
    {"PCSXYZG", "Piecewise Cubic Natural Spline - Three dimensions gridded", "xyz",
     Prepared::GridFile, "grid file", "PCSXYZG", "PCSXYZG needs four arguments",
     ") is three-dimensional", ") is not read from a grid file", 2, KnotCapacity,
     gridformat::MaxCount},
    // The name in messages lacks the final G of the export on purpose: scripts
    // and models match these exact lines.
    {"PCSWXYZG", "Piecewise Cubic Natural Spline - Four dimensions gridded", "wxyz",
     Prepared::GridFile, "grid file", "PCSWXYZ", "PCSWXYZ needs five arguments",
     ") is four-dimensional", ") is not read from a grid file", 2, KnotCapacity,
     gridformat::MaxCount},
    {"PCHX", "Piecewise Cubic Hermite Spline - One dimension", "x", Prepared::MonotoneHermite,
     "monotone", "PCHX", "PCHX needs two arguments", ") is one-dimensional",
     ") is not a monotone Hermite function", 4, KnotCapacity, KnotCapacity},
    {"PCHXYG", "Piecewise Cubic Hermite Spline - Two dimensions gridded", "xy",
     Prepared::MonotoneBicubic, "monotone bicubic", "PCHXYG", "PCHXYG needs three arguments",
     ") is two-dimensional", ") is not a monotone bicubic function", 4, MonotoneBicubicMostKnots,
     KnotCapacity},
};
inline constexpr int ExportKindCount = sizeof ExportKinds / sizeof ExportKinds[0];

// The row of the export called name; a name without one is a fault of the
// build (at compile time where it is a constant).
constexpr const ExportKind& ExportKindNamed(const char* name) {
  for (const ExportKind& row : ExportKinds) {
    int i = 0;
    while (row.name[i] != 0 && row.name[i] == name[i]) ++i;
    if (row.name[i] == name[i]) return row;
  }
  throw "no export of that name";
}

// The row of the export that evaluates a function prepared as kind with that
// dimension; null when none does (Nothing, or a dimension the kind lacks).
constexpr const ExportKind* ExportKindFor(Prepared kind, int dimension) {
  for (const ExportKind& row : ExportKinds)
    if (row.kind == kind && row.dimension() == dimension) return &row;
  return nullptr;
}

}  // namespace tesk
