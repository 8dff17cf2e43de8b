// check: the coldstart run through the module in a child process, exactly as
// eval runs it, so that a stop shows the library's own line; the files read
// beside it for the summary and the warnings, so that a stop keeps what was
// read before it; after a load that succeeds, each function sampled through
// its export. The summary is a table, or JSON with --json.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "shortest.h"
#include "teskhost.h"

namespace tesk::tools {

namespace {

// ---- JSON ----

// A JSON string: quote, backslash and control bytes escaped, UTF-8 kept, any
// byte that is not part of a UTF-8 sequence replaced by U+FFFD.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A lead byte and its continuation bytes, no overlong or surrogate forms.
      const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                            : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
      // Length 0 covers stray continuation bytes and bytes that cannot lead a sequence. The size
      // test has to come before the loop, which reads up to length - 1 bytes ahead.
      bool valid = length > 0 && i + length <= text.size();
      for (size_t k = 1; valid && k < length; ++k)
        valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      // For four lead bytes the second byte has a narrower range: E0 9F would be an overlong form,
      // ED A0 a surrogate, F0 8F overlong again, and F4 90 would lie above U+10FFFF.
      if (valid && length >= 3) {
        const auto second = static_cast<unsigned char>(text[i + 1]);
        valid = !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second >= 0xA0) &&
                !(c == 0xF0 && second < 0x90) && !(c == 0xF4 && second >= 0x90);
      }
      if (valid) {
        out.append(text, i, length);
        // The loop's own ++i takes the last step past the sequence.
        i += length - 1;
      } else {
        // Only this one byte is consumed, and the next is judged afresh: a text ending in the
        // cut-off sequence E2 82 gives two replacement characters.
        out += "\xEF\xBF\xBD";
      }
    }
  }
  return out + "\"";
}

// Shortest form; JSON has no infinities or NaN, so those are null.
std::string JsonNumber(double v) { return v - v == 0 ? ShortestText(v) : "null"; }

// For optional texts, where empty means there is none. A warning's text goes through JsonString
// instead and so stays a string even when empty.
std::string JsonText(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

std::string JsonFunction(const FunctionFacts& f) {
  const ExportKind* row = ExportKindFor(f.kind, f.dimension);
  std::string json = "{\"number\": " + std::to_string(f.number) +
                     ", \"kind\": " + (row ? JsonString(row->kindName) : "null") +
                     ", \"export\": " + (row ? JsonString(row->name) : "null") +
                     ", \"dimension\": " + std::to_string(f.dimension) + ", \"axes\": [";
  for (size_t a = 0; a < f.axes.size(); ++a) {
    const AxisFacts& axis = f.axes[a];
    json += std::string(a ? ", " : "") + "{\"name\": \"" + axis.name +
            "\", \"count\": " + std::to_string(axis.count()) +
            ", \"min\": " + (axis.count() ? JsonNumber(axis.min) : "null") +
            ", \"max\": " + (axis.count() ? JsonNumber(axis.max) : "null") + ", \"knots\": [";
    for (size_t k = 0; k < axis.knots.size(); ++k)
      json += (k ? ", " : "") + JsonNumber(axis.knots[k]);
    json += "]}";
  }
  json += "], \"values\": {\"count\": " + std::to_string(f.valueCount) +
          ", \"min\": " + (f.valueCount ? JsonNumber(f.valueMin) : "null") +
          ", \"max\": " + (f.valueCount ? JsonNumber(f.valueMax) : "null") +
          ", \"nan\": " + std::to_string(f.valueNaNs) + "}, \"direction\": ";
  if (f.direction.empty()) {
    json += "null";
  } else {
    for (size_t a = 0; a < f.direction.size(); ++a)
      json += (a ? ", " : "[") + JsonString(f.direction[a]);
    json += "]";
  }
  return json + ", \"grid_file\": " + JsonText(f.gridFile) +
         ", \"nodes\": " + (f.nodes < 0 ? "null" : std::to_string(f.nodes)) +
         ", \"outside_fraction\": " + (f.outside < 0 ? "null" : JsonNumber(f.outside)) + "}";
}

void PrintJson(const std::string& status, const std::string& stop,
               const std::vector<FunctionFacts>& functions, const std::vector<Warning>& warnings) {
  std::string json = "{\n  \"status\": \"" + status + "\",\n  \"stop\": " + JsonText(stop) +
                     ",\n  \"functions\": [";
  for (size_t i = 0; i < functions.size(); ++i)
    json += (i ? ",\n    " : "\n    ") + JsonFunction(functions[i]);
  json += std::string(functions.empty() ? "" : "\n  ") + "],\n  \"warnings\": [";
  for (size_t i = 0; i < warnings.size(); ++i) {
    const Warning& w = warnings[i];
    json += std::string(i ? ",\n    " : "\n    ") + "{\"file\": " + JsonText(w.file) +
            ", \"line\": " + (w.line ? std::to_string(w.line) : "null") +
            ", \"text\": " + JsonString(w.text) + "}";
  }
  json += std::string(warnings.empty() ? "" : "\n  ") + "],\n  \"kinds\": [";
  // What the library takes, for clients that write data directories.
  for (const ExportKind& row : ExportKinds)
    json += std::string(&row == ExportKinds ? "\n    " : ",\n    ") +
            "{\"kind\": " + JsonString(row.kindName) + ", \"export\": " + JsonString(row.name) +
            ", \"dimension\": " + std::to_string(row.dimension()) +
            ", \"least_knots\": " + std::to_string(row.leastKnots) +
            ", \"most_knots\": " + std::to_string(row.mostKnots) +
            ", \"most_nodes\": " + std::to_string(row.mostNodes) + "}";
  json += "\n  ],\n  \"capacities\": {\"functions\": " + std::to_string(FunctionCapacity()) +
          ", \"knots\": " + std::to_string(KnotCapacity) +
          ", \"grid_nodes\": " + std::to_string(gridformat::MaxCount) + "}\n}\n";
  std::fputs(json.c_str(), stdout);
}

// ---- the table ----

// Rows of cells under a heading; a column left empty in every row is left out.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
  // The heading must be present as rows[0], and every row needs as many cells as it has.
  const size_t columns = rows[0].size();
  std::vector<size_t> width(columns, 0);
  std::vector<bool> used(columns, false);
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t c = 0; c < columns; ++c) {
      width[c] = std::max(width[c], rows[i][c].size());
      // Row 0 is skipped, since a heading alone must not keep its column.
      used[c] = used[c] || (i > 0 && !rows[i][c].empty());
    }
  for (const std::vector<std::string>& row : rows) {
    std::string line;
    for (size_t c = 0; c < columns; ++c)
      if (used[c]) line += row[c] + std::string(width[c] - row[c].size() + 2, ' ');
    // Strips the padding of the last cells. For a line of blanks find_last_not_of gives npos, and
    // npos + 1 wraps to 0, which erases the whole line.
    line.erase(line.find_last_not_of(' ') + 1);
    std::puts(line.c_str());
  }
}

