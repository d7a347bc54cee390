// ExtCreateRegion on any bytes as an RGNDATA image, then the properties every region
// keeps: banded rectangles, the box, its own byte image read back equal, a move and its
// way back, the combine modes against themselves, and (for small coordinates) exactly
// the pixels of the rectangles given. The tail of the input, after the rectangles that
// the header counts, picks the move and a second region to combine with.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/core/region.h"
#include "fuzz_util.h"

using namespace fw::win;

namespace {

int32_t I32(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return static_cast<int32_t>(v);
}

void CheckBanded(const std::vector<RECT>& rs) {
  for (size_t i = 0; i < rs.size(); ++i) {
    const RECT& r = rs[i];
    FUZZ_CHECK(r.Left < r.Right && r.Top < r.Bottom);
    if (i == 0) continue;
    const RECT& p = rs[i - 1];
    if (p.Top == r.Top) {
      FUZZ_CHECK(p.Bottom == r.Bottom);
      FUZZ_CHECK(p.Right < r.Left);  // neither overlapping nor touching
    } else {
      FUZZ_CHECK(p.Bottom <= r.Top);
    }
  }
  // Two bands that touch never carry the same edges: they would be one band.
  size_t prevStart = 0, start = 0;
  bool havePrev = false;
  for (size_t i = 0; i <= rs.size(); ++i) {
    if (i < rs.size() && i > start && rs[i].Top == rs[start].Top) continue;
    if (i > start) {
      if (havePrev && rs[prevStart].Bottom == rs[start].Top && i - start == start - prevStart) {
        bool same = true;
        for (size_t k = 0; k < i - start; ++k)
          same = same && rs[prevStart + k].Left == rs[start + k].Left &&
                 rs[prevStart + k].Right == rs[start + k].Right;
        FUZZ_CHECK(!same);
      }
      prevStart = start;
      havePrev = true;
    }
    start = i;
  }
}

RECT Bounds(const std::vector<RECT>& rs) {
  if (rs.empty()) return RECT{};
  RECT b = rs.front();
  for (const RECT& r : rs) {
    b.Left = std::min(b.Left, r.Left);
    b.Top = std::min(b.Top, r.Top);
    b.Right = std::max(b.Right, r.Right);
    b.Bottom = std::max(b.Bottom, r.Bottom);
  }
  return b;
}

// Pixels of a small window of the plane, for checking against rectangles given.
constexpr int kLo = -24, kHi = 24, kSpan = kHi - kLo;
using Mask = std::vector<bool>;

bool Small(const RECT& r) {
  return r.Left >= kLo && r.Right <= kHi && r.Top >= kLo && r.Bottom <= kHi;
}

Mask MaskOf(const std::vector<RECT>& rects) {
  Mask m(kSpan * kSpan, false);
  for (const RECT& r : rects)
    for (int y = std::max(r.Top, kLo); y < std::min(r.Bottom, kHi); ++y)
      for (int x = std::max(r.Left, kLo); x < std::min(r.Right, kHi); ++x)
        m[size_t(y - kLo) * kSpan + size_t(x - kLo)] = true;
  return m;
}

void CheckPixels(HRGN rgn, const Mask& want) {
  for (int y = kLo; y < kHi; ++y)
    for (int x = kLo; x < kHi; ++x)
      FUZZ_CHECK(PtInRegion(rgn, x, y) == want[size_t(y - kLo) * kSpan + size_t(x - kLo)]);
}

int ExpectedKind(HRGN rgn) {
  const size_t n = RegionRects(rgn).size();
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const size_t liveBefore = LiveRegionCount();
  // Copied, so that a read past the input's end is caught at the copy's end.
  std::vector<uint8_t> bytes(data, data + size);
  HRGN rgn = ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data());

