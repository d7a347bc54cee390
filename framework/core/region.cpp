#include "framework/core/region.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "framework/core/faults.h"
#include "framework/core/region_table.h"

namespace fw::win {

namespace regions {

Table& Regions() {
  static Table t;
  return t;
}

}  // namespace regions

namespace {

using regions::Lookup;
using regions::Regions;
using regions::Slot;
using regions::Table;

constexpr int kSlotBits = 24;
constexpr uintptr_t kSlotMask = (uintptr_t(1) << kSlotBits) - 1;

HRGN Register(std::unique_ptr<RegionObject> r) {
  Table& t = Regions();
  std::lock_guard lock(t.mutex);
  size_t i;
  if (!t.free.empty()) {
    i = t.free.back();
    t.free.pop_back();
  } else {
    if (t.slots.size() >= kSlotMask) return nullptr;  // table full, as when GDI runs out
    t.slots.emplace_back();
    t.free.reserve(t.slots.size());  // so DeleteObject never allocates
    i = t.slots.size() - 1;
  }
  t.slots[i].obj = std::move(r);
  return reinterpret_cast<HRGN>(t.slots[i].gen << kSlotBits | (i + 1));
}

// The slot a handle names while it is live, else null. Caller holds the mutex.
Slot* SlotOf(Table& t, HRGN h) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(h);
  const size_t i = size_t(v & kSlotMask);
  if (i == 0 || i > t.slots.size()) return nullptr;
  Slot& s = t.slots[i - 1];
  if (!s.obj || (s.gen & (UINTPTR_MAX >> kSlotBits)) != v >> kSlotBits) return nullptr;
  return &s;
}

// A failure a test asked for, in place of the call's own work.
bool Fails(FaultPoint point) { return InjectedFault(point) != 0; }

// ---- building banded lists ------------------------------------------------------------

// Appends bands in top-down order. Spans of a band come in order of their left edge;
// overlapping or touching spans are merged, and a band equal to the one right above it
// extends that band instead of starting a new one.
class BandWriter {
 public:
  explicit BandWriter(std::vector<RECT>& out) : out_(out) {}

  void Begin(int32_t top, int32_t bottom) {
    top_ = top;
    bottom_ = bottom;
    start_ = out_.size();
  }
  void Span(int32_t left, int32_t right) {
    if (out_.size() > start_ && left <= out_.back().Right) {
      if (right > out_.back().Right) out_.back().Right = right;
      return;
    }
    out_.push_back(RECT{left, top_, right, bottom_});
  }
  void End() {
    const size_t n = out_.size() - start_;
    if (n == 0) return;
    if (hasPrev_ && start_ - prev_ == n && out_[prev_].Bottom == top_ && SameEdges(n)) {
      for (size_t i = prev_; i < start_; ++i) out_[i].Bottom = bottom_;
      out_.resize(start_);
      return;
    }
    prev_ = start_;
    hasPrev_ = true;
  }

 private:
  bool SameEdges(size_t n) const {
    for (size_t i = 0; i < n; ++i) {
      const RECT& a = out_[prev_ + i];
      const RECT& b = out_[start_ + i];
      if (a.Left != b.Left || a.Right != b.Right) return false;
    }
    return true;
  }

