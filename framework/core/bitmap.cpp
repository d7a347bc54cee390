/*
 * Keeps pictures as 32-bit words, converts them to and from 24-bit BMP data, and draws lines and
 * copies on them. data_ points at the live pixels, either in own_ or in the external_ memory
 * installed by MoveInto, so code that changes where the pixels live must set it again. Writable
 * Row calls and real resizes raise version_, which tells the holder of a copy that it may be
 * stale. Row checks no bounds, so the drawing code clips before it writes.
 */
#include "framework/core/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "framework/core/errors.h"
#include "framework/core/stream.h"

namespace fw {

// Members initialise in declaration order, so own_ is filled before data_ takes its address.
Bitmap::Bitmap(const Bitmap& o)
    : width_(o.width_), height_(o.height_), own_(o.data_, o.data_ + size_t(o.width_) * o.height_),
      data_(own_.data()), version_(o.version_) {}

Bitmap& Bitmap::operator=(const Bitmap& o) {
  if (this != &o) {
    own_.assign(o.data_, o.data_ + size_t(o.width_) * o.height_);
    external_.reset();
    data_ = own_.data();
    width_ = o.width_;
    height_ = o.height_;
    version_ = o.version_;
  }
  return *this;
}

// Moving a vector or a unique_ptr leaves the buffer where it is, so o.data_ stays valid whichever
// memory it points into. The source ends as an empty 0 x 0 picture.
Bitmap::Bitmap(Bitmap&& o) noexcept
    : width_(o.width_), height_(o.height_), own_(std::move(o.own_)),
      external_(std::move(o.external_)), data_(o.data_), version_(o.version_) {
  o.width_ = o.height_ = 0;
  o.own_.clear();
  o.data_ = nullptr;
}

Bitmap& Bitmap::operator=(Bitmap&& o) noexcept {
  if (this != &o) {
    own_ = std::move(o.own_);
    external_ = std::move(o.external_);
    data_ = o.data_;
    width_ = o.width_;
    height_ = o.height_;
    version_ = o.version_;
    o.width_ = o.height_ = 0;
    o.own_.clear();
    o.data_ = nullptr;
  }
  return *this;
}

void Bitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0) throw Exception("不正なビットマップサイズです");
  // An unchanged size keeps everything as it is, external memory and version included.
  if (width == width_ && height == height_) return;
  std::vector<uint32_t> px(size_t(width) * height, 0x00FFFFFF);
  int cw = std::min(width, width_), ch = std::min(height, height_);
  // Row still steps by the old width_ through the old data_, so the members must not change until
  // the kept pixels are copied.
  for (int y = 0; y < ch; ++y) std::memcpy(&px[size_t(y) * width], Row(y), size_t(cw) * 4);
  own_ = std::move(px);
  external_.reset();
  data_ = own_.data();
  ++version_;
  width_ = width;
  height_ = height;
}

bool ClipToPicture(const Bitmap& bmp, TRect& src, int32_t& x, int32_t& y) {
  if (src.Left < 0) {
    // The visible part stays where it would have been drawn: Left = -3 with x = 10 becomes Left =
    // 0 with x = 13.
    x -= src.Left;
    src.Left = 0;
  }
  if (src.Top < 0) {
    y -= src.Top;
    src.Top = 0;
  }
  src.Right = std::min(src.Right, bmp.Width());
  src.Bottom = std::min(src.Bottom, bmp.Height());
  return !src.Empty();
}

