/*
 * Checks the region functions of region.h by building regions, changing them and comparing their
 * rectangle lists with expected ones. Most regions come from FromRects, which turns a list into a
 * byte image with Image and hands it to ExtCreateRegion, so the parser and the normaliser are
 * exercised throughout. Results are compared exactly because the banded form of an area is unique;
 * the random tests rely on the same fact when they compare against pixel masks. Handles belong to
 * Rgn objects, which end before the fixture's TearDown compares the live region count. Injected
 * faults are state shared across calls, so the fixture clears them on both sides of each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "framework/core/region.h"

namespace {

using namespace fw::win;
using fw::Rect;

// The extreme edges: a rectangle from kMin to kMax is 2^32 - 1 wide, more than int32_t holds, so
// code that computes a width or adds to an edge in 32 bits shows up here.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Appends the lowest byte first, whatever the byte order of the machine: 1 becomes 01 00 00 00.
// Signed coordinates arrive cast to uint32_t, so -2 becomes FE FF FF FF.
void Put(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The defaults describe a well-formed header, and a test overrides just the field it wants to
// spoil. Designated initialisers must name the fields in the order declared here.
struct Header {
  uint32_t dwSize = 32, iType = 1;
  // 64 bits wide so that the marker -1 stays apart from 0xFFFFFFFF, which a test passes as a real
  // count.
  int64_t nCount = -1;  // -1: the number of rectangles given
  uint32_t nRgnSize = 0;
  RECT bound{};
};

// Lays out a 32-byte header (four fields and four bounds, 4 bytes each) and then 16 bytes per
// rectangle, so two rectangles make 64 bytes. Nothing is checked or reordered, and a header that
// contradicts the list is written as it is.
std::vector<uint8_t> Image(const std::vector<RECT>& rects, Header h = {}) {
  std::vector<uint8_t> out;
  Put(out, h.dwSize);
  Put(out, h.iType);
  Put(out, uint32_t(h.nCount < 0 ? rects.size() : h.nCount));
  Put(out, h.nRgnSize);
  for (int32_t v : {h.bound.Left, h.bound.Top, h.bound.Right, h.bound.Bottom})
    Put(out, uint32_t(v));
  for (const RECT& r : rects)
    for (int32_t v : {r.Left, r.Top, r.Right, r.Bottom}) Put(out, uint32_t(v));
  return out;
}

// Owns a region for the length of a test.
struct Rgn {
  // May be null, since tests also wrap the results of calls that can fail. The destructor then has
  // nothing to delete.
  HRGN h;
  explicit Rgn(HRGN handle) : h(handle) {}
  ~Rgn() {
    if (h) DeleteObject(h);
  }
  // A copy would own the same handle and delete it a second time.
  Rgn(const Rgn&) = delete;
  Rgn& operator=(const Rgn&) = delete;
  // Lets an Rgn be passed straight to the region calls. The handle is only lent and ends with this
  // object.
  operator HRGN() const { return h; }
};

// The list may overlap, be unordered or hold empty rectangles; ExtCreateRegion normalises it. An
// empty list gives a header-only image and so an empty region, not a null handle. The caller owns
// the result.
HRGN FromRects(const std::vector<RECT>& rects) {
  auto bytes = Image(rects);
  return ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data());
}

// The banded-form rules, checked on a result.
::testing::AssertionResult Banded(const std::vector<RECT>& rs) {
  // Comparing each rectangle with its predecessor is enough, because order and separation carry
  // over from one neighbour to the next.
  for (size_t i = 0; i < rs.size(); ++i) {
    const RECT& r = rs[i];
    if (r.Empty()) return ::testing::AssertionFailure() << "empty rect at " << i;
    if (i == 0) continue;
    const RECT& p = rs[i - 1];
    // An equal top means the same band: the bottoms must agree and there must be a gap between the
    // spans. (0,0,2,1) followed by (2,0,4,1) fails, since 2 <= 2 means they should have been one
    // span.
    if (r.Top == p.Top) {
      if (r.Bottom != p.Bottom) return ::testing::AssertionFailure() << "ragged band at " << i;
      if (r.Left <= p.Right) return ::testing::AssertionFailure() << "touching spans at " << i;
    } else if (r.Top < p.Bottom) {
      // A top equal to the previous bottom is allowed: such bands touch without overlapping.
      // Whether they should have been merged is decided below.
      return ::testing::AssertionFailure() << "bands overlap or out of order at " << i;
    }
  }
  // Adjacent bands must differ.
  size_t prev = 0, cur = 0;
  // Walks band by band: [prev, cur) is the band before and [cur, end) the current one. The loop
  // above has already shown that a band's rectangles share one bottom, so the first rectangle can
  // speak for its band.
  while (cur < rs.size()) {
    size_t end = cur;
    while (end < rs.size() && rs[end].Top == rs[cur].Top) ++end;
    // Only bands that touch and have equally many spans can be equal. With cur at 0 there is no
    // band before. (0,0,4,1) and (0,1,4,2) pass this test and have the same edges, so they are
    // reported: the proper form is (0,0,4,2).
    if (cur > 0 && rs[prev].Bottom == rs[cur].Top && end - cur == cur - prev) {
      bool same = true;
      for (size_t k = 0; k < end - cur; ++k)
        same = same && rs[prev + k].Left == rs[cur + k].Left &&
               rs[prev + k].Right == rs[cur + k].Right;
      if (same) return ::testing::AssertionFailure() << "adjacent equal bands at " << cur;
    }
    prev = cur;
    cur = end;
  }
  return ::testing::AssertionSuccess();
}

// Every test must leave as many live regions as it found. The count is taken relative to the
// start, so regions that existed earlier do not matter.
class RegionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::win::testing::ResetFaults();
    live_ = LiveRegionCount();
  }
  void TearDown() override {
    // A fault left pending by a test would otherwise hit the first matching call of the next one.
    fw::win::testing::ResetFaults();
    EXPECT_EQ(LiveRegionCount(), live_) << "a region leaked";
  }
  size_t live_ = 0;
};

// ---- CreateRectRgn -------------------------------------------------------------------

struct CreateCase {
  // The corners as passed to the call, in any order; rects holds what the region must contain, at
  // most one rectangle.
  RECT in;
  std::vector<RECT> rects;
  int kind;
};

// Swapped corners are sorted on each axis by itself: (5,2,1,7) swaps only left and right and gives
// (1,2,5,7). Zero width or height gives a valid handle to an empty region.
TEST_F(RegionTest, CreateRectRgnNormalisesCorners) {
  const CreateCase cases[] = {
      {Rect(0, 0, 0, 0), {}, NULLREGION},
      {Rect(1, 2, 5, 7), {Rect(1, 2, 5, 7)}, SIMPLEREGION},
      {Rect(5, 7, 1, 2), {Rect(1, 2, 5, 7)}, SIMPLEREGION},
      {Rect(5, 2, 1, 7), {Rect(1, 2, 5, 7)}, SIMPLEREGION},
      {Rect(3, 3, 3, 9), {}, NULLREGION},
      {Rect(3, 9, 8, 9), {}, NULLREGION},
      {Rect(kMin, kMin, kMax, kMax), {Rect(kMin, kMin, kMax, kMax)}, SIMPLEREGION},
  };
  for (const auto& c : cases) {
    Rgn r(CreateRectRgn(c.in.Left, c.in.Top, c.in.Right, c.in.Bottom));
    ASSERT_NE(r.h, nullptr);
    EXPECT_EQ(RegionRects(r), c.rects) << c.in.Left << "," << c.in.Top;
    // Filled with -1 so that a box left unwritten cannot pass for the zero box expected of an
    // empty region.
    RECT box{-1, -1, -1, -1};
    EXPECT_EQ(GetRgnBox(r, &box), c.kind);
    EXPECT_EQ(box, c.rects.empty() ? RECT{} : c.rects[0]);
  }
}

// ---- ExtCreateRegion: which byte images are taken -------------------------------------

struct ParseCase {
  const char* name;
  std::vector<uint8_t> bytes;
  // Kept apart from bytes.size() so that a case can claim more or less than the image really
  // holds.
  uint32_t count;  // bytes passed as the length
  bool accepted;
};

// The base image has two rectangles and is 64 bytes long; each further case departs from a
// well-formed image in one respect, apart from the one for the two ignored fields.
std::vector<ParseCase> ParseCases() {
  const std::vector<RECT> two = {Rect(0, 0, 2, 2), Rect(0, 2, 5, 3)};
  const auto img = [](const std::vector<RECT>& rs, Header h = {}) { return Image(rs, h); };
  const auto full = [](const std::vector<uint8_t>& b) { return uint32_t(b.size()); };
  std::vector<ParseCase> cs;
  auto ok = img(two);
  cs.push_back({"well formed", ok, full(ok), true});
  // Claims 164 bytes where 64 exist, so the reader has to stop after nCount rectangles instead of
  // using up the claimed length.
  cs.push_back({"longer count than needed", ok, full(ok) + 100, true});
  cs.push_back({"one byte short", ok, full(ok) - 1, false});
  cs.push_back({"header only, no rects", img({}), 32, true});
  cs.push_back({"shorter than header", img({}), 31, false});
  cs.push_back({"zero count", img({}), 0, false});
  cs.push_back({"dwSize 0", img(two, {.dwSize = 0}), full(ok), false});
  cs.push_back({"dwSize 33", img(two, {.dwSize = 33}), full(ok), false});
  cs.push_back({"dwSize 16", img(two, {.dwSize = 16}), full(ok), false});
  cs.push_back({"iType 0", img(two, {.iType = 0}), full(ok), false});
  cs.push_back({"iType 2", img(two, {.iType = 2}), full(ok), false});
  // Three rectangles need 32 + 48 = 80 bytes, and only 64 are passed.
  cs.push_back({"nCount too big", img(two, {.nCount = 3}), full(ok), false});
  // 32 + 16 * nCount wraps to a small number in 32-bit arithmetic.
  cs.push_back({"nCount wraps", img(two, {.nCount = 0x10000000}), full(ok), false});
  // In 32 bits, 16 * 0xFFFFFFFF is 0xFFFFFFF0, and adding 32 wraps to 16, which would seem to fit
  // into 64 bytes.
  cs.push_back({"nCount max", img(two, {.nCount = 0xFFFFFFFF}), full(ok), false});
  // One rectangle needs 48 of the 64 bytes; the surplus does no harm.
  cs.push_back({"nCount smaller than list", img(two, {.nCount = 1}), full(ok), true});
  cs.push_back({"nRgnSize and rcBound ignored",
                img(two, {.nRgnSize = 999, .bound = Rect(-9, -9, 1, 1)}), full(ok), true});
  return cs;
}

TEST_F(RegionTest, ExtCreateRegionAcceptsOrRefusesHeaders) {
  for (const auto& c : ParseCases()) {
    // Held as a plain handle because null is the expected answer for half of the table's purpose;
    // accepted ones are deleted here to keep the live count even.
    HRGN h = ExtCreateRegion(nullptr, c.count, c.bytes.data());
    EXPECT_EQ(h != nullptr, c.accepted) << c.name;
    if (h) DeleteObject(h);
  }
}

TEST_F(RegionTest, ExtCreateRegionRefusesTransformAndNullData) {
  auto bytes = Image({Rect(0, 0, 1, 1)});
  // The identity transform, which would change no coordinate, and it is refused all the same.
  const float xform[6] = {1, 0, 0, 1, 0, 0};
  EXPECT_EQ(ExtCreateRegion(xform, uint32_t(bytes.size()), bytes.data()), nullptr);
  EXPECT_EQ(ExtCreateRegion(nullptr, uint32_t(bytes.size()), nullptr), nullptr);
}

TEST_F(RegionTest, ExtCreateRegionTakesOnlyNCountRects) {
  // The length covers both rectangles, so only nCount keeps the second one out.
  auto bytes = Image({Rect(0, 0, 2, 2), Rect(10, 10, 12, 12)}, {.nCount = 1});
  Rgn r(ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data()));
  EXPECT_EQ(RegionRects(r), std::vector<RECT>{Rect(0, 0, 2, 2)});
}

TEST_F(RegionTest, ExtCreateRegionReadsUnalignedBytes) {
  auto bytes = Image({Rect(1, 1, 3, 3)});
  // One spare byte in front moves every 32-bit field off its natural alignment, so the fields
  // cannot be read by way of a plain uint32_t pointer.
  std::vector<uint8_t> shifted(bytes.size() + 1);
  std::copy(bytes.begin(), bytes.end(), shifted.begin() + 1);
  Rgn r(ExtCreateRegion(nullptr, uint32_t(bytes.size()), shifted.data() + 1));
  EXPECT_EQ(RegionRects(r), std::vector<RECT>{Rect(1, 1, 3, 3)});
}

// ---- normalising rectangle lists -------------------------------------------------------

struct NormCase {
  const char* name;
  std::vector<RECT> in;
  std::vector<RECT> out;
};

// The "overlapping" case shows the rule: from y 0 to 2 only the first rectangle counts (0..4),
// from 2 to 4 both join (0..6), from 4 to 6 only the second is left (2..6). Rectangles with
// swapped edges, such as (1,1,0,2), count as empty here and are dropped, whereas CreateRectRgn
// sorts their corners.
TEST_F(RegionTest, ExtCreateRegionNormalisesToBands) {
  const NormCase cases[] = {
      {"already banded",
       {Rect(0, 0, 2, 1), Rect(4, 0, 6, 1), Rect(1, 1, 5, 3)},
       {Rect(0, 0, 2, 1), Rect(4, 0, 6, 1), Rect(1, 1, 5, 3)}},
      {"unordered in a band",
       {Rect(5, 0, 8, 1), Rect(0, 0, 2, 1)},
       {Rect(0, 0, 2, 1), Rect(5, 0, 8, 1)}},
      {"bands bottom first",
       {Rect(0, 5, 3, 6), Rect(0, 0, 1, 1)},
       {Rect(0, 0, 1, 1), Rect(0, 5, 3, 6)}},
      {"overlapping",
       {Rect(0, 0, 4, 4), Rect(2, 2, 6, 6)},
       {Rect(0, 0, 4, 2), Rect(0, 2, 6, 4), Rect(2, 4, 6, 6)}},
      {"contained", {Rect(0, 0, 10, 10), Rect(2, 2, 4, 4)}, {Rect(0, 0, 10, 10)}},
      {"duplicate", {Rect(1, 1, 2, 2), Rect(1, 1, 2, 2)}, {Rect(1, 1, 2, 2)}},
      {"touching in a band", {Rect(0, 0, 2, 1), Rect(2, 0, 4, 1)}, {Rect(0, 0, 4, 1)}},
      {"equal rows merge",
       {Rect(0, 0, 4, 1), Rect(0, 1, 4, 2), Rect(0, 2, 4, 3)},
       {Rect(0, 0, 4, 3)}},
      {"equal rows after a different one",
       {Rect(0, 0, 4, 1), Rect(0, 1, 2, 2), Rect(0, 2, 2, 3)},
       {Rect(0, 0, 4, 1), Rect(0, 1, 2, 3)}},
      {"equal two-span rows merge",
       {Rect(0, 0, 1, 1), Rect(3, 0, 4, 1), Rect(0, 1, 1, 2), Rect(3, 1, 4, 2)},
       {Rect(0, 0, 1, 2), Rect(3, 0, 4, 2)}},
      {"gap keeps bands apart",
       {Rect(0, 0, 2, 1), Rect(0, 2, 2, 3)},
       {Rect(0, 0, 2, 1), Rect(0, 2, 2, 3)}},
      {"empty rects skipped",
       {Rect(3, 3, 3, 5), Rect(1, 1, 0, 2), Rect(0, 0, 1, 1), Rect(7, 9, 8, 4)},
       {Rect(0, 0, 1, 1)}},
      {"only empty rects", {Rect(3, 3, 3, 5), Rect(2, 2, 1, 1)}, {}},
      {"band split by a taller rect",
       {Rect(0, 0, 2, 1), Rect(4, 0, 6, 3)},
       {Rect(0, 0, 2, 1), Rect(4, 0, 6, 1), Rect(4, 1, 6, 3)}},
      {"touching side by side of different height",
       {Rect(0, 0, 2, 2), Rect(2, 1, 4, 3)},
       {Rect(0, 0, 2, 1), Rect(0, 1, 4, 2), Rect(2, 2, 4, 3)}},
      {"extreme coordinates",
       {Rect(kMin, kMin, kMax, kMax), Rect(0, 0, 1, 1)},
       {Rect(kMin, kMin, kMax, kMax)}},
      {"extreme edges meeting",
       {Rect(kMin, 0, 0, 1), Rect(0, 0, kMax, 1)},
       {Rect(kMin, 0, kMax, 1)}},
  };
  for (const auto& c : cases) {
    Rgn r(FromRects(c.in));
    ASSERT_NE(r.h, nullptr) << c.name;
    EXPECT_EQ(RegionRects(r), c.out) << c.name;
    // Tests the form independently of the table, so a wrongly written expectation would be noticed
    // as well.
    EXPECT_TRUE(Banded(RegionRects(r))) << c.name;
  }
}

// Random rectangles on a small grid against a pixel mask of the same rectangles.
TEST_F(RegionTest, NormalisedRegionCoversExactlyThePaintedPixels) {
  // A fixed seed: mt19937 yields the same numbers everywhere, so a reported trial number can be
  // reproduced.
  std::mt19937 rng(7);
  constexpr int W = 24, H = 20;
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<RECT> in;
    std::vector<bool> mask(W * H, false);
    const int n = int(rng() % 12);
    for (int i = 0; i < n; ++i) {
      int l = int(rng() % W), t = int(rng() % H);
      // Widths run from 0 to 7 and heights from 0 to 5, so empty rectangles turn up among the
      // input; they paint no pixel.
      int r = l + int(rng() % 8), b = t + int(rng() % 6);
      // Clipped to the grid, since x beyond W would paint into the next row of the mask. With l =
      // 23 and a width of 7, r goes from 30 to 24.
      r = std::min(r, W);
      b = std::min(b, H);
      in.push_back(Rect(l, t, r, b));
      for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) mask[y * W + x] = true;
    }
    Rgn r(FromRects(in));
    ASSERT_NE(r.h, nullptr);
    ASSERT_TRUE(Banded(RegionRects(r))) << "trial " << trial;
    // Banded form is unique, so it equals the mask's own banded list.
    ASSERT_EQ(RegionRects(r), RectsFromMask(mask, W, H)) << "trial " << trial;
  }
}

// ---- boxes, kinds, moves ----------------------------------------------------------------

TEST_F(RegionTest, GetRgnBoxGivesKindAndBox) {
  // The box spans all rectangles: (10,0,12,1) and (0,5,3,9) give (0,0,12,9). The kind follows the
  // number of rectangles after normalising: none, one, or more.
  struct Case {
    std::vector<RECT> in;
    RECT box;
    int kind;
  } cases[] = {
      {{}, Rect(0, 0, 0, 0), NULLREGION},
      {{Rect(-3, -4, 5, 6)}, Rect(-3, -4, 5, 6), SIMPLEREGION},
      {{Rect(10, 0, 12, 1), Rect(0, 5, 3, 9)}, Rect(0, 0, 12, 9), COMPLEXREGION},
      {{Rect(0, 0, 2, 1), Rect(5, 0, 9, 1)}, Rect(0, 0, 9, 1), COMPLEXREGION},
  };
  for (const auto& c : cases) {
    Rgn r(FromRects(c.in));
    RECT box{-1, -1, -1, -1};
    EXPECT_EQ(GetRgnBox(r, &box), c.kind);
    EXPECT_EQ(box, c.box);
  }
}

TEST_F(RegionTest, OffsetRgnMovesEveryRectangle) {
  // The stored pose regions sit at (4, 25) and are anchored at (1, 3).
  Rgn r(FromRects({Rect(64, 25, 68, 26), Rect(4, 26, 232, 271), Rect(66, 271, 224, 272)}));
  // 4 - 3 = 1 and 25 - 22 = 3 bring the box's corner to the anchor. The return value is the
  // region's kind, as with GetRgnBox.
  EXPECT_EQ(OffsetRgn(r, -3, -22), COMPLEXREGION);
  RECT box;
  GetRgnBox(r, &box);
  EXPECT_EQ(box, Rect(1, 3, 229, 250));
  EXPECT_EQ(RegionRects(r),
            (std::vector<RECT>{Rect(61, 3, 65, 4), Rect(1, 4, 229, 249), Rect(63, 249, 221, 250)}));
  // A move by nothing still reports the kind, which makes it distinguishable from an error.
  EXPECT_EQ(OffsetRgn(r, 0, 0), COMPLEXREGION);
  GetRgnBox(r, &box);
  EXPECT_EQ(box, Rect(1, 3, 229, 250));
}

// A move is all or nothing: if one edge would leave the int32_t range, the call fails and the
// region keeps its place. Moving a right edge of 2 by kMax - 2 lands exactly on kMax and is
// allowed; by kMax - 1 it is one too far. An empty region has no edge that could overflow, so any
// of the moves here succeeds.
TEST_F(RegionTest, OffsetRgnResults) {
  struct Case {
    const char* name;
    std::vector<RECT> in;
    int32_t dx, dy;
    int result;
    std::vector<RECT> after;
  } cases[] = {
      {"empty region", {}, 5, 5, NULLREGION, {}},
      {"empty region, huge move", {}, kMax, kMin, NULLREGION, {}},
      {"simple", {Rect(0, 0, 2, 2)}, -7, 9, SIMPLEREGION, {Rect(-7, 9, -5, 11)}},
      {"up to the limit",
       {Rect(0, 0, 2, 2)},
       kMax - 2,
       kMin,
       SIMPLEREGION,
       {Rect(kMax - 2, kMin, kMax, kMin + 2)}},
      {"past the right limit", {Rect(0, 0, 2, 2)}, kMax - 1, 0, ERROR_REGION, {Rect(0, 0, 2, 2)}},
      {"past the top limit", {Rect(0, -1, 2, 2)}, 0, kMin, ERROR_REGION, {Rect(0, -1, 2, 2)}},
      {"past the bottom limit", {Rect(0, 0, 2, 2)}, 0, kMax, ERROR_REGION, {Rect(0, 0, 2, 2)}},
  };
  for (const auto& c : cases) {
    Rgn r(FromRects(c.in));
    EXPECT_EQ(OffsetRgn(r, c.dx, c.dy), c.result) << c.name;
    EXPECT_EQ(RegionRects(r), c.after) << c.name;
  }
}

TEST_F(RegionTest, BadHandlesAreRefused) {
  // Deleted at once but its value is kept, to probe the calls with a stale handle.
  HRGN gone = CreateRectRgn(0, 0, 1, 1);
  ASSERT_TRUE(DeleteObject(gone));
  // Created after the deletion, so if the handle value were reused immediately, gone would name
  // this region and the checks below would fail.
  Rgn ok(CreateRectRgn(0, 0, 1, 1));
  RECT box{7, 7, 7, 7};
  for (HRGN bad : {HRGN(nullptr), gone}) {
    EXPECT_EQ(GetRgnBox(bad, &box), ERROR_REGION);
    EXPECT_EQ(OffsetRgn(bad, 1, 1), ERROR_REGION);
    // The bad handle takes each of the three places in turn; the other two are valid, so the
    // refusal can only come from it.
    EXPECT_EQ(CombineRgn(bad, ok, ok, RGN_OR), ERROR_REGION);
    EXPECT_EQ(CombineRgn(ok, bad, ok, RGN_OR), ERROR_REGION);
    EXPECT_EQ(CombineRgn(ok, ok, bad, RGN_OR), ERROR_REGION);
    EXPECT_FALSE(DeleteObject(bad));
    EXPECT_FALSE(EqualRgn(bad, ok));
    EXPECT_FALSE(PtInRegion(bad, 0, 0));
    EXPECT_TRUE(RegionRects(bad).empty());
    EXPECT_TRUE(GetRegionData(bad).empty());
  }
  // Still the starting values: a refused GetRgnBox writes nothing to the box.
  EXPECT_EQ(box, Rect(7, 7, 7, 7));
  EXPECT_EQ(GetRgnBox(ok, nullptr), ERROR_REGION);
  // This region was destination and source of the refused calls and must come through unchanged.
  EXPECT_EQ(RegionRects(ok), std::vector<RECT>{Rect(0, 0, 1, 1)});
}

// ---- CombineRgn ----------------------------------------------------------------------

struct CombineCase {
  int mode;
  std::vector<RECT> a, b, out;
  int kind;
};

// A and B overlap in (2,2,4,4). For RGN_XOR the rows from 2 to 4 hold 0..4 from A and 2..6 from B,
// which leaves 0..2 and 4..6. RGN_DIFF depends on the order of its sources and so appears both
// ways round.
TEST_F(RegionTest, CombineRgnModes) {
  const std::vector<RECT> A = {Rect(0, 0, 4, 4)};
  const std::vector<RECT> B = {Rect(2, 2, 6, 6)};
  const std::vector<RECT> far = {Rect(10, 10, 11, 11)};
  const CombineCase cases[] = {
      {RGN_AND, A, B, {Rect(2, 2, 4, 4)}, SIMPLEREGION},
      {RGN_OR, A, B, {Rect(0, 0, 4, 2), Rect(0, 2, 6, 4), Rect(2, 4, 6, 6)}, COMPLEXREGION},
      {RGN_XOR,
       A,
       B,
       {Rect(0, 0, 4, 2), Rect(0, 2, 2, 4), Rect(4, 2, 6, 4), Rect(2, 4, 6, 6)},
       COMPLEXREGION},
      {RGN_DIFF, A, B, {Rect(0, 0, 4, 2), Rect(0, 2, 2, 4)}, COMPLEXREGION},
      {RGN_DIFF, B, A, {Rect(4, 2, 6, 4), Rect(2, 4, 6, 6)}, COMPLEXREGION},
      {RGN_COPY, B, A, B, SIMPLEREGION},
      {RGN_AND, A, far, {}, NULLREGION},
      {RGN_DIFF, A, A, {}, NULLREGION},
      {RGN_XOR, A, A, {}, NULLREGION},
      {RGN_OR, {}, A, A, SIMPLEREGION},
      {RGN_OR, A, {}, A, SIMPLEREGION},
      {RGN_AND, {}, A, {}, NULLREGION},
      {RGN_DIFF, {}, A, {}, NULLREGION},
      {RGN_DIFF, A, {}, A, SIMPLEREGION},
      {RGN_XOR, {}, A, A, SIMPLEREGION},
      // Side by side halves join into one rectangle.
      {RGN_OR, {Rect(0, 0, 2, 4)}, {Rect(2, 0, 4, 4)}, {Rect(0, 0, 4, 4)}, SIMPLEREGION},
      // Stacked halves join into one band.
      {RGN_OR, {Rect(0, 0, 4, 2)}, {Rect(0, 2, 4, 4)}, {Rect(0, 0, 4, 4)}, SIMPLEREGION},
      // A hole cut out and filled again.
      {RGN_OR,
       {Rect(0, 0, 6, 1), Rect(0, 1, 2, 2), Rect(4, 1, 6, 2), Rect(0, 2, 6, 3)},
       {Rect(2, 1, 4, 2)},
       {Rect(0, 0, 6, 3)},
       SIMPLEREGION},
  };
  for (const auto& c : cases) {
    // The destination starts with an area far from all the sources, so anything left of its old
    // content would show in the result.
    Rgn a(FromRects(c.a)), b(FromRects(c.b)), dest(CreateRectRgn(50, 50, 60, 60));
    // Has to run before the in-place call, which overwrites a.
    EXPECT_EQ(CombineRgn(dest, a, b, c.mode), c.kind) << "mode " << c.mode;
    EXPECT_EQ(RegionRects(dest), c.out) << "mode " << c.mode;
    // The destination may be one of the sources.
    EXPECT_EQ(CombineRgn(a, a, b, c.mode), c.kind) << "mode " << c.mode << " in place";
    EXPECT_TRUE(EqualRgn(a, dest)) << "mode " << c.mode << " in place";
  }
}

TEST_F(RegionTest, CombineRgnCopyIgnoresSecondSource) {
  // A null second source is accepted for RGN_COPY, while RGN_OR refuses one.
  Rgn a(CreateRectRgn(1, 2, 3, 4)), dest(CreateRectRgn(0, 0, 0, 0));
  EXPECT_EQ(CombineRgn(dest, a, nullptr, RGN_COPY), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(dest, a));
}

TEST_F(RegionTest, CombineRgnRefusesUnknownModeAndKeepsDest) {
  // dest differs from a, so a copy made before the mode is checked would be visible.
  Rgn a(CreateRectRgn(1, 2, 3, 4)), dest(CreateRectRgn(5, 5, 6, 6));
  for (int mode : {0, 6, -1}) EXPECT_EQ(CombineRgn(dest, a, a, mode), ERROR_REGION);
  EXPECT_EQ(RegionRects(dest), std::vector<RECT>{Rect(5, 5, 6, 6)});
}

TEST_F(RegionTest, CombineRgnAgreesWithPixelsOnRandomRegions) {
  std::mt19937 rng(11);
  constexpr int W = 20, H = 16;
  // Paints none to five rectangles, each at least one pixel in size before and after clipping.
  // With none the mask is blank, so empty operands are covered too.
  const auto randomMask = [&] {
    std::vector<bool> m(W * H);
    const int n = int(rng() % 6);
    for (int i = 0; i < n; ++i) {
      int l = int(rng() % W), t = int(rng() % H);
      int r = std::min(W, l + 1 + int(rng() % 9)), b = std::min(H, t + 1 + int(rng() % 7));
      for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) m[y * W + x] = true;
    }
    return m;
  };
  for (int trial = 0; trial < 200; ++trial) {
    const auto ma = randomMask(), mb = randomMask();
    for (int mode : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF}) {
      std::vector<bool> want(W * H);
      // The expected result is worked out per pixel, with no region code involved; RGN_DIFF is the
      // last branch.
      for (int i = 0; i < W * H; ++i) {
        const bool x = ma[i], y = mb[i];
        want[i] = mode == RGN_AND   ? x && y
                  : mode == RGN_OR  ? x || y
                  : mode == RGN_XOR ? x != y
                                    : x && !y;
      }
      Rgn a(FromRects(RectsFromMask(ma, W, H))), b(FromRects(RectsFromMask(mb, W, H)));
      Rgn dest(CreateRectRgn(0, 0, 0, 0));
      const int kind = CombineRgn(dest, a, b, mode);
      // Both sides are in banded form, so equal areas must give equal lists.
      const auto expected = RectsFromMask(want, W, H);
      ASSERT_EQ(RegionRects(dest), expected) << "trial " << trial << " mode " << mode;
      ASSERT_EQ(kind, expected.empty()       ? NULLREGION
                      : expected.size() == 1 ? SIMPLEREGION
                                             : COMPLEXREGION);
    }
  }
}

// ---- points, equality, byte images, masks --------------------------------------------

TEST_F(RegionTest, PtInRegionUsesExclusiveRightAndBottom) {
  // The probes sit on the edges: (1,1) is inside the first rectangle, (2,0) is on its right edge
  // and outside. (4,1) falls into the gap of the upper band, and (1,4) lies on the bottom edge of
  // the lower rectangle.
  Rgn r(FromRects({Rect(0, 0, 2, 2), Rect(5, 0, 7, 2), Rect(1, 2, 3, 4)}));
  const struct {
    int32_t x, y;
    bool in;
  } cases[] = {{0, 0, true},  {1, 1, true},  {2, 0, false},  {0, 2, false},
               {5, 1, true},  {7, 1, false}, {4, 1, false},  {2, 3, true},
               {3, 3, false}, {1, 4, false}, {-1, 0, false}, {0, -1, false}};
  for (const auto& c : cases) EXPECT_EQ(PtInRegion(r, c.x, c.y), c.in) << c.x << "," << c.y;
}

TEST_F(RegionTest, GetRegionDataWritesHeaderAndBandedRects) {
  // Given bottom first, yet the image must list the upper rectangle first. The written nRgnSize is
  // 32, 16 bytes for each of the two, and the bound is the region's box.
  Rgn r(FromRects({Rect(5, 1, 9, 2), Rect(-2, 0, 3, 1)}));
  const std::vector<uint8_t> want =
      Image({Rect(-2, 0, 3, 1), Rect(5, 1, 9, 2)}, {.nRgnSize = 32, .bound = Rect(-2, 0, 9, 2)});
  EXPECT_EQ(GetRegionData(r), want);

  // An empty region still yields the full 32-byte header, with zero count, size and bound.
  Rgn empty(CreateRectRgn(0, 0, 0, 0));
  EXPECT_EQ(GetRegionData(empty), Image({}));
}

TEST_F(RegionTest, RegionDataRoundTrips) {
  // A disc around (15,15): 12 * 12 = 144 is below 150 and 13 * 13 = 169 is not, so it covers rows
  // 3 to 27 and has many bands of different widths.
  std::vector<bool> mask(30 * 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) mask[y * 30 + x] = (x - 15) * (x - 15) + (y - 15) * (y - 15) < 150;
  Rgn a(FromRects(RectsFromMask(mask, 30, 30)));
  const auto bytes = GetRegionData(a);
  Rgn b(ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data()));
  EXPECT_TRUE(EqualRgn(a, b));
  // The bytes must match too, so writing, reading and writing again changes nothing.
  EXPECT_EQ(GetRegionData(b), bytes);
}

// The first two rows have the same runs and become one band of height 2. The blank row produces no
// rectangle but keeps the last row a band of its own.
TEST_F(RegionTest, RectsFromMaskMergesRowsWithTheSameRuns) {
  // clang-format off
  const std::vector<bool> mask = {
      0, 1, 1, 0, 1,
      0, 1, 1, 0, 1,
      0, 0, 0, 0, 0,
      1, 1, 1, 1, 1,
  };
  // clang-format on
  EXPECT_EQ(RectsFromMask(mask, 5, 4),
            (std::vector<RECT>{Rect(1, 0, 3, 2), Rect(4, 0, 5, 2), Rect(0, 3, 5, 4)}));
  EXPECT_TRUE(RectsFromMask(std::vector<bool>(6, false), 3, 2).empty());
  // A mask of 3 by 2 needs six values; five are refused with an exception.
  EXPECT_THROW(RectsFromMask(std::vector<bool>(5), 3, 2), std::invalid_argument);
}

TEST_F(RegionTest, LiveCountFollowsCreateAndDelete) {
  const size_t before = LiveRegionCount();
  HRGN a = CreateRectRgn(0, 0, 1, 1);
  HRGN b = FromRects({Rect(0, 0, 3, 3)});
  EXPECT_EQ(LiveRegionCount(), before + 2);
  EXPECT_TRUE(DeleteObject(a));
  // The second deletion reports failure and must not lower the count again, as the next check
  // shows.
  EXPECT_FALSE(DeleteObject(a));
  EXPECT_EQ(LiveRegionCount(), before + 1);
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_EQ(LiveRegionCount(), before);
}

// ---- injected faults --------------------------------------------------------------------

TEST_F(RegionTest, InjectedFaultsFailTheNamedCallsOnly) {
  const auto bytes = Image({Rect(0, 0, 2, 2)});
  // The next two calls of this name fail. The CreateRectRgn call between them succeeds and uses up
  // none of the two, and the third ExtCreateRegion call works again.
  fw::win::testing::FailNext("ExtCreateRegion", 2);
  EXPECT_EQ(ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data()), nullptr);
  Rgn other(CreateRectRgn(0, 0, 1, 1));
  EXPECT_NE(other.h, nullptr);
  EXPECT_EQ(ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data()), nullptr);
  Rgn ok(ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data()));
  EXPECT_NE(ok.h, nullptr);

  // Without a number one call fails: GetRgnBox further down works again after a single failure.
  fw::win::testing::FailNext("CreateRectRgn");
  EXPECT_EQ(CreateRectRgn(0, 0, 0, 0), nullptr);

  fw::win::testing::FailNext("CombineRgn");
  EXPECT_EQ(CombineRgn(other, other, ok, RGN_OR), ERROR_REGION);
  // The failed call left its destination alone, although that was also its first source.
  EXPECT_EQ(RegionRects(other), std::vector<RECT>{Rect(0, 0, 1, 1)});

  RECT box{};
  fw::win::testing::FailNext("GetRgnBox");
  EXPECT_EQ(GetRgnBox(ok, &box), ERROR_REGION);
  fw::win::testing::FailNext("OffsetRgn");
  EXPECT_EQ(OffsetRgn(ok, 1, 1), ERROR_REGION);
  EXPECT_EQ(RegionRects(ok), std::vector<RECT>{Rect(0, 0, 2, 2)});
  EXPECT_EQ(GetRgnBox(ok, &box), SIMPLEREGION);

  // Five failures are pending when the reset comes, and it has to drop them all for the next
  // creation to succeed.
  fw::win::testing::FailNext("CreateRectRgn", 5);
  fw::win::testing::ResetFaults();
  Rgn after(CreateRectRgn(0, 0, 1, 1));
  EXPECT_NE(after.h, nullptr);
  // An unknown name throws, so a misspelt one cannot silently leave a test without its fault.
  EXPECT_THROW(fw::win::testing::FailNext("SetWindowRgn"), std::invalid_argument);
}

}  // namespace
