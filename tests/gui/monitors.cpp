/*
 * Switches the test display between monitor layouts and reads back what the X server and the
 * window manager made of it. UseLayout turns a Layout into one xrandr command, then waits in turn
 * for the server, for the window manager's answer and for a work area that fits the screen. The
 * query functions ask the server anew on each call and keep nothing, which is what lets the waits
 * poll them. WorkAreaOf clips the desktop's work area to a monitor, MonitorHolding builds on that,
 * and ExpectWhollyOn polls the result.
 */
#include "monitors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

// After the project's headers: Xlib's macros clash with ordinary code.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

namespace gui {

// The output names must be ones UseLayout passes to xrandr, and the entries must stand in name
// order, because UseLayout compares the whole list with what Monitors returns.
const Layout kTwoMonitors{
    "two monitors", {{"DUMMY0", {0, 0, 1920, 1080}, true}, {"DUMMY1", {1920, 0, 1920, 1080}, false}}};
const Layout kRightOnePrimary{
    "two monitors, the right one primary",
    {{"DUMMY0", {0, 0, 1920, 1080}, false}, {"DUMMY1", {1920, 0, 1920, 1080}, true}}};
const Layout kOneMonitor{"one monitor", {{"DUMMY0", {0, 0, 1920, 1080}, true}}};
const Layout kOneSmallMonitor{"one monitor at 1024x768", {{"DUMMY0", {0, 0, 1024, 768}, true}}};

std::ostream& operator<<(std::ostream& out, const Monitor& m) {
  return out << m.name << " " << m.area << (m.primary ? " primary" : "");
}

std::vector<Monitor> Monitors(XSession& x) {
  std::vector<Monitor> monitors;
  int n = 0;
  // True asks for active monitors only, so an output switched off is absent from the list rather
  // than present with an empty area.
  XRRMonitorInfo* info = XRRGetMonitors(x.display(), x.root(), True, &n);
  for (int i = 0; i < n; ++i) {
    char* name = XGetAtomName(x.display(), info[i].name);
    monitors.push_back(
        {name ? name : "?", {info[i].x, info[i].y, info[i].width, info[i].height}, info[i].primary != 0});
    if (name) XFree(name);
  }
  if (info) XRRFreeMonitors(info);
  // Sorting by name makes the result independent of the server's order, so that a plain == against
  // a layout's list works whichever monitor is primary.
  std::sort(monitors.begin(), monitors.end(),
            [](const Monitor& a, const Monitor& b) { return a.name < b.name; });
  return monitors;
}

std::string DescribeMonitors(XSession& x) {
  std::ostringstream out;
  for (const auto& m : Monitors(x)) out << "  monitor " << m << ", work area " << WorkAreaOf(x, m) << "\n";
  out << "  screen " << RootRect(x) << ", desktop work area " << x.WorkArea() << "\n";
  return out.str();
}

// Asks the server with XGetGeometry because Xlib's own screen size is a copy kept in the
// connection, which can lag behind a RandR change.
Rect RootRect(XSession& x) {
  Window root = 0;
  int left = 0, top = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(x.display(), x.root(), &root, &left, &top, &width, &height, &border, &depth);
  return {0, 0, int(width), int(height)};
}

// Returns once the window manager has handled every event the server sent it before this
// call: it answers a request for a new window's frame extents in turn, after them. False
// when it does not answer.
bool WindowManagerCaughtUp(XSession& x) {
  Display* d = x.display();
  XSetWindowAttributes attributes{};
  // The probe is never mapped, so nothing shows on screen. Being new, it has no frame extents yet,
  // and finding them set therefore means the request was answered.
  const Window probe = XCreateWindow(d, x.root(), 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, 0, &attributes);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = probe;
  request.xclient.message_type = x.Intern("_NET_REQUEST_FRAME_EXTENTS");
  request.xclient.format = 32;
  // Sent to the root with the substructure masks, which is how a client message reaches the window
  // manager.
  XSendEvent(d, x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XSync(d, False);
  const bool answered = WaitUntil([&] { return x.FrameExtents(probe).has_value(); });
  XDestroyWindow(d, probe);
  XSync(d, False);
  return answered;
}

void UseLayout(XSession& x, const Layout& layout) {
  std::string command = "xrandr";
  // Both outputs go into one command, so one the layout lacks is turned off in the same run.
  // kOneSmallMonitor gives "xrandr --output DUMMY0 --mode 1024x768 --pos 0x0 --primary --output
  // DUMMY1 --off".
  for (const char* output : {"DUMMY0", "DUMMY1"}) {
    const auto it = std::find_if(layout.monitors.begin(), layout.monitors.end(),
                                 [&](const Monitor& m) { return m.name == output; });
    command += std::string(" --output ") + output;
    if (it == layout.monitors.end()) {
      command += " --off";
      continue;
    }
    command += " --mode " + std::to_string(it->area.width) + "x" + std::to_string(it->area.height) +
               " --pos " + std::to_string(it->area.x) + "x" + std::to_string(it->area.y);
    if (it->primary) command += " --primary";
  }
  // A fatal assertion only returns from this function; a caller that must not go on has to check
  // for the failure itself.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // The screen expected is the box from the origin around all monitors: for kTwoMonitors the width
  // is 1920 + 1920 = 3840 and the height 1080.
  Rect screen;
  for (const auto& m : layout.monitors) {
    screen.width = std::max(screen.width, m.area.x + m.area.width);
    screen.height = std::max(screen.height, m.area.y + m.area.height);
  }
  ASSERT_TRUE(WaitUntil([&] { return Monitors(x) == layout.monitors && RootRect(x) == screen; }))
      << "the server did not take the layout " << layout.name << ":\n" << DescribeMonitors(x);
  // Not every window manager fits its work area to a larger screen (xfwm4 keeps it to the
  // first monitor); each answers in turn, and fits it to a smaller one, if not at once
  // (muffin does it after it answers).
  ASSERT_TRUE(WindowManagerCaughtUp(x))
      << "the window manager did not answer after the layout " << layout.name;
  ASSERT_TRUE(WaitUntil([&] { return Inside(x.WorkArea(), screen); }))
      << "the window manager's work area is not within the screen:\n" << DescribeMonitors(x);
}

std::string WindowManagerName(XSession& x) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  Window check = 0;
  // Xlib hands over format 32 data as an array of longs, whatever their size, hence the cast
  // below. A property that is unset or of another type yields no items, and the name is then
  // empty.
  if (XGetWindowProperty(x.display(), x.root(), x.Intern("_NET_SUPPORTING_WM_CHECK"), 0, 1, False,
                         XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
      data && n == 1)
    check = *reinterpret_cast<const unsigned long*>(data);
  if (data) XFree(data);
  return check ? x.Title(check) : std::string();
}

Rect WorkAreaOf(XSession& x, const Monitor& m) {
  const Rect w = x.WorkArea();
  // Intersects the two rectangles by their edges. A work area of 3840x1050 at 0,0 and a monitor of
  // 1920x1080 at 1920,0 give left 1920, right 3840 and bottom 1050, so 1920x1050 at 1920,0.
  const int left = std::max(w.x, m.area.x), top = std::max(w.y, m.area.y);
  const int right = std::min(w.x + w.width, m.area.x + m.area.width);
  const int bottom = std::min(w.y + w.height, m.area.y + m.area.height);
  // All of the monitor where the work area misses it (a window manager that did not fit
  // its work area to a monitor added).
  if (right <= left || bottom <= top) return m.area;
  return {left, top, right - left, bottom - top};
}

// Touching edges count as inside, so a rectangle lies inside itself.
bool Inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

std::optional<Monitor> MonitorHolding(XSession& x, const Rect& r) {
  // A rectangle straddling two side-by-side monitors is held by neither. Should areas overlap, the
  // first monitor by name wins.
  for (const auto& m : Monitors(x))
    if (Inside(r, WorkAreaOf(x, m))) return m;
  return std::nullopt;
}

void ExpectPlace(const std::function<Rect()>& place, const Rect& want, std::string_view what) {
  // The message reads the place again after the wait has failed, so it shows where the window is
  // by then. The failure is not fatal and the test goes on.
  EXPECT_TRUE(WaitUntil([&] { return place() == want; }))
      << what << ": the clock is at " << place() << ", want " << want;
}

void ExpectWhollyOn(XSession& x, const std::function<Rect()>& place, std::string_view name,
                    std::string_view what) {
  // Place, monitors and work area are all read afresh at each poll, so the check also holds while
  // the layout or the work area is still settling.
  EXPECT_TRUE(WaitUntil([&] {
    const auto m = MonitorHolding(x, place());
    return m && m->name == name;
  })) << what << ": the clock is at " << place() << ", not wholly on " << name;
}

}  // namespace gui
