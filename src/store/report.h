// Message lines, their number texts, and the fatal stop.
//
// The store throws FatalStop carrying the exact line wherever the coldstart
// has to end (the numerical units return statuses, which the store turns into
// lines); only the module's exports turn it into "write the line, flush, end
// the process". Tests catch it in-process.
#pragma once

#include <cstddef>
#include <string>

namespace tesk {

struct FatalStop {
  std::string line;  // without the line end
};

// Throws FatalStop{line}.
[[noreturn]] void StopWith(const std::string& line);

// Writes one line to standard output, ended with CR LF, and flushes it.
void WriteLine(const std::string& line);

// Flushes every output stream of the process, SIGPIPE and SIGXFSZ held back as by
// WriteLine: a stop ends the process without the flush that exit makes.
void FlushEveryStream();

// " 1.50000000000000E+0000": the 23-character real of the message lines.
std::string FormatReal(double v);

// A message of at most MessageLimit bytes, built in place: nothing allocates or
// throws, so the calls after xcreate refuse with it even when memory is
// exhausted. What goes beyond the limit is cut.
constexpr size_t MessageLimit = 255;
class MessageText {
 public:
  MessageText& operator<<(const char* piece);
  // A rounded number: "3", "-6", "0" for a negative zero, "NaN", "inf".
  MessageText& integer(double v);
  const char* text() const { return text_; }

 private:
  char text_[MessageLimit + 1] = {};
  size_t length_ = 0;
};

// An integer as message text, in decimal: "-12".
std::string DecimalText(long long v);

// A piece of input (a token, a record, a code, a file name) as it may stand in
// a message line: its first EchoLimit bytes, followed by "..." when there are
// more, with every control byte written as \xNN (upper-case hex). A piece of at
// most EchoLimit printable bytes stands as it is.
constexpr size_t EchoLimit = 64;
std::string EchoText(const std::string& piece);

}  // namespace tesk
