// The input files of the store, the text and number readers of its text
// files (the parameter file and the data file), and how the data file's lines
// are taken. They know nothing of the
// registry, so that the fuzz targets can aim at them alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tesk {

// A named input file, read through a buffer. Only a regular file is read:
// opening stops with "[TESK] File 'NAME' not found." when the name cannot be
// opened and with "[TESK] File 'NAME' is not a regular file." for a FIFO, a
// device or a directory, before any byte is read and without waiting for a
// writer. A read error stops with "[TESK] File 'NAME' could not be read.".
class InputFile {
 public:
  explicit InputFile(const std::string& name);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The bytes read ahead and not yet taken; empty only at the end of the file.
  std::string_view buffered();
  void take(size_t n);
  // The next byte (0..255) without taking it, or -1 at the end of the file.
  int peek();
  // Takes the next n bytes into bytes; false (with some taken) when the file
  // ends first.
  bool read(char* bytes, size_t n);

 private:
  std::string name_;
  std::vector<char> buffer_;
  int fd_;
  size_t begin_ = 0, end_ = 0;
};

// The lines of a text file, one at a time, so that memory holds one line: a
// line ends at LF, at CR LF or at a lone CR, a byte 0x1A ends the file, and a
// UTF-8 byte-order mark at its start is skipped.
class TextLines {
 public:
  explicit TextLines(const std::string& name) : file_(name) {}
  // The next line without its end; false when the file is through.
  bool next(std::string& line);

 private:
  InputFile file_;
  bool atStart_ = true, ended_ = false;
};

// Optional blanks, an optional sign, decimal digits, nothing after; the value
// must fit in 16 signed bits.
bool ParseInteger(const std::string& text, int& value);

// The power of ten of the first non-zero digit of an unsigned decimal number
// that has one (saturated, so that long exponents cannot overflow). [p, end)
// holds digits with an optional point and an optional exponent.
long long DecimalOrder(const char* p, const char* end);

// Optional blanks, optional sign, digits with an optional point and fraction
// (digits before or after the point), an optional exponent, optional blanks.
// A number below the smallest double reads as zero; one above the largest is
// refused.
bool ParseReal(const std::string& text, double& value);

// The line that opens a data block (any text may follow it on the line).
inline const char* const DataBlockStart = "parameter fun_data_(*,fun_s_,*) /";

// What a line of the data file is to its reader.
enum class DataLine {
  Comment,     // in a $ontext..$offtext region, the delimiters included
  BlockStart,  // begins with DataBlockStart
  BlockEnd,    // begins with "/;"
  Outside,     // outside every block
  Skipped,     // in a block: begins with "$" or "*", or is blank
  Record,
};

// The data file's lines taken one after the other, as the reader takes them.
class DataLines {
 public:
  DataLine next(const std::string& line);

 private:
  bool inBlock_ = false, inComment_ = false;
};

}  // namespace tesk
