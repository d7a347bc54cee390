// Fitting message texts into a box: line breaks at a width, and texts too long for the
// box cut with an ellipsis.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "framework/core/textlayout.h"

using namespace fw;

namespace {

using Lines = std::vector<std::string>;

// One unit for a byte of ASCII, two for any other character (the ellipsis included);
// control characters draw nothing.
int32_t Width(std::string_view ch) {
  const auto c = static_cast<unsigned char>(ch[0]);
  return c < 0x20 ? 0 : c < 0x80 ? 1 : 2;
}

int32_t LineWidth(const std::string& line) {
  int32_t w = 0;
  for (size_t i = 0; i < line.size(); ++i)
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) w += Width(line.substr(i, 1));
  return w;
}

TEST(FitText, BreaksAtItsOwnLineEndsAtBlanksAndInsideWordsTooLongForALine) {
  const struct {
    std::string name, text;
    int32_t width;
    Lines lines;
  } cases[] = {
      {"fits", "'x' は整数", 20, {"'x' は整数"}},
      {"own line ends", "ab\ncd\r\nef\rgh", 20, {"ab", "cd", "ef", "gh"}},
      {"empty", "", 20, {""}},
      {"words kept whole", "aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
      {"a blank at the break goes", "aaaa bbbb", 4, {"aaaa", "bbbb"}},
      {"a long word is broken", std::string(10, 'x'), 4, {"xxxx", "xxxx", "xx"}},
      {"a long word after a blank", "a xxxxxxx", 4, {"a", "xxxx", "xxx"}},
      {"Japanese breaks between characters", "ぽるみん時計", 5, {"ぽる", "みん", "時計"}},
      // However thin its characters, a line is no run of unbounded length.
      {"characters drawn zero wide count one", std::string(5, '\x01'), 2,
       {"\x01\x01", "\x01\x01", "\x01"}},
      {"broken UTF-8 goes byte by byte", "\xE3\x81" "a\xC3", 2, {"\xE3", "\x81", "a", "\xC3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TFittedText fitted = FitText(c.text, c.width, 10, Width);
    EXPECT_EQ(fitted.lines, c.lines);
    EXPECT_FALSE(fitted.cut);
  }
}

TEST(FitText, TooManyLinesKeepTheFirstOnesAndTheLastWithAnEllipsisBetween) {
  const struct {
    std::string name, text;
    int32_t width;
    size_t maxLines;
    Lines lines;
  } cases[] = {
      {"letters", std::string(100, 'x'), 10, 3, {"xxxxxxxxxx", "xxxxxxxx…", "xxxxxxxxxx"}},
      {"one line only", "aaaa bbbb", 4, 1, {"aa…"}},
      {"blanks before the ellipsis go", "ab  \nc\nd", 10, 2, {"ab…", "d"}},
      {"the message's end stays", "'" + std::string(40, 'x') + "' は整数ではありません", 20, 3,
       {"'" + std::string(19, 'x'), std::string(18, 'x') + "…", "は整数ではありません"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TFittedText fitted = FitText(c.text, c.width, c.maxLines, Width);
    EXPECT_EQ(fitted.lines, c.lines);
    EXPECT_TRUE(fitted.cut);
  }
}

// The text that a link colour setting of 130,000 characters brings into an error box.
TEST(FitText, AHugeTextGivesNoMoreThanFitsAndMeasuresEachCharacterOnce) {
  const std::string text = "'3" + std::string(130000, 'x') + "' は整数ではありません.";
  int measured = 0;
  const TFittedText fitted = FitText(text, 500, 60, [&](std::string_view ch) {
    ++measured;
    return Width(ch);
  });
  ASSERT_EQ(fitted.lines.size(), 60u);
  EXPECT_TRUE(fitted.cut);
  for (const std::string& line : fitted.lines) EXPECT_LE(LineWidth(line), 500);
  EXPECT_EQ(fitted.lines.front().substr(0, 3), "'3x");
  EXPECT_EQ(fitted.lines[58].substr(fitted.lines[58].size() - 3), "…");
  EXPECT_EQ(fitted.lines.back(), std::string(2, 'x') + "' は整数ではありません.");
  EXPECT_LE(measured, 20) << "characters are measured again and again";
}

}  // namespace
