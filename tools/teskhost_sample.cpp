// sample: a function's knot box, widened by a margin, on a lattice of points,
// each evaluated through the module's export; CSV on standard output.
#include <string>
#include <vector>

#include "teskhost.h"

namespace tesk::tools {

int RunSample(const fs::path& moduleFile, const SampleOptions& options) {
  const Module module = LoadModule(moduleFile);
  ChangeDirectory(options.dir);
  // Read first, to learn the function's kind and box; the module's coldstart
  // then shows the library's line on standard error if the load stops.
  const Inspection inspection = InspectQuietly();
  FILE* out = TakeStandardOutput();
  void* instance = CreateInstance(module, "");
  if (!inspection.stop.empty()) Fail("the files stop the load: " + inspection.stop);

  const std::string number = std::to_string(options.function);
  const FunctionFacts* facts = nullptr;
  const std::vector<FunctionFacts> functions = DescribeFunctions(inspection);
  for (const FunctionFacts& f : functions)
    if (f.number == options.function) facts = &f;
  if (facts == nullptr) Fail("function " + number + " has no data");
  const ExportKind* kind = ExportKindFor(facts->kind, facts->dimension);
  if (kind == nullptr)
    Fail("function " + number + " has data of no kind its rows take (unknown format)");
  std::string entryName = kind->name;
  for (char& c : entryName) c = static_cast<char>(c - 'A' + 'a');
  void* entry = module.require(entryName.c_str());

  // The header: the arguments, f, the gradient, the Hessian's upper triangle.
  const size_t d = facts->axes.size();
  std::string header;
  for (const AxisFacts& axis : facts->axes) header += std::string(1, axis.name) + ",";
  header += "f";
  for (const AxisFacts& axis : facts->axes) header += ",f" + std::string(1, axis.name);
  for (size_t a = 0; a < d; ++a)
    for (size_t b = a; b < d; ++b)
      header += ",f" + std::string(1, facts->axes[a].name) + facts->axes[b].name;
  std::fprintf(out, "%s\n", header.c_str());

  // K points per axis from the widened lower end to the widened upper end;
  // the ends are set, not computed, since the sum can miss them by an ulp.
  // The last argument varies fastest.
  std::vector<std::vector<double>> ticks(d);
  for (size_t a = 0; a < d; ++a) {
    const AxisFacts& axis = facts->axes[a];
    const double width = axis.max - axis.min;
    const double lo = axis.min - options.margin * width, hi = axis.max + options.margin * width;
    const int k = options.points;
    ticks[a].push_back(lo);
    for (int i = 1; i < k - 1; ++i) ticks[a].push_back(((k - 1 - i) * lo + i * hi) / (k - 1));
    ticks[a].push_back(hi);
  }
  std::vector<size_t> at(d, 0);
  for (bool more = true; more;) {
    std::vector<double> args;
    std::string line;
    for (size_t a = 0; a < d; ++a) {
      args.push_back(ticks[a][at[a]]);
      line += CsvNumber(args.back(), options.hex) + ",";
    }
    args.push_back(options.function);
    const CallResult r = CallExport(entry, 2, args, 1);
    if (r.rc == 0 && r.callbacks.empty()) {
      line += CsvNumber(r.f[0], options.hex);
      for (size_t a = 0; a < d; ++a) line += "," + CsvNumber(r.g[a], options.hex);
      for (size_t a = 0; a < d; ++a)
        for (size_t b = a; b < d; ++b) line += "," + CsvNumber(r.h[a * (d + 1) + b], options.hex);
    } else {
      line += std::string(d + d * (d + 1) / 2, ',');
    }
    std::fprintf(out, "%s\n", line.c_str());
    // The next point: the last axis fastest.
    size_t a = d;
    while (a > 0 && ++at[a - 1] == ticks[a - 1].size()) at[--a] = 0;
    more = a > 0;
  }
  module.xfree(&instance);
  std::fclose(out);
  CloseModule(module);
  return 0;
}

}  // namespace tesk::tools
