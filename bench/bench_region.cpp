// Region costs of one clock tick: build a pose region from its bytes, read its box and
// move it, then hand a copy to the window.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/core/region.h"

namespace {

using namespace fw::win;

// A blob like the pose regions: box 228 x 247, edges that wander row by row (so most
// bands are one row high), and a stretch where two legs give bands of several spans.
std::vector<RECT> PoseLikeRects() {
  constexpr int W = 228, H = 247;
  std::vector<bool> mask(W * H);
  for (int y = 0; y < H; ++y) {
    const double t = double(y) / (H - 1);
    int left = 2 + int(40 * std::pow(1 - std::sin(t * 3.14159), 0.6)) + (y % 9 == 0);
    int right = W - 2 - int(30 * std::pow(1 - std::sin(t * 3.14159), 0.8));
    if (y == 0) left = 60, right = 64;
    if (y == H - 1) left = 0, right = W;
    for (int x = left; x < right; ++x) mask[y * W + x] = true;
    if (y > 100 && y < 200) {  // legs hanging off the block's side, with gaps between
      for (int x = std::max(0, left - 30); x < left - 22 + (y % 3); ++x) mask[y * W + x] = true;
      for (int x = std::max(0, left - 16); x < left - 8; ++x) mask[y * W + x] = true;
    }
  }
  auto rects = RectsFromMask(mask, W, H);
  for (RECT& r : rects) {  // the stored data sits at (4, 25)
    r.Left += 4;
    r.Right += 4;
    r.Top += 25;
    r.Bottom += 25;
  }
  return rects;
}

std::vector<uint8_t> PoseLikeImage() {
  HRGN h = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& r : PoseLikeRects()) {
    HRGN piece = CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom);
    CombineRgn(h, h, piece, RGN_OR);
    DeleteObject(piece);
  }
  auto bytes = GetRegionData(h);
  DeleteObject(h);
  return bytes;
}

void DescribeRegion(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  HRGN h = ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data());
  const auto& rects = RegionRects(h);
  int bands = 0;
  for (size_t i = 0; i < rects.size(); ++i) bands += i == 0 || rects[i].Top != rects[i - 1].Top;
  state.counters["rects"] = double(rects.size());
  state.counters["bands"] = bands;
  DeleteObject(h);
}

// What the region holder does per frame: load the bytes, read the box, anchor at (1, 3).
void BM_LoadRegionAt(benchmark::State& state) {
  const auto bytes = PoseLikeImage();
  for (auto _ : state) {
    HRGN h = ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data());
    RECT box;
    GetRgnBox(h, &box);
    OffsetRgn(h, 1 - box.Left, 3 - box.Top);
    benchmark::DoNotOptimize(h);
    DeleteObject(h);
  }
  DescribeRegion(state, bytes);
}
BENCHMARK(BM_LoadRegionAt);

// The same rectangles out of order, to see what the slow path costs.
void BM_LoadRegionUnordered(benchmark::State& state) {
  auto rects = PoseLikeRects();
  std::vector<RECT> shuffled;
  for (size_t i = 0; i < rects.size(); i += 2) shuffled.push_back(rects[i]);
  for (size_t i = 1; i < rects.size(); i += 2) shuffled.push_back(rects[i]);
  HRGN h = CreateRectRgn(0, 0, 0, 0);
  auto bytes = GetRegionData(h);
  DeleteObject(h);
  bytes.resize(32);
  bytes[8] = uint8_t(shuffled.size());
  bytes[9] = uint8_t(shuffled.size() >> 8);
  for (const RECT& r : shuffled)
    for (int32_t v : {r.Left, r.Top, r.Right, r.Bottom})
      for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(uint32_t(v) >> (8 * k)));
  for (auto _ : state) {
    HRGN r = ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data());
    benchmark::DoNotOptimize(r);
    DeleteObject(r);
  }
  DescribeRegion(state, bytes);
}
BENCHMARK(BM_LoadRegionUnordered);

// What applying does per tick: an empty region, then the held one OR-ed into it.
void BM_CopyRegionForWindow(benchmark::State& state) {
  const auto bytes = PoseLikeImage();
  HRGN held = ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data());
  for (auto _ : state) {
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(copy, copy, held, RGN_OR);
    benchmark::DoNotOptimize(copy);
    DeleteObject(copy);
  }
  DeleteObject(held);
  DescribeRegion(state, bytes);
}
BENCHMARK(BM_CopyRegionForWindow);

// A union where both sides carry rectangles: two poses overlaid.
void BM_CombineTwoPoses(benchmark::State& state) {
  const auto bytes = PoseLikeImage();
  HRGN a = ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data());
  HRGN b = ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data());
  OffsetRgn(b, 3, 1);
  HRGN dest = CreateRectRgn(0, 0, 0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(CombineRgn(dest, a, b, RGN_OR));
  DeleteObject(a);
  DeleteObject(b);
  DeleteObject(dest);
}
BENCHMARK(BM_CombineTwoPoses);

}  // namespace
