// The parameter file "$teskfun.par": the data file's name, the six kind rows
// of function numbers, then one grid-file name per function of row 6 in
// ascending function order.
#include <string>

#include "store/report.h"
#include "store/teskfun.h"
#include "store/teskfun_internal.h"
#include "store/teskfun_text.h"

namespace tesk {

using store::ParameterFileName;
using store::StopAtLine;

namespace {

// The parameter file's lines in order; a fault stops.
void ReadParameterLines(FunctionRegistry& r) {
  TextLines lines(ParameterFileName);
  int lineNo = 0;
  // A missing line reads as an empty line.
  auto readLine = [&]() {
    std::string line;
    lines.next(line);
    ++lineNo;
    return line;
  };

  r.DataFileName = readLine();
  for (int n = 1; n <= MaxFunctions; ++n) {
    r.Declared[n] = false;
    r.ExternalFileName[n].clear();
  }
  for (int row = 1; row <= 6; ++row) {
    for (int n = 1; n <= MaxFunctions; ++n) r.KindMember[row][n] = false;
    const std::string line = readLine();
    // Token by token along the line, so that a long row costs its length.
    for (size_t start = 0; start < line.size();) {
      const size_t blank = line.find(' ', start);
      const std::string token = line.substr(start, blank - start);
      int n = 0;
      if (!ParseInteger(token, n))
        StopAtLine(ParameterFileName, lineNo,
                   "function number '" + EchoText(token) + "' is not a 16-bit integer.");
      if (n < 1 || n > MaxFunctions)
        StopAtLine(ParameterFileName, lineNo,
                   "function number " + DecimalText(n) + " is outside 1.." +
                       DecimalText(MaxFunctions) + ".");
      r.KindMember[row][n] = true;
      r.Declared[n] = true;
      start = blank == std::string::npos ? line.size() : blank + 1;
    }
  }
  for (int n = 1; n <= MaxFunctions; ++n)
    if (r.KindMember[ExternalGrid][n]) r.ExternalFileName[n] = readLine();
}

}  // namespace

void ReadParameterFile(FunctionRegistry& r) {
  store::ReadingFile(ParameterFileName, [&r] { ReadParameterLines(r); });
}

}  // namespace tesk
