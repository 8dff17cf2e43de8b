// The files of a data directory read beside the load through the store's
// view (store/tools_view.h): what in the files is likely not what was meant
// although the load succeeds, and what made a load stop that its line does
// not say.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "shortest.h"
#include "teskhost.h"

namespace tesk::tools {

namespace {

// Loading and judging are kept apart: InspectFiles runs the three load steps into one registry and
// notes how far they got, DescribeFunctions turns the registry into facts, and FindWarnings
// compares both with the text of the data file. FindWarnings needs the facts made from the same
// inspection, because it goes back to the registry by their function numbers. After a stop the
// registry may be partly filled, so the code here limits what it reads by what was stored and by
// the step reached.
const char* const ParameterFile = "$teskfun.par";

// Kind row k is line k + 1 of the parameter file, as the guide counts.
const char* const RowTexts[7] = {"",
                                 "line 2 (PCSX and PCSXYS)",
                                 "line 3 (PCSXYG)",
                                 "line 4 (PCHX)",
                                 "line 5 (PCHXYG, monotone along both axes)",
                                 "line 6 (PCHXYG, monotone along at least one axis)",
                                 "line 7 (grid files)"};

// "line 3 (PCSXYG) and line 4 (PCHX)", with `last` before the last row.
std::string RowList(const std::vector<int>& rows, const char* last) {
  std::string text;
  for (size_t i = 0; i < rows.size(); ++i)
    text += std::string(i == 0 ? "" : i + 1 == rows.size() ? last : ", ") + RowTexts[rows[i]];
  return text;
}

// Changes only the letters A to Z, whatever the locale; other bytes stay as they are.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Whether the line begins like a record, blanks, fun.index.code and a blank,
// and the function number it would have (INT_MAX when it has more digits).
// One pass over the line, so that a line of any length costs its length.
bool LooksLikeRecord(const std::string& line, int& function) {
  size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  const bool negative = line[i] == '-';
  if (line[i] == '+' || negative) ++i;
  const size_t digits = i;
  long long number = 0;
  for (; i < line.size() && IsDigit(line[i]); ++i)
    number = std::min<long long>(number * 10 + (line[i] - '0'), INT_MAX);
  if (i == digits || i == line.size() || line[i++] != '.') return false;
  const size_t index = i;
  while (i < line.size() && IsDigit(line[i])) ++i;
  if (i == index || i == line.size() || line[i++] != '.') return false;
  const bool letter = i < line.size() && ((line[i] >= 'A' && line[i] <= 'Z') ||
                                          (line[i] >= 'a' && line[i] <= 'z'));
  if (!letter || i + 1 >= line.size() || line[i + 1] != ' ') return false;
  function = negative ? 0 : static_cast<int>(number);
  return true;
}

// Where the data file's records of each function are: the first line outside
// every block that looks like one of its records, and the line of each node's
// X record (0: none).
struct RecordLines {
  std::vector<int> outside = std::vector<int>(FunctionCapacity() + 1);
  std::vector<std::vector<int>> x = std::vector<std::vector<int>>(FunctionCapacity() + 1);
};

// What the text of the data file holds that the reader skips although it was
// likely meant to be read, and where the records are.
void ScanDataFile(const Inspection& inspection, RecordLines& records,
                  std::vector<Warning>& warnings) {
  const std::string& file = DataFileName(inspection);
  bool anyBlock = false;
  std::vector<bool> recordsWarned(FunctionCapacity() + 1);
  int number = 0;                                // the line's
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
    warnings.push_back({file, runStart, text, true});
    runStart = runLength = 0;
  };
  const bool readThrough = VisitDataFileLines(inspection, [&](const DataFileLine& l) {
    ++number;
    const std::string& line = l.text;
    int function = 0;
    if (l.kind == DataLine::Outside && LooksLikeRecord(line, function)) {
      if (function >= 1 && function <= FunctionCapacity() && records.outside[function] == 0)
        records.outside[function] = number;
      if (runStart == 0) runStart = number;
      runLast = number;
      ++runLength;
      return;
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
                                DataBlockStart + "'; the lines after it are skipped",
                            true});
    } else if (l.kind == DataLine::Record) {
      const int fun = l.function;
      if (fun < 1 || fun > FunctionCapacity()) return;
      if (!Declared(inspection, fun) && !recordsWarned[fun]) {
        recordsWarned[fun] = true;
        warnings.push_back({file, number,
                            "function " + std::to_string(fun) +
                                " has records but is on none of lines 2 to 7 of '" +
                                ParameterFile + "', so they are skipped"});
      }
      std::vector<int>& x = records.x[fun];
      if (l.code == 'X' && l.index >= 0 && l.index < KnotCapacity) {
        if (x.size() <= static_cast<size_t>(l.index)) x.resize(l.index + 1);
        if (x[l.index] == 0) x[l.index] = number;
      }
    }
  });
  if (!readThrough) return;  // the file cannot be read: the load stops there too
  endRun();
  if (!anyBlock)
    warnings.push_back({file, 0,
                        std::string("no line begins with '") + DataBlockStart +
                            "', so no record is read",
                        true});
}

