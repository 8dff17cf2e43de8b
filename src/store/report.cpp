#include "store/report.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <pthread.h>
#include <signal.h>
#include <time.h>
#endif

namespace tesk {

namespace {

#ifndef _WIN32
// A host whose standard output is a closed pipe, or a file at the size limit,
// must not be ended by SIGPIPE or SIGXFSZ: the write fails and the line is
// lost. Both are held back on this thread while a line is written, and one
// that the write raised is taken off again. The process's dispositions are
// left as the host set them.
class WriteSignalsHeld {
 public:
  WriteSignalsHeld() {
    sigemptyset(&held_);
    for (int signal : Signals) sigaddset(&held_, signal);
    pthread_sigmask(SIG_BLOCK, &held_, &previous_);
    for (int i = 0; i < SignalCount; ++i) pendingBefore_[i] = Pending(Signals[i]);
  }
  ~WriteSignalsHeld() {
    for (int i = 0; i < SignalCount; ++i)
      if (!pendingBefore_[i] && Pending(Signals[i])) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, Signals[i]);
        const timespec none{0, 0};
        sigtimedwait(&one, nullptr, &none);
      }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  WriteSignalsHeld(const WriteSignalsHeld&) = delete;
  WriteSignalsHeld& operator=(const WriteSignalsHeld&) = delete;

 private:
  static constexpr int SignalCount = 2;
  static constexpr int Signals[SignalCount] = {SIGPIPE, SIGXFSZ};
  static bool Pending(int signal) {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, signal) == 1;
  }
  sigset_t held_, previous_;
  bool pendingBefore_[SignalCount];
};
#endif

}  // namespace

void StopWith(const std::string& line) { throw FatalStop{line}; }

// Allocates nothing: the line of a stop for want of memory must still get out.
void WriteLine(const std::string& line) {
#ifdef _WIN32
  // A text-mode stream would turn the LF into CR LF once more.
  std::fflush(stdout);
  const int mode = _setmode(_fileno(stdout), _O_BINARY);
#else
  const WriteSignalsHeld held;
#endif
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fwrite("\r\n", 1, 2, stdout);
  std::fflush(stdout);
#ifdef _WIN32
  if (mode != -1) _setmode(_fileno(stdout), mode);
#endif
}

void FlushEveryStream() {
#ifndef _WIN32
  const WriteSignalsHeld held;
#endif
  std::fflush(nullptr);
}

std::string FormatReal(double v) {
  if (!std::isfinite(v)) {
    const char* text = std::isnan(v) ? "Nan" : (v > 0 ? "+Inf" : "-Inf");
    char padded[32];
    std::snprintf(padded, sizeof padded, "%23s", text);
    return padded;
  }
  char digits[40];
  std::snprintf(digits, sizeof digits, "%.14E", std::fabs(v));  // d.ddddddddddddddE+xx
  std::string text(digits);
  const size_t e = text.find('E');
  const int exponent = std::atoi(text.c_str() + e + 1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return (std::signbit(v) ? "-" : " ") + text.substr(0, e) + tail;
}

MessageText& MessageText::operator<<(const char* piece) {
  while (*piece != 0 && length_ < MessageLimit) text_[length_++] = *piece++;
  text_[length_] = 0;
  return *this;
}

MessageText& MessageText::integer(double v) {
  if (std::isnan(v)) return *this << "NaN";
  if (v == 0) return *this << "0";  // also a negative zero
  // Every digit of the largest double, and the sign.
  char digits[DBL_MAX_10_EXP + 3];
  const std::to_chars_result written =
      std::to_chars(digits, digits + sizeof digits - 1, v, std::chars_format::fixed, 0);
  *written.ptr = 0;
  return *this << digits;
}

std::string DecimalText(long long v) { return std::to_string(v); }

std::string EchoText(const std::string& piece) {
  std::string text;
  for (size_t i = 0; i < piece.size() && i < EchoLimit; ++i) {
    const auto c = static_cast<unsigned char>(piece[i]);
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    } else {
      text += piece[i];
    }
  }
  return piece.size() > EchoLimit ? text + "..." : text;
}

}  // namespace tesk