void ScaleBlocks(const Bitmap& from, const TRect& srcIn, int k, Bitmap& to) {
  TRect src = srcIn;
  src.Left = std::max(src.Left, 0);
  src.Top = std::max(src.Top, 0);
  src.Right = std::min(src.Right, from.Width());
  src.Bottom = std::min(src.Bottom, from.Height());
  if (src.Empty() || k < 1) {
    to.SetSize(0, 0);
    return;
  }
  const int w = src.Width(), h = src.Height();
  // `to` must be a different picture from `from`, since it is resized before the source rows are
  // read.
  to.SetSize(w * k, h * k);
  // The first row of each band is built pixel by pixel and then copied k - 1 times. With k = 3,
  // source pixel x fills columns 3x to 3x + 2 and source row y fills rows 3y to 3y + 2.
  for (int y = 0; y < h; ++y) {
    const uint32_t* in = from.Row(src.Top + y) + src.Left;
    uint32_t* out = to.Row(y * k);
    for (int x = 0; x < w; ++x)
      for (int i = 0; i < k; ++i) *out++ = in[x];
    for (int i = 1; i < k; ++i) std::memcpy(to.Row(y * k + i), to.Row(y * k), size_t(w) * k * 4);
  }
}

// The version stays the same because no pixel changes value, so copies made earlier remain usable.
// A null memory leaves the picture alone.
void Bitmap::MoveInto(std::unique_ptr<PixelMemory> memory) const {
  if (!memory) return;
  uint32_t* to = memory->Words();
  if (size_t n = size_t(width_) * height_) std::memcpy(to, data_, n * 4);
  // This frees any earlier external memory, which data_ may still point into; the pixels must be
  // copied out before it.
  external_ = std::move(memory);
  data_ = to;
  own_ = {};
}

bool Bitmap::operator==(const Bitmap& o) const {
  // The sizes are compared first, so std::equal cannot run past the end of the other picture.
  return width_ == o.width_ && height_ == o.height_ &&
         std::equal(data_, data_ + size_t(width_) * height_, o.data_);
}

// Unlike SetPixel this checks no bounds; the point must lie inside the picture.
TColor Bitmap::Pixel(int x, int y) const {
  const uint32_t w = Row(y)[x];
  return RGB(uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w));
}

void Bitmap::SetPixel(int x, int y, TColor c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  Row(y)[x] = Word(c);
}

void Bitmap::Fill(const TRect& r, TColor c) {
  c = ColorToRGB(c);
  int l = std::max(0, r.Left), t = std::max(0, r.Top);
  int rr = std::min(width_, r.Right), b = std::min(height_, r.Bottom);
  // std::fill needs an ordered range, so an empty width must stop here; an empty height just skips
  // the loop.
  if (rr <= l) return;
  const uint32_t w = Word(c);
  for (int y = t; y < b; ++y) std::fill(Row(y) + l, Row(y) + rr, w);
}

Bitmap ReadBMP(const uint8_t* data, size_t size) {
  // 54 bytes are the 14-byte file header plus the 40-byte info header, so the fixed fields below
  // can be read without further checks.
  if (size < 54 || data[0] != 'B' || data[1] != 'M') throw EReadError("ビットマップ イメージは有効ではありません");
  uint32_t offset = GetLE32(data + 10);
  uint32_t header = GetLE32(data + 14);
  int32_t width = static_cast<int32_t>(GetLE32(data + 18));
  int32_t height = static_cast<int32_t>(GetLE32(data + 22));
  uint16_t bpp = GetLE16(data + 28);
  uint32_t compression = GetLE32(data + 30);
  // The lower bound on height also makes it possible to negate it below: the smallest 32-bit value
  // has no positive counterpart.
  if (header < 40 || bpp != 24 || compression != 0 || width <= 0 || height == 0 ||
      width > 32768 || height > 32768 || height < -32768)
    throw EReadError("ビットマップ イメージは有効ではありません");
  bool bottomUp = height > 0;
  int h = bottomUp ? height : -height;
  // Rounds up to a multiple of four: a width of 5 takes 15 bytes of pixels and 16 with padding.
  size_t rowBytes = (size_t(width) * 3 + 3) & ~size_t(3);
  // offset is tested first so that the subtraction cannot wrap, and dividing avoids a product that
  // could overflow. The last row's padding must be present too.
  if (offset > size || (size - offset) / rowBytes < size_t(h)) throw EReadError(SReadError);
  Bitmap bmp(width, h);
  for (int y = 0; y < h; ++y) {
    // A bottom-up file starts with the lowest row: with h = 3, picture row 0 comes from file row
    // 2.
    const uint8_t* src = data + offset + rowBytes * size_t(bottomUp ? h - 1 - y : y);
    uint32_t* dst = bmp.Row(y);
    for (int x = 0; x < width; ++x)
      dst[x] = (uint32_t(src[x * 3 + 2]) << 16) | (uint32_t(src[x * 3 + 1]) << 8) | src[x * 3];
  }
  return bmp;
}

