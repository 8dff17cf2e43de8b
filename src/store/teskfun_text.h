// The text and number readers of the store's text files (the parameter file
// and the data file). They know nothing of the registry, so that the fuzz
// targets can aim at them alone.
#pragma once

#include <string>
#include <vector>

// The lines of a text file: a line ends at LF or CR LF, a byte 0x1A ends the
// file. Returns false when the file cannot be opened (or read).
bool ReadLines(const std::string& name, std::vector<std::string>& lines);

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
