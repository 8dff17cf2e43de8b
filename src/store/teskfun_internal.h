// What the store's own files share beside the interface: the parameter file's
// name, the message lines about files, the fatal stop of running out of
// memory, the knot order and the counts of arrays (their presence is in
// teskfun.h). Not for the host.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "monotone/pchip.h"
#include "store/report.h"
#include "store/teskfundcl.h"

namespace tesk {

namespace store {

inline const char* const ParameterFileName = "$teskfun.par";

// "[TESK] File 'file' what", the name as input is echoed.
inline std::string FileLine(const std::string& file, const std::string& what) {
  return "[TESK] File '" + EchoText(file) + "' " + what;
}

// Stops with "[TESK] File 'file' line L: what".
[[noreturn]] inline void StopAtLine(const std::string& file, long long line,
                                   const std::string& what) {
  StopWith(FileLine(file, "line " + DecimalText(line) + ": " + what));
}

// Runs read, the reading of file; running out of memory there stops with one
// line that names the file.
template <class Read>
void ReadingFile(const std::string& file, Read read) {
  try {
    read();
  } catch (const std::bad_alloc&) {
    StopWith("[TESK] Out of memory while reading file '" + EchoText(file) + "'.");
  }
}

// The position 2..count of the first knot that is not above the one before it
// (NaN knots included), or 0 when the knots strictly increase.
inline int FirstKnotOutOfOrder(const KnotArray& knots) {
  for (int i = 2; i <= knots.count; ++i)
    if (!(knots.at(i) > knots.at(i - 1))) return i;
  return 0;
}

inline int Count(const std::unique_ptr<KnotArray>& a) { return a ? a->count : 0; }

// The lines of a monotone setup's fault, in the order they are given: all
// but the last are written, the last stops the coldstart (teskfun_setup.cpp).
std::vector<std::string> MonotoneFaultLines(MonotoneFault fault);

}  // namespace store

}  // namespace tesk
