// Where a form's window is: the program's moves, the window manager's notices of them and
// of its own moves, and centring by the window manager's frame.
#include <poll.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "framework/core/forms.h"
#include "framework/x11/x11_backend.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace fw::x11 {

namespace {

// The frame extents that the window manager has set on the window; none when unset
// (`set` says which).
TFrameExtents FrameExtents(Window xid, bool* set) {
  TFrameExtents extents;
  const std::vector<long> v = ReadLongs(xid, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
  if (v.size() == 4) {
    extents = TFrameExtents{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
    if (set) *set = true;
  }
  return extents;
}

}  // namespace

void FormWindow::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  width = std::max(1, width * k_);
  height = std::max(1, height * k_);
  if (width != w() || height != h()) {
    if (form_.BorderStyle != TBorderStyle::bsSizeable) size_range(width, height, width, height);
  }
  const bool dragMove = shown() && (left != x() || top != y()) && drag_.ByProgram();
  if (dragMove && (Wm().movesWindowsOnlyItself || drag_.handOver)) {
    // The window manager moves the window: the drag is handed over to it once the form
    // has had the pointer's move (see handle), and the window stays where it is, which
    // the form is told (by resize) at once.
    if (drag_.movingForm == Drag::PointerMove::kHeld) drag_.handOver = true;
    left = x();
    top = y();
  }
  if (shown() && (left != x() || top != y())) moves_.notices.Asked({x(), y()}, {left, top});
  moves_.setting = true;
  resize(left, top, width, height);
  moves_.setting = false;
}

void FormWindow::resize(int X, int Y, int W, int H) {
  if (!moves_.setting) {
    // A late notice of one of the program's own moves must not undo the moves made since.
    const TPoint at = moves_.notices.Reported({X, Y}, {x(), y()});
    X = at.X;
    Y = at.Y;
  }
  if (!moves_.setting && Wm().movesWindowsOnlyItself) {
    // A window manager that moves windows only itself may give, in its notices of its
    // moves, the place in its frame rather than on the screen (weston does): the server
    // knows where the window is.
    if (const std::optional<TPoint> at = RealPlace(fl_xid(this))) {
      X = at->X;
      Y = at->Y;
    }
  }
  Fl_Window::resize(X, Y, W, H);
  form_.WindowMoved(X, Y);
}

// Takes the window's real place as its place, for FLTK and the form, without asking
// for a move: after a move that the window manager did not carry out.
void FormWindow::FollowRealPlace() {
  const std::optional<TPoint> at = RealPlace(fl_xid(this));
  if (!at) return;
  moves_.notices.Forget();
  Fl_Group::resize(at->X, at->Y, w(), h());  // Fl_Window::resize would ask the server again
  form_.WindowMoved(at->X, at->Y);
}

std::optional<TPoint> RealPlace(Window xid) {
  int rx = 0, ry = 0;
  Window child = 0;
  if (!XTranslateCoordinates(fl_display, xid, RootWindow(fl_display, fl_screen), 0, 0,
                             &rx, &ry, &child))
    return std::nullopt;
  return TPoint{rx, ry};
}

// Asks the window manager for the frame it will put around the window (briefly: one
// that does not answer frames nothing), then moves the window, not yet mapped, so that
// the frame is centred on the work area.
void FormWindow::CentreFrame(Window xid) {
  const Atom extentsAtom = XAtom("_NET_FRAME_EXTENTS");
  XSelectInput(fl_display, xid, kEventMask | PropertyChangeMask);
  SendToWm(xid, "_NET_REQUEST_FRAME_EXTENTS", {});
  const Clock::time_point start = Clock::now();
  for (bool got = false; !got;) {
    XEvent ev;
    while (!got && XCheckTypedWindowEvent(fl_display, xid, PropertyNotify, &ev))
      got = ev.xproperty.atom == extentsAtom;
    const double left = 200 - ElapsedMs(start);
    if (got || left <= 0) break;
    pollfd pfd{ConnectionNumber(fl_display), POLLIN, 0};
    poll(&pfd, 1, int(left) + 1);
    XEventsQueued(fl_display, QueuedAfterReading);
  }
  // One that did not answer in time (kwin never does) sets them when it frames the window:
  // the window is centred again then (CentreAgain), so their changes are still listened to.
  centring_.extentsSeen = false;
  const TFrameExtents extents = FrameExtents(xid, &centring_.extentsSeen);
  const TPoint at = CentredClientPlace(form_.CentringArea(), w(), h(), extents);
  const int left = at.X, top = at.Y;
  centring_.rule.Centred(at, extents);
  XSizeHints* hints = XAllocSizeHints();
  long supplied = 0;
  XGetWMNormalHints(fl_display, xid, hints, &supplied);
  hints->x = left;
  hints->y = top;
  XSetWMNormalHints(fl_display, xid, hints);
  XFree(hints);
  resize(left, top, w(), h());
}

// The frame extents changed after the window was centred by its frame: centred again,
// unless it has been moved since. Once it has, the extents are no longer listened to.
// Where the window is, is asked of the server, and only once it shows: before that the
// window manager may not have got to the program's move yet (a busy one answers the
// request for the extents late, then takes the window on), and the notices of its
// framing may still wait in the queue behind this one.
void FormWindow::CentreAgain() {
  // Until the window manager has set the extents there is nothing to go by: one that
  // sets them as it frames the window (kwin) may show the window first, in a frame
  // that it has not yet put in place.
  bool set = false;
  const TFrameExtents extents = FrameExtents(fl_xid(this), &set);
  if (!set) return;
  // Nor does the place count until the window manager has framed the window: the first
  // extents come as it does (kwin on Wayland shows the window at the corner of the
  // screen first), and only their later changes can find the window moved by the user.
  XWindowAttributes a;
  const bool showing =
      XGetWindowAttributes(fl_display, fl_xid(this), &a) && a.map_state == IsViewable;
  const std::optional<TPoint> now =
      showing && centring_.extentsSeen ? RealPlace(fl_xid(this)) : std::nullopt;
  centring_.extentsSeen = true;
  const std::optional<TPoint> to =
      centring_.rule.ExtentsKnown(extents, now, form_.CentringArea(), w(), h());
  if (!centring_.rule.Pending()) XSelectInput(fl_display, fl_xid(this), kEventMask);
  if (to) SetBounds(to->X, to->Y, form_.ClientWidth(), form_.ClientHeight());
}

}  // namespace fw::x11
