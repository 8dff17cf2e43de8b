/*
 * Finds extremes of counted arrays and grows BlockVector block by block, with index_ kept in step
 * with blocks_ for direct reads.
 */
#include "store/teskfundcl.h"

namespace tesk {

namespace {

// The first of the smallest (or largest) of positions 1..count.
template <class Read>
double Extreme(int count, Read read, bool smallest) {
  // Position 1 is read untested, so count must be at least 1.
  double m = read(1);
  for (int p = 2; p <= count; ++p)
    if (smallest ? read(p) < m : read(p) > m) m = read(p);
  return m;
}

}  // namespace

double Minimum(const KnotArray& a) {
  return Extreme(a.count, [&a](int p) { return a.at(p); }, true);
}
double Maximum(const KnotArray& a) {
  return Extreme(a.count, [&a](int p) { return a.at(p); }, false);
}

BlockVector::BlockVector() { addBlock(); }

void BlockVector::addBlock() {
  blocks_.push_back(std::make_unique<std::array<double, BlockSize>>());
  // Each block has its own allocation, so this pointer stays good when blocks_ grows.
  index_.push_back(blocks_.back()->data());
}

// p starts at 1, and count is left to the caller.
void BlockVector::set(int p, double v) {
  const size_t block = static_cast<size_t>((p - 1) / BlockSize);
  while (blocks_.size() <= block) addBlock();
  (*blocks_[block])[(p - 1) % BlockSize] = v;
}

double Minimum(const BlockVector& v) {
  return Extreme(v.count, [&v](int p) { return v.get(p); }, true);
}
double Maximum(const BlockVector& v) {
  return Extreme(v.count, [&v](int p) { return v.get(p); }, false);
}

}  // namespace tesk