Bitmap LoadBMPFile(const std::string& path) {
  TMemoryStream s;
  s.LoadFromFile(path);
  return ReadBMP(s.Memory(), size_t(s.Size()));
}

std::vector<uint8_t> WriteBMP(const Bitmap& bmp) {
  const uint32_t rowBytes = (uint32_t(bmp.Width()) * 3 + 3) & ~3u;
  const uint32_t imageSize = rowBytes * uint32_t(bmp.Height());
  std::vector<uint8_t> out;
  out.reserve(54 + imageSize);
  out.push_back('B');
  out.push_back('M');
  PutLE32(out, 54 + imageSize);
  PutLE32(out, 0);
  PutLE32(out, 54);
  PutLE32(out, 40);
  PutLE32(out, uint32_t(bmp.Width()));
  PutLE32(out, uint32_t(bmp.Height()));
  PutLE16(out, 1);
  PutLE16(out, 24);
  PutLE32(out, 0);
  PutLE32(out, imageSize);
  PutLE32(out, 11808);
  PutLE32(out, 11808);
  PutLE32(out, 0);
  PutLE32(out, 0);
  // The height was written as positive, which means bottom row first, so the rows go out in
  // reverse.
  for (int y = bmp.Height() - 1; y >= 0; --y) {
    const uint32_t* src = bmp.Row(y);
    for (int x = 0; x < bmp.Width(); ++x) {
      out.push_back(uint8_t(src[x]));
      out.push_back(uint8_t(src[x] >> 8));
      out.push_back(uint8_t(src[x] >> 16));
    }
    for (uint32_t p = uint32_t(bmp.Width()) * 3; p < rowBytes; ++p) out.push_back(0);
  }
  return out;
}

