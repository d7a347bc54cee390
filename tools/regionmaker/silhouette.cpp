/*
 * Derives a window region from a picture in three stages: a flood fill finds the outside, an
 * optional pass trims faint edge pixels, and the remaining mask becomes rectangles that the region
 * functions turn into RGNDATA. Masks and the fill share one row-major index, y * width + x.
 * RegionMask joins the first two stages, so callers can count the same pixels that MakeRegionData
 * stores.
 */
#include "tools/regionmaker/silhouette.h"

#include <algorithm>
#include <stdexcept>

#include "framework/core/region.h"
#include "framework/core/stream.h"

namespace regionmaker {

size_t Mask::Count() const { return size_t(std::count(bits.begin(), bits.end(), true)); }

Mask FilledSilhouette(const fw::Bitmap& picture) {
  const int w = picture.Width(), h = picture.Height();
  std::vector<bool> outside(size_t(w) * h, false);
  std::vector<int> stack;
  // Marks a pixel when it is pushed, not when it is popped, so none enters the stack twice. In a
  // picture 10 wide, (3, 2) is index 23, and the loop below recovers x as 23 % 10 and y as 23 /
  // 10.
  auto visit = [&](int x, int y) {
    const size_t i = size_t(y) * w + x;
    if (outside[i] || picture.Pixel(x, y) != fw::clWhite) return;
    outside[i] = true;
    stack.push_back(int(i));
  };
  for (int x = 0; x < w; ++x) visit(x, 0), visit(x, h - 1);
  for (int y = 0; y < h; ++y) visit(0, y), visit(w - 1, y);
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    const int x = i % w, y = i / w;
    if (x > 0) visit(x - 1, y);
    if (x + 1 < w) visit(x + 1, y);
    if (y > 0) visit(x, y - 1);
    if (y + 1 < h) visit(x, y + 1);
  }
  Mask m{w, h, std::vector<bool>(outside.size())};
  for (size_t i = 0; i < outside.size(); ++i) m.bits[i] = !outside[i];
  return m;
}

// White gives 0, and (200, 180, 190) gives 255 - 180 = 75, which the default minimum of 110 counts
// as faint.
int Ink(fw::TColor c) {
  return 255 - std::min({fw::GetRValue(c), fw::GetGValue(c), fw::GetBValue(c)});
}

Mask TrimOutline(const fw::Bitmap& picture, const Mask& silhouette, int minInk) {
  const int w = silhouette.width, h = silhouette.height;
  // Neighbours are tested in the untouched input while removals go to this copy. Otherwise one
  // removed pixel would expose the next and the trim would eat inwards.
  Mask out = silhouette;
  auto outsideAt = [&](int x, int y) {
    return x < 0 || y < 0 || x >= w || y >= h || !silhouette.At(x, y);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!silhouette.At(x, y) || Ink(picture.Pixel(x, y)) >= minInk) continue;
      if (outsideAt(x - 1, y) || outsideAt(x + 1, y) || outsideAt(x, y - 1) || outsideAt(x, y + 1))
        out.bits[size_t(y) * w + x] = false;
    }
  return out;
}

Mask RegionMask(const fw::Bitmap& picture, const Options& options) {
  Mask m = FilledSilhouette(picture);
  return options.trim ? TrimOutline(picture, m, options.minInk) : m;
}

std::vector<uint8_t> MakeRegionData(const fw::Bitmap& picture, const Options& options) {
  const Mask m = RegionMask(picture, options);
  if (m.Count() == 0)
    throw std::runtime_error("the picture has no drawing: every pixel is outside");
  // The window system's own normalisation makes the bands: hand it the rows' rectangles
  // and take its byte image back.
  const std::vector<fw::win::RECT> rects = fw::win::RectsFromMask(m.bits, m.width, m.height);
  std::vector<uint8_t> raw;
  // A 32-byte header: its own size, the type, the rectangle count, the byte size of the rectangles
  // at 16 each, and a bounding box left zero. Two rectangles make 32 + 32 = 64 bytes.
  fw::PutLE32(raw, 32);
  fw::PutLE32(raw, fw::win::RDH_RECTANGLES);
  fw::PutLE32(raw, uint32_t(rects.size()));
  fw::PutLE32(raw, uint32_t(rects.size() * 16));
  for (int i = 0; i < 4; ++i) fw::PutLE32(raw, 0);
  for (const auto& r : rects)
    for (int32_t v : {r.Left, r.Top, r.Right, r.Bottom}) fw::PutLE32(raw, uint32_t(v));
  fw::win::HRGN rgn = fw::win::ExtCreateRegion(nullptr, uint32_t(raw.size()), raw.data());
  if (!rgn) throw std::runtime_error("ExtCreateRegion refused the silhouette's rectangles");
  // The bytes are taken out before the handle is deleted, as the region no longer exists
  // afterwards.
  std::vector<uint8_t> data = fw::win::GetRegionData(rgn);
  fw::win::DeleteObject(rgn);
  return data;
}

}  // namespace regionmaker
