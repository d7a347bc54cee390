// The least a shaped clock of five frames a second can cost on this machine: a bare X
// client that wakes every 200 ms, gives its window one of two outlines and puts one
// 229 by 256 picture through shared memory, nothing else. The footprint script measures
// it next to the clock, so that the clock's figures can be read against the machine's.
//   baseline                   two outlines of two rectangles each
//   baseline --clock-outlines  the clock's own pose outlines in the clock's order (130 to
//                              190 rectangles each): what the outline alone costs
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/pose_outline.h"

int main(int argc, char** argv) {
  std::vector<std::vector<XRectangle>> outlines = {{{0, 0, 229, 130}, {20, 130, 160, 126}},
                                                   {{0, 0, 229, 130}, {0, 130, 180, 126}}};
  if (argc > 1 && std::string(argv[1]) == "--clock-outlines") {
    outlines.clear();
    const char* files[5] = {"mdef1.RG", "mdef2.rg", "mdef3.rg", "mdef4.rg", "mdef5.rg"};
    for (int pose : {0, 1, 2, 1, 0, 3, 4, 3}) outlines.push_back(PoseOutline(files[pose]));
    for (const auto& o : outlines)
      if (o.empty()) {
        std::fprintf(stderr, "baseline: the pose outlines cannot be read\n");
        return 1;
      }
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "baseline: no display\n");
    return 1;
  }
  const int s = DefaultScreen(d);
  XSetWindowAttributes a{};
  a.background_pixel = 0xD4D0C8;
  a.event_mask = ExposureMask | StructureNotifyMask;
  Window w = XCreateWindow(d, RootWindow(d, s), 300, 21, 229, 256, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixel | CWEventMask, &a);
  struct { unsigned long flags, functions, decorations; long input; unsigned long status; } motif{2, 0, 0, 0, 0};
  Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  XChangeProperty(d, w, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&motif), 5);
  XMapWindow(d, w);

  XShmSegmentInfo info{};
  XImage* img = XShmCreateImage(d, DefaultVisual(d, s), DefaultDepth(d, s), ZPixmap, nullptr, &info, 229, 256);
  if (!img) return 1;
  info.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * 256, IPC_CREAT | 0600);
  info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
  info.readOnly = True;
  XShmAttach(d, &info);
  XSync(d, False);
  shmctl(info.shmid, IPC_RMID, nullptr);
  std::memset(img->data, 0x60, size_t(img->bytes_per_line) * 256);
  GC gc = XCreateGC(d, w, 0, nullptr);

  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (unsigned tick = 0;; ++tick) {
    next.tv_nsec += 200 * 1000 * 1000;
    if (next.tv_nsec >= 1000 * 1000 * 1000) next.tv_nsec -= 1000 * 1000 * 1000, ++next.tv_sec;
    for (;;) {  // events until the tick is due
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
      }
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long ms = (next.tv_sec - now.tv_sec) * 1000 + (next.tv_nsec - now.tv_nsec) / 1000000;
      if (ms <= 0) break;
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      if (poll(&p, 1, int(ms)) == 0) break;
    }
    auto& outline = outlines[tick % outlines.size()];
    XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, outline.data(), int(outline.size()), ShapeSet, YXBanded);
    XShmPutImage(d, w, gc, img, 0, 0, 0, 0, 229, 256, False);
    XFlush(d);
  }
}