  std::vector<RECT>& out_;
  int32_t top_ = 0, bottom_ = 0;
  size_t start_ = 0, prev_ = 0;
  bool hasPrev_ = false;
};

// Any rectangles (non-empty, any order, overlapping allowed) to banded form: a sweep
// over the distinct tops and bottoms, each slab the union of the rectangles crossing it.
std::vector<RECT> Normalise(std::vector<RECT> rs) {
  std::vector<RECT> out;
  if (rs.empty()) return out;
  std::sort(rs.begin(), rs.end(), [](const RECT& a, const RECT& b) { return a.Top < b.Top; });
  std::vector<int32_t> ys;
  ys.reserve(rs.size() * 2);
  for (const RECT& r : rs) {
    ys.push_back(r.Top);
    ys.push_back(r.Bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  BandWriter w(out);
  std::vector<RECT> active;  // kept sorted by left
  const auto byLeft = [](const RECT& a, const RECT& b) { return a.Left < b.Left; };
  size_t next = 0;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    const int32_t y0 = ys[k], y1 = ys[k + 1];
    std::erase_if(active, [y0](const RECT& r) { return r.Bottom <= y0; });
    for (; next < rs.size() && rs[next].Top == y0; ++next)
      active.insert(std::upper_bound(active.begin(), active.end(), rs[next], byLeft), rs[next]);
    if (active.empty()) continue;
    w.Begin(y0, y1);
    for (const RECT& r : active) w.Span(r.Left, r.Right);
    w.End();
  }
  return out;
}

RECT BoxOf(const std::vector<RECT>& rects) {
  if (rects.empty()) return RECT{};
  RECT box{rects.front().Left, rects.front().Top, rects.front().Right, rects.back().Bottom};
  for (const RECT& r : rects) {
    box.Left = std::min(box.Left, r.Left);
    box.Right = std::max(box.Right, r.Right);
  }
  return box;
}

int KindOf(const RegionObject& r) {
  return r.rects.empty() ? NULLREGION : r.rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

void SetRects(RegionObject& r, std::vector<RECT> rects) {
  r.rects = std::move(rects);
  r.box = BoxOf(r.rects);
}

int32_t ReadI32(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return static_cast<int32_t>(v);
}
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(ReadI32(p));
}

RECT ReadRect(const uint8_t* p) {
  return RECT{ReadI32(p), ReadI32(p + 4), ReadI32(p + 8), ReadI32(p + 12)};
}

// Rectangles that already come banded (the usual case: data the window system wrote)
// are checked and copied in one pass. Returns false as soon as the order is broken.
bool ReadBanded(const uint8_t* p, uint32_t n, std::vector<RECT>& out) {
  BandWriter w(out);
  bool open = false;
  int32_t top = 0, bottom = 0, lastRight = 0;
  for (uint32_t i = 0; i < n; ++i, p += 16) {
    const RECT r = ReadRect(p);
    if (r.Empty()) continue;
    if (open && r.Top == top) {
      if (r.Bottom != bottom || r.Left <= lastRight) return false;
    } else {
      if (open) {
        if (r.Top < bottom) return false;
        w.End();
      }
      open = true;
      top = r.Top;
      bottom = r.Bottom;
      w.Begin(top, bottom);
    }
    w.Span(r.Left, r.Right);
    lastRight = r.Right;
  }
  if (open) w.End();
  return true;
}

// One band of a banded list: rectangles [begin, end).
struct Band {
  const RECT* begin;
  const RECT* end;
};

// The spans of `a` and `b` combined by `mode`, written in order into `w`. Both span lists
// are sorted and disjoint, so their edges are strictly increasing; walking them together,
// the count of edges passed tells whether x is inside each list.
void CombineSpans(Band a, Band b, int mode, BandWriter& w) {
  // Truth table indexed by (inside a) * 2 + (inside b).
  const unsigned table = mode == RGN_AND   ? 0b1000
                         : mode == RGN_OR  ? 0b1110
                         : mode == RGN_XOR ? 0b0110
                                           : 0b0100;  // RGN_DIFF
  constexpr int64_t kEnd = std::numeric_limits<int64_t>::max();
  const size_t na = size_t(a.end - a.begin) * 2, nb = size_t(b.end - b.begin) * 2;
  // Edge k is the left (even k) or right (odd k) of span k / 2.
  const auto edge = [](const RECT* r, size_t k, size_t n) -> int64_t {
    if (k >= n) return kEnd;
    return k & 1 ? r[k >> 1].Right : r[k >> 1].Left;
  };
  size_t ka = 0, kb = 0;
  int64_t xa = edge(a.begin, 0, na), xb = edge(b.begin, 0, nb);
  bool in = false;
  int32_t start = 0;
  while (xa != kEnd || xb != kEnd) {
    const int64_t x = std::min(xa, xb);
    if (xa == x) xa = edge(a.begin, ++ka, na);
    if (xb == x) xb = edge(b.begin, ++kb, nb);
    const bool now = (table >> ((ka & 1) << 1 | (kb & 1))) & 1;
    if (now != in) {
      if (now)
        start = int32_t(x);
      else
        w.Span(start, int32_t(x));
      in = now;
    }
  }
}

std::vector<RECT> CombineRects(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode) {
  // Band tops and bottoms of a banded list come in increasing order already, so the
  // slab edges of both lists are one merge away.
  const auto edges = [](const std::vector<RECT>& list) {
    std::vector<int32_t> ys;
    ys.reserve(list.size() * 2);
    for (size_t i = 0; i < list.size(); ++i) {
      const RECT& r = list[i];
      if (i > 0 && list[i - 1].Top == r.Top) continue;  // same band
      if (ys.empty() || ys.back() != r.Top) ys.push_back(r.Top);
      ys.push_back(r.Bottom);
    }
    return ys;
  };
  const std::vector<int32_t> ya = edges(a), yb = edges(b);
  std::vector<int32_t> ys(ya.size() + yb.size());
  ys.erase(std::set_union(ya.begin(), ya.end(), yb.begin(), yb.end(), ys.begin()), ys.end());

  std::vector<RECT> out;
  out.reserve(a.size() + b.size());
  BandWriter w(out);
  const RECT* pa = a.data();
  const RECT* ea = pa + a.size();
  const RECT* pb = b.data();
  const RECT* eb = pb + b.size();
  // The band of a list that covers the slab starting at y0, or an empty one.
  const auto bandAt = [](const RECT*& p, const RECT* e, int32_t y0) {
    while (p != e && p->Bottom <= y0) {
      const int32_t t = p->Top;
      while (p != e && p->Top == t) ++p;
    }
    if (p == e || p->Top > y0) return Band{p, p};
    const RECT* q = p;
    while (q != e && q->Top == p->Top) ++q;
    return Band{p, q};
  };
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    const Band ba = bandAt(pa, ea, ys[k]);
    const Band bb = bandAt(pb, eb, ys[k]);
    if (ba.begin == ba.end && bb.begin == bb.end) continue;
    w.Begin(ys[k], ys[k + 1]);
    CombineSpans(ba, bb, mode, w);
    w.End();
  }
  return out;
}

}  // namespace

