// The tick's traffic with a real X server (run it on a display, e.g. through
// scripts/with-desktop.sh openbox): the frame put and the window's new outline, each timed
// with the round trip that makes the server finish it, and the requests alone, as the
// tick pays for them in process.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <vector>

#include "framework/core/bitmap.h"
#include "framework/core/region.h"
#include "framework/x11/ximage.h"
#include "bench/pose_outline.h"

namespace {

struct Display_ {
  Display_() {
    dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    const int screen = DefaultScreen(dpy);
    window = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 16, 21, 229, 256, 0, 0, 0xD4D0C8);
    XMapWindow(dpy, window);
    gc = XCreateGC(dpy, window, 0, nullptr);
    XSync(dpy, False);
  }
  ~Display_() {
    if (!dpy) return;
    XFreeGC(dpy, gc);
    XDestroyWindow(dpy, window);
    XCloseDisplay(dpy);
  }
  Display* dpy = nullptr;
  Window window = 0;
  GC gc = nullptr;
};

fw::Bitmap Frame() {
  fw::Bitmap b(229, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 229; ++x) b.SetPixel(x, y, fw::RGB(uint8_t(x), uint8_t(y), 90));
  return b;
}

// The whole frame onto the window, as the tick's copy does it; `sync` waits until the
// server has drawn it.
void PutFrame(benchmark::State& state, bool sync) {
  Display_ d;
  if (!d.dpy) return state.SkipWithError("no X display");
  fw::ImagePutter putter;
  fw::Bitmap frame = Frame();
  const fw::TRect all{0, 0, 229, 256};
  int n = 0;
  for (auto _ : state) {
    frame.SetPixel(n % 229, 0, fw::clBlack);  // a frame changes between puts
    putter.Put(d.dpy, d.window, d.gc, frame, all, 0, 0);
    if (sync || ++n % 64 == 0) XSync(d.dpy, False);
    else XFlush(d.dpy);
  }
  XSync(d.dpy, False);
}
void BM_PutFrame(benchmark::State& state) { PutFrame(state, false); }
void BM_PutFrameAndWait(benchmark::State& state) { PutFrame(state, true); }
BENCHMARK(BM_PutFrame);
BENCHMARK(BM_PutFrameAndWait);

// The window's outline changing between two poses, as at every tick.
void ShapeWindow(benchmark::State& state, bool sync) {
  Display_ d;
  if (!d.dpy) return state.SkipWithError("no X display");
  const std::vector<XRectangle> poses[2] = {PoseOutline("mdef1.RG"), PoseOutline("mdef2.rg")};
  if (poses[0].empty() || poses[1].empty()) return state.SkipWithError("no pose regions");
  int n = 0;
  for (auto _ : state) {
    const auto& rects = poses[n & 1];
    XShapeCombineRectangles(d.dpy, d.window, ShapeBounding, 0, 0, const_cast<XRectangle*>(rects.data()),
                            int(rects.size()), ShapeSet, YXBanded);
    if (sync || ++n % 64 == 0) XSync(d.dpy, False);
    else XFlush(d.dpy);
  }
  XSync(d.dpy, False);
  state.counters["rects"] = double(poses[0].size());
}
void BM_ShapeWindow(benchmark::State& state) { ShapeWindow(state, false); }
void BM_ShapeWindowAndWait(benchmark::State& state) { ShapeWindow(state, true); }
BENCHMARK(BM_ShapeWindow);
BENCHMARK(BM_ShapeWindowAndWait);

}  // namespace
