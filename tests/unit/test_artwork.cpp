// The committed artwork: picture headers, how frames, overlays, dial and regions line up.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/bitmap.h"
#include "framework/core/region.h"
#include "framework/core/stream.h"
#include "tools/regionmaker/silhouette.h"

namespace {

using fw::Bitmap;
using fw::TRect;

// Built from an absolute source directory, so the tests find the artwork whatever directory they
// are run from.
const std::string kAssets = std::string(PORUMIN_SOURCE_DIR) + "/assets/";
// Indexed by pose - 1. The first name ends in upper-case RG, which matters on a case-sensitive
// file system.
const char* const kRegionFiles[5] = {"mdef1.RG", "mdef2.rg", "mdef3.rg", "mdef4.rg", "mdef5.rg"};

// A file that cannot be opened records a failure but does not stop the test: the result is then
// empty, so callers that index the bytes check the size first.
std::vector<uint8_t> ReadBytes(const std::string& name) {
  std::ifstream in(kAssets + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bitmap Frame(int pose) { return fw::LoadBMPFile(kAssets + "img" + std::to_string(pose) + ".bmp"); }
Bitmap Overlay(int n) { return fw::LoadBMPFile(kAssets + "imgme" + std::to_string(n) + ".bmp"); }

// Half-open like the rectangles it tests: kEyeRect holds x 16 to 65 and y 32 to 54.
bool Inside(const TRect& r, int x, int y) {
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

// Contains the whole of kEyeRect, so a change inside this zone may still hit the eyes and needs a
// test of its own.
const TRect kLegsZone{0, 3, 119, 224};
// Right and Bottom equal the width and height of the overlay pictures, which therefore share the
// frames' coordinates.
const TRect kEyeRect{16, 32, 66, 55};
// The part of kEyeRect where overlays may differ from a frame: it leaves out the top six rows and
// the right three columns.
const TRect kEyesArea{16, 38, 63, 55};

// ---- stored picture format --------------------------------------------------------

struct HeaderCase {
  const char* file;
  int32_t width, height;
  uint32_t fileSize, imageSize;
};

TEST(Artwork, EveryPictureHeaderFieldIsTheStoredLayout) {
  // Rows are padded to four bytes: 229 * 3 = 687 becomes 688, times 256 rows is 176128, plus 54
  // header bytes is 176182. For the overlays, 198 becomes 200, times 55 is 11000.
  const HeaderCase cases[] = {
      {"img1.bmp", 229, 256, 176182, 176128}, {"img2.bmp", 229, 256, 176182, 176128},
      {"img3.bmp", 229, 256, 176182, 176128}, {"img4.bmp", 229, 256, 176182, 176128},
      {"img5.bmp", 229, 256, 176182, 176128}, {"imgme1.bmp", 66, 55, 11054, 11000},
      {"imgme2.bmp", 66, 55, 11054, 11000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> b = ReadBytes(c.file);
    // Fatal, because the reads below use fixed offsets and would run past the end of a short file.
    ASSERT_EQ(b.size(), c.fileSize);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    // Six 32-bit fields from offset 2: file size, reserved, start of the pixels, info header size,
    // width and height. The positive height means that the bottom row is stored first.
    const uint32_t expected[] = {c.fileSize, 0, 54, 40, uint32_t(c.width), uint32_t(c.height)};
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(fw::GetLE32(&b[2 + 4 * i]), expected[i]) << "field at " << 2 + 4 * i;
    EXPECT_EQ(fw::GetLE16(&b[26]), 1);   // planes
    EXPECT_EQ(fw::GetLE16(&b[28]), 24);  // bits per pixel
    // From offset 30: no compression, image size, horizontal and vertical resolution, then two
    // palette counts, which are 0 at 24 bits.
    const uint32_t rest[] = {0, c.imageSize, 11808, 11808, 0, 0};
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(fw::GetLE32(&b[30 + 4 * i]), rest[i]) << "field at " << 30 + 4 * i;
    const Bitmap bmp = fw::ReadBMP(b.data(), b.size());
    EXPECT_EQ(bmp.Width(), c.width);
    EXPECT_EQ(bmp.Height(), c.height);
  }
}

// ---- pose frames ------------------------------------------------------------------

TEST(Artwork, FramesStandOnPureWhiteWithinTheirBounds) {
  for (int pose = 1; pose <= 5; ++pose) {
    SCOPED_TRACE("img" + std::to_string(pose));
    const Bitmap f = Frame(pose);
    const TRect drawing{0, 3, 229, 250};
    int outside = 0;
    for (int y = 0; y < f.Height(); ++y)
      for (int x = 0; x < f.Width(); ++x)
        if (!Inside(drawing, x, y)) {
          ASSERT_EQ(f.Pixel(x, y), fw::clWhite) << x << "," << y;
          ++outside;
        }
    // Everything not reached from the border through pure white is drawing; the rest is
    // the surround, and it is large: the figure is not boxed in by a frame.
    const regionmaker::Mask m = regionmaker::FilledSilhouette(f);
    // Share of the 58624 pixels outside the silhouette. The limits below allow a figure of roughly
    // 20,500 to 38,100 pixels.
    const double background = 1.0 - double(m.Count()) / (229.0 * 256.0);
    EXPECT_GT(background, 0.35);
    EXPECT_LT(background, 0.65);
    // The drawing's extreme pixels: rows 3 and 249, columns 1 and 228, nothing in column 0.
    int top = 256, bottom = -1, left = 229, right = -1;
    // The extremes start beyond the opposite edges, so the first drawn pixel replaces all four,
    // and an all-white frame fails the checks below.
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 229; ++x)
        if (f.Pixel(x, y) != fw::clWhite) {
          top = std::min(top, y), bottom = std::max(bottom, y);
          left = std::min(left, x), right = std::max(right, x);
        }
    EXPECT_EQ(top, 3);
    EXPECT_EQ(bottom, 249);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 228);
  }
}

// Pose 1 is the reference. If each other pose differs from it only inside the zone, any two poses
// also differ only there.
TEST(Artwork, PosesDifferOnlyInTheLegsZone) {
  const Bitmap rest = Frame(1);
  for (int pose = 2; pose <= 5; ++pose) {
    SCOPED_TRACE("img" + std::to_string(pose));
    const Bitmap f = Frame(pose);
    int changed = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 229; ++x) {
        if (f.Pixel(x, y) == rest.Pixel(x, y)) continue;
        ASSERT_TRUE(Inside(kLegsZone, x, y)) << x << "," << y;
        // An overlay replaces the eye rectangle whatever the pose, so a leg pixel that changed in
        // there would be wrong under a blink.
        ASSERT_FALSE(Inside(kEyeRect, x, y))
            << "one pair of overlays serves every pose: " << x << "," << y;
        ++changed;
      }
    EXPECT_GT(changed, 200);  // the legs visibly move
  }
}

TEST(Artwork, EyeOverlaysMatchTheFramesExceptAroundTheEyes) {
  for (int n = 1; n <= 2; ++n) {
    const Bitmap o = Overlay(n);
    // The loops below use one x, y for both pictures, which needs the overlay to reach exactly to
    // the eye rectangle's lower right corner.
    ASSERT_EQ(o.Width(), kEyeRect.Right);
    ASSERT_EQ(o.Height(), kEyeRect.Bottom);
    for (int pose = 1; pose <= 5; ++pose) {
      SCOPED_TRACE("imgme" + std::to_string(n) + " on img" + std::to_string(pose));
      const Bitmap f = Frame(pose);
      int changed = 0;
      // Only the eye rectangle is compared. Overlay pixels to the left of it or above it may hold
      // anything.
      for (int y = kEyeRect.Top; y < kEyeRect.Bottom; ++y)
        for (int x = kEyeRect.Left; x < kEyeRect.Right; ++x) {
          if (o.Pixel(x, y) == f.Pixel(x, y)) continue;
          ASSERT_TRUE(Inside(kEyesArea, x, y)) << x << "," << y;
          ++changed;
        }
      EXPECT_GT(changed, 60);  // the blink reads
    }
  }
  // Half closed and closed are different pictures.
  const Bitmap half = Overlay(1), closed = Overlay(2);
  // Each overlay could pass the checks above and still equal the other, so the two are also
  // compared directly.
  int differ = 0;
  for (int y = kEyesArea.Top; y < kEyesArea.Bottom; ++y)
    for (int x = kEyesArea.Left; x < kEyesArea.Right; ++x)
      differ += half.Pixel(x, y) != closed.Pixel(x, y);
  EXPECT_GT(differ, 60);
}

// ---- dial ---------------------------------------------------------------------------

// Every pixel the three hands can cover, drawn as the clock draws them about (150, 198)
// with radius 43, over all seconds, minutes and hours.
Bitmap HandReach() {
  constexpr int cx = 150, cy = 198, r = 43;
  const double pi = std::acos(-1.0);
  // Angles run counter-clockwise from three o'clock, and y is subtracted because rows grow
  // downwards: a quarter turn at distance 43 gives (150, 155). Halves round to even in the default
  // rounding mode.
  auto at = [&](double theta, double d) {
    return fw::TPoint{cx + int(std::nearbyint(std::cos(theta) * d)),
                      cy - int(std::nearbyint(std::sin(theta) * d))};
  };
  Bitmap reach(229, 256);
  fw::TCanvas c(reach);
  // One colour serves all strokes, since only the covered area matters, not which hand covered it.
  auto line = [&](fw::TPoint a, fw::TPoint b, int width) {
    c.Pen.Color = fw::clBlack;
    c.Pen.Width = width;
    c.MoveTo(a.X, a.Y);
    c.LineTo(b.X, b.Y);
  };
  // Five strokes from points around the centre meet in one tip, which makes a hand that tapers
  // from about seven pixels at its base. The thin highlight runs back from the tip.
  auto thick = [&](double theta, double tip, double highlight) {
    const fw::TPoint t = at(theta, tip);
    for (auto [dx, dy] : {std::pair{0, 0}, {2, 0}, {0, 2}, {-2, 0}, {0, -2}})
      line({cx + dx, cy + dy}, t, 3);
    line(t, at(theta, highlight), 1);
  };
  for (int s = 0; s < 60; ++s) {
    // Second 0 gives a quarter turn, straight up; second 15 gives 0, to the right; second 30
    // points down.
    const double theta = (15 - s) * pi / 30;
    line({cx, cy}, at(theta, r), 3);
    line(at(theta, r), at(theta, r * 0.7), 1);
    // The minute hand creeps with the seconds, so all 3600 positions are drawn, not just 60.
    for (int m = 0; m < 60; ++m) thick((15 - (m + s / 60.0)) * pi / 30, r * 0.8, r * 0.64);
  }
  // The hour hand creeps with the minutes: 720 positions. At 3:00 the tip is 25.8 out, rounded to
  // x = 176, and the highlight's end is 18.5 out, rounded to even, at x = 168.
  for (int h = 0; h < 12; ++h)
    for (int m = 0; m < 60; ++m) thick((3 - (h + m / 60.0)) * pi / 6, r * 0.6, (r - 6) * 0.5);
  // The centre mark: two short strokes that cross at the centre.
  for (auto [x0, y0, x1, y1] :
       {std::array{cx + 1, cy, cx - 1, cy}, std::array{cx, cy + 1, cx, cy - 1}})
    line({x0, y0}, {x1, y1}, 3);
  return reach;
}

// The painted disc: what the dark ring around the dial encloses, the ring included. Found
// by filling the block face around it up to dark pixels.
std::vector<bool> PaintedDisc(const Bitmap& f) {
  // Leaves five or six pixels of block face around the disc on each side, so that the fill can run
  // all the way round it.
  const TRect box{95, 143, 202, 249};
  auto dark = [&](int x, int y) { return fw::GetRValue(f.Pixel(x, y)) < 170; };
  std::vector<bool> reached(229 * 256, false);
  std::vector<std::pair<int, int>> todo;
  // The box test comes first because it keeps the index in range. A pixel is marked before it is
  // pushed, so it enters the list at most once.
  auto visit = [&](int x, int y) {
    if (!Inside(box, x, y) || reached[size_t(y) * 229 + x] || dark(x, y)) return;
    reached[size_t(y) * 229 + x] = true;
    todo.push_back({x, y});
  };
  // Starts from the whole border of the box, so dark lines on the block face cannot cut the fill
  // off from one side.
  for (int x = box.Left; x < box.Right; ++x) visit(x, box.Top), visit(x, box.Bottom - 1);
  for (int y = box.Top; y < box.Bottom; ++y) visit(box.Left, y), visit(box.Right - 1, y);
  // Spreads in four directions only, so a ring whose pixels touch just at their corners still
  // holds it back.
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    visit(x - 1, y), visit(x + 1, y), visit(x, y - 1), visit(x, y + 1);
  }
  // Whatever the fill did not reach counts as disc, including stray dark pixels outside the ring;
  // pixels outside the box stay false. The caller's checks on extent and area catch a leak or a
  // large stray patch.
  std::vector<bool> disc(229 * 256, false);
  for (int y = box.Top; y < box.Bottom; ++y)
    for (int x = box.Left; x < box.Right; ++x)
      disc[size_t(y) * 229 + x] = !reached[size_t(y) * 229 + x];
  return disc;
}

TEST(Artwork, EveryHandPixelStaysOnTheDisc) {
  // Drawn once for all poses, since the hands do not depend on the pose.
  const Bitmap reach = HandReach();
  for (int pose = 1; pose <= 5; ++pose) {
    SCOPED_TRACE("img" + std::to_string(pose));
    const Bitmap f = Frame(pose);
    const std::vector<bool> disc = PaintedDisc(f);
    // The ring is closed: what it encloses is a disc of about 95 pixels across.
    size_t area = 0;
    int left = 229, right = 0, top = 256, bottom = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 229; ++x)
        if (disc[size_t(y) * 229 + x]) {
          ++area;
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    EXPECT_NEAR(left, 101, 3);
    EXPECT_NEAR(right, 195, 3);
    EXPECT_NEAR(top, 149, 3);
    EXPECT_NEAR(bottom, 243, 3);
    // The target is about 7543 pixels, so 7243 to 7842 pass. A gap in the ring would let the fill
    // in and leave far fewer.
    EXPECT_NEAR(double(area), std::acos(-1.0) * 49 * 49, 300.0);
    int handPixels = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 229; ++x)
        if (reach.Pixel(x, y) != fw::clWhite) {
          ++handPixels;
          ASSERT_TRUE(disc[size_t(y) * 229 + x]) << "hand pixel off the disc at " << x << "," << y;
        }
    // Without this, an empty reach would pass the loop above with nothing tested.
    EXPECT_GT(handPixels, 5000);
  }
}

