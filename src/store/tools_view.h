// The tools' view of the store: the coldstart's steps run in-process on the
// files of a data directory, and what they read, as plain facts. teskhost
// reads the store through this header alone (and evaluates through the
// module's exports); the registry's fields stay the store's own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/prepared.h"
#include "store/teskfun_text.h"

namespace tesk {

struct FunctionRegistry;

// The most functions of a data directory.
int FunctionCapacity();

// The steps' registry and how far they came. A fatal stop ends the reading
// and keeps what was read before it.
struct Inspection {
  enum Step { ParameterFile, DataFile, Setup, Done };
  std::shared_ptr<const FunctionRegistry> registry;
  Step reached = ParameterFile;  // Done, or the step that stopped
  std::string stop;              // the library's line; empty when the load finished
};
// Parameter file, data file, setup, with the store's own readers, in the
// current directory. What the steps write to standard output is the caller's
// to silence.
Inspection InspectFiles();

struct AxisFacts {
  char name;
  std::vector<double> knots;  // in the order read
  double min, max;            // when there are knots; NaN when one of them is
  int count() const { return static_cast<int>(knots.size()); }
};

// What the files give of a function with data.
struct FunctionFacts {
  int number = 0;
  int dimension = 0;
  Prepared kind = Prepared::Nothing;  // what the setup makes of it; Nothing: unknown format
  std::vector<AxisFacts> axes;        // in argument order
  int valueCount = 0;
  double valueMin = 0, valueMax = 0;  // when valueCount > 0; NaN when one of the values is
  int valueNaNs = 0;                  // values that are NaN
  std::vector<std::string> direction;  // per axis, for the monotone kinds
  std::string gridFile;                // for grid files
  std::vector<double> values;          // the F values or a grid file's node values f, as read
  bool secondDerivativesZero = false;  // a grid file's every second-derivative array
  long nodes = -1;                     // data nodes of a multi-argument function, else -1
  double outside = -1;  // scattered and set up: the share of the nodes' box outside every radius
};
// Every function with data, by number.
std::vector<FunctionFacts> DescribeFunctions(const Inspection& inspection);

// The data file's name as the parameter file gives it.
const std::string& DataFileName(const Inspection& inspection);

// Whether function n (1..FunctionCapacity()) is in a kind row of the
// parameter file, whether it has data, and the kind rows that list it, in
// order (row k is line k + 1 of the parameter file).
bool Declared(const Inspection& inspection, int n);
bool HasData(const Inspection& inspection, int n);
std::vector<int> KindRows(const Inspection& inspection, int n);

// The parameter file's lines, up to a fault that stops its reading.
std::vector<std::string> ParameterFileLines();

// A line of the data file as its reader takes it; for a record, the function
// number and the index where they read as numbers (else 0 and -1) and the code
// (else 0).
struct DataFileLine {
  DataLine kind;
  std::string text;
  int function, index;
  char code;
};
// Passes the data file's lines to visit one at a time, so that memory holds
// one line; false when the file cannot be read through (the load stops there
// too), after the lines before the fault.
bool VisitDataFileLines(const Inspection& inspection,
                        const std::function<void(const DataFileLine&)>& visit);

}  // namespace tesk