std::string Number(double v) { return v != v ? "NaN" : ShortestText(v); }

void PrintSummary(const std::vector<FunctionFacts>& functions) {
  std::vector<std::vector<std::string>> rows = {{"fun", "kind", "export", "args", "axis", "knots",
                                                 "from", "to", "direction", "values", "f from",
                                                 "f to", "nodes", "grid file", "outside"}};
  for (const FunctionFacts& f : functions) {
    const ExportKind* kind = ExportKindFor(f.kind, f.dimension);
    for (size_t a = 0; a < f.axes.size(); ++a) {
      const AxisFacts& axis = f.axes[a];
      std::vector<std::string> row(rows[0].size());
      if (a == 0) {
        char outside[32] = "";
        if (f.outside >= 0) std::snprintf(outside, sizeof outside, "%.3g%%", 100 * f.outside);
        row = {std::to_string(f.number),
               kind ? kind->kindName : "(unknown format)",
               kind ? kind->name : "-",
               std::to_string(f.dimension),
               "",
               "",
               "",
               "",
               "",
               std::to_string(f.valueCount),
               f.valueCount ? Number(f.valueMin) : "",
               f.valueCount ? Number(f.valueMax) : "",
               f.nodes < 0 ? "" : std::to_string(f.nodes),
               f.gridFile,
               outside};
      }
      row[4] = std::string(1, axis.name);
      row[5] = std::to_string(axis.count());
      row[6] = axis.count() ? Number(axis.min) : "";
      row[7] = axis.count() ? Number(axis.max) : "";
      row[8] = a < f.direction.size() ? f.direction[a] : "";
      rows.push_back(row);
    }
  }
  PrintTable(rows);
}

// ---- values sampled through the exports ----

// Points per axis on a scattered set's box, which has no cells.
constexpr int ScatteredLattice = 101;

// Per axis, the points at which function f is sampled: for a grid the middle
// of every cell (at the knots every kind gives the data), for a scattered set
// a lattice of its box with both ends exact.
std::vector<std::vector<double>> SamplePoints(const FunctionFacts& f) {
  std::vector<std::vector<double>> ticks;
  for (const AxisFacts& axis : f.axes) {
    std::vector<double> t;
    if (f.kind == Prepared::Scattered) {
      for (int i = 0; i < ScatteredLattice; ++i) {
        const double u = static_cast<double>(i) / (ScatteredLattice - 1);
        t.push_back((1 - u) * axis.min + u * axis.max);
      }
    } else {
      std::vector<double> knots = axis.knots;
      std::sort(knots.begin(), knots.end());
      for (size_t k = 1; k < knots.size(); ++k)
        t.push_back(knots[k - 1] + (knots[k] - knots[k - 1]) / 2);
    }
    ticks.push_back(t);
  }
  return ticks;
}