// ---- pose regions -----------------------------------------------------------------

// Checks the banded form of an RGNDATA byte image; returns its rectangles.
std::vector<TRect> BandedRects(const std::vector<uint8_t>& b) {
  // The function returns a value, so the fatal ASSERT macros cannot be used here. Each size check
  // is repeated as a plain test that returns early, before any read beyond the data.
  EXPECT_GE(b.size(), 32u);
  if (b.size() < 32) return {};
  const uint32_t n = fw::GetLE32(&b[8]);
  EXPECT_EQ(fw::GetLE32(&b[0]), 32u);
  EXPECT_EQ(fw::GetLE32(&b[4]), fw::win::RDH_RECTANGLES);
  EXPECT_EQ(fw::GetLE32(&b[12]), 16 * n);
  EXPECT_EQ(b.size(), 32 + 16 * size_t(n));
  if (b.size() != 32 + 16 * size_t(n)) return {};
  // Coordinates are stored as little-endian 32-bit words and read back as signed, so negative ones
  // survive.
  auto rect = [&](size_t off) {
    return TRect{int32_t(fw::GetLE32(&b[off])), int32_t(fw::GetLE32(&b[off + 4])),
                 int32_t(fw::GetLE32(&b[off + 8])), int32_t(fw::GetLE32(&b[off + 12]))};
  };
  std::vector<TRect> rects;
  for (uint32_t i = 0; i < n; ++i) rects.push_back(rect(32 + 16 * size_t(i)));
  // Starts inside out, so the first rectangle sets all four sides.
  TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  std::vector<std::pair<int32_t, int32_t>> prevEdges, edges;
  int32_t prevBottom = INT32_MIN;
  for (size_t i = 0; i < rects.size(); ++i) {
    const TRect& r = rects[i];
    EXPECT_FALSE(r.Empty()) << i;
    box = {std::min(box.Left, r.Left), std::min(box.Top, r.Top), std::max(box.Right, r.Right),
           std::max(box.Bottom, r.Bottom)};
    // A change of Top alone starts a band. Rectangles with the same Top must then share their
    // Bottom and run from left to right with a gap between them.
    const bool newBand = i == 0 || r.Top != rects[i - 1].Top;
    if (!newBand) {
      EXPECT_EQ(r.Bottom, rects[i - 1].Bottom) << i;
      EXPECT_GT(r.Left, rects[i - 1].Right) << i;  // neither overlap nor touch
      edges.push_back({r.Left, r.Right});
    } else {
      if (i > 0) {
        EXPECT_GE(r.Top, rects[i - 1].Bottom) << i;  // bands do not overlap
        if (r.Top == prevBottom) {
          EXPECT_NE(edges, prevEdges) << "unmerged bands before " << i;
        }
        prevEdges = edges;
        prevBottom = rects[i - 1].Bottom;
      }
      edges = {{r.Left, r.Right}};
    }
  }
  // Here edges holds the last band and prevEdges the one above it. If they meet, as rows 0 to 2
  // and 2 to 4 do, equal edges would mean one band stored as two. With a single band, prevBottom
  // is still INT32_MIN and nothing is compared.
  if (!rects.empty() && rects.back().Top == prevBottom) {
    EXPECT_NE(edges, prevEdges) << "unmerged last band";
  }
  // The bounds in the header must be the exact union of the rectangles, not merely contain them.
  EXPECT_EQ((TRect{int32_t(fw::GetLE32(&b[16])), int32_t(fw::GetLE32(&b[20])),
                   int32_t(fw::GetLE32(&b[24])), int32_t(fw::GetLE32(&b[28]))}),
            box);
  return rects;
}

