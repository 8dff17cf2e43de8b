#include "store/teskfun_text.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

bool ReadLines(const std::string& name, std::vector<std::string>& lines) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  // Read through the stream, not a buffer iterator: a read error (the name
  // of a directory) then sets badbit instead of throwing out of the coldstart.
  std::string text;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    text.append(chunk, static_cast<size_t>(in.gcount()));
  if (in.bad()) return false;
  const size_t eof = text.find('\x1a');
  if (eof != std::string::npos) text.resize(eof);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return true;
}

bool ParseInteger(const std::string& text, int& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > 32768) return false;
  }
  v = negative ? -v : v;
  if (v > 32767) return false;
  value = static_cast<int>(v);
  return true;
}

long long DecimalOrder(const char* p, const char* end) {
  long long order = 0;
  bool inFraction = false, found = false;
  for (; p != end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      inFraction = true;
    } else if (!found && *p == '0') {
      if (inFraction) --order;
    } else if (!found) {
      found = true;
      order = inFraction ? order - 1 : 0;
    } else if (!inFraction) {
      ++order;
    }
  }
  if (p == end) return order;
  ++p;
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '+' || *p == '-')) ++p;
  long long exponent = 0;
  for (; p != end; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1000000LL);
  return order + (negative ? -exponent : exponent);
}

bool ParseReal(const std::string& text, double& value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  const bool negative = i < n && text[i] == '-';
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t start = i;
  size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  const size_t end = i;
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return false;
  double magnitude = 0;
  const auto result = std::from_chars(text.data() + start, text.data() + end, magnitude);
  if (result.ptr != text.data() + end) return false;
  // Out of range means the nearest double is 0 or infinite: a number that
  // small reads as zero, one that large is refused.
  if (result.ec == std::errc::result_out_of_range) {
    if (DecimalOrder(text.data() + start, text.data() + end) >= 0) return false;
    magnitude = 0;
  } else if (result.ec != std::errc()) {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}
