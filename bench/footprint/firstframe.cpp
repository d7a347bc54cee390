// Starts the clock and reports how long it takes until the window is on the display
// (painted: the background colour at client (60, 20), inside the figure's head) and until
// its first composed frame is (the hands' red centre mark at client (150, 198)). Prints
// the clock's pid and both times in milliseconds, then leaves the clock running.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

static double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: firstframe PATH-TO-CLOCK\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "firstframe: no display\n");
    return 1;
  }
  Window root = DefaultRootWindow(d);
  const int left = 16, top = 21;  // the window's design place, no state file
  auto pixel = [&](int x, int y) {
    XImage* img = XGetImage(d, root, left + x, top + y, 1, 1, AllPlanes, ZPixmap);
    unsigned long p = img ? XGetPixel(img, 0, 0) : 0;
    if (img) XDestroyImage(img);
    return p;
  };
  const double start = Now();
  pid_t pid = 0;
  char* args[] = {argv[1], nullptr};
  if (posix_spawn(&pid, argv[1], nullptr, nullptr, args, environ) != 0) return 1;
  double shown = -1;
  for (;;) {
    if (shown < 0 && pixel(60, 20) == 0xD4D0C8) shown = Now() - start;
    if (pixel(150, 198) == 0xFF0000) break;
    if (Now() - start > 10000) {
      std::fprintf(stderr, "firstframe: no frame within 10 s\n");
      return 1;
    }
    timespec ts{0, 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  const double frame = Now() - start;
  std::printf("%d %.1f %.1f\n", pid, shown < 0 ? frame : shown, frame);
  return 0;
}
