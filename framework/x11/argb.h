// Pictures for a window with an alpha channel, which a compositing manager blends over
// the desktop: opaque inside the window's outline, fully clear outside it. Pure, so that
// the unit tests check it without a display.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/core/bitmap.h"

namespace fw::x11 {

// Writes the w x h pixels at `from` (0x00RRGGBB words, `fromStride` words a row) to `to`
// (`toStride` words a row) as 0xAARRGGBB words: alpha 0xFF where the window point lies
// inside `outline`, else the whole word 0. The pixels' top-left corner is the window
// point (x, y); `outline` is in window points, its rectangles YX-banded (sorted by their
// bands, top to bottom, as X shapes take them).
inline void CopyOpaqueWithin(const uint32_t* from, int fromStride, int w, int h, int x, int y,
                             const std::vector<TRect>& outline, uint32_t* to, int toStride) {
  size_t band = 0;  // the first rectangle that can still reach the row
  for (int row = 0; row < h; ++row) {
    const int wy = y + row;
    const uint32_t* in = from + size_t(row) * fromStride;
    uint32_t* out = to + size_t(row) * toStride;
    std::memset(out, 0, size_t(w) * 4);
    while (band < outline.size() && outline[band].Bottom <= wy) ++band;
    for (size_t i = band; i < outline.size() && outline[i].Top <= wy; ++i) {
      const TRect& r = outline[i];
      if (r.Bottom <= wy) continue;
      const int left = std::max(r.Left - x, 0), right = std::min(r.Right - x, w);
      for (int c = left; c < right; ++c) out[c] = in[c] | 0xFF000000u;
    }
  }
}

}  // namespace fw::x11
