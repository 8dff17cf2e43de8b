// Builders for the text input files of the tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tesk {

// "$teskfun.par": the data file name, the six kind rows, then the grid-file
// lines.
inline std::string ParameterFile(const std::string& dataFile, std::vector<std::string> rows,
                                 const std::vector<std::string>& gridFiles = {}) {
  rows.resize(6);
  std::string text = dataFile + "\n";
  for (const std::string& row : rows) text += row + "\n";
  for (const std::string& file : gridFiles) text += file + "\n";
  return text;
}

// One data block around the records.
inline std::string DataBlock(const std::string& records) {
  return "parameter fun_data_(*,fun_s_,*) /\n" + records + "/;\n";
}

// Records fun.index.code value for consecutive indexes from 0.
inline std::string Records(int fun, char code, const std::vector<double>& values) {
  std::string text;
  char line[96];
  for (size_t i = 0; i < values.size(); ++i) {
    std::snprintf(line, sizeof line, "%d.%zu.%c %.17g\n", fun, i, code, values[i]);
    text += line;
  }
  return text;
}

// A data file of one scattered-data function, number 1, f = x + y on two
// clusters of 36 nodes in [0, 1] x [0, 1.05] and [10, 11] x [10, 11.05]: most
// of their box lies outside every node's radius.
inline std::string TwoClusters() {
  std::vector<double> x, y, f;
  for (int cluster = 0; cluster < 2; ++cluster)
    for (int i = 0; i < 36; ++i) {
      x.push_back(10 * cluster + (i % 6) * 0.2);
      y.push_back(10 * cluster + (i / 6) * 0.2 + 0.01 * (i % 6));
      f.push_back(x.back() + y.back());
    }
  return DataBlock(Records(1, 'X', x) + Records(1, 'Y', y) + Records(1, 'F', f));
}

}  // namespace tesk