RegionObject* regions::Lookup(HRGN h) {
  Table& t = Regions();
  std::lock_guard lock(t.mutex);
  Slot* s = SlotOf(t, h);
  return s ? s->obj.get() : nullptr;
}

HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (Fails(FaultPoint::CreateRectRgn)) return nullptr;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  try {
    auto r = std::make_unique<RegionObject>();
    if (left < right && top < bottom) SetRects(*r, {RECT{left, top, right, bottom}});
    return Register(std::move(r));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  if (mode < RGN_AND || mode > RGN_COPY) return ERROR_REGION;
  RegionObject* d = Lookup(dest);
  RegionObject* a = Lookup(src1);
  RegionObject* b = mode == RGN_COPY ? nullptr : Lookup(src2);
  if (!d || !a || (mode != RGN_COPY && !b)) return ERROR_REGION;
  if (Fails(FaultPoint::CombineRgn)) return ERROR_REGION;
  try {
    std::vector<RECT> result;
    if (mode == RGN_COPY) {
      result = a->rects;
    } else if (b->rects.empty()) {
      // Combining with nothing: union, difference and exclusive-or keep the first source.
      if (mode != RGN_AND) result = a->rects;
    } else if (a->rects.empty()) {
      if (mode == RGN_OR || mode == RGN_XOR) result = b->rects;
    } else {
      result = CombineRects(a->rects, b->rects, mode);
    }
    SetRects(*d, std::move(result));
  } catch (const std::bad_alloc&) {
    return ERROR_REGION;
  }
  return KindOf(*d);
}

