/*
 * Checks the conversions between text and integers. A table pairs texts with the value they must
 * give, or with none where they must be refused, and one loop puts each entry through both
 * TryStrToInt, which reports by its result, and StrToInt, which throws. Two further tests cover
 * the raised error and the way back from number to text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "framework/core/convert.h"
#include "framework/core/errors.h"

namespace {

struct Case {
  std::string text;
  std::optional<int32_t> value;  // nullopt: conversion error
};

// Hexadecimal digits give a 32-bit pattern read as signed, so $FFFFFFFF is -1 and -$FFFFFFFF is 1;
// negating $80000000 wraps back to INT32_MIN. The limit is on the value, not the digit count:
// $000000010 has nine digits and passes, $100000000 does not.
const Case kCases[] = {
    // decimal
    {"0", 0},
    {"7", 7},
    {"007", 7},
    {"+5", 5},
    {"-5", -5},
    {"-0", 0},
    {"   42", 42},
    {"2147483647", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"+2147483647", INT32_MAX},
    {"00000000002147483647", INT32_MAX},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    // hexadecimal: every prefix, either case, 32-bit patterns
    {"$FF", 255},
    {"$ff", 255},
    {"x10", 16},
    {"X10", 16},
    {"0x1f", 31},
    {"0X1F", 31},
    {"  $10", 16},
    {"$7FFFFFFF", INT32_MAX},
    {"$80000000", INT32_MIN},
    {"$FFFFFFFF", -1},
    {"$000000010", 16},
    {"$100000000", std::nullopt},
    {"0x123456789", std::nullopt},
    // a sign before the prefix negates the pattern
    {"-$10", -16},
    {"+$10", 16},
    {"-0x10", -16},
    {"-$FFFFFFFF", 1},
    {"-$80000000", INT32_MIN},
    // nothing to convert
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"-", std::nullopt},
    {"+", std::nullopt},
    {"$", std::nullopt},
    {"x", std::nullopt},
    {"0x", std::nullopt},
    {"-$", std::nullopt},
    // anything after the last digit, or in the wrong place
    {"300 ", std::nullopt},
    {"1 2", std::nullopt},
    {"12a", std::nullopt},
    {"1,5", std::nullopt},
    {"1.0", std::nullopt},
    {"--5", std::nullopt},
    {"+-5", std::nullopt},
    {"- 5", std::nullopt},
    {"$ 10", std::nullopt},
    {"$G", std::nullopt},
    {"0x-1", std::nullopt},
    {"00x10", std::nullopt},
    {"$$10", std::nullopt},
    {"\t42", std::nullopt},  // only the space is a blank
    {"\n42", std::nullopt},
    {std::string("12\0", 3), std::nullopt},
    {"\xEF\xBC\x91", std::nullopt},  // full-width digit one
};

TEST(Convert, StrToIntTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE("text: '" + c.text + "'");
    // No entry expects 12345, so an output that was never written cannot pass for a converted one.
    int32_t v = 12345;
    bool ok = fw::TryStrToInt(c.text, v);
    if (c.value) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(v, *c.value);
      EXPECT_EQ(fw::StrToInt(c.text), *c.value);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(v, 12345) << "a failed conversion must leave the value alone";
      try {
        fw::StrToInt(c.text);
        ADD_FAILURE() << "no error raised";
      } catch (const fw::EConvertError& e) {
        // A message is C text: an embedded NUL ends it.
        std::string shown = c.text.substr(0, c.text.find('\0'));
        // For the entry "12\0" the search stops at 2, so two of three characters are shown and the
        // message ends before its closing quote. Without a NUL the search finds nothing and substr
        // keeps the whole text.
        if (shown.size() == c.text.size())
          EXPECT_EQ(e.Message(), "'" + c.text + "' は整数ではありません");
        else
          EXPECT_EQ(e.Message(), "'" + shown);
      }
    }
  }
}

TEST(Convert, ErrorNamesTheWholeTextAndIsAConvertError) {
  try {
    fw::StrToInt("300 ");
    FAIL();
  } catch (const fw::Exception& e) {
    // The error is caught by its base class, so the cast is what proves the more specific type.
    EXPECT_NE(dynamic_cast<const fw::EConvertError*>(&e), nullptr);
    EXPECT_EQ(e.Message(), "'300 ' は整数ではありません");
  }
  EXPECT_THROW(fw::StrToInt(""), fw::EConvertError);
}

TEST(Convert, IntToStr) {
  EXPECT_EQ(fw::IntToStr(0), "0");
  EXPECT_EQ(fw::IntToStr(300), "300");
  EXPECT_EQ(fw::IntToStr(-5), "-5");
  EXPECT_EQ(fw::IntToStr(INT32_MIN), "-2147483648");
  // The magnitude of INT64_MIN does not fit in int64_t, so a conversion that simply negated first
  // would overflow here.
  EXPECT_EQ(fw::IntToStr(INT64_MIN), "-9223372036854775808");
  // Round trip over the edges of the 32-bit range.
  for (int64_t v : {int64_t(INT32_MIN), int64_t(-1), int64_t(0), int64_t(INT32_MAX)})
    EXPECT_EQ(fw::StrToInt(fw::IntToStr(v)), v);
}

}  // namespace
