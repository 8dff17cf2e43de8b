#include "store/teskfun.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <tuple>
#include <vector>

#include "grid/gridwxyz.h"
#include "grid/gridxyz.h"
#include "grid/gridyz.h"
#include "monotone/bimond.h"
#include "numeric/f2p.h"
#include "numeric/report.h"
#include "spline/cspline.h"

namespace {

const char* const ParameterFileName = "$teskfun.par";
const char* const BlockStart = "parameter fun_data_(*,fun_s_,*) /";

std::unique_ptr<FunctionRegistry> registry = std::make_unique<FunctionRegistry>();

std::string Str(long long v) { return std::to_string(v); }

bool Present(const std::unique_ptr<KnotArray>& a) { return a && a->count > 0; }
bool Present(const std::unique_ptr<BlockVector>& v) { return v && v->count > 0; }
int Count(const std::unique_ptr<KnotArray>& a) { return a ? a->count : 0; }

// The lines of a text file: a line ends at LF or CR LF, a byte 0x1A ends the
// file. Returns false when the file cannot be opened.
bool ReadLines(const std::string& name, std::vector<std::string>& lines) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  // Read through the stream, not a buffer iterator: a read error (the name
  // of a directory) then sets badbit instead of throwing out of the coldstart.
  std::string text;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    text.append(chunk, static_cast<size_t>(in.gcount()));
  if (in.bad()) return false;
  const size_t eof = text.find('\x1a');
  if (eof != std::string::npos) text.resize(eof);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return true;
}

[[noreturn]] void StopAtLine(const std::string& file, int line, const std::string& what) {
  StopWith("[TESK] File '" + file + "' line " + Str(line) + ": " + what);
}

// Optional blanks, an optional sign, decimal digits, nothing after; the value
// must fit in 16 signed bits.
bool ParseInteger(const std::string& text, int& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > 32768) return false;
  }
  v = negative ? -v : v;
  if (v > 32767) return false;
  value = static_cast<int>(v);
  return true;
}

// The power of ten of the first non-zero digit of an unsigned decimal number
// that has one (saturated, so that long exponents cannot overflow).
long long DecimalOrder(const char* p, const char* end) {
  long long order = 0;
  bool inFraction = false, found = false;
  for (; p != end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      inFraction = true;
    } else if (!found && *p == '0') {
      if (inFraction) --order;
    } else if (!found) {
      found = true;
      order = inFraction ? order - 1 : 0;
    } else if (!inFraction) {
      ++order;
    }
  }
  if (p == end) return order;
  ++p;
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '+' || *p == '-')) ++p;
  long long exponent = 0;
  for (; p != end; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1000000LL);
  return order + (negative ? -exponent : exponent);
}

