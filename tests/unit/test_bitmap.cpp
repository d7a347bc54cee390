/*
 * Checks reading and writing of BMP files, line drawing and copying on a canvas, the handover of a
 * picture's pixels to other memory, and the closing period of error texts. Pictures come from a
 * small generator whose colours depend on position, so a shifted or swapped pixel shows up in a
 * comparison. Files are written and read in memory, without touching the disk. The canvas tests
 * draw on a fresh white picture and then count or compare pixels; wide strokes are also checked
 * against a direct distance calculation.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/core/bitmap.h"
#include "framework/core/errors.h"
#include "framework/core/stream.h"

using namespace fw;

namespace {

// The casts wrap values beyond 255: red at x = 37 is 259 - 256 = 3. Neighbouring pixels still
// differ.
Bitmap Sample(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(uint8_t(x * 7), uint8_t(y * 13), uint8_t(x + y)));
  return b;
}

}  // namespace

TEST(Bmp, RoundTripKeepsEveryPixelAndTheStoredHeaderLayout) {
  // All four widths need padding, of 1, 2, 1 and 3 bytes per row.
  for (auto [w, h] : {std::pair{229, 256}, {66, 55}, {1, 1}, {3, 2}}) {
    Bitmap b = Sample(w, h);
    std::vector<uint8_t> file = WriteBMP(b);
    // Rounds up to a multiple of four: for width 3, 9 + 3 = 12 stays 12; for width 66, 198 + 3 =
    // 201 drops to 200.
    const uint32_t row = (uint32_t(w) * 3 + 3) & ~3u;
    ASSERT_EQ(file.size(), 54 + row * h);
    EXPECT_EQ(GetLE32(&file[2]), file.size());
    EXPECT_EQ(GetLE32(&file[10]), 54u);
    EXPECT_EQ(GetLE32(&file[34]), row * h);
    EXPECT_EQ(GetLE32(&file[38]), 11808u);
    EXPECT_EQ(ReadBMP(file.data(), file.size()), b);
  }
  std::vector<uint8_t> pose = WriteBMP(Bitmap(229, 256));
  EXPECT_EQ(pose.size(), 176182u);
  std::vector<uint8_t> eyes = WriteBMP(Bitmap(66, 55));
  EXPECT_EQ(eyes.size(), 11054u);
}

TEST(Bmp, PadBytesAreIgnoredAndRowsAreBottomFirst) {
  Bitmap b = Sample(66, 55);
  std::vector<uint8_t> file = WriteBMP(b);
  const size_t row = 200;
  // A row has 66 * 3 = 198 colour bytes, so bytes 198 and 199 are padding. Junk there must not
  // change the picture read back.
  for (int y = 0; y < 55; ++y) file[54 + row * y + 198] = 0xA5, file[54 + row * y + 199] = 0x5A;
  EXPECT_EQ(ReadBMP(file.data(), file.size()), b);
  // First stored row is the bottom one, in blue-green-red order.
  TColor c = b.Pixel(0, 54);
  EXPECT_EQ(file[54], GetBValue(c));
  EXPECT_EQ(file[56], GetRValue(c));
}

TEST(Bmp, MalformedFilesAreRefused) {
  std::vector<uint8_t> good = WriteBMP(Sample(4, 4));
  // Each case damages a fresh copy of the good file, so only that one change can cause the error.
  auto bad = [&](auto mutate) {
    std::vector<uint8_t> f = good;
    mutate(f);
    EXPECT_THROW(ReadBMP(f.data(), f.size()), EReadError);
  };
  bad([](auto& f) { f[0] = 'X'; });
  // Both headers are whole, but only 6 of the 48 pixel bytes remain.
  bad([](auto& f) { f.resize(60); });
  bad([](auto& f) { f[28] = 8; });           // palette pictures
  bad([](auto& f) { f[30] = 1; });           // compressed
  // The width is 4, so its upper two bytes are already zero and clearing the lower two is enough.
  bad([](auto& f) { f[18] = 0; f[19] = 0; }); // zero width
  // Ends inside the info header, before the height.
  bad([](auto& f) { f.resize(20); });
}

TEST(Canvas, WidthOneLinePaintsStartAndStopsShortOfEnd) {
  struct Case { int x0, y0, x1, y1; int painted; };
  // The count is the longer of the two distances, so the diagonal to (3, 3) paints 3 pixels and a
  // line of no length paints none.
  for (Case c : {Case{0, 0, 5, 0, 5}, Case{5, 0, 0, 0, 5}, Case{0, 0, 0, 4, 4}, Case{0, 0, 3, 3, 3},
                 Case{2, 2, 2, 2, 0}}) {
    Bitmap b(8, 8);
    TCanvas cv(b);
    cv.Pen.Color = clBlack;
    cv.MoveTo(c.x0, c.y0);
    cv.LineTo(c.x1, c.y1);
    int n = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) n += b.Pixel(x, y) == clBlack;
    EXPECT_EQ(n, c.painted) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    if (c.painted) {
      EXPECT_EQ(b.Pixel(c.x0, c.y0), clBlack);
      EXPECT_EQ(b.Pixel(c.x1, c.y1), clWhite);
    }
    // The pen moves to the end point even when nothing was painted.
    EXPECT_EQ(cv.PenPos(), (TPoint{c.x1, c.y1}));
  }
}

TEST(Canvas, WidePenCoversBothEndsRoundly) {
  Bitmap b(20, 20);
  TCanvas cv(b);
  cv.Pen.Width = 3;
  cv.Pen.Color = clRed;
  cv.MoveTo(5, 10);
  cv.LineTo(14, 10);
  // Width 3 reaches 1.5 pixels from the segment, so the stroke goes one pixel past each end: x = 4
  // is 1 away and painted, x = 3 is 2 away and not.
  for (int x = 4; x <= 15; ++x) EXPECT_EQ(b.Pixel(x, 10), clRed) << x;  // both ends included
  EXPECT_EQ(b.Pixel(9, 9), clRed);
  EXPECT_EQ(b.Pixel(9, 11), clRed);
  EXPECT_EQ(b.Pixel(9, 12), clWhite);
  EXPECT_EQ(b.Pixel(3, 10), clWhite);
  // A zero-length stroke still leaves a dot.
  Bitmap d(5, 5);
  TCanvas dv(d);
  dv.Pen.Width = 3;
  dv.MoveTo(2, 2);
  dv.LineTo(2, 2);
  EXPECT_EQ(d.Pixel(2, 2), clBlack);
  EXPECT_EQ(d.Pixel(1, 2), clBlack);
}

TEST(Canvas, WidePenStrokesAreClippedToThePicture) {
  // Strokes running off every edge paint what lies inside and nothing else.
  Bitmap b(8, 8);
  TCanvas cv(b);
  cv.Pen.Width = 3;
  cv.Pen.Color = clRed;
  cv.MoveTo(-5, 0);
  cv.LineTo(12, 0);
  cv.MoveTo(7, -4);
  cv.LineTo(7, 20);
  // The stroke runs along row 0, so row 1 is within its reach and row 2 is not. In the same way
  // the one down column 7 covers column 6 but not column 5.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(b.Pixel(x, 1), clRed) << x;
  for (int y = 0; y < 8; ++y) EXPECT_EQ(b.Pixel(6, y), clRed) << y;
  EXPECT_EQ(b.Pixel(3, 2), clWhite);
  EXPECT_EQ(b.Pixel(5, 5), clWhite);
}

// The definition, pixel by pixel in doubles: the centre within Width/2 of the segment.
TEST(Canvas, WidePenStrokesAreExactlyThePixelsNearTheSegment) {
  // The fixed seed gives the same strokes on every run. The low 8 bits are dropped because they
  // repeat quickly in this kind of generator. Both lo and hi can occur.
  uint32_t seed = 12345;
  auto next = [&seed](int lo, int hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + int((seed >> 8) % uint32_t(hi - lo + 1));
  };
  constexpr int N = 48;
  int cases = 0, painted = 0;
  for (int i = 0; i < 3000; ++i) {
    const int width = next(2, 7);
    // Mostly on the picture, some from far outside it.
    const int reach = i % 10 == 0 ? 2100 : 60;
    const int x0 = next(-reach, reach), y0 = next(-reach, reach);
    // Every seventh stroke is vertical and every eleventh horizontal; where both fall together, as
    // at 0 and 77, the stroke is a single point.
    const int x1 = i % 7 == 0 ? x0 : next(-reach, reach), y1 = i % 11 == 0 ? y0 : next(-reach, reach);
    Bitmap b(N, N);
    TCanvas cv(b);
    cv.Pen.Width = width;
    cv.Pen.Color = clRed;
    cv.MoveTo(x0, y0);
    cv.LineTo(x1, y1);
    // Distances are compared squared, which needs no root. Width 3 gives 2.25: an offset of (1, 1)
    // has 2 and is in, (2, 0) has 4 and is out.
    const double r2 = (width / 2.0) * (width / 2.0);
    const double vx = x1 - x0, vy = y1 - y0, len2 = vx * vx + vy * vy;
    for (int py = 0; py < N; ++py) {
      for (int px = 0; px < N; ++px) {
        const double wx = px - x0, wy = py - y0;
        // Position of the nearest point along the segment, held to 0 to 1 so that the ends become
        // round. A stroke of no length would divide by zero and uses its start instead.
        const double t = len2 > 0 ? std::clamp((wx * vx + wy * vy) / len2, 0.0, 1.0) : 0.0;
        const double ex = wx - t * vx, ey = wy - t * vy;
        const bool want = ex * ex + ey * ey <= r2;
        ASSERT_EQ(b.Pixel(px, py) == clRed, want)
            << "width " << width << " from (" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1
            << "), pixel (" << px << ", " << py << ")";
        painted += want;
      }
    }
    ++cases;
  }
  EXPECT_GT(painted, cases);  // the strokes did cross the picture
}

namespace {
// Reports its own destruction through gone, which must outlive it. The words start with a filler
// value, so a pixel that was not copied in would differ from the original.
struct TrackedMemory : PixelMemory {
  explicit TrackedMemory(size_t words, bool* gone) : words_(words, 0xDEADBEEF), gone_(gone) {}
  ~TrackedMemory() override { *gone_ = true; }
  uint32_t* Words() override { return words_.data(); }
  std::vector<uint32_t> words_;
  bool* gone_;
};
}  // namespace

TEST(Bitmap, PixelsMovedIntoOtherMemoryStayTheSameAndCopiesOwnTheirs) {
  const Bitmap original = Sample(6, 5);
  Bitmap b = original;
  bool gone = false;
  // One word for each of the 6 * 5 pixels. The address is noted before the move, since the pointer
  // is given away there.
  auto memory = std::make_unique<TrackedMemory>(30, &gone);
  const uint32_t* words = memory->Words();
  b.MoveInto(std::move(memory));
  EXPECT_EQ(b.Data(), words);
  EXPECT_EQ(b, original);
  b.SetPixel(1, 1, clRed);  // drawing goes to the new memory
  // Row 1, column 1 lies at 6 + 1: rows follow each other with no gap.
  EXPECT_EQ(words[6 + 1], Bitmap::Word(clRed));

  Bitmap copy = b;  // a copy is independent of that memory
  EXPECT_NE(copy.Data(), words);
  copy.SetPixel(2, 2, RGB(0, 0, 255));
  EXPECT_EQ(b.Pixel(2, 2), original.Pixel(2, 2));

  Bitmap moved = std::move(b);  // a move takes the memory along
  EXPECT_EQ(moved.Data(), words);
  EXPECT_FALSE(gone);
  moved.SetSize(7, 5);  // a resize returns to the picture's own memory
  EXPECT_TRUE(gone);
  EXPECT_EQ(moved.Memory(), nullptr);
  // The resize carries over the old pixels, including the red one drawn in the other memory, and
  // the added column is white.
  EXPECT_EQ(moved.Pixel(1, 1), clRed);
  EXPECT_EQ(moved.Pixel(5, 4), original.Pixel(5, 4));
  EXPECT_EQ(moved.Pixel(6, 4), clWhite);
}

TEST(Canvas, CopyRectIsAPlainCopyClippedToBothPictures) {
  Bitmap src = Sample(10, 10), dst(10, 10);
  TCanvas s(src), d(dst);
  d.CopyRect(Rect(0, 0, 10, 10), s, Rect(0, 0, 10, 10));
  EXPECT_EQ(dst, src);
  Bitmap part(4, 4);
  TCanvas p(part);
  // Target x = -2 matches source x = 0, so after clipping target (0, 1) takes source (2, 0). Row 0
  // lies above the target rectangle and stays white.
  p.CopyRect(Rect(-2, 1, 6, 9), s, Rect(0, 0, 8, 8));
  EXPECT_EQ(part.Pixel(0, 1), src.Pixel(2, 0));
  EXPECT_EQ(part.Pixel(0, 0), clWhite);
}

TEST(ErrorBox, PeriodIsAppendedAfterCharactersThatSortAfterIt) {
  struct Case { const char* in; const char* out; };
  // The last byte decides: ')' and '-' sort before the period and '/' just after it. Japanese text
  // ends in a byte above 127, which must not be taken as negative. An empty text stays empty.
  for (Case c : {Case{"ExtCreateRegionに失敗しました", "ExtCreateRegionに失敗しました."},
                 Case{"I/O エラー (32)", "I/O エラー (32)"}, Case{"'300 ' は整数ではありません", "'300 ' は整数ではありません."},
                 Case{"done.", "done."}, Case{"a-", "a-"}, Case{"x", "x."}, Case{"", ""},
                 Case{"'' は整数ではありません", "'' は整数ではありません."}, Case{"abc/", "abc/."}}) {
    EXPECT_EQ(ErrorBoxText(c.in), c.out);
  }
}
