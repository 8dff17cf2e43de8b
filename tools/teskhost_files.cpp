// The files of a data directory read beside the load through the store's
// view (store/inspect.h): what in the files is likely not what was meant
// although the load succeeds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

#include "shortest.h"
#include "teskhost.h"

namespace tesk::tools {

namespace {

const char* const ParameterFile = "$teskfun.par";

const char* const RowTexts[7] = {"",
                                 "row 1 (PCSX and PCSXYS)",
                                 "row 2 (PCSXYG)",
                                 "row 3 (PCHX)",
                                 "row 4 (PCHXYG, monotone along both axes)",
                                 "row 5 (PCHXYG, monotone along at least one axis)",
                                 "row 6 (grid files)"};

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// What the text of the data file holds that the reader skips although it was
// likely meant to be read.
void ScanDataFile(const Inspection& inspection, std::vector<Warning>& warnings) {
  const std::string& file = DataFileName(inspection);
  const std::regex record(R"(^ *[+-]?[0-9]+\.[0-9]+\.[A-Za-z] )");
  bool anyBlock = false;
  std::vector<bool> recordsWarned(FunctionCapacity() + 1);
  int lastEnd = 0;                               // line of the last block end
  int runStart = 0, runLast = 0, runLength = 0;  // outside lines that look like records
  auto endRun = [&] {
    if (runStart == 0) return;
    std::string text = runLength == 1 ? "looks like a record but lies outside every data block, so "
                                        "it is skipped"
                                      : "this line and " + std::to_string(runLength - 1) +
                                            " more up to line " + std::to_string(runLast) +
                                            " look like records but lie outside every data "
                                            "block, so they are skipped";
    if (lastEnd > 0 && lastEnd < runStart)
      text += " (the block before ends on line " + std::to_string(lastEnd) + ")";
    warnings.push_back({file, runStart, text});
    runStart = runLength = 0;
  };
  std::vector<DataFileLine> lines;
  const bool readThrough = ReadDataFileLines(inspection, lines);
  for (int number = 1; number <= static_cast<int>(lines.size()); ++number) {
    const DataFileLine& l = lines[number - 1];
    const std::string& line = l.text;
    if (l.kind == DataLine::Outside && std::regex_search(line, record)) {
      if (runStart == 0) runStart = number;
      runLast = number;
      ++runLength;
      continue;
    }
    // Blank lines, comment lines and comment regions do not end a run.
    const bool quiet = line.find_first_not_of(' ') == std::string::npos || line[0] == '*' ||
                       l.kind == DataLine::Comment;
    if (!quiet) endRun();
    if (l.kind == DataLine::BlockStart) {
      anyBlock = true;
    } else if (l.kind == DataLine::BlockEnd) {
      lastEnd = number;
    } else if (l.kind == DataLine::Outside) {
      const std::string text =
          Lower(line.substr(std::min(line.find_first_not_of(" \t"), line.size())));
      if (text.compare(0, 9, "parameter") == 0 && text.find("fun_data_") != std::string::npos)
        warnings.push_back({file, number,
                            std::string("looks like the start of the data block but is not the "
                                        "line the reader takes, which begins exactly '") +
                                DataBlockStart + "'; the lines after it are skipped"});
    } else if (l.kind == DataLine::Record) {
      const int fun = l.function;
      if (fun >= 1 && fun <= FunctionCapacity() && !Declared(inspection, fun) &&
          !recordsWarned[fun]) {
        recordsWarned[fun] = true;
        warnings.push_back({file, number,
                            "function " + std::to_string(fun) +
                                " has records but is in no kind row of '" + ParameterFile +
                                "', so they are skipped"});
      }
    }
  }
  if (!readThrough) return;  // the file cannot be read: the load stops there too
  endRun();
  if (!anyBlock)
    warnings.push_back({file, 0,
                        std::string("no line begins with '") + DataBlockStart +
                            "', so no record is read"});
}

// Whether the node values of a grid file are those of an affine function of
// the arguments, up to rounding: its second derivatives are zero indeed.
bool AffineValues(const FunctionFacts& f) {
  const std::vector<double>& v = f.gridValues;  // v[p - 1]: node p
  if (static_cast<long>(v.size()) != f.nodes) return false;
  double scale = 0;
  for (int p = 1; p <= f.nodes; ++p) scale = std::max(scale, std::fabs(v[p - 1]));
  const double tolerance = 1e-9 * scale;
  long stride = f.nodes;
  for (int a = 0; a < f.dimension; ++a) {
    const std::vector<double>& knots = f.axes[a].knots;
    const int count = f.axes[a].count();
    stride /= count;  // between neighbours along a: the later axes vary faster
    if (count < 2) continue;
    const double slope = (v[stride] - v[0]) / (knots[1] - knots[0]);
    for (long p = 0; p + stride < f.nodes; ++p) {
      const int i = static_cast<int>(p / stride % count) + 1;
      if (i == count) continue;
      const double step = v[p + stride] - v[p];
      if (!(std::fabs(step - slope * (knots[i] - knots[i - 1])) <= tolerance)) return false;
    }
  }
  return true;
}

std::string Range(const AxisFacts& axis) {
  return "[" + ShortestText(axis.min) + ", " + ShortestText(axis.max) + "]";
}

}  // namespace

Inspection InspectQuietly() {
  const QuietOutput quiet;
  return InspectFiles();
}

std::vector<Warning> FindWarnings(const Inspection& inspection,
                                  const std::vector<FunctionFacts>& functions) {
  std::vector<Warning> warnings;
  if (inspection.reached == Inspection::ParameterFile) return warnings;
  ScanDataFile(inspection, warnings);

  if (inspection.reached > Inspection::DataFile)
    for (int n = 1; n <= FunctionCapacity(); ++n)
      if (Declared(inspection, n) && !HasData(inspection, n)) {
        const int row = FirstKindRow(inspection, n);
        warnings.push_back({ParameterFile, row + 1,
                            "function " + std::to_string(n) + " is listed in " + RowTexts[row] +
                                " but '" + DataFileName(inspection) +
                                "' gives it no values, so every call of it is refused"});
      }
  for (const FunctionFacts& f : functions) {
    const std::string name = "function " + std::to_string(f.number);
    if (f.kind == Prepared::Nothing && inspection.reached > Inspection::DataFile) {
      const int row = FirstKindRow(inspection, f.number);
      warnings.push_back({ParameterFile, row + 1,
                          name + " has " + std::to_string(f.dimension) +
                              "-argument data, which " + RowTexts[row] +
                              " does not take: the library writes \"Oops, unknown format "
                              "detected for iFun = " +
                              std::to_string(f.number) + ".\" and refuses every call of it"});
    }
    if (f.kind == Prepared::GridFile && f.secondDerivativesZero && !AffineValues(f))
      warnings.push_back({f.gridFile, 0,
                          name +
                              ": every second-derivative array is zero although the values "
                              "are not linear, so along every grid line the cells are linear "
                              "between the knots; leave the arrays out of the text and teskgrid "
                              "write derives them from f"});
    if (f.outside > 0) {
      char share[32];
      std::snprintf(share, sizeof share, "%.3g%%", 100 * f.outside);
      warnings.push_back({DataFileName(inspection), 0,
                          name + ": about " + share + " of the nodes' box " + Range(f.axes[0]) +
                              " x " + Range(f.axes[1]) +
                              " lies outside every node's radius, where every call is refused "
                              "(\"Argument is not within the radius for any node.\")"});
    }
  }
  // The parameter file first, then the data file, then the grid files; each by line.
  auto rank = [&inspection](const Warning& w) {
    return w.file == ParameterFile ? 0 : w.file == DataFileName(inspection) ? 1 : 2;
  };
  std::stable_sort(warnings.begin(), warnings.end(), [&](const Warning& a, const Warning& b) {
    return std::make_pair(rank(a), a.line) < std::make_pair(rank(b), b.line);
  });
  return warnings;
}

}  // namespace tesk::tools
