// Mouse and keys of a form's window: FLTK's events handed to the form, a drag by the program
// and its hand-over to a window manager that moves windows only itself.
#include <cstdint>

#include "framework/core/forms.h"
#include "framework/x11/x11_backend.h"

namespace fw::x11 {

namespace {

TShiftState ShiftFromFl(int state) {
  TShiftState s = 0;
  if (state & FL_SHIFT) s |= ssShift;
  if (state & FL_CTRL) s |= ssCtrl;
  if (state & FL_ALT) s |= ssAlt;
  if (state & FL_BUTTON1) s |= ssLeft;
  if (state & FL_BUTTON2) s |= ssMiddle;
  if (state & FL_BUTTON3) s |= ssRight;
  return s;
}

TMouseButton ButtonFromFl(int b) {
  return b == FL_RIGHT_MOUSE ? TMouseButton::mbRight
       : b == FL_MIDDLE_MOUSE ? TMouseButton::mbMiddle : TMouseButton::mbLeft;
}

}  // namespace

// Asks the window manager to move the window along with the pointer from where the
// button went down (EWMH _NET_WM_MOVERESIZE); it takes the pointer until the button is
// let go, and its moves reach the form as the window's new places (resize).
void FormWindow::HandOverDrag() {
  drag_.leftHeld = false;
  drag_.handOver = false;
  drag_.pressGone = true;
  XUngrabPointer(fl_display, CurrentTime);  // the window manager grabs it itself
  SendToWm(fl_xid(this), "_NET_WM_MOVERESIZE",
           {drag_.pressRoot.X, drag_.pressRoot.Y,
            8,    // _NET_WM_MOVERESIZE_MOVE
            1,    // the left button
            1});  // asked for by an application
  // The button's release goes to the window manager: the press ends here, for FLTK and
  // for the form, where the pointer is.
  Fl::pushed(nullptr);
  const TPoint at = drag_.lastMoveRoot;
  form_.WindowMouseUp(TMouseButton::mbLeft, ShiftFromFl(Fl::event_state() & ~FL_BUTTONS),
                      DesignFloor(at.X - x(), k_), DesignFloor(at.Y - y(), k_));
}

int FormWindow::handle(int event) {
  switch (event) {
    case FL_PUSH: {
      const TMouseButton button = ButtonFromFl(Fl::event_button());
      const TShiftState shift = ShiftFromFl(Fl::event_state());
      const int px = DesignFloor(Fl::event_x(), k_), py = DesignFloor(Fl::event_y(), k_);
      drag_.pressGone = false;
      if (button == TMouseButton::mbLeft) {
        drag_.leftHeld = true;
        drag_.handOver = false;
        drag_.pressRoot = {Fl::event_x_root(), Fl::event_y_root()};
      }
      const bool ended = form_.WindowMousePress(button, shift, px, py);
      // A menu that the press opened took its release: FLTK hears no more of the press.
      if (ended) {
        if (button == TMouseButton::mbLeft) drag_.leftHeld = false;
        return 1;
      }
      Fl_Window::handle(event);
      return 1;
    }
    case FL_DRAG:
    case FL_MOVE:
      // Moves of a press that the window manager took, read before it took the pointer.
      if (drag_.pressGone && (Fl::event_state() & FL_BUTTON1)) return 1;
      // Relative to where the program has put the window, which the server may not
      // have caught up with when it reported the move (as when the window follows a
      // drag): the window system's own moves are synchronous.
      drag_.movingForm = Drag::PointerMove::kHeld;
      form_.WindowMouseMove(ShiftFromFl(Fl::event_state()), DesignFloor(Fl::event_x_root() - x(), k_),
                            DesignFloor(Fl::event_y_root() - y(), k_));
      drag_.movingForm = Drag::PointerMove::kNone;
      drag_.lastMoveRoot = {Fl::event_x_root(), Fl::event_y_root()};
      Fl_Window::handle(event);
      if (drag_.handOver && drag_.leftHeld) HandOverDrag();
      return 1;
    case FL_RELEASE: {
      if (drag_.pressGone && Fl::event_button() == FL_LEFT_MOUSE) return 1;
      // FLTK merges pointer moves and hands over the last one only after a release
      // that followed it, without the button: deliver it first, with the button still
      // held, as the window system does, so that a drag ends where the pointer let go.
      const TPoint at{Fl::event_x_root(), Fl::event_y_root()};
      if (at != drag_.lastMoveRoot) {
        const int held = Fl::event_state() | FL_BUTTON(Fl::event_button());
        drag_.movingForm = Drag::PointerMove::kAtRelease;  // too late to hand a drag over
        form_.WindowMouseMove(ShiftFromFl(held), DesignFloor(at.X - x(), k_),
                              DesignFloor(at.Y - y(), k_));
        drag_.movingForm = Drag::PointerMove::kNone;
        drag_.lastMoveRoot = at;
      }
      if (Fl::event_button() == FL_LEFT_MOUSE) drag_.leftHeld = false;
      form_.WindowMouseUp(ButtonFromFl(Fl::event_button()), ShiftFromFl(Fl::event_state()),
                          DesignFloor(Fl::event_x(), k_), DesignFloor(Fl::event_y(), k_));
      Fl_Window::handle(event);
      return 1;
    }
    case FL_ENTER:
      // Such a window manager may move the window without a word to the program (weston
      // does, after the frame is first put around it and in its own moves): the place is
      // looked up whenever the pointer comes in, as it does when such a move ends.
      if (Wm().movesWindowsOnlyItself) FollowRealPlace();
      Fl_Window::handle(event);
      return 1;
    case FL_LEAVE:
      form_.WindowMouseLeave();
      return Fl_Window::handle(event);
    case FL_FOCUS:
    case FL_UNFOCUS:
      Fl_Window::handle(event);
      return 1;
    case FL_HIDE:
    case FL_SHOW: {
      // The window manager minimises and restores windows on its own (a title-bar
      // button, "show desktop"): the form follows, so that showing it again works.
      // A window that offers no minimise button (the clock, the About window) is not
      // minimised all the same: it has no taskbar button to come back from, and a
      // window manager that minimises a whole family of windows at once would take
      // the clock and its menu away with the About window. It is shown again at once.
      const int r = Fl_Window::handle(event);
      const bool mapped = event == FL_SHOW;
      if (shown() && !mapped && form_.Visible() && !Minimisable()) {
        XMapWindow(fl_display, fl_xid(this));
        return r;
      }
      if (shown() && mapped != form_.Visible())
        form_.WindowVisibilityChanged(mapped);
      return r;
    }
    case FL_KEYDOWN:
    case FL_SHORTCUT: {
      // FLTK offers a key that the focused window left alone to the window under the
      // pointer as well; keys belong to the window that has the keyboard only.
      if (fl_xevent && (fl_xevent->type == KeyPress || fl_xevent->type == KeyRelease) &&
          fl_xevent->xkey.window != fl_xid(this))
        return 0;
      if (Fl_Window::handle(event)) return 1;
      int key = Fl::event_key();
      if (key < 32 || key > 126) return 0;
      return form_.WindowKeyDown(uint16_t(key), ShiftFromFl(Fl::event_state())) ? 1 : 0;
    }
    default:
      return Fl_Window::handle(event);
  }
}

}  // namespace fw::x11
