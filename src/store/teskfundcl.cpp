#include "store/teskfundcl.h"

double Minimum(const KnotArray& a) {
  double m = a.at(1);
  for (int i = 2; i <= a.count; ++i)
    if (a.at(i) < m) m = a.at(i);
  return m;
}

double Maximum(const KnotArray& a) {
  double m = a.at(1);
  for (int i = 2; i <= a.count; ++i)
    if (a.at(i) > m) m = a.at(i);
  return m;
}

BlockVector::BlockVector() { blocks_.push_back(std::make_unique<std::array<double, BlockSize>>()); }

void BlockVector::set(int p, double v) {
  const size_t block = static_cast<size_t>((p - 1) / BlockSize);
  while (blocks_.size() <= block) blocks_.push_back(std::make_unique<std::array<double, BlockSize>>());
  (*blocks_[block])[(p - 1) % BlockSize] = v;
}

double Minimum(const BlockVector& v) {
  double m = v.get(1);
  for (int p = 2; p <= v.count; ++p)
    if (v.get(p) < m) m = v.get(p);
  return m;
}

double Maximum(const BlockVector& v) {
  double m = v.get(1);
  for (int p = 2; p <= v.count; ++p)
    if (v.get(p) > m) m = v.get(p);
  return m;
}
