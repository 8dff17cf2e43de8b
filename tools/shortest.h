// The shortest decimal text that reads back as the same double: fixed or
// scientific, whichever is shorter (fixed on a tie), so 10 is "10" and 1e300
// is "1e+300". The standard library's conversion, the same on every platform.
#pragma once

#include <charconv>
#include <string>

namespace tesk::tools {

inline std::string ShortestText(double v) {
  char text[32];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

}  // namespace tesk::tools
