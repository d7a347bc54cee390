// From a pose picture to its window region: the filled silhouette against the pure-white
// surround, an optional trim of the faint outermost outline pixels, and the banded
// RGNDATA byte image.
#pragma once
#include <cstdint>
#include <vector>

#include "framework/core/bitmap.h"
#include "framework/core/types.h"

namespace regionmaker {

// Row-major, one flag per pixel.
struct Mask {
  int width = 0, height = 0;
  std::vector<bool> bits;
  bool At(int x, int y) const { return bits[size_t(y) * width + x]; }
  size_t Count() const;
};

// Pixels that cannot be reached from the picture's border by steps between horizontally
// or vertically adjacent pure-white (255, 255, 255) pixels. White areas enclosed by the
// drawing are inside.
Mask FilledSilhouette(const fw::Bitmap& picture);

// How much a pixel differs from white: 255 minus its smallest channel.
int Ink(fw::TColor c);

// Drops the silhouette pixels that touch the outside (4-neighbour, or the picture's edge)
// and carry less than `minInk` ink: the faint fringe of the anti-aliased outline, which
// would otherwise show as a pale halo on a dark desktop. One pass only, so the region
// never shrinks by more than that fringe.
Mask TrimOutline(const fw::Bitmap& picture, const Mask& silhouette, int minInk);

struct Options {
  bool trim = true;
  // About half the ink of the dark outline: an edge pixel with less shows more of the
  // white it was blended with than of the drawing.
  int minInk = 110;
};

// The region of the picture, in the picture's own coordinates, as an RGNDATA byte image
// in banded form.
std::vector<uint8_t> MakeRegionData(const fw::Bitmap& picture, const Options& options = {});

// Region mask of the given options (what MakeRegionData stores).
Mask RegionMask(const fw::Bitmap& picture, const Options& options = {});

}  // namespace regionmaker