// A value farther outside the data's values than they span (or one that is
// not finite) is the mark of a slip in the data (close nodes or knots with
// unlike values, a value off by a factor, wrong derivative arrays) or of a
// part of the box without data. The worst point of each function is named, as
// a call that eval repeats.
std::vector<Warning> SampledWarnings(const fs::path& moduleFile, const std::string& dataFile,
                                     const std::vector<FunctionFacts>& functions) {
  std::vector<Warning> warnings;
  const Module module = LoadModule(moduleFile);
  void* instance;
  {
    const QuietOutput quiet;
    instance = CreateInstance(module, "");
  }
  for (const FunctionFacts& f : functions) {
    const ExportKind* kind = ExportKindFor(f.kind, f.dimension);
    if (kind == nullptr || f.valueCount == 0 || !std::isfinite(f.valueMax - f.valueMin)) continue;
    std::string entryName = kind->name;
    for (char& c : entryName) c = static_cast<char>(c - 'A' + 'a');
    void* entry = module.require(entryName.c_str());
    const double span = f.valueMax - f.valueMin;
    // Never less than the rounding of the values, so that constant data
    // sampled up to rounding pass.
    const double allowed =
        std::max(span, 1e-9 * std::max(std::fabs(f.valueMin), std::fabs(f.valueMax)));
    const std::vector<std::vector<double>> ticks = SamplePoints(f);
    const size_t d = ticks.size();
    if (std::any_of(ticks.begin(), ticks.end(), [](const auto& t) { return t.empty(); }))
      continue;  // an axis of one knot: every call is refused
    std::vector<size_t> at(d, 0);
    std::vector<double> worstPoint;
    double worst = 0, worstBeyond = allowed;
    for (bool more = true; more;) {
      std::vector<double> args;
      for (size_t a = 0; a < d; ++a) args.push_back(ticks[a][at[a]]);
      args.push_back(f.number);
      const CallResult r = CallExport(entry, 0, args, 1);
      if (r.rc == 0 && r.callbacks.empty()) {
        const double v = r.f[0];
        const double beyond =
            std::isfinite(v) ? std::max(f.valueMin - v, v - f.valueMax) : HUGE_VAL;
        if (beyond > worstBeyond) {
          worstBeyond = beyond;
          worst = v;
          worstPoint = args;
        }
      }
      size_t a = d;
      while (a > 0 && ++at[a - 1] == ticks[a - 1].size()) at[--a] = 0;
      more = a > 0;
    }
    if (worstPoint.empty()) continue;
    std::string call = std::string(kind->name) + "(";
    for (size_t a = 0; a < worstPoint.size(); ++a)
      call += (a ? ", " : "") + ShortestText(worstPoint[a]);
    warnings.push_back({f.gridFile.empty() ? dataFile : f.gridFile, 0,
                        "function " + std::to_string(f.number) + ": " + call + ") = " +
                            ShortestText(worst) + ", farther outside the data's values [" +
                            ShortestText(f.valueMin) + ", " + ShortestText(f.valueMax) +
                            "] than they span: a slip in the data, or a part of the box they leave "
                            "uncovered"});
  }
  module.xfree(&instance);
  CloseModule(module);
  return warnings;
}

}  // namespace

int RunCheck(const fs::path& module, const CheckOptions& options) {
  ChangeDirectory(options.dir);
  const ChildRun load = RunSelf({"--module", module, "eval"});
  std::string stop;
  if (load.status != 0) {
    // The library's line ends the output of a coldstart that stopped.
    std::string out = load.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    stop = out.substr(out.find_last_of('\n') + 1);
    if (stop.compare(0, 7, "[TESK] ") != 0)
      Fail("the coldstart ended with status " + std::to_string(load.status) +
           " without a line of the library");
  }
  const Inspection inspection = InspectQuietly();
  const std::vector<FunctionFacts> functions = DescribeFunctions(inspection);
  std::vector<Warning> warnings = FindWarnings(inspection, functions);
  // What follows from the data comes after what the files say.
  if (stop.empty())
    for (Warning& w : SampledWarnings(module, DataFileName(inspection), functions))
      warnings.push_back(w);
  const std::string status = !stop.empty() ? "stopped" : warnings.empty() ? "clean" : "warnings";

  if (options.json) {
    PrintJson(status, stop, functions, warnings);
  } else {
    WriteBytes(load.out);
    std::puts("");
    if (!stop.empty()) std::puts("Read before the stop:");
    if (functions.empty())
      std::puts("no function has data");
    else
      PrintSummary(functions);
    if (!warnings.empty()) std::puts("\nwarnings:");
    for (const Warning& w : warnings) {
      std::string where = w.file.empty() ? "" : w.file + (w.line ? ":" + std::to_string(w.line) : "") + ": ";
      std::printf("  %s%s\n", where.c_str(), w.text.c_str());
    }
    const std::string count = warnings.empty() ? "no" : std::to_string(warnings.size());
    const std::string result =
        !stop.empty() ? "the load stopped: " + stop
                      : std::to_string(functions.size()) +
                            (functions.size() == 1 ? " function, " : " functions, ") + count +
                            (warnings.size() == 1 ? " warning" : " warnings");
    std::printf("\ncheck: %s\n", result.c_str());
  }
  return !stop.empty() ? 1 : warnings.empty() ? 0 : 3;
}

}  // namespace tesk::tools
