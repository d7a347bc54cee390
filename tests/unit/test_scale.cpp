// The desktop's scale from its resolution, and pictures drawn at a scale.
#include <gtest/gtest.h>

#include "framework/core/bitmap.h"
#include "framework/core/forms.h"

namespace {

// The scale is dpi / 96 rounded to the nearest whole number, halves up, then held within 1 to 8:
// 143.9 / 96 is just under 1.5 and gives 1, 144 gives exactly 1.5 and so 2. Blanks around the
// number pass, but other trailing text, as in "192dpi", falls back to 1, as do nan and null.
TEST(DisplayScale, WholeStepsFromTheDesktopsResolution) {
  const struct {
    const char* dpi;
    int scale;
  } cases[] = {
      {"96", 1},    {"120", 1},  {"143", 1},      {"143.9", 1}, {"144", 2},      {"192", 2},
      {"192.0", 2}, {"239", 2},  {"240", 3},      {"288", 3},   {"384", 4},      {"768", 8},
      {"100000", 8}, {"72", 1},  {"0", 1},        {"-192", 1},  {"", 1},         {"abc", 1},
      {"192dpi", 1}, {"nan", 1}, {"inf", 8},      {"192 ", 2},  {" 192", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::ScaleForDpiText(c.dpi), c.scale) << "'" << c.dpi << "'";
  EXPECT_EQ(fw::ScaleForDpiText(nullptr), 1);
}

// GDK_SCALE decides when it is a whole number; anything else leaves it to the resolution.
TEST(DisplayScale, WholeNumbersFromGdkScale) {
  // A leading blank, plus sign or zero passes, but a trailing blank gives 0, unlike in the dpi
  // text. Numbers above 8 become 8, even one too long for an integer.
  const struct {
    const char* text;
    int scale;  // 0: the resolution decides
  } cases[] = {
      {"1", 1},  {"2", 2},   {"3", 3},    {"8", 8},   {"9", 8},    {"100", 8},
      {"+2", 2}, {" 2", 2},  {"02", 2},   {"99999999999999999999", 8},
      {"0", 0},  {"-1", 0},  {"-2", 0},   {"", 0},    {" ", 0},    {"2 ", 0},
      {"2.0", 0}, {"1.5", 0}, {"2x", 0},  {"x2", 0},  {"two", 0},  {"0x2", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fw::ScaleForGdkScaleText(c.text), c.scale) << "'" << c.text << "'";
  EXPECT_EQ(fw::ScaleForGdkScaleText(nullptr), 0);
}

TEST(DisplayScale, EachPixelBecomesABlockAndThePartIsClipped) {
  fw::Bitmap from(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) from.Row(y)[x] = uint32_t(y * 3 + x + 1);
  fw::Bitmap to;
  fw::ScaleBlocks(from, fw::Rect(1, -5, 9, 2), 2, to);  // clipped to columns 1-2, rows 0-1
  ASSERT_EQ(to.Width(), 4);
  ASSERT_EQ(to.Height(), 4);
  // The clipped part holds 2 3 over 5 6, and scale 2 turns each value into a 2 by 2 block.
  const uint32_t want[4][4] = {{2, 2, 3, 3}, {2, 2, 3, 3}, {5, 5, 6, 6}, {5, 5, 6, 6}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(to.Row(y)[x], want[y][x]) << x << ", " << y;

  // The target still holds the 4 by 4 result, so an empty clip has to clear it.
  fw::ScaleBlocks(from, fw::Rect(5, 0, 9, 2), 3, to);  // nothing of the picture
  EXPECT_TRUE(to.Empty());
}

}  // namespace