TEST(Artwork, PoseRegionsAreBandedAndLandOnTheirFrames) {
  for (int pose = 1; pose <= 5; ++pose) {
    SCOPED_TRACE(kRegionFiles[pose - 1]);
    const std::vector<uint8_t> bytes = ReadBytes(kRegionFiles[pose - 1]);
    const std::vector<TRect> rects = BandedRects(bytes);
    ASSERT_FALSE(rects.empty());

    // Moved as the program moves it: the box's top-left to (1, 3), inside the window.
    fw::win::HRGN rgn = fw::win::ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data());
    ASSERT_NE(rgn, nullptr);
    TRect box;
    fw::win::GetRgnBox(rgn, &box);
    // The shift depends on where the stored box starts: one at (5, 7) would move by (-4, -4). The
    // box is read again afterwards to check that its far sides fit the window.
    fw::win::OffsetRgn(rgn, 1 - box.Left, 3 - box.Top);
    fw::win::GetRgnBox(rgn, &box);
    EXPECT_EQ(box.Left, 1);
    EXPECT_EQ(box.Top, 3);
    EXPECT_LE(box.Right, 229);
    EXPECT_LE(box.Bottom, 256);

    // Against the frame's filled silhouette: nothing outside it, only outline pixels
    // (next to the white surround) left out, and few of those.
    const Bitmap f = Frame(pose);
    const regionmaker::Mask sil = regionmaker::FilledSilhouette(f);
    size_t missing = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 229; ++x) {
        // A pixel in the region must be in the silhouette; one only in the silhouette is counted,
        // and must lie on the outline.
        const bool in = fw::win::PtInRegion(rgn, x, y);
        if (in) {
          ASSERT_TRUE(sil.At(x, y)) << "region outside the drawing at " << x << "," << y;
        } else if (sil.At(x, y)) {
          ++missing;
          // Points beyond the picture count as surround, and the range tests come first so that
          // the mask is not asked about them.
          auto out = [&](int u, int v) {
            return u < 0 || v < 0 || u >= 229 || v >= 256 || !sil.At(u, v);
          };
          const bool onOutline = out(x - 1, y) || out(x + 1, y) || out(x, y - 1) || out(x, y + 1);
          ASSERT_TRUE(onOutline) << "hole in the region at " << x << "," << y;
        }
      }
    // For a silhouette of 30000 pixels this allows 450 missing ones.
    EXPECT_LE(double(missing), 0.015 * double(sil.Count()));
    fw::win::DeleteObject(rgn);
  }
}