// Why a kind row stops the load with a token that is no number: the numbers
// of a row are separated by single blanks, nothing else.
void ScanKindRows(std::vector<Warning>& warnings) {
  const std::vector<std::string> lines = ParameterFileLines();
  for (size_t i = 1; i < std::min<size_t>(lines.size(), 7); ++i) {
    const std::string& row = lines[i];
    const size_t tab = row.find('\t'), twice = row.find("  ");
    std::string what;
    if (tab != std::string::npos)
      what = "a tab (column " + std::to_string(tab + 1) +
             ") separates nothing: the text around it is read as one function number";
    else if (!row.empty() && row[0] == ' ')
      what = "the line begins with a blank, which makes an empty first function number";
    else if (twice != std::string::npos)
      what = "two blanks in a row (column " + std::to_string(twice + 1) +
             ") enclose an empty function number";
    if (!what.empty())
      warnings.push_back({ParameterFile, static_cast<int>(i + 1),
                          what + ", which stops the load; separate the numbers by single blanks",
                          true});
  }
}

// Scattered nodes closer than this share of the set's typical spacing make the
// local fits around them ill-conditioned.
constexpr double CloseShare = 0.01;

std::string Short(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", v);
  return text;
}

// The closest pair of scattered nodes when it is closer than CloseShare of the
// median distance from a node to its nearest neighbour.
void CloseNodes(const FunctionFacts& f, const std::string& file, const RecordLines& records,
                std::vector<Warning>& warnings) {
  const std::vector<double>& x = f.axes[0].knots;
  const std::vector<double>& y = f.axes[1].knots;
  const size_t count = std::min(x.size(), y.size());
  if (count < 2) return;
  std::vector<double> nearest(count, HUGE_VAL);
  for (size_t i = 0; i < count; ++i)
    for (size_t j = i + 1; j < count; ++j) {
      const double d = std::hypot(x[i] - x[j], y[i] - y[j]);
      nearest[i] = std::min(nearest[i], d);
      nearest[j] = std::min(nearest[j], d);
    }
  std::vector<double> sorted = nearest;
  std::nth_element(sorted.begin(), sorted.begin() + count / 2, sorted.end());
  const double spacing = sorted[count / 2];
  // Coincident nodes stop the load with their own line.
  size_t a = 0, b = 0, pairs = 0;
  double closest = HUGE_VAL;
  for (size_t i = 0; i < count; ++i)
    for (size_t j = i + 1; j < count; ++j) {
      const double d = std::hypot(x[i] - x[j], y[i] - y[j]);
      if (!(d > 0 && d < CloseShare * spacing)) continue;
      ++pairs;
      if (d < closest) closest = d, a = i, b = j;
    }
  if (pairs == 0) return;
  auto node = [&](size_t i) {
    std::string text = "index " + std::to_string(i) + " at (" + ShortestText(x[i]) + ", " +
                       ShortestText(y[i]) + ")";
    if (i < f.values.size()) text += " with value " + ShortestText(f.values[i]);
    return text;
  };
  std::string text = "function " + std::to_string(f.number) + ": the nodes of " + node(a) +
                     " and of " + node(b) + " are " + Short(closest) + " apart, " +
                     Short(closest / spacing) + " times the set's typical spacing " +
                     Short(spacing) +
                     " (the median distance from a node to its nearest neighbour), so the "
                     "local fits near them are ill-conditioned; merge them or move them apart";
  if (pairs > 1)
    text += " (" + std::to_string(pairs - 1) + (pairs == 2 ? " more pair is" : " more pairs are") +
            " closer than " + Short(CloseShare) + " times the spacing)";
  const std::vector<int>& xLines = records.x[f.number];
  warnings.push_back({file, a < xLines.size() ? xLines[a] : 0, text});
}