// Optional blanks, optional sign, digits with an optional point and fraction
// (digits before or after the point), an optional exponent, optional blanks.
bool ParseReal(const std::string& text, double& value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  const bool negative = i < n && text[i] == '-';
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t start = i;
  size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  const size_t end = i;
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return false;
  double magnitude = 0;
  const auto result = std::from_chars(text.data() + start, text.data() + end, magnitude);
  if (result.ptr != text.data() + end) return false;
  // Out of range means the nearest double is 0 or infinite: a number that
  // small reads as zero, one that large is refused.
  if (result.ec == std::errc::result_out_of_range) {
    if (DecimalOrder(text.data() + start, text.data() + end) >= 0) return false;
    magnitude = 0;
  } else if (result.ec != std::errc()) {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

const FunctionRegistry& Registry() { return *registry; }

std::string FormatReal(double v) {
  if (!std::isfinite(v)) {
    const char* text = std::isnan(v) ? "Nan" : (v > 0 ? "+Inf" : "-Inf");
    char padded[32];
    std::snprintf(padded, sizeof padded, "%23s", text);
    return padded;
  }
  char digits[40];
  std::snprintf(digits, sizeof digits, "%.14E", std::fabs(v));  // d.ddddddddddddddE+xx
  std::string text(digits);
  const size_t e = text.find('E');
  const int exponent = std::atoi(text.c_str() + e + 1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return (std::signbit(v) ? "-" : " ") + text.substr(0, e) + tail;
}

void ReadParameterFile() {
  FunctionRegistry& r = *registry;
  std::vector<std::string> lines;
  if (!ReadLines(ParameterFileName, lines))
    StopWith(std::string("[TESK] File '") + ParameterFileName + "' not found.");
  size_t next = 0;
  auto readLine = [&]() { return next < lines.size() ? lines[next++] : (++next, std::string()); };

  r.DataFileName = readLine();
  for (int n = 1; n <= MaxFunctions; ++n) {
    r.Declared[n] = false;
    r.ExternalFileName[n].clear();
  }
  for (int row = 1; row <= 6; ++row) {
    for (int n = 1; n <= MaxFunctions; ++n) r.KindMember[row][n] = false;
    std::string line = readLine();
    while (!line.empty()) {
      const size_t blank = line.find(' ');
      const std::string token = line.substr(0, blank);
      int n = 0;
      if (!ParseInteger(token, n))
        StopAtLine(ParameterFileName, static_cast<int>(next),
                   "function number '" + token + "' is not a 16-bit integer.");
      if (n < 1 || n > MaxFunctions)
        StopAtLine(ParameterFileName, static_cast<int>(next),
                   "function number " + Str(n) + " is outside 1.." + Str(MaxFunctions) + ".");
      r.KindMember[row][n] = true;
      r.Declared[n] = true;
      line.erase(0, blank == std::string::npos ? line.size() : blank + 1);
    }
  }
  for (int n = 1; n <= MaxFunctions; ++n)
    if (r.KindMember[ExternalGrid][n]) r.ExternalFileName[n] = readLine();
}

namespace {

// Which positions the records of one array have filled so far.
struct Filling {
  std::bitset<KnotCapacity> written;
  int highest = 0;  // highest position given
  int highestLine = 0;
};

}  // namespace

void ReadDataFile() {
  FunctionRegistry& r = *registry;
  const std::string& file = r.DataFileName;
  std::vector<std::string> lines;
  if (!ReadLines(file, lines)) StopWith("[TESK] File '" + file + "' not found.");

  r.FunctionCount = 0;
  for (int n = 1; n <= MaxFunctions; ++n) {
    r.XKnots[n].reset();
    r.YKnots[n].reset();
    r.ZKnots[n].reset();
    r.WKnots[n].reset();
    r.FValues[n].reset();
    for (auto& array : r.NodeData) array[n].reset();
  }

  std::map<std::pair<int, char>, Filling> filling;
  bool fromGridFile[MaxFunctions + 1] = {};
  bool fromRecords[MaxFunctions + 1] = {};
  bool inBlock = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int lineNo = static_cast<int>(i) + 1;
    if (line.compare(0, 33, BlockStart) == 0) {
      inBlock = true;
      continue;
    }
    if (line.compare(0, 2, "/;") == 0) {
      inBlock = false;
      continue;
    }
    if (!inBlock || line.compare(0, 1, "$") == 0) continue;
    // Comment lines and blank lines, as GAMS itself reads a data block.
    if (line.compare(0, 1, "*") == 0 || line.find_first_not_of(' ') == std::string::npos)
      continue;

    auto fail = [&](const std::string& what) { StopAtLine(file, lineNo, what); };
    const size_t dot1 = line.find('.');
    if (dot1 == std::string::npos) fail("'" + line + "' is not a record fun.index.code value.");
    int fun = 0;
    if (!ParseInteger(line.substr(0, dot1), fun))
      fail("function number '" + line.substr(0, dot1) + "' is not a 16-bit integer.");
    if (fun > MaxFunctions)
      StopWith("[TESK] Maximum number of functions is " + Str(MaxFunctions) + ".");
    if (fun < 1) fail("function number " + Str(fun) + " is outside 1.." + Str(MaxFunctions) + ".");
    if (!r.Declared[fun]) continue;
    if (fun > r.FunctionCount) r.FunctionCount = fun;

    std::string rest = line.substr(dot1 + 1);
    const size_t dot2 = rest.find('.');
    if (dot2 == std::string::npos) fail("'" + line + "' is not a record fun.index.code value.");
    int index = 0;
    if (!ParseInteger(rest.substr(0, dot2), index))
      fail("index '" + rest.substr(0, dot2) + "' is not a 16-bit integer.");
    if (index < 0) fail("index " + Str(index) + " is negative.");
    const int idx = index + 1;
    rest.erase(0, dot2 + 1);
    const size_t blank = rest.find(' ');
    if (blank == std::string::npos)
      fail("'" + line + "' is not a record fun.index.code value.");
    const char code = rest[0];
    double value = 0;
    if (!ParseReal(rest.substr(blank + 1), value))
      fail("value '" + rest.substr(blank + 1) + "' is not a number.");

    if ((code == 'F' || code == 'X' || code == 'Y') && idx > KnotCapacity)
      StopWith("[TESK] Maximum number of knots is " + Str(KnotCapacity) + ".");
    if (code == 'F' || code == 'X' || code == 'Y') {
      if (fromGridFile[fun])
        fail("function " + Str(fun) + " has an E record, so it takes no " + code + " records.");
      fromRecords[fun] = true;
      auto& target = code == 'F' ? r.FValues[fun] : code == 'X' ? r.XKnots[fun] : r.YKnots[fun];
      if (!target) target = std::make_unique<KnotArray>();
      Filling& f = filling[{fun, code}];
      if (f.written[idx - 1])
        fail(std::string(1, code) + " index " + Str(index) + " of function " + Str(fun) +
             " is given twice.");
      f.written[idx - 1] = true;
      if (idx > f.highest) {
        f.highest = idx;
        f.highestLine = lineNo;
      }
      target->at(idx) = value;
      target->count++;
    } else if (code == 'E') {
      if (r.NodeData[0][fun])
        StopWith("[TESK] External data for function " + Str(fun) + " already red.");
      if (fromRecords[fun])
        fail("function " + Str(fun) + " has F, X or Y records, so it takes no E record.");
      if (r.ExternalFileName[fun].empty())
        fail("function " + Str(fun) + " has no grid file name in '" + ParameterFileName + "'.");
      const double arguments = RoundHalfEven(value);
      if (!(arguments >= 0 && arguments <= 255))
        fail("E value " + rest.substr(blank + 1) + " is not a number of arguments.");
      fromGridFile[fun] = true;
      ReadExternalFile(fun, 0, static_cast<int>(arguments));
    } else {
      StopWith(std::string("[TESK] Oops, invalid record code '") + code +
               "' found in input file.");
    }
  }

  // Every array must give each index 0..count-1 exactly once.
  for (const auto& [key, f] : filling) {
    const auto [fun, code] = key;
    const auto& target = code == 'F' ? r.FValues[fun] : code == 'X' ? r.XKnots[fun] : r.YKnots[fun];
    if (f.highest > target->count) {
      int missing = 0;
      while (f.written[missing]) ++missing;
      StopAtLine(file, f.highestLine,
                 "function " + Str(fun) + " has " + code + " index " + Str(f.highest - 1) +
                     " but no " + code + " record of index " + Str(missing) + ".");
    }
  }
}

namespace {

// Reads a grid file record by record; a file that ends early stops with a
// line that says what was missing. `what` describes the record; it is called
// only then, so reading builds no text.
class GridFileReader {
 public:
  explicit GridFileReader(const std::string& name) : name_(name), in_(name, std::ios::binary) {}
  bool opened() const { return static_cast<bool>(in_); }

  template <class What>
  void record(unsigned char bytes[8], What what) {
    if (!in_.read(reinterpret_cast<char*>(bytes), 8))
      StopWith("[TESK] File '" + name_ + "' ends after " + Str(records_) + " records, before " +
               what() + ".");
    ++records_;
  }
  template <class What>
  int count(What what) {
    unsigned char b[8];
    record(b, what);
    return b[0] | (b[1] << 8);
  }
  template <class What>
  double value(What what) {
    unsigned char b[8];
    record(b, what);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
    double v;
    static_assert(sizeof v == sizeof bits, "IEEE double");
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

 private:
  std::string name_;
  std::ifstream in_;
  long long records_ = 0;
};

const char* const GridTypeNames[] = {"Grid", "TimeGrid"};
constexpr long long MaxGridNodes = 65535;

}  // namespace

void ReadExternalFile(int n, int expectedType, int expectedDimension) {
  FunctionRegistry& r = *registry;
  const std::string& name = r.ExternalFileName[n];
  GridFileReader file(name);
  if (!file.opened()) StopWith("[TESK] File '" + name + "' not found.");
  const std::string prefix = "[TESK] File '" + name + "' ";

  unsigned char type[8];
  file.record(type, [] { return std::string("its type record"); });
  if (type[0] > 1)
    StopWith(prefix + "has grid type code " + Str(type[0]) +
             "; the codes are 0 (Grid) and 1 (TimeGrid).");
  if (type[0] != expectedType)
    StopWith(prefix + "features a " + GridTypeNames[type[0]] + "-type function whereas " +
             GridTypeNames[expectedType] + " is expected.");
  const int d = file.count([] { return std::string("its dimension record"); });
  if (d != expectedDimension)
    StopWith(prefix + "features a " + Str(d) + "-argument function whereas " +
             Str(expectedDimension) + " are expected.");
  if (d < 2 || d > 4)
    StopWith(prefix + "features a " + Str(d) +
             "-argument function; grid files have 2, 3 or 4 arguments.");

  long long nodes = 1;
  auto readAxis = [&](std::unique_ptr<KnotArray>& axis, const char* letter) {
    const int count =
        file.count([&] { return std::string("the count of the ") + letter + " knots"; });
    if (count < 1 || count > KnotCapacity)
      StopWith(prefix + "has " + Str(count) + " " + letter + " knots; an axis has 1 to " +
               Str(KnotCapacity) + ".");
    axis = std::make_unique<KnotArray>();
    axis->count = static_cast<uint16_t>(count);
    for (int p = 1; p <= count; ++p)
      axis->at(p) =
          file.value([&] { return std::string(letter) + " knot " + Str(p) + " of " + Str(count); });
    nodes *= count;
  };
  if (d >= 4) readAxis(r.WKnots[n], "w");
  readAxis(r.XKnots[n], "x");
  readAxis(r.YKnots[n], "y");
  if (d >= 3) readAxis(r.ZKnots[n], "z");
  if (nodes > MaxGridNodes)
    StopWith(prefix + "has a grid of " + Str(nodes) + " nodes; at most " + Str(MaxGridNodes) +
             " are allowed.");

  const int arrays = d * (d + 1) / 2 + 1;
  for (int k = 0; k < arrays; ++k) {
    const std::string array = "node array " + Str(k);
    const int count = file.count([&] { return "the count of " + array; });
    // An empty value array leaves the function without data; otherwise every
    // array holds one datum per node, as the evaluators read them.
    const bool empty = k == 0 ? count == 0 : r.NodeData[0][n]->count == 0;
    if (!empty && count != nodes)
      StopWith(prefix + "has " + Str(count) + " values in " + array + " for a grid of " +
               Str(nodes) + " nodes.");
    auto& vector = r.NodeData[k][n];
    vector = std::make_unique<BlockVector>();
    vector->count = static_cast<uint16_t>(count);
    for (int p = 1; p <= count; ++p)
      vector->set(p, file.value([&] { return "value " + Str(p) + " of " + array; }));
  }
}

bool FunctionExists(int n) {
  const FunctionRegistry& r = *registry;
  return n >= 1 && n <= r.FunctionCount && (Present(r.FValues[n]) || Present(r.NodeData[0][n]));
}

int FunctionDimension(int n) {
  const FunctionRegistry& r = *registry;
  if (Present(r.WKnots[n])) return 4;
  if (Present(r.ZKnots[n])) return 3;
  if (Present(r.YKnots[n])) return 2;
  return 1;
}

namespace {

void CheckKnotsAscending(int n, char axis) {
  const KnotArray* knots = (axis == 'X' ? registry->XKnots[n] : registry->YKnots[n]).get();
  if (!knots || knots->count < 2) return;
  double prev = knots->at(1);
  for (int i = 2; i <= knots->count; ++i) {
    if (knots->at(i) > prev)
      prev = knots->at(i);
    else
      StopWith(std::string("[TESK] ") + axis + "-knots are not stricly ascending for function " +
               Str(n) + " at " + axis + "= " + FormatReal(prev));
  }
}

// A new prepared array with the count of the F values.
std::unique_ptr<KnotArray> NewPrepared(int n) {
  auto array = std::make_unique<KnotArray>();
  array->count = registry->FValues[n]->count;
  return array;
}

// One-dimensional kinds read positions 1..m of the values for m knots.
void CheckCurveData(int n) {
  const FunctionRegistry& r = *registry;
  const int knots = Count(r.XKnots[n]), values = r.FValues[n]->count;
  if (knots == 0) StopWith("[TESK] Function " + Str(n) + " has F values but no X knots.");
  if (values < knots)
    StopWith("[TESK] Function " + Str(n) + " has " + Str(knots) + " X knots but only " +
             Str(values) + " F values.");
}

// Two-dimensional grids read positions 1..nX*nY of the values.
void CheckGridData(int n) {
  const FunctionRegistry& r = *registry;
  const int nx = Count(r.XKnots[n]), ny = r.YKnots[n]->count, values = r.FValues[n]->count;
  if (nx == 0) StopWith("[TESK] Function " + Str(n) + " has Y knots but no X knots.");
  const std::string grid = Str(nx) + " x " + Str(ny) + " grid of " + Str(nx * ny) + " nodes";
  if (nx * ny > KnotCapacity)
    StopWith("[TESK] Function " + Str(n) + " has a " + grid + "; at most " + Str(KnotCapacity) +
             " are allowed.");
  if (values < nx * ny)
    StopWith("[TESK] Function " + Str(n) + " has " + Str(values) + " F values for a " + grid +
             ".");
}

const char* ShepardSetupReason(int status) {
  switch (status) {
    case 1: return "Parameters out of their valid range.";
    case 2: return "Duplicate nodes were encountered.";
    case 3: return "All nodes are collinear.";
    default: return nullptr;
  }
}

void PrepareScattered(int n) {
  FunctionRegistry& r = *registry;
  const int nx = Count(r.XKnots[n]), ny = Count(r.YKnots[n]), nf = r.FValues[n]->count;
  if (std::min({nx, ny, nf}) < 10)
    StopWith("[TESK] Minimum number of knots is 10 for XY-scattered data.");
  if (ny < nx || nf < nx)
    StopWith("[TESK] Function " + Str(n) + " has " + Str(nx) + " X knots but " + Str(ny) +
             " Y knots and " + Str(nf) + " F values.");
  const int fitNeighbours = std::min(17, nx - 1);
  const int weightNeighbours = std::min(30, nx - 1);
  r.Shepard[n] = std::make_unique<ShepardData>();
  r.Shepard[n]->GridSide = static_cast<int32_t>(std::floor(std::sqrt(nx / 3.0)));
  const int status = ShepardSetup(nx, r.XKnots[n]->data(), r.YKnots[n]->data(),
                                  r.FValues[n]->data(), fitNeighbours, weightNeighbours,
                                  *r.Shepard[n]);
  if (status != 0) {
    const char* reason = ShepardSetupReason(status);
    StopWith("[TESK] Interpolation with XY-scattered data failed during initialization. " +
             (reason ? std::string(reason) : "Return code is " + Str(status) + "."));
  }
}

void PrepareFunction(int n) {
  FunctionRegistry& r = *registry;
  const int d = FunctionDimension(n);
  auto member = [&r, n](FunctionKind row) { return r.KindMember[row][n]; };
  const double* x = r.XKnots[n] ? r.XKnots[n]->data() : nullptr;
  const double* f = r.FValues[n]->data();

  if (member(GriddedSpline) && d == 2) {
    CheckKnotsAscending(n, 'X');
    CheckKnotsAscending(n, 'Y');
    CheckGridData(n);
    r.Prep1[n] = NewPrepared(n);
    GridSplineSetup(x, r.YKnots[n]->data(), f, r.XKnots[n]->count, r.YKnots[n]->count,
                    r.Prep1[n]->data());
    r.PreparedAs[n] = Prepared::GriddedSpline;
  } else if (member(NaturalSpline) && d == 1) {
    CheckKnotsAscending(n, 'X');
    CheckCurveData(n);
    r.Prep1[n] = NewPrepared(n);
    SplineSetup(x, f, r.XKnots[n]->count, -1e30, -1e30, r.Prep1[n]->data());
    r.PreparedAs[n] = Prepared::Spline;
  } else if (member(NaturalSpline)) {
    PrepareScattered(n);
    r.PreparedAs[n] = Prepared::Scattered;
  } else if (member(MonotoneHermite) && d == 1) {
    CheckKnotsAscending(n, 'X');
    CheckCurveData(n);
    r.Prep1[n] = NewPrepared(n);
    MonotoneHermiteSetup(x, f, r.XKnots[n]->count, r.Prep1[n]->data());
    r.PreparedAs[n] = Prepared::MonotoneHermite;
  } else if ((member(MonotoneBothAxes) || member(MonotoneEitherAxis)) && d == 2) {
    if (Count(r.XKnots[n]) > 32 || r.YKnots[n]->count > 32)
      StopWith("[TESK] Maximum number of knots is 32 along X- and 32 along Y-axes.");
    CheckKnotsAscending(n, 'X');
    CheckKnotsAscending(n, 'Y');
    CheckGridData(n);
    r.Prep1[n] = NewPrepared(n);
    r.Prep2[n] = NewPrepared(n);
    r.Prep3[n] = NewPrepared(n);
    auto setup = member(MonotoneBothAxes) ? MonotoneBicubicSetupBothAxes
                                             : MonotoneBicubicSetupEitherAxis;
    setup(x, r.YKnots[n]->data(), f, r.XKnots[n]->count, r.YKnots[n]->count,
          r.Prep1[n]->data(), r.Prep2[n]->data(), r.Prep3[n]->data());
    r.PreparedAs[n] = Prepared::MonotoneBicubic;
  } else {
    WriteLine("Oops, unknown format detected for iFun = " + Str(n) + ".");
  }
}

}  // namespace

void PrepareFunctions() {
  FunctionRegistry& r = *registry;
  for (int n = 1; n <= r.FunctionCount; ++n) {
    if (!Present(r.FValues[n])) {
      if (Present(r.NodeData[0][n])) r.PreparedAs[n] = Prepared::GridFile;
      continue;
    }
    PrepareFunction(n);
  }
}

void Coldstart() {
  // Nothing of an earlier load survives: the registry is rebuilt from the files.
  registry = std::make_unique<FunctionRegistry>();
  WriteLine("[TESK] Coldstarting Tesk-for-Gams Extrinsic Functions Package...");
  ReadParameterFile();
  ReadDataFile();
  PrepareFunctions();
}

void EvaluateSpline(int n, const double* point, double& value, double* grad, double* hess) {
  const FunctionRegistry& r = *registry;
  SplineEvaluate(r.XKnots[n]->data(), r.FValues[n]->data(), r.Prep1[n]->data(),
                 r.XKnots[n]->count, point[0], value, grad[0], hess[0]);
}

void EvaluateGriddedSpline(int n, const double* point, double& value, double* grad,
                           double* hess) {
  const FunctionRegistry& r = *registry;
  GridSplineEvaluate(r.XKnots[n]->data(), r.YKnots[n]->data(), r.FValues[n]->data(),
                     r.Prep1[n]->data(), r.XKnots[n]->count, r.YKnots[n]->count, point[0],
                     point[1], value, grad, hess);
}

void EvaluateScattered(int n, const double* point, double& value, double* grad, double* hess) {
  const FunctionRegistry& r = *registry;
  ShepardResult result;
  const int status = ShepardEvaluate(point[0], point[1], r.XKnots[n]->count, r.XKnots[n]->data(),
                                     r.YKnots[n]->data(), r.FValues[n]->data(), *r.Shepard[n],
                                     result);
  if (status != 0) {
    const std::string reason = status == 1   ? "Parameters are invalid."
                               : status == 2 ? "Argument is not within the radius for any node."
                                             : "Return code is " + Str(status) + ".";
    StopWith("[TESK] Interpolation with XY-scattered data failed during evaluation. " + reason);
  }
  value = result.c;
  grad[0] = result.cx;
  grad[1] = result.cy;
  hess[0] = result.cxx;
  hess[1] = result.cxy;
  hess[2] = result.cxy;
  hess[3] = result.cyy;
}

namespace {

template <size_t K>
void NodeArrays(int n, const BlockVector* (&arrays)[K]) {
  for (size_t k = 0; k < K; ++k) arrays[k] = registry->NodeData[k][n].get();
}

}  // namespace

void EvaluateGridYZ(int n, const double* point, double& value, double* grad, double* hess) {
  const FunctionRegistry& r = *registry;
  const BlockVector* nodeData[4];
  NodeArrays(n, nodeData);
  GridYZEvaluate(r.XKnots[n]->data(), r.YKnots[n]->data(), nodeData, r.XKnots[n]->count,
                 r.YKnots[n]->count, point[0], point[1], value, grad, hess);
}

void EvaluateGridXYZ(int n, const double* point, double& value, double* grad, double* hess) {
  const FunctionRegistry& r = *registry;
  const BlockVector* nodeData[7];
  NodeArrays(n, nodeData);
  GridXYZEvaluate(r.XKnots[n]->data(), r.YKnots[n]->data(), r.ZKnots[n]->data(), nodeData,
                  r.XKnots[n]->count, r.YKnots[n]->count, r.ZKnots[n]->count, point[0],
                  point[1], point[2], value, grad, hess);
}

void EvaluateGridWXYZ(int n, const double* point, double& value, double* grad, double* hess) {
  const FunctionRegistry& r = *registry;
  const BlockVector* nodeData[11];
  NodeArrays(n, nodeData);
  GridWXYZEvaluate(r.WKnots[n]->data(), r.XKnots[n]->data(), r.YKnots[n]->data(),
                   r.ZKnots[n]->data(), nodeData, r.WKnots[n]->count, r.XKnots[n]->count,
                   r.YKnots[n]->count, r.ZKnots[n]->count, point[0], point[1], point[2],
                   point[3], value, grad, hess);
}

void EvaluateMonotoneHermite(int n, const double* point, double& value, double* grad,
                             double* hess) {
  const FunctionRegistry& r = *registry;
  MonotoneHermiteEvaluate(r.XKnots[n]->data(), r.FValues[n]->data(), r.XKnots[n]->count,
                          r.Prep1[n]->data(), point[0], value, grad[0], hess[0]);
}

void EvaluateMonotoneBicubic(int n, const double* point, double& value, double* grad,
                             double* hess) {
  const FunctionRegistry& r = *registry;
  MonotoneBicubicEvaluate(r.XKnots[n]->data(), r.YKnots[n]->data(), r.FValues[n]->data(),
                          r.Prep1[n]->data(), r.Prep2[n]->data(), r.Prep3[n]->data(),
                          r.XKnots[n]->count, r.YKnots[n]->count, point[0], point[1], value,
                          grad, hess);
}

std::string IntegerText(double v) {
  if (std::isnan(v)) return "NaN";
  if (v == 0) return "0";  // also a negative zero
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", v);
  return text;
}

double FunctionStatistic(int n, double task) {
  if (!(task >= -5 && task <= 5) || task == 0)
    StopWith("[TESK] Unknown task " + IntegerText(task) + " requested.");
  if (n < 1 || n > MaxFunctions) return 0.0;  // no registry entry: no data
  const FunctionRegistry& r = *registry;
  const bool minimum = task < 0;
  // Arrays that exist but hold no values count as absent data.
  auto ofKnots = [minimum](const std::unique_ptr<KnotArray>& a, double& result) {
    if (Present(a)) result = minimum ? Minimum(*a) : Maximum(*a);
  };
  double result = 0.0;
  switch (static_cast<int>(std::fabs(task))) {
    case 1:
      ofKnots(r.FValues[n], result);
      if (Present(r.NodeData[0][n]))
        result = minimum ? Minimum(*r.NodeData[0][n]) : Maximum(*r.NodeData[0][n]);
      break;
    case 2: ofKnots(r.ZKnots[n], result); break;
    case 3: ofKnots(r.YKnots[n], result); break;
    case 4: ofKnots(r.XKnots[n], result); break;
    case 5: ofKnots(r.WKnots[n], result); break;
  }
  return result;
}
