// Monitors that come and go, for tests on a screen of real RandR outputs (Xorg's dummy
// driver: scripts/with-desktop.sh --monitors): the layouts the tests set with xrandr, as a
// person plugs a monitor in or out or lowers the resolution, and what shows on them.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace gui {

// A monitor as RandR tells it.
struct Monitor {
  std::string name;
  Rect area;
  bool primary = false;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};
std::ostream& operator<<(std::ostream& out, const Monitor& m);

// The outputs' layout: DUMMY0 and, when it is on, DUMMY1, each with its mode and place.
struct Layout {
  const char* name;
  std::vector<Monitor> monitors;  // DUMMY0 first
};
// Two 1920x1080 monitors side by side, DUMMY0 on the left and primary.
extern const Layout kTwoMonitors;
// The same with DUMMY1 (the right one) primary.
extern const Layout kRightOnePrimary;
// DUMMY1 off, DUMMY0 alone at 1920x1080.
extern const Layout kOneMonitor;
// DUMMY1 off, DUMMY0 alone at 1024x768.
extern const Layout kOneSmallMonitor;

// The active monitors, from the server.
std::vector<Monitor> Monitors(XSession& x);
std::string DescribeMonitors(XSession& x);
// The root window's size as the server has it now.
Rect RootRect(XSession& x);

// Sets the layout with xrandr and waits until the server shows it and the window manager
// has handled the change. A test failure (fatal) when either does not come.
void UseLayout(XSession& x, const Layout& layout);

// The window manager's name, as its check window gives it ("Openbox", "Marco", ...).
std::string WindowManagerName(XSession& x);

// A monitor's part of the desktop's work area; the whole monitor where the work area
// misses it.
Rect WorkAreaOf(XSession& x, const Monitor& m);
bool Inside(const Rect& inner, const Rect& outer);
// The monitor whose work area holds `r` wholly; nothing when none does.
std::optional<Monitor> MonitorHolding(XSession& x, const Rect& r);

// Wait until a window's place (as `place` reads it) is `want`, or lies wholly on the work
// area of the monitor called `name`; a test failure naming `what` when it does not come.
void ExpectPlace(const std::function<Rect()>& place, const Rect& want, std::string_view what);
void ExpectWhollyOn(XSession& x, const std::function<Rect()>& place, std::string_view name,
                    std::string_view what);

}  // namespace gui