HRGN ExtCreateRegion(const void* xform, uint32_t count, const void* data) {
  if (Fails(FaultPoint::ExtCreateRegion)) return nullptr;
  if (xform || !data || count < 32) return nullptr;
  const auto* p = static_cast<const uint8_t*>(data);
  const uint32_t dwSize = ReadU32(p), iType = ReadU32(p + 4), nCount = ReadU32(p + 8);
  if (dwSize != 32 || iType != RDH_RECTANGLES) return nullptr;
  if (32 + 16 * uint64_t(nCount) > count) return nullptr;
  try {
    auto r = std::make_unique<RegionObject>();
    std::vector<RECT> rects;
    rects.reserve(nCount);
    if (!ReadBanded(p + 32, nCount, rects)) {
      rects.clear();
      for (uint32_t i = 0; i < nCount; ++i) {
        const RECT rc = ReadRect(p + 32 + 16 * size_t(i));
        if (!rc.Empty()) rects.push_back(rc);
      }
      rects = Normalise(std::move(rects));
    }
    SetRects(*r, std::move(rects));
    return Register(std::move(r));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int GetRgnBox(HRGN rgn, RECT* box) {
  RegionObject* r = Lookup(rgn);
  if (!r || !box) return ERROR_REGION;
  if (Fails(FaultPoint::GetRgnBox)) return ERROR_REGION;
  *box = r->box;
  return KindOf(*r);
}

int OffsetRgn(HRGN rgn, int32_t dx, int32_t dy) {
  RegionObject* r = Lookup(rgn);
  if (!r) return ERROR_REGION;
  if (Fails(FaultPoint::OffsetRgn)) return ERROR_REGION;
  if (r->rects.empty()) return NULLREGION;
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  const RECT& b = r->box;
  if (int64_t(b.Left) + dx < lo || int64_t(b.Right) + dx > hi || int64_t(b.Top) + dy < lo ||
      int64_t(b.Bottom) + dy > hi)
    return ERROR_REGION;
  for (RECT& rc : r->rects) {
    rc.Left += dx;
    rc.Right += dx;
    rc.Top += dy;
    rc.Bottom += dy;
  }
  r->box = RECT{b.Left + dx, b.Top + dy, b.Right + dx, b.Bottom + dy};
  return KindOf(*r);
}

bool DeleteObject(HRGN rgn) {
  std::unique_ptr<RegionObject> gone;
  Table& t = Regions();
  std::lock_guard lock(t.mutex);
  Slot* s = SlotOf(t, rgn);
  if (!s) return false;
  gone = std::move(s->obj);
  ++s->gen;
  t.free.push_back(size_t(s - t.slots.data()));
  return true;
}

const std::vector<RECT>& RegionRects(HRGN rgn) {
  static const std::vector<RECT> none;
  const RegionObject* r = Lookup(rgn);
  return r ? r->rects : none;
}

std::vector<uint8_t> GetRegionData(HRGN rgn) {
  const RegionObject* r = Lookup(rgn);
  if (!r) return {};
  std::vector<uint8_t> out;
  out.reserve(32 + 16 * r->rects.size());
  const auto put = [&out](int64_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
  };
  const auto putRect = [&put](const RECT& rc) {
    put(rc.Left);
    put(rc.Top);
    put(rc.Right);
    put(rc.Bottom);
  };
  put(32);
  put(RDH_RECTANGLES);
  put(int64_t(r->rects.size()));
  put(int64_t(16 * r->rects.size()));
  putRect(r->box);
  for (const RECT& rc : r->rects) putRect(rc);
  return out;
}

std::vector<RECT> RectsFromMask(const std::vector<bool>& mask, int width, int height) {
  if (width < 0 || height < 0 || mask.size() < size_t(width) * size_t(height))
    throw std::invalid_argument("RectsFromMask: mask smaller than width x height");
  std::vector<RECT> out;
  BandWriter w(out);
  for (int y = 0; y < height; ++y) {
    const size_t row = size_t(y) * size_t(width);
    w.Begin(y, y + 1);
    for (int x = 0; x < width;) {
      if (!mask[row + x]) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < width && mask[row + x]) ++x;
      w.Span(start, x);
    }
    w.End();
  }
  return out;
}

}  // namespace fw::win
