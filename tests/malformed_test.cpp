// Bad input that the other tests of the readers and entry points leave out:
// each case ends the coldstart with its one line, or the call with its
// refusal. Inputs that fuzzing found are among them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>

#include "data_files.h"
#include "store/report.h"
#include "store/teskfun.h"
#include "support.h"

using namespace tesk;

namespace {

namespace fs = std::filesystem;

// Names made something other than a regular file.
enum class Special { Directory, Fifo };

// One directory of input and the text the coldstart must give for it. The instances fill the
// members by position, so a change in their order has to be carried through every case.
struct Case {
  const char* what;
  // Left empty, the file is not written at all. This lets a case make a directory or FIFO under
  // that very name, with nothing written over it afterwards.
  std::string parameters;  // "$teskfun.par"
  // Written in every case, even when empty, so no special may take the name data.gms.
  std::string data;        // "data.gms"
  std::map<std::string, std::string> files;              // further files
  std::vector<std::pair<std::string, Special>> specials;  // made before the files
  // The whole expected text, compared for equality and not searched for.
  std::string line;
};

// GoogleTest finds this by the argument's type and prints the short description for a failing
// case, in place of a dump of the parameter's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class MalformedInput : public testing::TestWithParam<Case> {};

TEST_P(MalformedInput, StopsTheColdstartWithItsLine) {
  const Case& c = GetParam();
  TempDir dir;
  // The special names must exist before the coldstart looks at them. If a FIFO cannot be made, the
  // fatal assertion ends the case there, so a message about a missing file is not mistaken for the
  // behaviour under test.
  for (const auto& [name, kind] : c.specials) {
    const std::string path = dir.path() + "/" + name;
    if (kind == Special::Directory)
      fs::create_directory(path);
    else
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  }
  if (!c.parameters.empty()) dir.write("$teskfun.par", c.parameters);
  dir.write("data.gms", c.data);
  for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
  EXPECT_EQ(ColdstartIn(dir.path()), c.line);
}

const std::string Par = "[TESK] File '$teskfun.par' line ";
const std::string In = "[TESK] File 'data.gms' line ";
// Valid data for function 1, three points of a square. Cases that use it must fail for another
// reason, such as a bad row in the parameter file.
const std::string Spline = DataBlock(Records(1, 'X', {0, 1, 2}) + Records(1, 'F', {0, 1, 4}));

// A 4 x 4 grid of function 1 whose values at node (i, j) are a(i) + b(j).
std::string Grid(const std::vector<double>& a, const std::vector<double>& b) {
  // The values run with y fastest: Rising and Zigzag give 0, 1, 0, 1, then 1, 2, 1, 2, and so on.
  // As f is a sum, its differences along x depend on a alone and those along y on b alone, so each
  // axis can be made monotone or not independently of the other.
  std::vector<double> f;
  for (double ai : a)
    for (double bj : b) f.push_back(ai + bj);
  return DataBlock(Records(1, 'X', {0, 1, 2, 3}) + Records(1, 'Y', {0, 1, 2, 3}) +
                   Records(1, 'F', f));
}
// Rising goes up at every step. Zigzag goes up, down and up again, so it is monotone in neither
// direction.
const std::vector<double> Rising = {0, 1, 2, 3}, Zigzag = {0, 1, 0, 1};

// Everything but the first x knot is fixed and valid. With NaN there, no comparison with the next
// knot, 1, can hold, so the file is refused for its order and not for a knot that is not finite.
std::string TwoByTwoGridFile(double firstKnot) {
  std::string bytes = TypeRecord(gridformat::GridType) + CountRecord(2);
  bytes += CountedRecords({firstKnot, 1}) + CountedRecords({0, 1});
  bytes += CountedRecords({0, 1, 2, 3});
  // Starts at 1 because array 0, the values f, is already written. Each array has four zeros, one
  // for each node of the 2 x 2 grid.
  for (int k = 1; k < gridformat::NodeArrayCount(2); ++k) bytes += CountedRecords({0, 0, 0, 0});
  return bytes;
}

// A grid file of two arguments with the given axes and f values, whose node
// array k (1 to 3) holds derivative at its first node.
std::string GridFileOf(const std::vector<double>& x, const std::vector<double>& y,
                       const std::vector<double>& f, int k = 1, double derivative = 0) {
  // The order is the format's own: type, dimension, the knots of x and y, f, then the second
  // derivatives. The lists are written as given, so a caller who wants only one fault must keep f
  // at x.size() * y.size() values.
  std::string bytes = TypeRecord(gridformat::GridType) + CountRecord(2);
  bytes += CountedRecords(x) + CountedRecords(y) + CountedRecords(f);
  for (int array = 1; array < gridformat::NodeArrayCount(2); ++array) {
    // Each derivative array is as long as f, so the counts agree and only the chosen number can be
    // at fault.
    std::vector<double> values(f.size(), 0.0);
    // The defaults write a zero over a zero, which leaves all arrays zero. k = 2 reaches fxy and k
    // = 3 fyy. f must not be empty, since the first element is assigned without a check.
    if (array == k) values[0] = derivative;
    bytes += CountedRecords(values);
  }
  return bytes;
}

// Five empty rows bring function 1 to the sixth row, the one for gridded functions, and the second
// list names its file. A case that uses these rows has to supply g.bin unless it fails earlier.
const std::string GridRows = ParameterFile("data.gms", {"", "", "", "", "", "1"}, {"g.bin"});

// An infinite end knot still ascends and a single NaN knot has no neighbour, so both pass the
// order check and reach the one for finite numbers. Echoed text is cut after 64 input characters:
// "1 " and 62 x are kept, then "..." follows. A control byte counts as one character though it
// prints as four, so 63 letters and an escape byte appear uncut. /proc/self/mem counts as a
// regular file, but reading it from address 0 fails, which reaches the read error.
INSTANTIATE_TEST_SUITE_P(
    Files, MalformedInput,
    testing::Values(
        // Found by fuzzing: a directory named as an input file. Nothing but a
        // regular file is read, and a FIFO is refused without waiting for a
        // writer.
        Case{"parameter file is a directory", "", Spline, {},
             {{"$teskfun.par", Special::Directory}},
             "[TESK] File '$teskfun.par' is not a regular file."},
        Case{"data file is a directory", ParameterFile("sub", {"1"}), "", {},
             {{"sub", Special::Directory}}, "[TESK] File 'sub' is not a regular file."},
        Case{"data file is the current directory", ParameterFile(".", {"1"}), "", {}, {},
             "[TESK] File '.' is not a regular file."},
        Case{"grid file is a directory", GridRows, DataBlock("1.0.E 2\n"), {},
             {{"g.bin", Special::Directory}}, "[TESK] File 'g.bin' is not a regular file."},
        Case{"parameter file is a FIFO", "", Spline, {}, {{"$teskfun.par", Special::Fifo}},
             "[TESK] File '$teskfun.par' is not a regular file."},
        Case{"data file is a FIFO", ParameterFile("pipe", {"1"}), "", {},
             {{"pipe", Special::Fifo}}, "[TESK] File 'pipe' is not a regular file."},
        Case{"grid file is a FIFO", GridRows, DataBlock("1.0.E 2\n"), {},
             {{"g.bin", Special::Fifo}}, "[TESK] File 'g.bin' is not a regular file."},
        Case{"data file is /dev/zero", ParameterFile("/dev/zero", {"1"}), "", {}, {},
             "[TESK] File '/dev/zero' is not a regular file."},
        Case{"grid file is /dev/null", ParameterFile("data.gms", {"", "", "", "", "", "1"},
                                                     {"/dev/null"}),
             DataBlock("1.0.E 2\n"), {}, {}, "[TESK] File '/dev/null' is not a regular file."},
        // A regular file whose reading fails.
        Case{"data file that cannot be read", ParameterFile("/proc/self/mem", {"1"}), "", {}, {},
             "[TESK] File '/proc/self/mem' could not be read."},
        // Parameter file rows.
        Case{"row with a leading blank", ParameterFile("data.gms", {" 1"}), Spline, {}, {},
             Par + "2: function number '' is not a 16-bit integer."},
        Case{"row token beyond 16 bits", ParameterFile("data.gms", {"1", "99999"}), Spline, {},
             {}, Par + "3: function number '99999' is not a 16-bit integer."},
        Case{"grid row without its file-name line", "data.gms\n\n\n\n\n\n7\n",
             DataBlock("7.0.E 2\n"), {}, {},
             In + "2: function 7 has no grid file name in '$teskfun.par'."},
        // Data file records.
        Case{"record without its second point", ParameterFile("data.gms", {"1"}),
             DataBlock("1.0\n"), {}, {}, In + "2: '1.0' is not a record fun.index.code value."},
        Case{"record with a blank as its code", ParameterFile("data.gms", {"1"}),
             DataBlock("1.0. 5\n"), {}, {},
             "[TESK] Oops, invalid record code ' ' found in input file."},
        Case{"INF", ParameterFile("data.gms", {"1"}), DataBlock("1.0.X INF\n"), {}, {},
             In + "2: value 'INF' is not a number."},
        Case{"nan", ParameterFile("data.gms", {"1"}), DataBlock("1.0.X nan\n"), {}, {},
             In + "2: value 'nan' is not a number."},
        Case{"hexadecimal value", ParameterFile("data.gms", {"1"}), DataBlock("1.0.X 0x10\n"),
             {}, {}, In + "2: value '0x10' is not a number."},
        Case{"E value above 255", GridRows, DataBlock("1.0.E 256\n"), {}, {},
             In + "2: E value 256 is not a number of arguments."},
        // Grid files.
        Case{"grid file with a NaN knot", GridRows, DataBlock("1.0.E 2\n"),
             {{"g.bin", TwoByTwoGridFile(NAN)}}, {},
             "[TESK] File 'g.bin' has x knots that are not strictly ascending after x= " +
                 std::string(20, ' ') + "Nan."},
        // Grid files hold finite numbers only: an evaluation would give NaN.
        Case{"grid file with an infinite last knot", GridRows, DataBlock("1.0.E 2\n"),
             {{"g.bin", GridFileOf({0, INFINITY}, {0, 1}, {0, 1, 2, 3})}}, {},
             "[TESK] File 'g.bin' has x knot 2 of 2 that is not finite, for function 1."},
        Case{"grid file with an infinite first knot", GridRows, DataBlock("1.0.E 2\n"),
             {{"g.bin", GridFileOf({0, 1}, {-INFINITY, 1}, {0, 1, 2, 3})}}, {},
             "[TESK] File 'g.bin' has y knot 1 of 2 that is not finite, for function 1."},
        Case{"grid file whose single knot is NaN", GridRows, DataBlock("1.0.E 2\n"),
             {{"g.bin", GridFileOf({0, 1}, {NAN}, {0, 1})}}, {},
             "[TESK] File 'g.bin' has y knot 1 of 1 that is not finite, for function 1."},
        Case{"grid file with a NaN value", GridRows, DataBlock("1.0.E 2\n"),
             {{"g.bin", GridFileOf({0, 1}, {0, 1}, {0, 1, NAN, 3})}}, {},
             "[TESK] File 'g.bin' has node 3 of array f that is not finite, for function 1."},
        Case{"grid file with an infinite value", GridRows, DataBlock("1.0.E 2\n"),
             {{"g.bin", GridFileOf({0, 1}, {0, 1}, {-INFINITY, 1, 2, 3})}}, {},
             "[TESK] File 'g.bin' has node 1 of array f that is not finite, for function 1."},
        Case{"grid file with an infinite second derivative", GridRows, DataBlock("1.0.E 2\n"),
             {{"g.bin", GridFileOf({0, 1}, {0, 1}, {0, 1, 2, 3}, 2, INFINITY)}}, {},
             "[TESK] File 'g.bin' has node 1 of array fxy that is not finite, for function 1."},
        Case{"grid file with a NaN second derivative", GridRows, DataBlock("1.0.E 2\n"),
             {{"g.bin", GridFileOf({0, 1}, {0, 1}, {0, 1, 2, 3}, 3, NAN)}}, {},
             "[TESK] File 'g.bin' has node 1 of array fyy that is not finite, for function 1."},
        // Echoed input stays one short line whatever the input holds.
        Case{"a record of 100000 characters", ParameterFile("data.gms", {"1"}),
             DataBlock("1 " + std::string(100000, 'x') + "\n"), {}, {},
             In + "2: '1 " + std::string(62, 'x') + "...' is not a record fun.index.code value."},
        Case{"a value with terminal controls", ParameterFile("data.gms", {"1"}),
             DataBlock("1.0.X \x1b[2J\x7f" + std::string(1, '\0') + "\t1\n"), {}, {},
             In + "2: value '\\x1B[2J\\x7F\\x00\\x091' is not a number."},
        Case{"a code that is a control byte", ParameterFile("data.gms", {"1"}),
             DataBlock("1.0.\x08 1\n"), {}, {},
             "[TESK] Oops, invalid record code '\\x08' found in input file."},
        Case{"a long data file name", ParameterFile(std::string(300, 'd'), {"1"}), "", {}, {},
             "[TESK] File '" + std::string(64, 'd') + "...' not found."},
        Case{"a data file name of 64 characters and a control byte",
             ParameterFile(std::string(63, 'd') + "\x1b", {"1"}), "", {}, {},
             "[TESK] File '" + std::string(63, 'd') + "\\x1B' not found."},
        Case{"a data file name in UTF-8", ParameterFile("donn\xc3\xa9" "es.gms", {"1"}), "", {}, {},
             "[TESK] File 'donn\xc3\xa9" "es.gms' not found."},
        Case{"a grid file name with a line end",
             ParameterFile("data.gms", {"", "", "", "", "", "1"}, {"g.bin\x0c"}),
             DataBlock("1.0.E 2\n"), {}, {}, "[TESK] File 'g.bin\\x0C' not found."},
        Case{"a long row token", ParameterFile("data.gms", {"1 " + std::string(5000, '7')}), Spline,
             {}, {},
             Par + "2: function number '" + std::string(64, '7') + "...' is not a 16-bit integer."},
        // Data that the monotone setups refuse, reached through the data file.
        Case{"monotone curve of three knots", ParameterFile("data.gms", {"", "", "1"}),
             DataBlock(Records(1, 'X', {0, 1, 2}) + Records(1, 'F', {0, 1, 2})), {}, {},
             "[TESK] Input data must be 1-dimensional with at least 4 points."},
        Case{"monotone curve that turns", ParameterFile("data.gms", {"", "", "1"}),
             DataBlock(Records(1, 'X', {0, 1, 2, 3}) + Records(1, 'F', {0, 1, 2, 1})), {}, {},
             "[TESK] Input function values are not strictly monotone."},
        Case{"monotone grid of three rows", ParameterFile("data.gms", {"", "", "", "1"}),
             DataBlock(Records(1, 'X', {0, 1, 2}) + Records(1, 'Y', {0, 1, 2, 3}) +
                       Records(1, 'F', std::vector<double>(12, 1))),
             {}, {},
             "[TESK] Input data must be 2-dimensional with at least 4 points along each input "
             "axis."},
        Case{"both axes, not along y", ParameterFile("data.gms", {"", "", "", "1"}),
             Grid(Rising, Zigzag), {}, {},
             "[TESK] Input function values are not strictly monotone along Y-axis."},
        Case{"both axes, not along x", ParameterFile("data.gms", {"", "", "", "1"}),
             Grid(Zigzag, Rising), {}, {},
             "[TESK] Input function values are not strictly monotone along X-axis."},
        Case{"rows 4 and 5, not along y: row 4 wins",
             ParameterFile("data.gms", {"", "", "", "1", "1"}), Grid(Rising, Zigzag), {}, {},
             "[TESK] Input function values are not strictly monotone along Y-axis."},
        Case{"either axis, along neither", ParameterFile("data.gms", {"", "", "", "", "1"}),
             Grid(Zigzag, Zigzag), {}, {},
             "[TESK] Input function values are not strictly monotone along either axis."}));

TEST(MalformedCall, AHugeFunctionNumberIsCutAt255Characters) {
  TempDir dir;
  dir.write("$teskfun.par", ParameterFile("data.gms", {"1"}));
  // Function 1 is valid here, so the call below is refused for its function number alone.
  dir.write("data.gms", Spline);
  Module module;
  // The files are found by names relative to the working directory, so it is switched for the
  // setup only and put back before the temporary directory goes away and before other tests run.
  const auto previous = fs::current_path();
  fs::current_path(dir.path());
  void* instance = nullptr;
  // Whatever the setup prints is captured and dropped, to keep it out of the test's own output.
  testing::internal::CaptureStdout();
  module.xcreate(&instance);
  testing::internal::GetCapturedStdout();
  fs::current_path(previous);

  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", 1e300);  // 301 digits
  // The full message would have 7 + 301 + 16 = 324 characters. The cut at 255 leaves the prefix
  // and 248 digits, so the closing words are lost entirely.
  const std::string message = ("PCSX(:," + std::string(digits) + ") does not exist").substr(0, 255);
  // The first element is the argument and the second the function number, passed as a double and
  // so able to exceed every integer type. The -7 in f is a marker that shows whether the call
  // writes a value.
  double x[2] = {0.5, 1e300}, f = -7, g[2], h[4];
  CallbackRecord record;
  // The number the callback is to return. Finding the same 3 as the result of the evaluation shows
  // that the callback's answer is passed on to the caller.
  record.result = 3;
  // The record goes in as the last argument and comes back to RecordingCallback, which fills in
  // the message and code checked below.
  EXPECT_EQ(module.evaluation("pcsx")(nullptr, 2, 2, x, &f, g, h, RecordingCallback, &record), 3);
  EXPECT_EQ(record.message, message);
  EXPECT_EQ(record.code2, 1);
  // A refused call leaves the caller's value as it was.
  EXPECT_EQ(f, -7);
  // Pairs with xcreate. The checks above are non-fatal, so the instance is released even when one
  // of them fails.
  module.xfree(&instance);
}

}  // namespace
