/*
 * Builds the benchmarks' test functions from closed formulas and fixed seeds, so every run gets
 * the same data. Curve, Surface, Scattered and Grid each fill a BenchFunction with knots and the
 * box that evaluation points come from. The BenchData constructor keeps these in memory and writes
 * the same knots and values to disk, through Records as text or through GridFile as binary. The
 * function numbers tie the two together: a number given in the constructor must reappear in the
 * right row of the parameter file.
 */
#include "bench_data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "store/gridformat.h"

namespace tesk {

namespace fs = std::filesystem;

// The seed must not be zero: shifts and xors keep a zero state at zero, and every draw would then
// return low.
double Sequence::uniform(double low, double high) {
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  const uint64_t bits = (state_ * 0x2545F4914F6CDD1DULL) >> 11;  // 53 bits
  return low + (high - low) * (static_cast<double>(bits) * 0x1p-53);
}

namespace {

// n strictly increasing, unevenly spaced knots from first on.
std::vector<double> Knots(int n, double first, double spacing) {
  std::vector<double> k(n);
  // Neighbouring sines differ by at most 2, so the wobble takes at most 0.6 of a spacing from a
  // step and the knots keep increasing. Knot 0 is exactly first, as sin(0) is 0.
  for (int i = 0; i < n; ++i) k[i] = first + spacing * (i + 0.3 * std::sin(1.7 * i));
  return k;
}

// Needs n of at least 1, because the box runs from the first knot to the last.
BenchFunction Curve(int number, int n, double (*f)(double)) {
  BenchFunction fn{number, {Knots(n, 0.0, 1.0)}, {}, {}, {}};
  for (double x : fn.knots[0]) fn.values.push_back(f(x));
  fn.low = {fn.knots[0].front()};
  fn.high = {fn.knots[0].back()};
  return fn;
}

// Values at node (i, j) at index i*ny + j, y fastest.
BenchFunction Surface(int number, int nx, int ny, double (*f)(double, double)) {
  BenchFunction fn{number, {Knots(nx, 0.0, 1.0), Knots(ny, -2.0, 0.5)}, {}, {}, {}};
  for (double x : fn.knots[0])
    for (double y : fn.knots[1]) fn.values.push_back(f(x, y));
  for (const auto& k : fn.knots) {
    fn.low.push_back(k.front());
    fn.high.push_back(k.back());
  }
  return fn;
}

BenchFunction Scattered(int number, int n, uint64_t seed) {
  // The nodes fill the unit square, but evaluation points stay within 0.1 to 0.9, away from its
  // edges.
  BenchFunction fn{number, {{}, {}}, {}, {0.1, 0.1}, {0.9, 0.9}};
  Sequence s(seed);
  for (int k = 0; k < n; ++k) {
    const double x = s.uniform(0.0, 1.0), y = s.uniform(0.0, 1.0);
    fn.knots[0].push_back(x);
    fn.knots[1].push_back(y);
    fn.values.push_back(std::sin(3.0 * x) * std::cos(2.0 * y) + x * y);
  }
  return fn;
}

// Leaves values empty; GridFile computes the node values from the knots alone.
BenchFunction Grid(int number, const std::vector<int>& counts) {
  BenchFunction fn{number, {}, {}, {}, {}};
  for (size_t a = 0; a < counts.size(); ++a) {
    fn.knots.push_back(Knots(counts[a], -1.0 * static_cast<double>(a), 0.25 + 0.125 * a));
    fn.low.push_back(fn.knots[a].front());
    fn.high.push_back(fn.knots[a].back());
  }
  return fn;
}

std::string Number(double v) {
  // 17 significant digits let a double be read back exactly; the longest such text has 24
  // characters, which fits.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

void Write(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Records n.index.code value of one array.
void Records(std::ostringstream& out, int n, char code, const std::vector<double>& v) {
  for (size_t i = 0; i < v.size(); ++i)
    out << n << '.' << i << '.' << code << ' ' << Number(v[i]) << '\n';
}

void Records(std::ostringstream& out, const BenchFunction& fn) {
  Records(out, fn.number, 'X', fn.knots[0]);
  // A third axis would be dropped here, so functions with more arguments go into grid files
  // instead.
  if (fn.knots.size() > 1) Records(out, fn.number, 'Y', fn.knots[1]);
  Records(out, fn.number, 'F', fn.values);
}

const char* const BlockStart = "parameter fun_data_(*,fun_s_,*) /\n";

// A grid file: the node values and second partials of
// f = sin(c . x) + 0.1 |x|^2 at every node, last axis fastest.
std::string GridFile(const std::vector<std::vector<double>>& knots) {
  const int d = static_cast<int>(knots.size());
  // Four coefficients, and four coordinates below, limit the grid to four axes.
  const double c[4] = {0.9, -0.7, 0.5, 0.3};
  std::string file = gridformat::TypeRecord(gridformat::GridType) +
                     gridformat::CountRecord(static_cast<uint16_t>(d));
  // The file lists w before x, y, z: the axes in argument order.
  size_t nodes = 1;
  for (const auto& k : knots) {
    file += gridformat::CountedRecords(k);
    nodes *= k.size();
  }
  for (int q = 0; q < gridformat::NodeArrayCount(d); ++q) {
    int qa = -1, qb = -1;
    if (q > 0) gridformat::NodeArrayAxes(d, q, qa, qb);
    // The count is 16 bits wide, so a grid may have at most 65535 nodes.
    file += gridformat::CountRecord(static_cast<uint16_t>(nodes));
    for (size_t node = 0; node < nodes; ++node) {
      double x[4];
      // Peels the axis indices off the node number, last axis first. With ten knots on each of
      // four axes, node 1234 gives indices 1, 2, 3, 4.
      size_t rest = node;
      for (int a = d - 1; a >= 0; --a) {
        x[a] = knots[a][rest % knots[a].size()];
        rest /= knots[a].size();
      }
      double s = 0.0, r2 = 0.0;
      for (int a = 0; a < d; ++a) {
        s += c[a] * x[a];
        r2 += x[a] * x[a];
      }
      // Array 0 holds f itself. The others hold the partial by axes qa and qb; the quadratic term
      // adds 0.2 only when both are the same axis.
      const double v =
          q == 0 ? std::sin(s) + 0.1 * r2 : -c[qa] * c[qb] * std::sin(s) + (qa == qb ? 0.2 : 0.0);
      file += gridformat::ValueRecord(v);
    }
  }
  return file;
}

double SplineData(double x) { return std::sin(0.05 * x) + 0.001 * x; }
double MonotoneData(double x) { return x + 0.5 * std::sin(x); }
double SurfaceData(double x, double y) { return std::sin(0.2 * x) * std::cos(0.15 * y); }
// Increasing in both arguments only where x >= 0 and y >= -2, which is where Surface starts its
// knots.
double MonotoneSurface(double x, double y) { return x + 2.0 * (y + 2.0) + 0.1 * x * (y + 2.0); }

}  // namespace

BenchData::BenchData() {
  // mkdtemp overwrites the six X characters in place, so it needs a writable string.
  std::string pattern = (fs::temp_directory_path() / "teskbench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root = pattern;
  evaluation = root + "/evaluation";
  records = root + "/records";
  grid = root + "/grid";
  for (const std::string& dir : {evaluation, records, grid}) fs::create_directory(dir);

  pcsx = Curve(1, 1024, SplineData);
  pchx = Curve(2, 1024, MonotoneData);
  pcsxyg32 = Surface(3, 32, 32, SurfaceData);
  pcsxyg100 = Surface(4, 100, 10, SurfaceData);
  pcsxys100 = Scattered(5, 100, 0x9e3779b97f4a7c15ULL);
  pcsxys1024 = Scattered(6, 1024, 0xd1b54a32d192ed03ULL);
  pcsyzg = Grid(7, {50, 50});
  pcsxyzg = Grid(8, {20, 20, 20});
  pcswxyzg = Grid(9, {10, 10, 10, 10});
  pchxyg = Surface(10, 32, 32, MonotoneSurface);
  pcsx10 = Curve(11, 10, SplineData);
  pchx10 = Curve(12, 10, MonotoneData);
  pcsx4 = Curve(13, 4, SplineData);
  pchx4 = Curve(14, 4, MonotoneData);
  pcsx16 = Curve(15, 16, SplineData);
  pchx16 = Curve(16, 16, MonotoneData);

  std::ostringstream out;
  out << BlockStart;
  for (const BenchFunction* fn :
       {&pcsx, &pchx, &pcsxyg32, &pcsxyg100, &pcsxys100, &pcsxys1024, &pchxyg, &pcsx10, &pchx10,
        &pcsx4, &pchx4, &pcsx16, &pchx16})
    Records(out, *fn);
  // Grid functions get a single record with their argument count, such as 7.0.E 2.
  for (const BenchFunction* fn : {&pcsyzg, &pcsxyzg, &pcswxyzg})
    out << fn->number << ".0.E " << fn->knots.size() << '\n';
  out << "/;\n";
  Write(evaluation + "/tesk.gms", out.str());
  // Rows: cubic splines and scattered data, gridded splines, monotone curves,
  // monotone surfaces (both axes), (either axis), grid files.
  Write(evaluation + "/$teskfun.par",
        "tesk.gms\n1 5 6 11 13 15\n3 4\n2 12 14 16\n10\n\n7 8 9\ngrid2.bin\ngrid3.bin\ngrid4.bin\n");
  Write(evaluation + "/grid2.bin", GridFile(pcsyzg.knots));
  Write(evaluation + "/grid3.bin", GridFile(pcsxyzg.knots));
  Write(evaluation + "/grid4.bin", GridFile(pcswxyzg.knots));

  // The largest data of records: 64 functions of 1024 knots and values each.
  std::ostringstream many;
  std::string row;
  many << BlockStart;
  for (int n = 1; n <= 64; ++n) {
    BenchFunction fn = Curve(n, 1024, SplineData);
    Records(many, fn);
    row += (n > 1 ? " " : "") + std::to_string(n);
  }
  many << "/;\n";
  Write(records + "/tesk.gms", many.str());
  // The numbers fill the first row; the other five rows stay empty.
  Write(records + "/$teskfun.par", "tesk.gms\n" + row + "\n\n\n\n\n\n");

  // The largest grid file: 3 x 5 x 17 x 257 = 65535 nodes in four arguments.
  Write(grid + "/tesk.gms", std::string(BlockStart) + "1.0.E 4\n/;\n");
  // Five empty rows put function 1 in the sixth, the row for grid files.
  Write(grid + "/$teskfun.par", "tesk.gms\n\n\n\n\n\n1\ngrid4.bin\n");
  Write(grid + "/grid4.bin", GridFile(Grid(1, {3, 5, 17, 257}).knots));
}

BenchData::~BenchData() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing; an exception leaving a destructor
  // would end the program.
  fs::remove_all(root, ignored);
}

}  // namespace tesk
