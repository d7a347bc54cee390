// Region queries only tests ask: equality, point tests and the count of live regions.
#include "framework/core/region.h"
#include "framework/core/region_table.h"

namespace fw::win {

bool EqualRgn(HRGN a, HRGN b) {
  const RegionObject* ra = regions::Lookup(a);
  const RegionObject* rb = regions::Lookup(b);
  return ra && rb && ra->rects == rb->rects;
}

bool PtInRegion(HRGN rgn, int32_t x, int32_t y) {
  const RegionObject* r = regions::Lookup(rgn);
  if (!r) return false;
  for (const RECT& rc : r->rects) {
    if (rc.Top > y) break;
    if (y < rc.Bottom && x >= rc.Left && x < rc.Right) return true;
  }
  return false;
}

size_t LiveRegionCount() {
  regions::Table& t = regions::Regions();
  std::lock_guard lock(t.mutex);
  return t.slots.size() - t.free.size();
}

}  // namespace fw::win
