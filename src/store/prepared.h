// What the setup makes of a function: the kinds that the exports evaluate,
// and the limits of kinds that their setups check.
// Apart from the registry, so that the table of exports and the tools' view
// name the kinds without the store's arrays.
#pragma once

namespace tesk {

// What PrepareFunctions made of a function; the exports refuse a call whose
// evaluator needs arrays that were not prepared for it.
enum class Prepared {
  Nothing,
  Spline,
  GriddedSpline,
  Scattered,
  MonotoneHermite,
  MonotoneBicubic,
  GridFile,
};

// The limits of two kinds beyond the knot capacity, which their setups check.
constexpr int ScatteredLeastPoints = 10;
constexpr int MonotoneBicubicMostKnots = 32;

}  // namespace tesk
