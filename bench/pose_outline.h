// A pose outline as the clock gives it to its window: the stored region (assets/<file>)
// with its box moved to (1, 3), as X rectangles. Empty when the file is no region.
#pragma once
#include <X11/Xlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "framework/core/region.h"

inline std::vector<XRectangle> PoseOutline(const char* file) {
  std::ifstream in(std::filesystem::path(PORUMIN_SOURCE_DIR) / "assets" / file, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  using namespace fw::win;
  std::vector<XRectangle> out;
  HRGN rgn = ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data());
  if (!rgn) return out;
  RECT box{};
  GetRgnBox(rgn, &box);
  OffsetRgn(rgn, 1 - box.Left, 3 - box.Top);
  for (const RECT& r : RegionRects(rgn))
    out.push_back({short(r.Left), short(r.Top), (unsigned short)r.Width(), (unsigned short)r.Height()});
  DeleteObject(rgn);
  return out;
}
