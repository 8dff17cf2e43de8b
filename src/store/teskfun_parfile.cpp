// The parameter file "$teskfun.par": the data file's name, the six kind rows
// of function numbers, then one grid-file name per function of row 6 in
// ascending function order.
#include <string>
#include <vector>

#include "numeric/report.h"
#include "store/teskfun.h"
#include "store/teskfun_internal.h"
#include "store/teskfun_text.h"

using store::ParameterFileName;
using store::StopAtLine;

void ReadParameterFile(FunctionRegistry& r) {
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
                   "function number " + DecimalText(n) + " is outside 1.." +
                       DecimalText(MaxFunctions) + ".");
      r.KindMember[row][n] = true;
      r.Declared[n] = true;
      line.erase(0, blank == std::string::npos ? line.size() : blank + 1);
    }
  }
  for (int n = 1; n <= MaxFunctions; ++n)
    if (r.KindMember[ExternalGrid][n]) r.ExternalFileName[n] = readLine();
}
