// The region maker: filled silhouette, outline trim and banded RGNDATA, on tiny pictures
// drawn in text, and on the committed pose frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/bitmap.h"
#include "framework/core/stream.h"
#include "tools/regionmaker/silhouette.h"

namespace {

using fw::TRect;
using regionmaker::Options;

// '.' pure white, '#' outline ink, 'o' a faint anti-aliased pixel, '-' almost white.
fw::Bitmap Picture(const std::vector<std::string>& rows) {
  // The first row alone sets the width, so the list must not be empty and no row may be shorter
  // than the first. The loops below index each row up to that width.
  fw::Bitmap bmp(int(rows[0].size()), int(rows.size()));
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      const char c = rows[size_t(y)][size_t(x)];
      // '-' differs from white by one step in the red channel, which is enough to test an exact
      // match on white. Characters not listed here fall through to pure white.
      bmp.SetPixel(x, y,
                   c == '#'   ? fw::RGB(59, 37, 48)
                   : c == 'o' ? fw::RGB(226, 222, 224)
                   : c == '-' ? fw::RGB(254, 255, 255)
                              : fw::clWhite);
    }
  return bmp;
}

// Writes a mask back in the alphabet of the pictures, so a mismatch prints as two drawings that
// can be compared row by row.
std::vector<std::string> MaskText(const regionmaker::Mask& m) {
  std::vector<std::string> rows;
  for (int y = 0; y < m.height; ++y) {
    std::string r;
    for (int x = 0; x < m.width; ++x) r += m.At(x, y) ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

struct Parsed {
  uint32_t count = 0;
  TRect bound;
  std::vector<TRect> rects;
};

// Checks the fixed header fields and then collects the rectangles. The bounds sit at byte 16 and
// the rectangles start at byte 32, 16 bytes apiece, so three rectangles make 80 bytes. The header
// is read before the size is checked, so the buffer must hold at least 32 bytes.
Parsed Parse(const std::vector<uint8_t>& b) {
  Parsed p;
  EXPECT_EQ(fw::GetLE32(&b[0]), 32u);
  EXPECT_EQ(fw::GetLE32(&b[4]), 1u);
  p.count = fw::GetLE32(&b[8]);
  EXPECT_EQ(fw::GetLE32(&b[12]), 16 * p.count);
  EXPECT_EQ(b.size(), 32 + 16 * size_t(p.count));
  auto rect = [&](size_t o) {
    return TRect{int32_t(fw::GetLE32(&b[o])), int32_t(fw::GetLE32(&b[o + 4])),
                 int32_t(fw::GetLE32(&b[o + 8])), int32_t(fw::GetLE32(&b[o + 12]))};
  };
  p.bound = rect(16);
  // A failed EXPECT does not stop the function, so the loop checks the size again. With a count of
  // 3 in 64 bytes it keeps two rectangles and stops before reading past the end.
  for (uint32_t i = 0; i < p.count && 32 + 16 * size_t(i + 1) <= b.size(); ++i)
    p.rects.push_back(rect(32 + 16 * size_t(i)));
  return p;
}

// White counts as surround only when it connects to the border through pixels that share an edge.
// In the diagonal case the white pixel at (2,2) touches outside white only at corners, so it is
// filled.
TEST(RegionMaker, SilhouetteFillsWhatTheOutlineEncloses) {
  struct Case {
    const char* name;
    std::vector<std::string> picture, silhouette;
  };
  // clang-format off
  const Case cases[] = {
      {"enclosed white is inside",
       {".......",
        ".#####.",
        ".#...#.",
        ".#####.",
        "......."},
       {".......",
        ".#####.",
        ".#####.",
        ".#####.",
        "......."}},
      {"a concave shape keeps its opening",
       {".......",
        ".#...#.",
        ".#...#.",
        ".#####.",
        "......."},
       {".......",
        ".#...#.",
        ".#...#.",
        ".#####.",
        "......."}},
      {"a diagonal gap does not let the surround in",
       {"......",
        ".##...",
        ".#.#..",
        "..##..",
        "......"},
       {"......",
        ".##...",
        ".###..",
        "..##..",
        "......"}},
      {"only pure white is surround",
       {"....",
        ".-..",
        "...."},
       {"....",
        ".#..",
        "...."}},
      {"drawing on the border",
       {"##.",
        "#.#",
        ".##"},
       {"##.",
        "###",
        ".##"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MaskText(regionmaker::FilledSilhouette(Picture(c.picture))), c.silhouette);
  }
}

// The faint pixels at (1,1), (7,2) and (0,5) border the surround and go. Those around the white
// pixel at (4,3) stay, because that pixel is enclosed and so is not surround.
TEST(RegionMaker, TrimDropsOnlyTheFaintPixelsThatTouchTheSurround) {
  const fw::Bitmap pic = Picture({
      ".........",
      ".o#####..",
      "..#ooo#o.",
      "..#o.o#..",
      "..#####..",
      "o........",
  });
  // clang-format off
  const std::vector<std::string> trimmed = {
      ".........",
      "..#####..",
      "..#####..",
      "..#####..",
      "..#####..",
      ".........",
  };
  // Without the trim the three outer faint pixels count as drawing again, while the inside is
  // filled just as before.
  const std::vector<std::string> untrimmed = {
      ".........",
      ".######..",
      "..######.",
      "..#####..",
      "..#####..",
      "#........",
  };
  // clang-format on
  EXPECT_EQ(MaskText(regionmaker::RegionMask(pic)), trimmed);
  EXPECT_EQ(MaskText(regionmaker::RegionMask(pic, Options{.trim = false})), untrimmed);
}

TEST(RegionMaker, RepeatedRowsBecomeOneBand) {
  const Parsed p = Parse(regionmaker::MakeRegionData(Picture({
      "........",
      ".##..##.",
      ".##..##.",
      ".##..##.",
      ".######.",
      ".######.",
      "........",
  })));
  // Right and bottom are exclusive: columns 1 and 2 over rows 1 to 3 give {1, 1, 3, 4}. Rectangles
  // run from top to bottom, and from left to right within a band.
  EXPECT_EQ(p.rects, (std::vector<TRect>{{1, 1, 3, 4}, {5, 1, 7, 4}, {1, 4, 7, 6}}));
  EXPECT_EQ(p.bound, (TRect{1, 1, 7, 6}));
}

TEST(RegionMaker, EnclosedWhiteLeavesNoHoleInTheRegion) {
  const Parsed p = Parse(regionmaker::MakeRegionData(Picture({
      ".......",
      "..###..",
      ".#...#.",
      ".#...#.",
      "..###..",
      ".......",
  })));
  // Rows 2 and 3 are filled from column 1 to 5 and merge into one rectangle. Left unfilled, they
  // would give two rectangles with a gap between them.
  EXPECT_EQ(p.rects, (std::vector<TRect>{{2, 1, 5, 2}, {1, 2, 6, 4}, {2, 4, 5, 5}}));
}

TEST(RegionMaker, ConcaveShapeGivesTwoRectanglesInItsUpperBand) {
  const Parsed p = Parse(regionmaker::MakeRegionData(Picture({
      ".......",
      ".#...#.",
      ".#...#.",
      ".#####.",
      ".......",
  })));
  // The white between the arms reaches the top border, so it stays out of the region and the upper
  // band needs one rectangle for each arm.
  EXPECT_EQ(p.rects, (std::vector<TRect>{{1, 1, 2, 3}, {5, 1, 6, 3}, {1, 3, 6, 4}}));
}

TEST(RegionMaker, ABlankPictureIsAnError) {
  EXPECT_THROW(regionmaker::MakeRegionData(Picture({"...", "..."})), std::runtime_error);
  // A faint speck alone is trimmed away, leaving nothing.
  EXPECT_THROW(regionmaker::MakeRegionData(Picture({"...", ".o.", "..."})), std::runtime_error);
}

TEST(RegionMaker, ReproducesTheCommittedPoseRegions) {
  const std::string assets = std::string(PORUMIN_SOURCE_DIR) + "/assets/";
  // The first name ends in upper case, which matters on file systems that tell case apart.
  const char* const files[5] = {"mdef1.RG", "mdef2.rg", "mdef3.rg", "mdef4.rg", "mdef5.rg"};
  for (int pose = 1; pose <= 5; ++pose) {
    SCOPED_TRACE(files[pose - 1]);
    std::ifstream in(assets + files[pose - 1], std::ios::binary);
    ASSERT_TRUE(in);
    // Stream buffer iterators take the raw bytes without skipping white space, and the binary mode
    // above prevents newline translation. Both are needed because the comparison is byte for byte.
    const std::vector<uint8_t> stored{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
    const fw::Bitmap frame = fw::LoadBMPFile(assets + "img" + std::to_string(pose) + ".bmp");
    EXPECT_EQ(regionmaker::MakeRegionData(frame), stored);
  }
}

}  // namespace
