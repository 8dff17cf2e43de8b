#include "numeric/report.h"

#include <cstdio>

void StopWith(const std::string& line) { throw FatalStop{line}; }

void WriteLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputs("\r\n", stdout);
  std::fflush(stdout);
}
