// Writes the grid-file seeds of the fuzz corpora through the grid-file codec:
// the grid target's seeds besides the examples, and the linear grids that the
// coldstart seeds embed. make_seeds.py runs it; with --check it compares
// instead, so the committed corpus is a test of the codec and of itself.
//
//   make_grid_seeds DIR           write every seed into DIR
//   make_grid_seeds --check DIR   exit 1 unless DIR holds every seed, byte
//                                 for byte
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "store/gridformat.h"

using namespace tesk;

namespace {

namespace gf = gridformat;

using Lists = std::vector<std::vector<double>>;

// The records of a grid file as given, whether or not the library takes them;
// the bytes of the type and count records after their number are set to
// unused.
std::string Grid(int d, const Lists& axes, const Lists& arrays, uint8_t type = gf::GridType,
                 char unused = 0) {
  auto fill = [unused](std::string record, size_t from) {
    return record.replace(from, gf::RecordSize - from, gf::RecordSize - from, unused);
  };
  auto counted = [&fill](const std::vector<double>& values) {
    std::string bytes = fill(gf::CountRecord(static_cast<uint16_t>(values.size())), 2);
    for (double v : values) bytes += gf::ValueRecord(v);
    return bytes;
  };
  std::string bytes =
      fill(gf::TypeRecord(type), 1) + fill(gf::CountRecord(static_cast<uint16_t>(d)), 2);
  for (const auto& values : axes) bytes += counted(values);
  for (const auto& values : arrays) bytes += counted(values);
  return bytes;
}

// Two knots 0 and 1 per axis; f is the number of coordinates that are 1, the
// second partials are 0.
std::string LinearGrid(int d, char unused = 0) {
  const int nodes = 1 << d;
  Lists arrays(gf::NodeArrayCount(d), std::vector<double>(nodes, 0.0));
  for (int node = 0; node < nodes; ++node) arrays[0][node] = __builtin_popcount(node);
  return Grid(d, Lists(d, {0, 1}), arrays, gf::GridType, unused);
}

// start, start + 1, ... (n values).
std::vector<double> Run(int n, double start = 0) {
  std::vector<double> values;
  for (int i = 0; i < n; ++i) values.push_back(start + i);
  return values;
}

std::vector<std::pair<std::string, std::string>> Seeds() {
  const Lists good4(4, Run(6));
  return {
      {"linear2", LinearGrid(2)},
      {"linear3", LinearGrid(3)},
      {"linear4", LinearGrid(4)},
      {"time_grid", Grid(5, {}, {}, gf::TimeGridType)},
      {"type_7", Grid(2, {}, {}, 7)},
      {"five_arguments", Grid(5, {}, {})},
      {"empty", ""},
      {"cut_in_a_knot", Grid(2, {Run(2), Run(3)}, good4).substr(0, 8 * 6 + 3)},
      {"cut_in_node_data", Grid(2, {Run(2), Run(3)}, good4).substr(0, 8 * 17)},
      {"axis_without_knots", Grid(2, {{}, Run(3)}, good4)},
      {"node_count", Grid(2, {Run(2), Run(3)}, {Run(6), Run(6), Run(5), Run(6)})},
      {"empty_arrays", Grid(2, {Run(2), Run(2)}, {{}, {}, {}, {}})},
      {"single_knots", Grid(2, {{1}, {2}}, Lists(4, {5}))},
      {"unordered_knots", Grid(2, {{0, 2, 1}, {0, 1}}, Lists(4, Run(6)))},
      {"repeated_knots", Grid(3, {{0, 1}, {0, 0.5, 0.5}, {0, 1}}, Lists(7, Run(12)))},
      {"nan_knot", Grid(2, {{std::nan(""), 1}, {0, 1}}, Lists(4, Run(4)))},
      {"infinite_knot", Grid(2, {{0, INFINITY}, {0, 1}}, Lists(4, Run(4)))},
      {"nan_single_knot", Grid(2, {{0, 1}, {std::nan("")}}, Lists(4, Run(2)))},
      {"nan_value", Grid(2, {Run(2), Run(2)}, {{0, 1, std::nan(""), 3}, Run(4), Run(4), Run(4)})},
      {"infinite_derivative",
       Grid(2, {Run(2), Run(2)}, {Run(4), Run(4), {-INFINITY, 0, 0, 0}, Run(4)})},
      {"near_overflow", Grid(2, {Run(2), Run(2)}, Lists(4, {1e308, -1e308, -1e308, 1e308}))},
      {"trailing_bytes", LinearGrid(2) + std::string(13, '\xff')},
      {"unused_bytes", LinearGrid(2, '\xa5')},
  };
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: make_grid_seeds [--check] DIR\n");
    return 2;
  }
  const std::string dir = argv[argc - 1];
  int differences = 0;
  for (const auto& [name, bytes] : Seeds()) {
    const std::string path = dir + "/" + name;
    if (check) {
      std::ifstream in(path, std::ios::binary);
      const std::string found((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      if (!in.is_open() || found != bytes) {
        std::fprintf(stderr, "%s: not the seed the codec writes\n", path.c_str());
        ++differences;
      }
    } else {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", path.c_str());
        return 1;
      }
    }
  }
  return differences == 0 ? 0 : 1;
}
