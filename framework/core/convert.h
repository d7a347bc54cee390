// Integer <-> text conversions with the run time's rules.
#pragma once
#include <cstdint>
#include <string>

namespace fw {

// Converts text to a signed 32-bit integer, or raises EConvertError
// "'<text>' は整数ではありません" with the whole text.
//
// Accepted: leading spaces (only the space character; tabs and other control characters
// are not blanks), an optional "+" or "-", then either
//   - decimal digits; the value must lie in -2147483648 .. 2147483647, or
//   - a hexadecimal prefix "$", "x", "X", "0x" or "0X" and hex digits (either case) whose
//     value fits in 32 bits; leading zeros do not count, so "$000000010" is 16. The
//     digits are a 32-bit pattern: "$FFFFFFFF" is -1, "$80000000" is -2147483648.
// A sign before a hex prefix negates the pattern in 32 bits, as the run time does:
// "-$10" is -16, "-$FFFFFFFF" is 1, "-$80000000" is -2147483648.
// Nothing may follow the last digit, not even a blank; no digits at all is an error.
int32_t StrToInt(const std::string& s);

// As StrToInt, but reports failure instead of raising; value is left unchanged then.
bool TryStrToInt(const std::string& s, int32_t& value);

// Decimal digits with "-" in front when negative; no "+", blanks or leading zeros.
std::string IntToStr(int64_t value);

// The conversion error's message for a text.
std::string SInvalidInteger(const std::string& s);

}  // namespace fw
