/*
 * Converts between text and integers. One parser does all the reading, and the raising and
 * non-raising entry points differ only in how they report its failure.
 */
#include "framework/core/convert.h"

#include "framework/core/errors.h"

namespace fw {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Parse(const std::string& s, int32_t& out) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';

  bool hex = false;
  if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Stops empty text, a lone sign and a bare prefix such as "$" or "0x".
  if (i == n) return false;  // no digits

  // Accumulate in 64 bits; every step is checked, so this cannot overflow.
  uint64_t v = 0;
  if (hex) {
    for (; i < n; ++i) {
      int d = HexValue(s[i]);
      if (d < 0) return false;
      v = (v << 4) | uint64_t(d);
      // Testing after each digit keeps v within 32 bits before the next shift, while any number of
      // leading zeros passes.
      if (v > 0xFFFFFFFFu) return false;
    }
    uint32_t bits = uint32_t(v);
    if (negative) bits = 0u - bits;
    out = int32_t(bits);
    return true;
  }
  // The negative range reaches one further, so "-2147483648" passes and "2147483648" fails.
  const uint64_t limit = negative ? 2147483648u : 2147483647u;
  for (; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + uint64_t(s[i] - '0');
    if (v > limit) return false;
  }
  // Negating as unsigned makes -2147483648 work, whose positive value does not fit in int32_t.
  out = negative ? int32_t(0u - uint32_t(v)) : int32_t(v);
  return true;
}

}  // namespace

std::string SInvalidInteger(const std::string& s) {
  return "'" + s + "' は整数ではありません";
}

int32_t StrToInt(const std::string& s) {
  int32_t v = 0;
  if (!Parse(s, v)) throw EConvertError(SInvalidInteger(s));
  return v;
}

bool TryStrToInt(const std::string& s, int32_t& value) {
  int32_t v = 0;
  if (!Parse(s, v)) return false;
  value = v;
  return true;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

}  // namespace fw
