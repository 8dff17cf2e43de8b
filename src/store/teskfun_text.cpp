/*
 * Reads input files through a 64 KiB buffer and turns their bytes into lines, numbers and line
 * kinds. TextLines::next looks at what InputFile::buffered holds and gives back what it used with
 * take; a refill happens only once everything is taken, and it overwrites what earlier views
 * pointed to. File faults stop the run, while the number parsers return false and leave the
 * message to their caller. DataLines remembers block and comment state between calls, so it must
 * be given the lines in file order, with none left out.
 */
#include "store/teskfun_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "store/report.h"
#include "store/teskfun_internal.h"

namespace tesk {

namespace {

#ifdef _WIN32
// Binary mode keeps the runtime from translating CR LF and 0x1A, which TextLines handles itself.
int OpenForReading(const std::string& name) { return _open(name.c_str(), _O_RDONLY | _O_BINARY); }
bool IsRegularFile(int fd) {
  struct _stat status;
  return _fstat(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}
long ReadSome(int fd, char* bytes, size_t n) { return _read(fd, bytes, static_cast<unsigned>(n)); }
void CloseFile(int fd) { _close(fd); }
#else
// Without O_NONBLOCK, opening a FIFO would wait for a writer; without
// O_NOCTTY, a terminal could become the host's controlling terminal.
int OpenForReading(const std::string& name) {
  return open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
bool IsRegularFile(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}
long ReadSome(int fd, char* bytes, size_t n) { return static_cast<long>(read(fd, bytes, n)); }
void CloseFile(int fd) { close(fd); }
#endif

}  // namespace

InputFile::InputFile(const std::string& name)
    : name_(name), buffer_(65536), fd_(OpenForReading(name)) {
  if (fd_ < 0) StopWith(store::FileLine(name, "not found."));
  // The type of what was opened, not of what the name pointed to a moment before.
  if (!IsRegularFile(fd_)) {
    // Closed by hand, since the destructor does not run for an object whose constructor is left by
    // an exception.
    CloseFile(fd_);
    StopWith(store::FileLine(name, "is not a regular file."));
  }
}

InputFile::~InputFile() { CloseFile(fd_); }

std::string_view InputFile::buffered() {
  if (begin_ == end_) {
    begin_ = end_ = 0;
    for (;;) {
      const long n = ReadSome(fd_, buffer_.data(), buffer_.size());
      // Zero bytes mean the end of the file: begin_ and end_ stay equal and the view returned is
      // empty.
      if (n >= 0) {
        end_ = static_cast<size_t>(n);
        break;
      }
      // A read interrupted by a signal is tried again; other errors stop.
      if (errno != EINTR) StopWith(store::FileLine(name_, "could not be read."));
    }
  }
  return std::string_view(buffer_.data() + begin_, end_ - begin_);
}

// n must not exceed the size of the last buffered() view; nothing checks it here.
void InputFile::take(size_t n) { begin_ += n; }

int InputFile::peek() {
  const std::string_view bytes = buffered();
  // The cast keeps a byte 0xFF at 255, apart from the -1 that marks the end.
  return bytes.empty() ? -1 : static_cast<unsigned char>(bytes[0]);
}

bool InputFile::read(char* bytes, size_t n) {
  while (n > 0) {
    const std::string_view ahead = buffered();
    if (ahead.empty()) return false;
    const size_t k = std::min(n, ahead.size());
    std::memcpy(bytes, ahead.data(), k);
    take(k);
    bytes += k;
    n -= k;
  }
  return true;
}

bool TextLines::next(std::string& line) {
  line.clear();
  if (ended_) return false;
  if (atStart_) {
    atStart_ = false;
    // The bytes of a mark that breaks off belong to the first line.
    const char mark[] = "\xEF\xBB\xBF";
    for (size_t i = 0; i < 3 && file_.peek() == static_cast<unsigned char>(mark[i]); ++i) {
      file_.take(1);
      line += mark[i];
    }
    if (line.size() == 3) line.clear();
  }
  for (;;) {
    const std::string_view ahead = file_.buffered();
    const size_t end = ahead.find_first_of("\n\r\x1a");
    // No line end in the buffered bytes: they are kept and the search goes on in the next refill,
    // so a line may be longer than the buffer.
    if (end == std::string_view::npos) {
      if (ahead.empty()) {
        ended_ = true;
        // A last line without a line end still counts: "a\nb" gives two lines, and "a\n" gives
        // one.
        return !line.empty();
      }
      line.append(ahead);
      file_.take(ahead.size());
      continue;
    }
    // Copied out, because the peek below may refill the buffer that ahead points into.
    const char stop = ahead[end];
    line.append(ahead.substr(0, end));
    file_.take(end + 1);
    if (stop == '\x1a') {
      ended_ = true;
      return !line.empty();
    }
    // When CR is the last buffered byte, peek reads on, so a CR LF pair split between two reads
    // still ends one line.
    if (stop == '\r' && file_.peek() == '\n') file_.take(1);
    return true;
  }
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
    // Stopping here keeps v from overflowing however many digits follow. 32768 itself must pass,
    // since "-32768" is valid; without the minus sign the test after the loop refuses it.
    if (v > 32768) return false;
  }
  v = negative ? -v : v;
  if (v > 32767) return false;
  value = static_cast<int>(v);
  return true;
}

// "123.4" gives 2, "0.005" gives -3 and "5e-400" gives -400.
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
  // The cap is applied at each digit, so the product stays near ten million at most.
  for (; p != end; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1000000LL);
  return order + (negative ? -exponent : exponent);
}

// The form is checked by hand first, since from_chars takes no leading plus sign and would accept
// words such as "inf". value changes only on success.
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
  // Accepts "5." and ".5" but refuses a lone point, a lone sign and empty text.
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
    // from_chars reports both directions with the same code, so the order decides: "1e400" has
    // order 400 and is refused, "1e-400" has order -400 and becomes zero.
    if (DecimalOrder(text.data() + start, text.data() + end) >= 0) return false;
    magnitude = 0;
  } else if (result.ec != std::errc()) {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

namespace {

// Whether line is the dollar control line keyword ("$ontext", "$offtext"):
// the keyword in any case, then the end of the line or a blank.
bool IsDollarLine(const std::string& line, const char* keyword) {
  const size_t n = std::strlen(keyword);
  // "$ontext note" matches and "$ontext2" does not. The keyword must be given in lower case,
  // because only the line's letters are lowered.
  if (line.size() < n || (line.size() > n && line[n] != ' ')) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != keyword[i]) return false;
  return true;
}

}  // namespace

DataLine DataLines::next(const std::string& line) {
  // GAMS skips a comment region whole, block delimiters included.
  if (inComment_) {
    // The closing line is still reported as Comment. inBlock_ is left alone, so a region inside a
    // data block returns to that block.
    inComment_ = !IsDollarLine(line, "$offtext");
    return DataLine::Comment;
  }
  if (IsDollarLine(line, "$ontext")) {
    inComment_ = true;
    return DataLine::Comment;
  }
  if (line.compare(0, std::strlen(DataBlockStart), DataBlockStart) == 0) {
    inBlock_ = true;
    return DataLine::BlockStart;
  }
  if (line.compare(0, 2, "/;") == 0) {
    inBlock_ = false;
    return DataLine::BlockEnd;
  }
  if (!inBlock_) return DataLine::Outside;
  // Comment lines and blank lines, as GAMS itself reads a data block.
  if (line.compare(0, 1, "$") == 0 || line.compare(0, 1, "*") == 0 ||
      line.find_first_not_of(' ') == std::string::npos)
    return DataLine::Skipped;
  return DataLine::Record;
}

}  // namespace tesk
