// The data file: records "fun.index.code value" inside the blocks that begin
// with DataBlockStart and end with "/;" (DataLines tells the lines apart).
// Each record is read on its own, in file order; when the file is through,
// every array must be complete.
#include <bitset>
#include <map>
#include <string>
#include <utility>

#include "numeric/f2p.h"
#include "store/report.h"
#include "store/teskfun.h"
#include "store/teskfun_internal.h"
#include "store/teskfun_text.h"

namespace tesk {

namespace {

using store::ParameterFileName;
using store::StopAtLine;

// Which positions the records of one array have filled so far.
struct Filling {
  std::bitset<KnotCapacity> written;
  int highest = 0;  // highest position given
  long long highestLine = 0;
};

// What the records read so far have given.
struct DataFileState {
  std::map<std::pair<int, char>, Filling> filling;  // by (function, F/X/Y)
  bool fromGridFile[MaxFunctions + 1] = {};
  bool fromRecords[MaxFunctions + 1] = {};
};

// The array that the F, X or Y records of fun fill.
std::unique_ptr<KnotArray>& RecordArray(FunctionRegistry& r, int fun, char code) {
  return code == 'F' ? r.FValues[fun] : code == 'X' ? r.XKnots[fun] : r.YKnots[fun];
}
const std::unique_ptr<KnotArray>& RecordArray(const FunctionRegistry& r, int fun, char code) {
  return code == 'F' ? r.FValues[fun] : code == 'X' ? r.XKnots[fun] : r.YKnots[fun];
}

// One record line (not a comment, a blank line or a block delimiter) of a data
// block, at line lineNo of file: F, X and Y records fill their array, an E
// record reads the function's grid file.
void ReadRecord(FunctionRegistry& r, const std::string& file, const std::string& line,
                long long lineNo, DataFileState& state) {
  auto fail = [&](const std::string& what) { StopAtLine(file, lineNo, what); };
  const size_t dot1 = line.find('.');
  auto notARecord = [&] { fail("'" + EchoText(line) + "' is not a record fun.index.code value."); };
  if (dot1 == std::string::npos) notARecord();
  int fun = 0;
  if (!ParseInteger(line.substr(0, dot1), fun))
    fail("function number '" + EchoText(line.substr(0, dot1)) + "' is not a 16-bit integer.");
  if (fun > MaxFunctions)
    StopWith("[TESK] Maximum number of functions is " + DecimalText(MaxFunctions) + ".");
  if (fun < 1)
    fail("function number " + DecimalText(fun) + " is outside 1.." + DecimalText(MaxFunctions) +
         ".");
  if (!r.Declared[fun]) return;
  if (fun > r.FunctionCount) r.FunctionCount = fun;

  std::string rest = line.substr(dot1 + 1);
  const size_t dot2 = rest.find('.');
  if (dot2 == std::string::npos) notARecord();
  int index = 0;
  if (!ParseInteger(rest.substr(0, dot2), index))
    fail("index '" + EchoText(rest.substr(0, dot2)) + "' is not a 16-bit integer.");
  if (index < 0) fail("index " + DecimalText(index) + " is negative.");
  const int idx = index + 1;
  rest.erase(0, dot2 + 1);
  const size_t blank = rest.find(' ');
  if (blank == std::string::npos) notARecord();
  const char code = rest[0];
  const std::string valueText = rest.substr(blank + 1);
  double value = 0;
  if (!ParseReal(valueText, value)) fail("value '" + EchoText(valueText) + "' is not a number.");

  if ((code == 'F' || code == 'X' || code == 'Y') && idx > KnotCapacity)
    StopWith("[TESK] Maximum number of knots is " + DecimalText(KnotCapacity) + ".");
  if (code == 'F' || code == 'X' || code == 'Y') {
    if (state.fromGridFile[fun])
      fail("function " + DecimalText(fun) + " has an E record, so it takes no " + code +
           " records.");
    state.fromRecords[fun] = true;
    auto& target = RecordArray(r, fun, code);
    if (!target) target = std::make_unique<KnotArray>();
    Filling& f = state.filling[{fun, code}];
    if (f.written[idx - 1])
      fail(std::string(1, code) + " index " + DecimalText(index) + " of function " +
           DecimalText(fun) + " is given twice.");
    f.written[idx - 1] = true;
    if (idx > f.highest) {
      f.highest = idx;
      f.highestLine = lineNo;
    }
    target->at(idx) = value;
    target->count++;
  } else if (code == 'E') {
    if (r.NodeData[0][fun])
      // Spelling kept: scripts and models match this exact line.
      StopWith("[TESK] External data for function " + DecimalText(fun) + " already red.");
    if (state.fromRecords[fun])
      fail("function " + DecimalText(fun) + " has F, X or Y records, so it takes no E record.");
    if (r.ExternalFileName[fun].empty())
      fail("function " + DecimalText(fun) + " has no grid file name in '" + ParameterFileName +
           "'.");
    const double arguments = RoundHalfEven(value);
    if (!(arguments >= 0 && arguments <= 255))
      fail("E value " + EchoText(valueText) + " is not a number of arguments.");
    state.fromGridFile[fun] = true;
    ReadExternalFile(r, fun, 0, static_cast<int>(arguments));
  } else {
    StopWith("[TESK] Oops, invalid record code '" + EchoText(std::string(1, code)) +
             "' found in input file.");
  }
}

// Every array must give each index 0..count-1 exactly once; the first array
// (in function, then code order) with a gap stops at its highest record.
void CheckCompleteness(const FunctionRegistry& r, const std::string& file,
                       const DataFileState& state) {
  for (const auto& [key, f] : state.filling) {
    const auto [fun, code] = key;
    const auto& target = RecordArray(r, fun, code);
    if (f.highest > target->count) {
      int missing = 0;
      while (f.written[missing]) ++missing;
      StopAtLine(file, f.highestLine,
                 "function " + DecimalText(fun) + " has " + code + " index " +
                     DecimalText(f.highest - 1) + " but no " + code + " record of index " +
                     DecimalText(missing) + ".");
    }
  }
}

// The data file's lines in order; a fault stops.
void ReadDataLines(FunctionRegistry& r, const std::string& file) {
  TextLines lines(file);
  DataFileState state;
  DataLines kinds;
  std::string line;
  for (long long lineNo = 1; lines.next(line); ++lineNo)
    if (kinds.next(line) == DataLine::Record) ReadRecord(r, file, line, lineNo, state);
  CheckCompleteness(r, file, state);
}

}  // namespace

void ReadDataFile(FunctionRegistry& r) {
  store::ReadingFile(r.DataFileName, [&r] { ReadDataLines(r, r.DataFileName); });
}

}  // namespace tesk
