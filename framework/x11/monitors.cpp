// The monitors and their work areas, as RandR and the window manager tell them, and the
// word to the framework when they change.
#include <vector>

#include "framework/core/forms.h"
#include "framework/x11/x11_backend.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

namespace fw::x11 {

namespace {

int randrEvents = -1;  // RandR's first event number; -1 without RandR

// The window manager's work area on the current desktop (_NET_WORKAREA, one rectangle for
// all monitors, as EWMH has it); the whole screen when it gives none.
TRect DesktopWorkArea(Window root) {
  const TRect screen = Rect(0, 0, DisplayWidth(fl_display, fl_screen), DisplayHeight(fl_display, fl_screen));
  const std::vector<long> current = ReadLongs(root, "_NET_CURRENT_DESKTOP", XA_CARDINAL, 1);
  const long desktop = current.empty() ? 0 : current.front();
  if (desktop < 0 || desktop > 64) return screen;
  const std::vector<long> areas = ReadLongs(root, "_NET_WORKAREA", XA_CARDINAL, 4 * (desktop + 1));
  if (areas.size() < size_t(4 * (desktop + 1))) return screen;
  const long* a = &areas[size_t(4 * desktop)];
  if (a[2] <= 0 || a[3] <= 0) return screen;
  return Rect(int32_t(a[0]), int32_t(a[1]), int32_t(a[0] + a[2]), int32_t(a[1] + a[3]));
}

bool changePending = false;

void ReportChange(void*) {
  changePending = false;
  if (Application) Application->DisplayChanged();
}

// A burst of notices (outputs, CRTCs, the screen, the work area) is one change: the
// framework hears of its start at once and of its end once the notices have stopped.
void ChangeNoticed() {
  if (!changePending) {
    changePending = true;
    if (Application) Application->DisplayChanging();
  }
  Fl::remove_timeout(&ReportChange);
  Fl::add_timeout(0.25, &ReportChange);
}

int OnDisplayEvent(void* event, void*) {
  XEvent& ev = *static_cast<XEvent*>(event);
  if (randrEvents >= 0 &&
      (ev.type == randrEvents + RRScreenChangeNotify || ev.type == randrEvents + RRNotify)) {
    XRRUpdateConfiguration(&ev);
    ChangeNoticed();
  } else if (ev.type == PropertyNotify && ev.xproperty.window == RootWindow(fl_display, fl_screen)) {
    static const Atom workArea = XAtom("_NET_WORKAREA");
    if (ev.xproperty.atom == workArea) ChangeNoticed();
  }
  return 0;  // FLTK goes on with the event as usual
}

}  // namespace

std::vector<TMonitor> Monitors() {
  const Window root = RootWindow(fl_display, fl_screen);
  const TRect workArea = DesktopWorkArea(root);
  std::vector<TMonitor> monitors;
  int n = 0;
  if (randrEvents >= 0) {
    if (XRRMonitorInfo* info = XRRGetMonitors(fl_display, root, True, &n)) {
      for (int i = 0; i < n; ++i) {
        const XRRMonitorInfo& m = info[i];
        if (m.width <= 0 || m.height <= 0) continue;
        const TRect bounds = Rect(m.x, m.y, m.x + m.width, m.y + m.height);
        // The work area's part on this monitor; all of it where the work area misses it.
        TRect area = Rect(std::max(bounds.Left, workArea.Left), std::max(bounds.Top, workArea.Top),
                          std::min(bounds.Right, workArea.Right),
                          std::min(bounds.Bottom, workArea.Bottom));
        if (area.Width() <= 0 || area.Height() <= 0) area = bounds;
        monitors.push_back(TMonitor{bounds, area, m.primary != 0});
      }
      XRRFreeMonitors(info);
    }
  }
  if (monitors.empty()) {
    const TRect screen = Rect(0, 0, DisplayWidth(fl_display, fl_screen), DisplayHeight(fl_display, fl_screen));
    monitors.push_back(TMonitor{screen, workArea, true});
  }
  return monitors;
}

void WatchMonitors() {
  int errors = 0, major = 0, minor = 0;
  if (XRRQueryExtension(fl_display, &randrEvents, &errors) &&
      XRRQueryVersion(fl_display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
    XRRSelectInput(fl_display, RootWindow(fl_display, fl_screen),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  } else {
    randrEvents = -1;
  }
  // The work area's changes: on the root, along with what FLTK listens to there already.
  const Window root = RootWindow(fl_display, fl_screen);
  XWindowAttributes a{};
  if (XGetWindowAttributes(fl_display, root, &a))
    XSelectInput(fl_display, root, a.your_event_mask | PropertyChangeMask);
  Fl::add_system_handler(&OnDisplayEvent, nullptr);
}

}  // namespace fw::x11
