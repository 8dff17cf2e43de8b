// The data the benchmarks evaluate, written once into a temporary directory
// as a user would give them to the library: parameter file, data file and
// grid files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tesk {

// One function of the evaluation data set.
struct BenchFunction {
  int number;                              // function number in the registry
  std::vector<std::vector<double>> knots;  // per argument (scattered: node x and y)
  std::vector<double> values;              // F values (empty for grid files)
  // The box the evaluation points are drawn from, per argument.
  std::vector<double> low, high;
};

struct BenchData {
  std::string root;        // temporary directory, removed by ~BenchData
  std::string evaluation;  // directory of the evaluation data set
  std::string records;     // coldstart: 64 functions of 1024 knots from records
  std::string grid;        // coldstart: a four-argument grid file of 65535 nodes
  BenchFunction pcsx, pchx, pcsxyg32, pcsxyg100, pcsxys100, pcsxys1024, pcsyzg, pcsxyzg, pcswxyzg,
      pchxyg, pcsx10, pchx10, pcsx4, pchx4, pcsx16, pchx16;

  BenchData();
  ~BenchData();
  BenchData(const BenchData&) = delete;
  BenchData& operator=(const BenchData&) = delete;
};

// A fixed pseudo-random sequence (xorshift64*), the same on every run.
class Sequence {
 public:
  explicit Sequence(uint64_t seed) : state_(seed) {}
  double uniform(double low, double high);  // in [low, high)

 private:
  uint64_t state_;
};

}  // namespace tesk
