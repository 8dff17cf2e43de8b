#include "numeric/report.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

void StopWith(const std::string& line) { throw FatalStop{line}; }

void WriteLine(const std::string& line) {
  const std::string bytes = line + "\r\n";
#ifdef _WIN32
  // A text-mode stream would turn the LF into CR LF once more.
  std::fflush(stdout);
  const int mode = _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
  if (mode != -1) _setmode(_fileno(stdout), mode);
#else
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
#endif
}
