// teskhost's texts and numbers: quoting, the exact forms of reals, and the
// decimal numbers of calls and options.
#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>

#include "store/report.h"
#include "shortest.h"
#include "teskhost.h"

namespace tesk::tools {

// Converts doubles to and from text and quotes strings for messages and CSV. ReadDecimal checks
// the syntax itself before the library converts, so it can tell a malformed token from one out of
// range. The character tests are plain ASCII comparisons, so the locale has no influence on them.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Quote(const char* text, size_t length) {
  std::string out = "\"";
  for (size_t i = 0; i < length; ++i) {
    // Without the unsigned cast, byte 0xE9 could be sign-extended and would not print as \xE9.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

// The standard library's own conversions, not the C runtime's printf, so the
// digits are the same with every runtime.
std::string ExactText(double v, bool hex) {
  char buffer[64];
  std::to_chars_result r = hex ? std::to_chars(buffer, buffer + sizeof buffer, v,
                                               std::chars_format::hex)
                               : std::to_chars(buffer, buffer + sizeof buffer, v,
                                               std::chars_format::general, 17);
  std::string text(buffer, r.ptr);
  // The conversion writes no "0x". A finite value ends in an exponent digit, unlike inf and nan,
  // so -1.5 becomes -0x1.8p+0.
  if (hex && IsDigit(text.back())) text.insert(text[0] == '-' ? 1 : 0, "0x");
  return text;
}

std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && (IsBlank(text[first]) || text[first] == '\r')) ++first;
  while (last > first && (IsBlank(text[last - 1]) || text[last - 1] == '\r')) --last;
  return text.substr(first, last - first);
}

// Returns an empty string on success and otherwise the message to show.
std::string ReadDecimal(const std::string& token, double& value) {
  size_t i = 0, digits = 0;
  const size_t n = token.size();
  if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
  while (i < n && IsDigit(token[i])) ++i, ++digits;
  if (i < n && token[i] == '.') {
    ++i;
    while (i < n && IsDigit(token[i])) ++i, ++digits;
  }
  // Digits may stand on either side of the point: "5." and ".5" pass, "." does not.
  bool valid = digits > 0;
  if (valid && i < n && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < n && IsDigit(token[i])) ++i, ++exponentDigits;
    valid = exponentDigits > 0;
  }
  if (!valid || i != n) return "'" + EchoText(token) + "' is not a number";
  // from_chars accepts a leading minus but no plus, so the plus is skipped.
  const char* first = token.data() + (token[0] == '+' ? 1 : 0);
  std::from_chars_result r = std::from_chars(first, token.data() + n, value);
  // The syntax is already known to be good, so a failure such as 1e999 is one of range.
  if (r.ec != std::errc() || r.ptr != token.data() + n) {
    return "'" + EchoText(token) + "' is out of the range of a double";
  }
  return "";
}

std::string CsvField(const std::string& text) {
  // Only fields with a comma, quote or line break are quoted: a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string CsvNumber(double v, bool hex) { return hex ? ExactText(v, true) : ShortestText(v); }

}  // namespace tesk::tools