// The regions are compared as stored, without the move to (1, 3), so the zone is applied to the
// files' own coordinates.
TEST(Artwork, SwitchingPosesReshapesOnlyTheLegsZone) {
  std::vector<uint8_t> first = ReadBytes(kRegionFiles[0]);
  // Kept for the whole loop as the reference; the other region is created and deleted once per
  // pose.
  fw::win::HRGN a = fw::win::ExtCreateRegion(nullptr, uint32_t(first.size()), first.data());
  ASSERT_NE(a, nullptr);
  for (int pose = 2; pose <= 5; ++pose) {
    SCOPED_TRACE(kRegionFiles[pose - 1]);
    std::vector<uint8_t> bytes = ReadBytes(kRegionFiles[pose - 1]);
    fw::win::HRGN b = fw::win::ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data());
    ASSERT_NE(b, nullptr);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 229; ++x)
        if (fw::win::PtInRegion(a, x, y) != fw::win::PtInRegion(b, x, y)) {
          ASSERT_TRUE(Inside(kLegsZone, x, y)) << x << "," << y;
        }
    fw::win::DeleteObject(b);
  }
  fw::win::DeleteObject(a);
}

// ---- icon ---------------------------------------------------------------------------

TEST(Artwork, ProgramIconIs32By32In16Colours) {
  const std::vector<uint8_t> b = ReadBytes("MAINICON.ico");
  // A 6-byte directory, one 16-byte entry and a 40-byte bitmap header must be present before the
  // fixed offsets are read.
  ASSERT_GE(b.size(), 22u + 40u);
  EXPECT_EQ(fw::GetLE16(&b[0]), 0);
  EXPECT_EQ(fw::GetLE16(&b[2]), 1);  // icon
  EXPECT_EQ(fw::GetLE16(&b[4]), 1);  // one image
  EXPECT_EQ(b[6], 32);
  EXPECT_EQ(b[7], 32);
  EXPECT_EQ(b[8], 16);
  EXPECT_EQ(fw::GetLE16(&b[12]), 4);
  const uint32_t bytes = fw::GetLE32(&b[14]), offset = fw::GetLE32(&b[18]);
  // The single image must end exactly where the file ends.
  ASSERT_EQ(b.size(), size_t(offset) + bytes);
  const uint8_t* dib = &b[offset];
  EXPECT_EQ(fw::GetLE32(dib), 40u);
  EXPECT_EQ(fw::GetLE32(dib + 4), 32u);
  EXPECT_EQ(fw::GetLE32(dib + 8), 64u);  // colour and mask
  EXPECT_EQ(fw::GetLE16(dib + 14), 4);
  // Header, 16 palette entries of 4 bytes, 32 colour rows of 16 bytes and 32 mask rows of 4 bytes:
  // 744 in all.
  EXPECT_EQ(bytes, 40u + 16 * 4 + 32 * 16 + 32 * 4);
  // Some pixels are see-through, most are not.
  int clear = 0;
  // The mask is the last 128 bytes, one bit per pixel, 1024 in all; a set bit is a see-through
  // pixel.
  for (size_t i = bytes - 128; i < bytes; ++i)
    for (int k = 0; k < 8; ++k) clear += (dib[i] >> k) & 1;
  EXPECT_GT(clear, 50);
  EXPECT_LT(clear, 700);
}

