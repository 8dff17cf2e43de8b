// What the store's own files share beside the interface: the parameter file's
// name, the line stop of the text files, and the presence of arrays. Not for
// the host.
#pragma once

#include <memory>
#include <string>

#include "numeric/report.h"
#include "store/teskfundcl.h"

namespace store {

inline const char* const ParameterFileName = "$teskfun.par";

// Stops with "[TESK] File 'file' line L: what".
[[noreturn]] inline void StopAtLine(const std::string& file, int line, const std::string& what) {
  StopWith("[TESK] File '" + file + "' line " + DecimalText(line) + ": " + what);
}

// An array counts as present when it exists and holds values.
inline bool Present(const std::unique_ptr<KnotArray>& a) { return a && a->count > 0; }
inline bool Present(const std::unique_ptr<BlockVector>& v) { return v && v->count > 0; }
inline int Count(const std::unique_ptr<KnotArray>& a) { return a ? a->count : 0; }

}  // namespace store
