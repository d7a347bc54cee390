// Window outlines and stay-on-top. An outline is the X bounding shape of the window and,
// where the window manager's frame wraps the window exactly, of that frame as well.
#include <poll.h>

#include <vector>

#include "framework/core/forms.h"
#include "framework/x11/x11_backend.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

namespace fw::x11 {

void FormWindow::SetStayOnTop(bool onTop) {
  onTop_ = onTop;
  // Asked of the window manager, as EWMH has it: 1 adds the state, 0 removes it; the fourth
  // item says the request is an application's.
  if (shown())
    SendToWm(fl_xid(this), "_NET_WM_STATE",
             {onTop ? 1 : 0, long(XAtom("_NET_WM_STATE_ABOVE")), 0, 1, 0});
}

bool FormWindow::SetShape(const std::vector<TRect>* rects) {
  outline_.Take(rects, k_);
  if (shown()) ApplyShape();
  return true;
}

int FormWindow::FrameMayHaveChanged(void* event, void*) {
  const XEvent& ev = *static_cast<const XEvent*>(event);
  const bool reparented = ev.type == ReparentNotify;
  const bool moved = ev.type == ConfigureNotify && !ev.xconfigure.send_event &&
                     (ev.xconfigure.x != 0 || ev.xconfigure.y != 0);
  if (reparented || moved) {
    const Window xid = reparented ? ev.xreparent.window : ev.xconfigure.window;
    if (auto* me = dynamic_cast<FormWindow*>(fl_find(xid))) me->frame_.Forget();
  }
  if (ev.type == PropertyNotify) {
    static const Atom extents = XAtom("_NET_FRAME_EXTENTS");
    if (ev.xproperty.atom == extents)
      if (auto* me = dynamic_cast<FormWindow*>(fl_find(ev.xproperty.window)))
        if (me->centring_.rule.Pending()) me->CentreAgain();
  }
  return 0;  // FLTK handles the event as usual
}

void FormWindow::ApplyShape() {
  if (!putter_.ClearsWhole()) {
    outline_.Set();
    return;
  }
  // Set after the next whole frame (see Putter::PutClearOutsideOutline), or before the
  // program next waits when none comes.
  putter_.outlinePending = true;
  static const bool checking = (Fl::add_check(&FormWindow::SetPendingOutlines, nullptr), true);
  (void)checking;
}

void FormWindow::SetPendingOutlines(void*) {
  for (Fl_X* i = Fl_X::first; i; i = i->next)
    if (auto* me = dynamic_cast<FormWindow*>(i->w); me && me->putter_.outlinePending)
      me->outline_.Set();
}

// ---- the outline ----------------------------------------------------------------------------

void FormWindow::Outline::Take(const std::vector<TRect>* rects, int scale) {
  if (rects) {
    rects_ = *rects;
    for (TRect& r : rects_) r = ScreenRect(r, scale);
  }
  has_ = rects != nullptr;
}

void FormWindow::Outline::Clear() {
  Window xid = fl_xid(&win_);
  WmFrame& frame = win_.frame_;
  frame.Refresh();
  XSelectInput(fl_display, xid, kEventMask & ~ExposureMask);
  XShapeCombineMask(fl_display, xid, ShapeBounding, 0, 0, None, ShapeSet);
  if (frame.Wraps())
    XShapeCombineMask(fl_display, frame.Id(), ShapeBounding, 0, 0, None, ShapeSet);
  XSelectInput(fl_display, xid, kEventMask);
}

void FormWindow::Outline::Set() {
  win_.putter_.outlinePending = false;
  Window xid = fl_xid(&win_);
  WmFrame& frame = win_.frame_;
  frame.Refresh();
  // A region change repaints the whole window right after (the form invalidates it), so
  // the exposures of the change itself are not asked for: they would only wake the
  // program again for a repaint that is already on its way.
  // A window still to be centred by its frame goes on hearing of the frame's extents.
  const long mask = kEventMask | (win_.centring_.rule.Pending() ? PropertyChangeMask : 0);
  XSelectInput(fl_display, xid, mask & ~ExposureMask);
  if (!has_) {
    XShapeCombineMask(fl_display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    if (frame.Wraps())
      XShapeCombineMask(fl_display, frame.Id(), ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    xrects_.resize(rects_.size());
    for (size_t i = 0; i < rects_.size(); ++i) {
      const TRect& r = rects_[i];
      xrects_[i] = XRectangle{short(r.Left), short(r.Top), (unsigned short)(r.Width()), (unsigned short)(r.Height())};
    }
    XShapeCombineRectangles(fl_display, xid, ShapeBounding, 0, 0, xrects_.data(),
                            int(xrects_.size()), ShapeSet, YXBanded);
    // A frame that wraps the window exactly takes the same outline now, in the same
    // batch of requests, rather than a moment later from the window manager: the parts
    // it uncovers are then exposed before the frame is copied, never after it.
    if (frame.Wraps())
      XShapeCombineRectangles(fl_display, frame.Id(), ShapeBounding, 0, 0, xrects_.data(),
                              int(xrects_.size()), ShapeSet, YXBanded);
  }
  XSelectInput(fl_display, xid, mask);
  // A frame of another size follows the new shape when the window manager gets to it;
  // the exposures that causes must be in hand before the frame is drawn.
  if (frame.Id() && !frame.Wraps()) frame.WaitForShape();
}

// ---- the window manager's frame -------------------------------------------------------------

// A window manager that puts the window into a larger frame of its own gives that frame
// the window's shape when it hears of the change, a moment later; only then do the newly
// visible parts get their exposures. Waiting for it (briefly) keeps those repaints
// before the frame copy, where they belong, instead of over the new frame.
void FormWindow::WmFrame::WaitForShape() {
  if (!shapeFollows_) return;
  const int type = ShapeEventBase() + ShapeNotify;
  const Clock::time_point start = Clock::now();
  XFlush(fl_display);
  for (;;) {
    XEvent ev;
    if (XCheckTypedWindowEvent(fl_display, id_, type, &ev)) {
      while (XCheckTypedWindowEvent(fl_display, id_, type, &ev)) {}
      shapeMisses_ = 0;
      return;
    }
    const double left = 50 - ElapsedMs(start);
    if (left <= 0) {
      // A window manager that never shapes its frame after us is not waited for again.
      if (++shapeMisses_ >= 3) shapeFollows_ = false;
      return;
    }
    pollfd pfd{ConnectionNumber(fl_display), POLLIN, 0};
    poll(&pfd, 1, int(left) + 1);
    XEventsQueued(fl_display, QueuedAfterReading);
  }
}

// Finds the window manager's frame around the window (the ancestor right below the root;
// none when the window is a child of the root) and whether it wraps the window exactly,
// as a frame without decorations does.
void FormWindow::WmFrame::LookUp() {
  looked_ = true;
  const Window old = id_;
  id_ = 0;
  wraps_ = false;
  Window xid = fl_xid(&win_), root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(fl_display, xid, &root, &parent, &children, &n)) return;
  if (children) XFree(children);
  if (parent == root || parent == 0) return;
  for (Window w = parent;;) {
    Window up = 0;
    if (!XQueryTree(fl_display, w, &root, &up, &children, &n)) return;
    if (children) XFree(children);
    if (up == root) {
      parent = w;
      break;
    }
    w = up;
  }
  id_ = parent;
  // picom reads _COMPTON_SHADOW on the outermost window only: the frame.
  if (win_.outline_.Has()) {
    long none = 0;
    XChangeProperty(fl_display, id_, XAtom("_COMPTON_SHADOW"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&none), 1);
  }
  Window r = 0, child = 0;
  int fx = 0, fy = 0, dx = -1, dy = -1;
  unsigned fw = 0, fh = 0, border = 0, depth = 0;
  if (XGetGeometry(fl_display, id_, &r, &fx, &fy, &fw, &fh, &border, &depth) &&
      XTranslateCoordinates(fl_display, xid, id_, 0, 0, &dx, &dy, &child))
    wraps_ = int(fw) == win_.w() && int(fh) == win_.h() && border == 0 && dx == 0 && dy == 0;
  // Only a frame of another size is listened to (see WaitForShape).
  const bool listen = !wraps_;
  if (old != id_ || listen != listened_) {
    if (old && listened_ && old != id_) XShapeSelectInput(fl_display, old, 0);
    XShapeSelectInput(fl_display, id_, listen ? ShapeNotifyMask : 0);
    listened_ = listen;
    XSync(fl_display, False);
  }
}

int FormWindow::WmFrame::ShapeEventBase() {
  static int base = -1;
  if (base < 0) {
    int err = 0;
    if (!XShapeQueryExtension(fl_display, &base, &err)) base = 0;
  }
  return base;
}

}  // namespace fw::x11
