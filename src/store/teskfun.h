// The function store: registry, coldstart, input files, per-kind setup, the
// evaluation glue and function statistics.
#pragma once

#include <memory>
#include <string>

#include "scattered/toms790.h"
#include "store/teskfundcl.h"

constexpr int MaxFunctions = 64;
constexpr int NodeDataArrays = 11;

enum FunctionKind {
  NaturalSpline = 1,
  GriddedSpline = 2,
  MonotoneHermite = 3,
  MonotoneBothAxes = 4,
  MonotoneEitherAxis = 5,
  ExternalGrid = 6,
};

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

struct FunctionRegistry {
  // Index n = 1..64; entry 0 is unused.
  std::unique_ptr<KnotArray> XKnots[MaxFunctions + 1], YKnots[MaxFunctions + 1],
      ZKnots[MaxFunctions + 1], WKnots[MaxFunctions + 1], FValues[MaxFunctions + 1];
  std::unique_ptr<KnotArray> Prep1[MaxFunctions + 1], Prep2[MaxFunctions + 1],
      Prep3[MaxFunctions + 1];
  std::unique_ptr<ShepardData> Shepard[MaxFunctions + 1];
  std::unique_ptr<BlockVector> NodeData[NodeDataArrays][MaxFunctions + 1];
  bool Declared[MaxFunctions + 1] = {};
  bool KindMember[7][MaxFunctions + 1] = {};  // rows 1..6
  Prepared PreparedAs[MaxFunctions + 1] = {};
  std::string ExternalFileName[MaxFunctions + 1];
  std::string DataFileName;
  int FunctionCount = 0;
};

// The one registry; written only by the coldstart.
const FunctionRegistry& Registry();

// Banner, parameter file, data file, per-kind setup.
void Coldstart();
void ReadParameterFile();
void ReadDataFile();
void ReadExternalFile(int n, int expectedType, int expectedDimension);
void PrepareFunctions();

bool FunctionExists(int n);
int FunctionDimension(int n);  // n in 1..64

// " 1.50000000000000E+0000": the 23-character real of the message lines.
std::string FormatReal(double v);

// Evaluation glue: n exists, has the evaluator's dimension and was prepared for
// it. point holds the data arguments in argument order; grad gets d values and
// hess d x d row-major.
void EvaluateSpline(int n, const double* point, double& value, double* grad, double* hess);
void EvaluateGriddedSpline(int n, const double* point, double& value, double* grad,
                           double* hess);
void EvaluateScattered(int n, const double* point, double& value, double* grad, double* hess);
void EvaluateGridYZ(int n, const double* point, double& value, double* grad, double* hess);
void EvaluateGridXYZ(int n, const double* point, double& value, double* grad, double* hess);
void EvaluateGridWXYZ(int n, const double* point, double& value, double* grad, double* hess);
void EvaluateMonotoneHermite(int n, const double* point, double& value, double* grad,
                             double* hess);
void EvaluateMonotoneBicubic(int n, const double* point, double& value, double* grad,
                             double* hess);

// FUNSTAT: smallest or largest value or knot. task is a rounded number;
// anything but +-1..5 stops. Numbers outside 1..64 have no data.
double FunctionStatistic(int n, double task);

// A rounded number as message text: "3", "-6", "0" for a negative zero.
std::string IntegerText(double v);