TEST(Artwork, WindowIconIs48By48WithWhiteAsSeeThrough) {
  const Bitmap icon = fw::LoadBMPFile(kAssets + "icon48.bmp");
  ASSERT_EQ(icon.Width(), 48);
  ASSERT_EQ(icon.Height(), 48);
  EXPECT_EQ(icon.Pixel(0, 0), fw::clWhite);
  EXPECT_EQ(icon.Pixel(47, 47), fw::clWhite);
  // The picture itself has no see-through holes: all white is the surround.
  const regionmaker::Mask m = regionmaker::FilledSilhouette(icon);
  int enclosedWhite = 0, drawn = 0;
  // The mask leaves out white that is connected to the border, so a white pixel inside it is
  // enclosed by the drawing.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x)
      if (m.At(x, y)) ++drawn, enclosedWhite += icon.Pixel(x, y) == fw::clWhite;
  EXPECT_EQ(enclosedWhite, 0);
  EXPECT_GT(drawn, 48 * 48 / 3);
}

TEST(Artwork, DesktopIconIsALargerPng) {
  const std::vector<uint8_t> b = ReadBytes("icon.png");
  // The signature, the first chunk's length and type, and the width and height together take 24
  // bytes.
  ASSERT_GE(b.size(), 24u);
  const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_TRUE(std::equal(sig, sig + 8, b.begin()));
  // PNG stores numbers high byte first. The casts before the shifts keep a top byte of 128 or more
  // from overflowing a signed int.
  auto be32 = [&](size_t o) {
    return uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | b[o + 3];
  };
  EXPECT_EQ(be32(16), 64u);  // IHDR width
  EXPECT_EQ(be32(20), 64u);  // IHDR height
}

}  // namespace
