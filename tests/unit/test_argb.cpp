// Pictures with alpha for a window that a compositor blends: opaque exactly inside the
// outline, every other word 0, whatever the picture's unused top byte holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/bitmap.h"
#include "framework/x11/argb.h"

using namespace fw;

namespace {

// Picture words with junk in the top byte, as a 24-bit pixmap read back may have.
uint32_t Word(int x, int y) { return 0x5A000000u | uint32_t(y) << 8 | uint32_t(x) << 16 | 0x33u; }

Bitmap Picture(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.Row(y)[x] = Word(x, y);
  return b;
}

struct AlphaCase {
  const char* name;
  int x, y;                   // window point of the picture's top-left pixel
  std::vector<TRect> outline; // window points, YX-banded
  std::vector<std::string> opaque;  // per picture row: '#' opaque, '.' clear
};

void PrintTo(const AlphaCase& c, std::ostream* out) { *out << c.name; }

class CopyOpaqueWithin : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(CopyOpaqueWithin, OpaqueInsideTheOutlineAndZeroElsewhere) {
  const AlphaCase& c = GetParam();
  const int h = int(c.opaque.size()), w = int(c.opaque[0].size());
  const Bitmap picture = Picture(w, h);
  // Two words of margin on each row, which must stay as they were.
  const int stride = w + 2;
  std::vector<uint32_t> out(size_t(stride) * h, 0xDEADBEEFu);
  x11::CopyOpaqueWithin(picture.Data(), w, w, h, c.x, c.y, c.outline, out.data(), stride);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t want = c.opaque[size_t(y)][size_t(x)] == '#' ? (Word(x, y) | 0xFF000000u) : 0u;
      EXPECT_EQ(out[size_t(y) * stride + x], want) << "picture point " << x << "," << y;
    }
    EXPECT_EQ(out[size_t(y) * stride + w], 0xDEADBEEFu) << "margin of row " << y;
    EXPECT_EQ(out[size_t(y) * stride + w + 1], 0xDEADBEEFu) << "margin of row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outlines, CopyOpaqueWithin,
    ::testing::Values(
        AlphaCase{"no_outline", 0, 0, {}, {"....", "...."}},
        AlphaCase{"whole_picture", 0, 0, {Rect(0, 0, 4, 2)}, {"####", "####"}},
        // Two bands, the second of two rectangles: a figure with a gap between its legs.
        AlphaCase{"bands",
                  0,
                  0,
                  {Rect(1, 0, 3, 2), Rect(0, 2, 1, 4), Rect(3, 2, 5, 4)},
                  {".##..", ".##..", "#..##", "#..##", "....."}},
        // A part put lower right: the outline is in window points, clipped to the part.
        AlphaCase{"part_at_an_offset",
                  10,
                  20,
                  {Rect(8, 18, 12, 21), Rect(13, 21, 20, 22), Rect(11, 23, 12, 30)},
                  {"##...", "...##", ".....", ".#..."}},
        // Bands that end above the part, or begin below it, reach none of it.
        AlphaCase{"bands_beside_the_part",
                  0,
                  5,
                  {Rect(0, 0, 9, 5), Rect(1, 6, 2, 7), Rect(0, 8, 9, 9)},
                  {"...", ".#.", "..."}}),
    [](const auto& info) { return std::string(info.param.name); });

// At a scale above 1 the picture and the outline grow together: each design pixel's block
// is opaque or clear as the design pixel is at scale 1.
TEST(CopyOpaqueWithinScaled, BlocksFollowTheirDesignPixel) {
  const std::vector<TRect> outline = {Rect(1, 0, 3, 2), Rect(0, 2, 1, 3), Rect(2, 2, 4, 3)};
  const int w = 4, h = 3;
  const Bitmap picture = Picture(w, h);
  std::vector<uint32_t> once(size_t(w) * h);
  x11::CopyOpaqueWithin(picture.Data(), w, w, h, 0, 0, outline, once.data(), w);
  for (int k : {1, 2, 3}) {
    Bitmap big;
    ScaleBlocks(picture, Rect(0, 0, w, h), k, big);
    std::vector<TRect> scaled;
    for (const TRect& r : outline) scaled.push_back(Rect(r.Left * k, r.Top * k, r.Right * k, r.Bottom * k));
    std::vector<uint32_t> out(size_t(w * k) * (h * k));
    x11::CopyOpaqueWithin(big.Data(), w * k, w * k, h * k, 0, 0, scaled, out.data(), w * k);
    for (int y = 0; y < h * k; ++y)
      for (int x = 0; x < w * k; ++x)
        EXPECT_EQ(out[size_t(y) * (w * k) + x], once[size_t(y / k) * w + x / k])
            << "scale " << k << ", window point " << x << "," << y;
  }
}

}  // namespace
