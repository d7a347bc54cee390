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
    SendToWm(fl_xid(this), "_NET_WM_STATE", {onTop ? 1 : 0, long(XAtom("_NET_WM_STATE_ABOVE")), 0, 1, 0});
}

bool FormWindow::SetShape(const std::vector<TRect>* rects) {
  if (rects) {
    shape_ = *rects;
    for (TRect& r : shape_) r = Rect(r.Left * k_, r.Top * k_, r.Right * k_, r.Bottom * k_);
  }
  hasShape_ = rects != nullptr;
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
    if (auto* me = dynamic_cast<FormWindow*>(fl_find(xid))) me->frameLooked_ = false;
  }
  if (ev.type == PropertyNotify) {
    static const Atom extents = XAtom("_NET_FRAME_EXTENTS");
    if (ev.xproperty.atom == extents)
      if (auto* me = dynamic_cast<FormWindow*>(fl_find(ev.xproperty.window)))
        if (me->centring_.Pending()) me->CentreAgain();
  }
  return 0;  // FLTK handles the event as usual
}

void FormWindow::ApplyShape() {
  if (!clearWhole_) {
    SetOutline();
    return;
  }
  // Set after the next whole frame (see PutWithAlpha), or before the program next waits
  // when none comes.
  outlinePending_ = true;
  static const bool checking = (Fl::add_check(&FormWindow::SetPendingOutlines, nullptr), true);
  (void)checking;
}

void FormWindow::SetPendingOutlines(void*) {
  for (Fl_X* i = Fl_X::first; i; i = i->next)
    if (auto* me = dynamic_cast<FormWindow*>(i->w); me && me->outlinePending_) me->SetOutline();
}

// Takes the shape off the window and a frame that wraps it: all of the window shows.
void FormWindow::ClearOutline() {
  Window xid = fl_xid(this);
  if (!frameLooked_) LookUpFrame();
  XSelectInput(fl_display, xid, kEventMask & ~ExposureMask);
  XShapeCombineMask(fl_display, xid, ShapeBounding, 0, 0, None, ShapeSet);
  if (frameWraps_) XShapeCombineMask(fl_display, frame_, ShapeBounding, 0, 0, None, ShapeSet);
  XSelectInput(fl_display, xid, kEventMask);
}

void FormWindow::SetOutline() {
  outlinePending_ = false;
  Window xid = fl_xid(this);
  if (!frameLooked_) LookUpFrame();
  // A region change repaints the whole window right after (the form invalidates it), so
  // the exposures of the change itself are not asked for: they would only wake the
  // program again for a repaint that is already on its way.
  // A window still to be centred by its frame goes on hearing of the frame's extents.
  const long mask = kEventMask | (centring_.Pending() ? PropertyChangeMask : 0);
  XSelectInput(fl_display, xid, mask & ~ExposureMask);
  if (!hasShape_) {
    XShapeCombineMask(fl_display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    if (frameWraps_) XShapeCombineMask(fl_display, frame_, ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    xrects_.resize(shape_.size());
    for (size_t i = 0; i < shape_.size(); ++i) {
      const TRect& r = shape_[i];
      xrects_[i] = XRectangle{short(r.Left), short(r.Top), (unsigned short)(r.Width()), (unsigned short)(r.Height())};
    }
    XShapeCombineRectangles(fl_display, xid, ShapeBounding, 0, 0, xrects_.data(),
                            int(xrects_.size()), ShapeSet, YXBanded);
    // A frame that wraps the window exactly takes the same outline now, in the same
    // batch of requests, rather than a moment later from the window manager: the parts
    // it uncovers are then exposed before the frame is copied, never after it.
    if (frameWraps_)
      XShapeCombineRectangles(fl_display, frame_, ShapeBounding, 0, 0, xrects_.data(),
                              int(xrects_.size()), ShapeSet, YXBanded);
  }
  XSelectInput(fl_display, xid, mask);
  // A frame of another size follows the new shape when the window manager gets to it;
  // the exposures that causes must be in hand before the frame is drawn.
  if (frame_ && !frameWraps_) WaitForFrameShape();
}

// A window manager that puts the window into a larger frame of its own gives that frame
// the window's shape when it hears of the change, a moment later; only then do the newly
// visible parts get their exposures. Waiting for it (briefly) keeps those repaints
// before the frame copy, where they belong, instead of over the new frame.
void FormWindow::WaitForFrameShape() {
  if (!frameShapeFollows_) return;
  const int type = ShapeEventBase() + ShapeNotify;
  const Clock::time_point start = Clock::now();
  XFlush(fl_display);
  for (;;) {
    XEvent ev;
    if (XCheckTypedWindowEvent(fl_display, frame_, type, &ev)) {
      while (XCheckTypedWindowEvent(fl_display, frame_, type, &ev)) {}
      frameShapeMisses_ = 0;
      return;
    }
    const double left = 50 - ElapsedMs(start);
    if (left <= 0) {
      // A window manager that never shapes its frame after us is not waited for again.
      if (++frameShapeMisses_ >= 3) frameShapeFollows_ = false;
      return;
    }
    pollfd pfd{ConnectionNumber(fl_display), POLLIN, 0};
    poll(&pfd, 1, int(left) + 1);
    XEventsQueued(fl_display, QueuedAfterReading);
  }
}

// Finds the window manager's frame around this window (the ancestor right below the
// root; none when the window is a child of the root) and whether it wraps the window
// exactly, as a frame without decorations does.
void FormWindow::LookUpFrame() {
  frameLooked_ = true;
  const Window old = frame_;
  frame_ = 0;
  frameWraps_ = false;
  Window xid = fl_xid(this), root = 0, parent = 0, *children = nullptr;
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
  frame_ = parent;
  // picom reads _COMPTON_SHADOW on the outermost window only: the frame.
  if (hasShape_) {
    long none = 0;
    XChangeProperty(fl_display, frame_, XAtom("_COMPTON_SHADOW"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&none), 1);
  }
  Window r = 0, child = 0;
  int fx = 0, fy = 0, dx = -1, dy = -1;
  unsigned fw = 0, fh = 0, border = 0, depth = 0;
  if (XGetGeometry(fl_display, frame_, &r, &fx, &fy, &fw, &fh, &border, &depth) &&
      XTranslateCoordinates(fl_display, xid, frame_, 0, 0, &dx, &dy, &child))
    frameWraps_ = int(fw) == w() && int(fh) == h() && border == 0 && dx == 0 && dy == 0;
  // Only a frame of another size is listened to (see WaitForFrameShape).
  const bool listen = !frameWraps_;
  if (old != frame_ || listen != frameListened_) {
    if (old && frameListened_ && old != frame_) XShapeSelectInput(fl_display, old, 0);
    XShapeSelectInput(fl_display, frame_, listen ? ShapeNotifyMask : 0);
    frameListened_ = listen;
    XSync(fl_display, False);
  }
}

int FormWindow::ShapeEventBase() {
  static int base = -1;
  if (base < 0) {
    int err = 0;
    if (!XShapeQueryExtension(fl_display, &base, &err)) base = 0;
  }
  return base;
}

}  // namespace fw::x11
