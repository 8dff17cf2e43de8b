// Array types of the function store.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "numeric/types.h"

namespace tesk {

// A counted array of doubles at positions 1..count (capacity 1024).
struct KnotArray {
  uint16_t count = 0;
  std::array<double, KnotCapacity> values;  // position p at values[p - 1]

  double& at(int p) { return values[p - 1]; }
  double at(int p) const { return values[p - 1]; }
  const double* data() const { return values.data(); }
  double* data() { return values.data(); }
  // Positions 1..count as the knots of an axis.
  Axis axis() const { return {values.data(), count}; }
};

double Minimum(const KnotArray& a);  // count >= 1
double Maximum(const KnotArray& a);

// Doubles at positions 1..count in blocks of BlockSize, allocated as positions
// are set. The blocks are kept in an index, so a read costs the same anywhere;
// nodes() lends the index to the grid evaluators.
class BlockVector {
 public:
  BlockVector();
  uint16_t count = 0;
  void set(int p, double v);
  double get(int p) const { return nodes()(p); }
  int blockCount() const { return static_cast<int>(index_.size()); }
  // Valid while the vector lives and no block is added.
  NodeArray nodes() const { return {index_.data(), count}; }

 private:
  std::vector<std::unique_ptr<std::array<double, BlockSize>>> blocks_;
  std::vector<const double*> index_;  // blocks_[b]->data() at index_[b]
  void addBlock();
};

double Minimum(const BlockVector& v);  // count >= 1
double Maximum(const BlockVector& v);

}  // namespace tesk