// Whether the node values of a grid file are those of an affine function of
// the arguments, up to rounding: its second derivatives are zero indeed.
bool AffineValues(const FunctionFacts& f) {
  const std::vector<double>& v = f.values;  // v[p - 1]: node p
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

// The kind row by which the setup took a function listed on several: the
// setup's own order of the kinds.
int TakenRow(Prepared kind, const std::vector<int>& rows) {
  const bool both = std::find(rows.begin(), rows.end(), 4) != rows.end();
  switch (kind) {
    case Prepared::Spline:
    case Prepared::Scattered: return 1;
    case Prepared::GriddedSpline: return 2;
    case Prepared::MonotoneHermite: return 3;
    case Prepared::MonotoneBicubic: return both ? 4 : 5;
    case Prepared::GridFile: return 6;
    default: return 0;
  }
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
  if (inspection.reached == Inspection::ParameterFile) {
    ScanKindRows(warnings);
    return warnings;
  }
  const std::string& dataFile = DataFileName(inspection);
  RecordLines records;
  ScanDataFile(inspection, records, warnings);

  std::vector<const FunctionFacts*> facts(FunctionCapacity() + 1);
  for (const FunctionFacts& f : functions) facts[f.number] = &f;
  for (int n = 1; n <= FunctionCapacity(); ++n) {
    const std::vector<int> rows = KindRows(inspection, n);
    const std::string name = "function " + std::to_string(n);
    if (rows.size() > 1) {
      std::string text = name + " is listed on " + RowList(rows, " and on ") +
                         ", but a function has one kind";
      const int taken = facts[n] ? TakenRow(facts[n]->kind, rows) : 0;
      if (taken > 0) text += std::string(": the library sets it up as ") + RowTexts[taken] + " says";
      warnings.push_back({ParameterFile, rows[0] + 1, text + "; list it on one line"});
    }
    if (!rows.empty() && !facts[n] && inspection.reached > Inspection::DataFile) {
      std::string why = "";
      if (records.outside[n] > 0)
        why = " (its records lie outside every data block, the first on line " +
              std::to_string(records.outside[n]) + ")";
      warnings.push_back({ParameterFile, rows[0] + 1,
                          name + " is listed on " + RowTexts[rows[0]] + " but '" + dataFile +
                              "' gives it no values" + why +
                              ", so every call of it is refused"});
    }
  }
  for (const FunctionFacts& f : functions) {
    const std::string name = "function " + std::to_string(f.number);
    if (f.kind == Prepared::Nothing && inspection.reached > Inspection::DataFile) {
      const std::vector<int> rows = KindRows(inspection, f.number);
      warnings.push_back({ParameterFile, rows[0] + 1,
                          name + " has " + std::to_string(f.dimension) + "-argument data, which " +
                              (rows.size() == 1 ? RowList(rows, "") + " does not take"
                                                : "neither " + RowList(rows, " nor ") + " takes") +
                              ": the library writes \"Oops, unknown format detected for iFun = " +
                              std::to_string(f.number) + ".\" and refuses every call of it"});
    }
    if (f.valueNaNs > 0)
      warnings.push_back({f.gridFile.empty() ? dataFile : f.gridFile, 0,
                          name + ": " + std::to_string(f.valueNaNs) + " of its " +
                              std::to_string(f.valueCount) +
                              " values are NaN, so its value range is not known"});
    if (f.kind == Prepared::GridFile && f.secondDerivativesZero && !AffineValues(f))
      warnings.push_back({f.gridFile, 0,
                          name +
                              ": every second-derivative array is zero although the values "
                              "are not linear, so along every grid line the cells are linear "
                              "between the knots; leave the arrays out of the text and teskgrid "
                              "write derives them from f"});
    if (f.kind == Prepared::Scattered) CloseNodes(f, dataFile, records, warnings);
    if (f.outside > 0) {
      char share[32];
      std::snprintf(share, sizeof share, "%.3g%%", 100 * f.outside);
      warnings.push_back({dataFile, 0,
                          name + ": about " + share + " of the nodes' box " + Range(f.axes[0]) +
                              " x " + Range(f.axes[1]) +
                              " lies outside every node's radius, where every call is refused "
                              "(\"Argument is not within the radius for any node.\")"});
    }
  }
  // The causes that later warnings may follow from first; then the parameter
  // file, the data file and the grid files, each by line, the file's own
  // remarks (line 0) last.
  auto key = [&](const Warning& w) {
    const int rank = w.file == ParameterFile ? 0 : w.file == dataFile ? 1 : 2;
    return std::make_tuple(!w.cause, rank, w.line == 0 ? INT_MAX : w.line);
  };
  std::stable_sort(warnings.begin(), warnings.end(),
                   [&](const Warning& a, const Warning& b) { return key(a) < key(b); });
  return warnings;
}

}  // namespace tesk::tools
