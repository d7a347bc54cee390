// The alpha that a frame carries where a compositor draws the screen: the frame's words
// copied with alpha from the pose's outline, once a tick (framework/x11/argb.h).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "framework/core/bitmap.h"
#include "framework/core/region.h"
#include "framework/x11/argb.h"

namespace {

// Pose 2's outline as the window takes it: its box moved to (1, 3).
std::vector<fw::TRect> Outline() {
  std::ifstream in(std::filesystem::path(PORUMIN_SOURCE_DIR) / "assets" / "mdef2.rg", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  using namespace fw::win;
  std::vector<fw::TRect> out;
  HRGN rgn = ExtCreateRegion(nullptr, uint32_t(bytes.size()), bytes.data());
  if (!rgn) return out;
  RECT box{};
  GetRgnBox(rgn, &box);
  OffsetRgn(rgn, 1 - box.Left, 3 - box.Top);
  for (const RECT& r : RegionRects(rgn)) out.push_back(fw::Rect(r.Left, r.Top, r.Right, r.Bottom));
  DeleteObject(rgn);
  return out;
}

void BM_FrameWithAlpha(benchmark::State& state) {
  const int k = int(state.range(0));
  fw::Bitmap frame(229 * k, 256 * k);
  std::vector<fw::TRect> outline;
  for (const fw::TRect& r : Outline()) outline.push_back(fw::Rect(r.Left * k, r.Top * k, r.Right * k, r.Bottom * k));
  std::vector<uint32_t> out(size_t(frame.Width()) * frame.Height());
  for (auto _ : state) {
    fw::x11::CopyOpaqueWithin(frame.Data(), frame.Width(), frame.Width(), frame.Height(), 0, 0, outline,
                              out.data(), frame.Width());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["rects"] = double(outline.size());
}
BENCHMARK(BM_FrameWithAlpha)->Arg(1)->Arg(2);

}  // namespace