  const bool wellFormed = size >= 32 && I32(data) == 32 && I32(data + 4) == 1 &&
                          32 + 16 * uint64_t(uint32_t(I32(data + 8))) <= size;
  FUZZ_CHECK((rgn != nullptr) == wellFormed);
  if (!rgn) {
    FUZZ_CHECK(LiveRegionCount() == liveBefore);
    return 0;
  }
  const uint32_t n = uint32_t(I32(data + 8));
  std::vector<RECT> given;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = data + 32 + 16 * size_t(i);
    RECT r{I32(p), I32(p + 4), I32(p + 8), I32(p + 12)};
    if (r.Left < r.Right && r.Top < r.Bottom) given.push_back(r);
  }
  const uint8_t* tail = data + 32 + 16 * size_t(n);
  const size_t tailSize = size - 32 - 16 * size_t(n);

  const std::vector<RECT> rects = RegionRects(rgn);
  CheckBanded(rects);
  RECT box{1, 2, 3, 4};
  FUZZ_CHECK(GetRgnBox(rgn, &box) == ExpectedKind(rgn));
  FUZZ_CHECK(box == Bounds(rects));
  FUZZ_CHECK(rects.empty() == given.empty());
  if (!given.empty()) FUZZ_CHECK(box == Bounds(given));

  // Pixel checks where they stay cheap.
  const bool small = given.size() <= 256 && std::all_of(given.begin(), given.end(), Small);
  if (small) CheckPixels(rgn, MaskOf(given));

  // Its own byte image gives the same region; a header with a larger count is refused.
  std::vector<uint8_t> image = GetRegionData(rgn);
  FUZZ_CHECK(image.size() == 32 + 16 * rects.size());
  HRGN copy = ExtCreateRegion(nullptr, uint32_t(image.size()), image.data());
  FUZZ_CHECK(copy && EqualRgn(copy, rgn));
  FUZZ_CHECK(RegionRects(copy) == rects);
  image[8] = uint8_t(image[8] + 1);
  if (image[8] != 0)
    FUZZ_CHECK(ExtCreateRegion(nullptr, uint32_t(image.size()), image.data()) == nullptr);

  // Combining a region with an equal one.
  HRGN out = CreateRectRgn(0, 0, 0, 0);
  FUZZ_CHECK(out);
  FUZZ_CHECK(CombineRgn(out, rgn, copy, RGN_AND) == ExpectedKind(rgn) && EqualRgn(out, rgn));
  FUZZ_CHECK(CombineRgn(out, rgn, copy, RGN_OR) == ExpectedKind(rgn) && EqualRgn(out, rgn));
  FUZZ_CHECK(CombineRgn(out, rgn, copy, RGN_XOR) == NULLREGION);
  FUZZ_CHECK(CombineRgn(out, rgn, copy, RGN_DIFF) == NULLREGION);
  FUZZ_CHECK(CombineRgn(out, rgn, nullptr, RGN_COPY) == ExpectedKind(rgn) && EqualRgn(out, rgn));

  // A move and the way back, unless it would leave the 32-bit plane (then: refused, unchanged).
  if (tailSize >= 8) {
    const int32_t dx = I32(tail), dy = I32(tail + 4);
    const int kind = OffsetRgn(copy, dx, dy);
    const bool fits =
        rects.empty() ||
        (int64_t(box.Left) + dx >= INT32_MIN && int64_t(box.Right) + dx <= INT32_MAX &&
         int64_t(box.Top) + dy >= INT32_MIN && int64_t(box.Bottom) + dy <= INT32_MAX);
    if (!fits) {
      FUZZ_CHECK(kind == ERROR_REGION && EqualRgn(copy, rgn));
    } else {
      FUZZ_CHECK(kind == ExpectedKind(rgn));
      if (!rects.empty()) {
        RECT moved;
        GetRgnBox(copy, &moved);
        FUZZ_CHECK(moved.Left == box.Left + dx && moved.Top == box.Top + dy);
        if (dx != INT32_MIN && dy != INT32_MIN) {
          FUZZ_CHECK(OffsetRgn(copy, -dx, -dy) == kind);
          FUZZ_CHECK(EqualRgn(copy, rgn));
        }
      }
    }
  }

  // Against a second region from the rest of the tail: every mode, pixel by pixel.
  if (small && tailSize >= 8 + 16) {
    std::vector<RECT> other;
    for (size_t off = 8; off + 16 <= tailSize && other.size() < 16; off += 16) {
      const uint8_t* p = tail + off;
      // Small coordinates only: bytes as signed offsets around the origin.
      RECT r{int8_t(p[0]) % kHi, int8_t(p[1]) % kHi, int8_t(p[2]) % kHi, int8_t(p[3]) % kHi};
      if (r.Left < r.Right && r.Top < r.Bottom) other.push_back(r);
    }
    HRGN b = CreateRectRgn(0, 0, 0, 0);
    for (const RECT& r : other) {
      HRGN piece = CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom);
      FUZZ_CHECK(CombineRgn(b, b, piece, RGN_OR) != ERROR_REGION);
      DeleteObject(piece);
    }
    CheckBanded(RegionRects(b));
    const Mask ma = MaskOf(given), mb = MaskOf(other);
    for (int mode : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF}) {
      FUZZ_CHECK(CombineRgn(out, rgn, b, mode) == ExpectedKind(out));
      CheckBanded(RegionRects(out));
      Mask want(ma.size());
      for (size_t i = 0; i < want.size(); ++i)
        want[i] = mode == RGN_AND   ? (ma[i] && mb[i])
                  : mode == RGN_OR  ? (ma[i] || mb[i])
                  : mode == RGN_XOR ? (ma[i] != mb[i])
                                    : (ma[i] && !mb[i]);
      CheckPixels(out, want);
    }
    // The destination may be a source.
    FUZZ_CHECK(CombineRgn(b, b, rgn, RGN_OR) != ERROR_REGION);
    CheckBanded(RegionRects(b));
    DeleteObject(b);
  }

  FUZZ_CHECK(DeleteObject(out) && DeleteObject(copy) && DeleteObject(rgn));
  FUZZ_CHECK(!DeleteObject(rgn));  // a stale handle is refused
  FUZZ_CHECK(LiveRegionCount() == liveBefore);
  return 0;
}