void TCanvas::LineTo(int x, int y) {
  const TColor c = ColorToRGB(Pen.Color);
  const int x0 = pos_.X, y0 = pos_.Y;
  if (Pen.Width <= 1) {
    // Bresenham, start point included, end point excluded.
    int dx = std::abs(x - x0), dy = -std::abs(y - y0);
    int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    // err decides which axis steps next. From (0,0) to (3,1) it starts at 3 - 1 = 2, and the
    // pixels painted are (0,0), (1,0) and (2,1). When both ends coincide, nothing is painted.
    int err = dx + dy, cx = x0, cy = y0;
    while (!(cx == x && cy == y)) {
      bmp_->SetPixel(cx, cy, c);
      int e2 = 2 * err;
      if (e2 >= dy) { err += dy; cx += sx; }
      if (e2 <= dx) { err += dx; cy += sy; }
    }
  } else {
    // Every pixel whose centre is within Width/2 of the segment: a round-capped stroke.
    // The stroke is convex, so each row holds one run; find it from the segment outwards.
    const uint32_t word = Bitmap::Word(c);
    const int W = Pen.Width;
    const double r = W / 2.0, r2 = r * r;
    // The margin exceeds the radius, so the search box holds the whole stroke: width 5 has radius
    // 2.5 and pad 3.
    const int pad = W / 2 + 1;
    const int left = std::min(x0, x) - pad, right = std::max(x0, x) + pad;
    const int top = std::min(y0, y) - pad, bottom = std::max(y0, y) + pad;
    const double vx = x - x0, vy = y - y0, len2 = vx * vx + vy * vy;
    // t is the place of the nearest point along the segment, 0 at its start and 1 at its end.
    // Clamping it rounds the caps, and a segment of no length becomes a dot.
    auto inside = [&](int px, int py) {
      double wx = px - x0, wy = py - y0;
      double t = len2 > 0 ? std::clamp((wx * vx + wy * vy) / len2, 0.0, 1.0) : 0.0;
      double ex = wx - t * vx, ey = wy - t * vy;
      return ex * ex + ey * ey <= r2;
    };
    // The same test in integers, without a division: the distance to the segment's inner
    // part is |cross| / length. For an odd width no pixel centre lies exactly on the
    // edge, and none near enough to it for the rounding of the test above to matter
    // while the coordinates stay small, so both give the same pixels; elsewhere the test
    // above decides.
    const int64_t W2 = int64_t(W) * W, ivx = x - x0, ivy = y - y0, ilen2 = ivx * ivx + ivy * ivy;
    auto insideExact = [&](int px, int py) {
      const int64_t wx = px - x0, wy = py - y0, dot = wx * ivx + wy * ivy;
      // Both sides of distance <= W/2 are squared and multiplied by 4 to stay in integers. A
      // segment of no length has dot = 0 and is settled here.
      if (dot <= 0) return 4 * (wx * wx + wy * wy) <= W2;
      if (dot >= ilen2) {
        const int64_t ex = wx - ivx, ey = wy - ivy;
        return 4 * (ex * ex + ey * ey) <= W2;
      }
      // From (0,0) to (10,0) with W = 3, pixel (5,1) has cross = -10 and 400 <= 900, so it is
      // inside; (5,2) gives 1600 and is outside.
      const int64_t cross = wx * ivy - wy * ivx;
      return 4 * cross * cross <= W2 * ilen2;
    };
    constexpr int kSmall = 2048;
    // These limits also keep the products in insideExact well within 64 bits.
    const bool exact = W % 2 == 1 && W < 256 && std::max({std::abs(x0), std::abs(y0), std::abs(x), std::abs(y)}) <= kSmall;
    auto strokeRows = [&](auto&& in) {
      for (int py = top; py <= bottom; ++py) {
        // Guesses a pixel of the run from where the segment crosses this row; rows above or below
        // the segment use its nearer end.
        double t = vy != 0 ? std::clamp((py - y0) / vy, 0.0, 1.0) : 0.0;
        int xc = static_cast<int>(std::lround(x0 + t * vx));
        // Near a cap the guess can miss although the row has a run, so the box is searched from
        // the left; a row without any hit is skipped.
        if (!in(xc, py)) {
          xc = left;
          while (xc <= right && !in(xc, py)) ++xc;
          if (xc > right) continue;
        }
        int a = xc, b = xc;
        while (a > left && in(a - 1, py)) --a;
        while (b < right && in(b + 1, py)) ++b;
        // The run, clipped to the picture, in one fill.
        if (py < 0 || py >= bmp_->Height()) continue;
        a = std::max(a, 0);
        b = std::min(b, bmp_->Width() - 1);
        if (a <= b) std::fill(bmp_->Row(py) + a, bmp_->Row(py) + b + 1, word);
      }
    };
    if (exact) strokeRows(insideExact);
    else strokeRows(inside);
  }
  pos_ = {x, y};
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& src) {
  const Bitmap& from = *source.bmp_;
  Bitmap& to = *bmp_;
  const int w = std::min(dest.Width(), src.Width()), h = std::min(dest.Height(), src.Height());
  for (int j = 0; j < h; ++j) {
    int sy = src.Top + j, dy = dest.Top + j;
    if (sy < 0 || dy < 0 || sy >= from.Height() || dy >= to.Height()) continue;
    // Columns i0 to i1 - 1 lie inside both pictures: src.Left = -2 and dest.Left = -5 give i0 = 5.
    int i0 = std::max({0, -src.Left, -dest.Left});
    int i1 = std::min({w, from.Width() - src.Left, to.Width() - dest.Left});
    if (i1 <= i0) continue;
    std::memcpy(to.Row(dy) + (dest.Left + i0), from.Row(sy) + (src.Left + i0),
                size_t(i1 - i0) * 4);
  }
}

}  // namespace fw
