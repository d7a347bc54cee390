// The table behind region handles: the region operations (region.cpp) keep it, and the
// test library's queries (framework/testing) look into it. Nothing else includes this.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/core/region.h"

namespace fw::win {

struct RegionObject {
  std::vector<RECT> rects;  // banded
  RECT box;                 // (0,0,0,0) when empty
};

namespace regions {

// A handle names a slot of the table plus that slot's generation, so a handle kept after
// DeleteObject stays refused even when its slot (or the memory) is used again, the way
// the window system refuses stale handles instead of touching freed memory.
struct Slot {
  std::unique_ptr<RegionObject> obj;
  uintptr_t gen = 1;
};
struct Table {
  std::mutex mutex;
  std::vector<Slot> slots;
  std::vector<size_t> free;  // slots without a region; every other slot holds one
};
Table& Regions();

// The region a handle names while it is live, else null.
RegionObject* Lookup(HRGN h);

}  // namespace regions

}  // namespace fw::win
