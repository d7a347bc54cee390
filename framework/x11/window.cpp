// Top-level windows of forms: the X window made for a form with its hints and state, the
// mouse and keys, position, visibility, push buttons, the cursor and the icon.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/forms.h"
#include "framework/x11/x11_backend.h"

#include <FL/Fl_Button.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace fw::x11 {

Atom XAtom(const char* name) { return XInternAtom(fl_display, name, False); }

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

FormWindow::FormWindow(TForm& form)
    : Fl_Window(form.Left(), form.Top(), std::max(1, form.ClientWidth() * DisplayScale()),
                std::max(1, form.ClientHeight() * DisplayScale())),
      form_(form),
      k_(DisplayScale()) {
  end();
  border(form.BorderStyle != TBorderStyle::bsNone);
  if (form.BorderStyle != TBorderStyle::bsSizeable && form.BorderStyle != TBorderStyle::bsSizeToolWin)
    size_range(w(), h(), w(), h());
  callback([](Fl_Widget*, void* self) {
    // FLTK closes a window on Escape; a form closes only when asked to.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    auto* me = static_cast<FormWindow*>(self);
    Guarded([me] { me->form_.WindowCloseRequest(); });
  }, this);
}

FormWindow::~FormWindow() {
  if (offscreen_) fl_delete_offscreen(offscreen_);
  if (alphaGc_) XFreeGC(fl_display, alphaGc_);
  if (colormap_) XFreeColormap(fl_display, colormap_);
}

void FormWindow::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  width = std::max(1, width * k_);
  height = std::max(1, height * k_);
  if (width != w() || height != h()) {
    if (form_.BorderStyle != TBorderStyle::bsSizeable) size_range(width, height, width, height);
  }
  const bool dragMove = shown() && (left != x() || top != y()) && DragByProgram();
  if (dragMove && (Wm().movesWindowsOnlyItself || handOver_)) {
    // The window manager moves the window: the drag is handed over to it once the form
    // has had the pointer's move (see handle), and the window stays where it is, which
    // the form is told (by resize) at once.
    if (movingForm_ == PointerMove::kHeld) handOver_ = true;
    left = x();
    top = y();
  }
  if (shown() && (left != x() || top != y())) moves_.Asked({x(), y()}, {left, top});
  settingBounds_ = true;
  resize(left, top, width, height);
  settingBounds_ = false;
}

// The form is moving its window while it handles a pointer move with the left button
// held since a press on the window: a drag that the program carries out.
bool FormWindow::DragByProgram() const { return leftHeld_ && movingForm_ != PointerMove::kNone; }

// Takes the window's real place as its place, for FLTK and the form, without asking
// for a move: after a move that the window manager did not carry out.
void FormWindow::FollowRealPlace() {
  const std::optional<TPoint> at = RealPlace();
  if (!at) return;
  moves_.Forget();
  Fl_Group::resize(at->X, at->Y, w(), h());  // Fl_Window::resize would ask the server again
  form_.WindowMoved(at->X, at->Y);
}

// Asks the window manager to move the window along with the pointer from where the
// button went down (EWMH _NET_WM_MOVERESIZE); it takes the pointer until the button is
// let go, and its moves reach the form as the window's new places (resize).
void FormWindow::HandOverDrag() {
  leftHeld_ = false;
  handOver_ = false;
  pressGone_ = true;
  XUngrabPointer(fl_display, CurrentTime);  // the window manager grabs it itself
  SendToWm(fl_xid(this), "_NET_WM_MOVERESIZE",
           {pressRoot_.X, pressRoot_.Y,
            8,    // _NET_WM_MOVERESIZE_MOVE
            1,    // the left button
            1});  // asked for by an application
  // The button's release goes to the window manager: the press ends here, for FLTK and
  // for the form, where the pointer is.
  Fl::pushed(nullptr);
  const TPoint at = lastMoveRoot_;
  Guarded([&] {
    form_.WindowMouseUp(TMouseButton::mbLeft, ShiftFromFl(Fl::event_state() & ~FL_BUTTONS),
                        DesignFloor(at.X - x(), k_), DesignFloor(at.Y - y(), k_));
  });
}

void FormWindow::SetVisible(bool visible) {
  if (visible) show();
  else hide();
}

void FormWindow::SetCaption(const std::string& caption) {
  caption_ = caption;
  label(caption_.c_str());
}

void FormWindow::SetCursor(TCursor c) {
  if (shown()) cursor(c == TCursor::crHandPoint ? FL_CURSOR_HAND : FL_CURSOR_DEFAULT);
}

void FormWindow::AddButton(TButton& b) {
  begin();
  auto* fb = new Fl_Button(b.Left * k_, b.Top * k_, b.Width() * k_, b.Height() * k_);
  end();
  buttonCaptions_.push_back(b.Caption);
  fb->copy_label(b.Caption.c_str());
  fb->labelsize(12 * k_);
  fb->callback([](Fl_Widget*, void* p) {
    auto* btn = static_cast<TButton*>(p);
    Guarded([btn] { btn->Click(); });
  }, &b);
}

void FormWindow::show() {
  if (shown()) {
    // Mapped again after the window manager had minimised it.
    const bool restoring = !visible();
    Fl_Window::show();
    if (restoring) Activate();
    return;
  }
  CreateXWindow();
}

int FormWindow::handle(int event) {
  switch (event) {
    case FL_PUSH: {
      const TMouseButton button = ButtonFromFl(Fl::event_button());
      const TShiftState shift = ShiftFromFl(Fl::event_state());
      const int px = DesignFloor(Fl::event_x(), k_), py = DesignFloor(Fl::event_y(), k_);
      pressGone_ = false;
      if (button == TMouseButton::mbLeft) {
        leftHeld_ = true;
        handOver_ = false;
        pressRoot_ = {Fl::event_x_root(), Fl::event_y_root()};
      }
      bool ended = false;
      Guarded([&] { ended = form_.WindowMousePress(button, shift, px, py); });
      // A menu that the press opened took its release: FLTK hears no more of the press.
      if (ended) {
        if (button == TMouseButton::mbLeft) leftHeld_ = false;
        return 1;
      }
      Fl_Window::handle(event);
      return 1;
    }
    case FL_DRAG:
    case FL_MOVE:
      // Moves of a press that the window manager took, read before it took the pointer.
      if (pressGone_ && (Fl::event_state() & FL_BUTTON1)) return 1;
      // Relative to where the program has put the window, which the server may not
      // have caught up with when it reported the move (as when the window follows a
      // drag): the window system's own moves are synchronous.
      movingForm_ = PointerMove::kHeld;
      Guarded([&] {
        form_.WindowMouseMove(ShiftFromFl(Fl::event_state()),
                              DesignFloor(Fl::event_x_root() - x(), k_),
                              DesignFloor(Fl::event_y_root() - y(), k_));
      });
      movingForm_ = PointerMove::kNone;
      lastMoveRoot_ = {Fl::event_x_root(), Fl::event_y_root()};
      Fl_Window::handle(event);
      if (handOver_ && leftHeld_) HandOverDrag();
      return 1;
    case FL_RELEASE: {
      if (pressGone_ && Fl::event_button() == FL_LEFT_MOUSE) return 1;
      // FLTK merges pointer moves and hands over the last one only after a release
      // that followed it, without the button: deliver it first, with the button still
      // held, as the window system does, so that a drag ends where the pointer let go.
      const TPoint at{Fl::event_x_root(), Fl::event_y_root()};
      if (at != lastMoveRoot_) {
        const int held = Fl::event_state() | FL_BUTTON(Fl::event_button());
        movingForm_ = PointerMove::kAtRelease;  // too late to hand a drag over
        Guarded([&] {
          form_.WindowMouseMove(ShiftFromFl(held), DesignFloor(at.X - x(), k_),
                                DesignFloor(at.Y - y(), k_));
        });
        movingForm_ = PointerMove::kNone;
        lastMoveRoot_ = at;
      }
      if (Fl::event_button() == FL_LEFT_MOUSE) leftHeld_ = false;
      Guarded([&] {
        form_.WindowMouseUp(ButtonFromFl(Fl::event_button()), ShiftFromFl(Fl::event_state()),
                            DesignFloor(Fl::event_x(), k_), DesignFloor(Fl::event_y(), k_));
      });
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
      Guarded([&] { form_.WindowMouseLeave(); });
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
        Guarded([&] { form_.WindowVisibilityChanged(mapped); });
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
      bool taken = false;
      Guarded([&] { taken = form_.WindowKeyDown(uint16_t(key), ShiftFromFl(Fl::event_state())); });
      return taken ? 1 : 0;
    }
    default:
      return Fl_Window::handle(event);
  }
}

void FormWindow::resize(int X, int Y, int W, int H) {
  if (!settingBounds_) {
    // A late notice of one of the program's own moves must not undo the moves made since.
    const TPoint at = moves_.Reported({X, Y}, {x(), y()});
    X = at.X;
    Y = at.Y;
  }
  if (!settingBounds_ && Wm().movesWindowsOnlyItself) {
    // A window manager that moves windows only itself may give, in its notices of its
    // moves, the place in its frame rather than on the screen (weston does): the server
    // knows where the window is.
    if (const std::optional<TPoint> at = RealPlace()) {
      X = at->X;
      Y = at->Y;
    }
  }
  Fl_Window::resize(X, Y, W, H);
  form_.WindowMoved(X, Y);
}

// Where the window is on the screen, as the server has it now.
std::optional<TPoint> FormWindow::RealPlace() {
  int rx = 0, ry = 0;
  Window child = 0;
  if (!XTranslateCoordinates(fl_display, fl_xid(this), RootWindow(fl_display, fl_screen), 0, 0,
                             &rx, &ry, &child))
    return std::nullopt;
  return TPoint{rx, ry};
}

// Whether the window has a minimise button: a framed window that is no tool window
// and names it among its border icons.
bool FormWindow::Minimisable() const {
  if (form_.BorderStyle == TBorderStyle::bsNone || form_.BorderStyle == TBorderStyle::bsToolWindow ||
      form_.BorderStyle == TBorderStyle::bsSizeToolWin)
    return false;
  const auto& icons = form_.BorderIcons;
  return std::find(icons.begin(), icons.end(), "biMinimize") != icons.end();
}

// Makes the X window ourselves so that its shape and EWMH state are in place before it
// is first mapped; FLTK then manages it like one of its own.
void FormWindow::CreateXWindow() {
  fl_open_display();
  XSetWindowAttributes attr{};
  attr.border_pixel = 0;
  attr.colormap = fl_colormap;
  attr.bit_gravity = NorthWestGravity;
  attr.event_mask = kEventMask;
  unsigned long mask = CWBorderPixel | CWColormap | CWEventMask | CWBitGravity;
  // A shaped window gets an alpha channel where a compositor draws the screen (paint.cpp);
  // clear until its first frame.
  XVisualInfo visual = *fl_visual;
  if (ChooseAlphaVisual(visual)) {
    attr.colormap = colormap_;
    attr.background_pixel = 0;
    mask |= CWBackPixel;
  }
  Window root = RootWindow(fl_display, fl_screen);
  Window xid = XCreateWindow(fl_display, root, x(), y(), w(), h(), 0, visual.depth, InputOutput,
                             visual.visual, mask, &attr);
  // A tool window belongs to the program's main window, made first.
  Window owner = 0;
  for (Fl_X* x = Fl_X::first; x; x = x->next) owner = x->xid;
  Fl_X::set_xid(this, xid);

  // Title, class and protocols.
  // WM_NAME in the encoding its type names (Latin-1, else compound text), for the tools
  // that read no _NET_WM_NAME.
  char* title = const_cast<char*>(caption_.c_str());
  XTextProperty name{};
  if (Xutf8TextListToTextProperty(fl_display, &title, 1, XStdICCTextStyle, &name) == Success) {
    XSetWMName(fl_display, xid, &name);
    XFree(name.value);
  }
  XChangeProperty(fl_display, xid, XAtom("_NET_WM_NAME"), XAtom("UTF8_STRING"), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(caption_.data()),
                  int(caption_.size()));
  XClassHint cls{const_cast<char*>(Program().name.c_str()),
                 const_cast<char*>(Program().xClass.c_str())};
  XSetClassHint(fl_display, xid, &cls);
  Atom del = XAtom("WM_DELETE_WINDOW");
  XSetWMProtocols(fl_display, xid, &del, 1);
  long pid = getpid();
  XChangeProperty(fl_display, xid, XAtom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);

  // Placement exactly where the program puts it, at a fixed size.
  XSizeHints* hints = XAllocSizeHints();
  // The position is the client area's, as FLTK reports it back after a move: static
  // gravity keeps the frame from shifting the window by its title bar at every showing.
  hints->flags = USPosition | PPosition | PMinSize | PMaxSize | PWinGravity;
  hints->x = x();
  hints->y = y();
  hints->win_gravity = StaticGravity;
  hints->min_width = hints->max_width = w();
  hints->min_height = hints->max_height = h();
  if (form_.BorderStyle == TBorderStyle::bsSizeable) hints->flags &= ~(PMinSize | PMaxSize);
  XSetWMNormalHints(fl_display, xid, hints);
  XFree(hints);
  XWMHints wm{};
  wm.flags = InputHint | StateHint;
  wm.input = True;
  wm.initial_state = NormalState;
  XSetWMHints(fl_display, xid, &wm);

  // Frame: none for a borderless window; a tool window keeps only its title bar.
  struct {
    unsigned long flags, functions, decorations;
    long input_mode;
    unsigned long status;
  } motif{};
  const bool tool = form_.BorderStyle == TBorderStyle::bsToolWindow ||
                    form_.BorderStyle == TBorderStyle::bsSizeToolWin;
  if (form_.BorderStyle == TBorderStyle::bsNone) {
    motif.flags = 2;  // decorations
    motif.decorations = 0;
  } else if (tool && form_.BorderIcons.empty()) {
    motif.flags = 1 | 2;  // functions and decorations
    motif.functions = 1 << 2;  // move only: no close, minimise or maximise buttons
    motif.decorations = (1 << 1) | (1 << 3);  // border and title
  }
  if (motif.flags) {
    Atom a = XAtom("_MOTIF_WM_HINTS");
    XChangeProperty(fl_display, xid, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&motif), 5);
  }
  if (tool) {
    Atom type = XAtom("_NET_WM_WINDOW_TYPE_UTILITY");
    XChangeProperty(fl_display, xid, XAtom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    if (owner) XSetTransientForHint(fl_display, xid, owner);
  }

  // No taskbar or pager entry for any window of this program, for its whole life, and no
  // place in the window switcher (Alt+Tab) of KDE, which lists skip-taskbar windows unless
  // told by its own state; a Windows tool window is in none of them.
  std::vector<Atom> state = {XAtom("_NET_WM_STATE_SKIP_TASKBAR"), XAtom("_NET_WM_STATE_SKIP_PAGER"),
                             XAtom("_KDE_NET_WM_STATE_SKIP_SWITCHER")};
  if (onTop_) state.push_back(XAtom("_NET_WM_STATE_ABOVE"));
  XChangeProperty(fl_display, xid, XAtom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(state.data()), int(state.size()));
  // A see-through window gets no compositor's shadow: that would darken the desktop
  // around the figure. picom leaves out a window whose _COMPTON_SHADOW is 0 (see
  // LookUpFrame), GNOME's mutter one that gives frame extents of its own, as a window
  // that draws its own frame and shadow does; here they are none.
  if (hasShape_) {
    long none[4] = {0, 0, 0, 0};
    XChangeProperty(fl_display, xid, XAtom("_COMPTON_SHADOW"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(none), 1);
    XChangeProperty(fl_display, xid, XAtom("_GTK_FRAME_EXTENTS"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(none), 4);
  }

  if (!icon_.Empty()) SetIconProperty(xid);
  // Mapped with its outline, whatever waits for a frame later (see ApplyShape).
  if (hasShape_) SetOutline();

  // A window centred on the desktop is centred by its outer frame, the first time only;
  // from then on it stays where it was left.
  if (!placedOnce_ && (form_.Position == TPosition::poDesktopCenter ||
                       form_.Position == TPosition::poScreenCenter))
    CentreFrame(xid);

  static const bool listening = (Fl::add_system_handler(&FormWindow::FrameMayHaveChanged, nullptr), true);
  (void)listening;
  XMapWindow(fl_display, xid);
  frameLooked_ = false;  // the window manager frames it now
  set_visible();
  handle(FL_SHOW);
  redraw();
  XSync(fl_display, False);
  // What is drawn before the window manager has mapped the window is lost, and its
  // first exposure would then wipe a frame that a tick drew at once: wait (briefly)
  // until the window shows, so that the exposure comes first.
  for (int i = 0; i < 200; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(fl_display, xid, &a) || a.map_state == IsViewable) break;
    timespec ts{0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  // A window manager that gave no frame extents in time has set them by now if it frames
  // the window as it maps it: centring again before the first paint avoids a jump.
  if (centring_.Pending()) CentreAgain();
  placedOnce_ = true;
  Activate();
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
  extentsSeen_ = false;
  const TFrameExtents extents = FrameExtents(&extentsSeen_);
  int ax, ay, aw, ah;
  Fl::screen_work_area(ax, ay, aw, ah, 0);
  const TPoint at = CentredClientPlace(Rect(ax, ay, ax + aw, ay + ah), w(), h(), extents);
  const int left = at.X, top = at.Y;
  centring_.Centred(at, extents);
  XSizeHints* hints = XAllocSizeHints();
  long supplied = 0;
  XGetWMNormalHints(fl_display, xid, hints, &supplied);
  hints->x = left;
  hints->y = top;
  XSetWMNormalHints(fl_display, xid, hints);
  XFree(hints);
  resize(left, top, w(), h());
}

// The frame extents that the window manager has set on the window; none when unset
// (`set` says which).
TFrameExtents FormWindow::FrameExtents(bool* set) {
  TFrameExtents extents;
  const std::vector<long> v = ReadLongs(fl_xid(this), "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
  if (v.size() == 4) {
    extents = TFrameExtents{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
    if (set) *set = true;
  }
  return extents;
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
  const TFrameExtents extents = FrameExtents(&set);
  if (!set) return;
  int ax, ay, aw, ah;
  Fl::screen_work_area(ax, ay, aw, ah, 0);
  // Nor does the place count until the window manager has framed the window: the first
  // extents come as it does (kwin on Wayland shows the window at the corner of the
  // screen first), and only their later changes can find the window moved by the user.
  XWindowAttributes a;
  const bool showing =
      XGetWindowAttributes(fl_display, fl_xid(this), &a) && a.map_state == IsViewable;
  const std::optional<TPoint> now = showing && extentsSeen_ ? RealPlace() : std::nullopt;
  extentsSeen_ = true;
  const std::optional<TPoint> to =
      centring_.ExtentsKnown(extents, now, Rect(ax, ay, ax + aw, ay + ah), w(), h());
  if (!centring_.Pending()) XSelectInput(fl_display, fl_xid(this), kEventMask);
  if (to) SetBounds(to->X, to->Y, form_.ClientWidth(), form_.ClientHeight());
}

// Asks the window manager to make the window the active one, as a program's window
// is when it is shown; the time is that of the last event, the user's request.
void FormWindow::Activate() {
  SendToWm(fl_xid(this), "_NET_ACTIVE_WINDOW", {1 /* from an application */, long(fl_event_time), 0, 0, 0});
}

void FormWindow::SetIconProperty(Window xid) {
  std::vector<unsigned long> data = {static_cast<unsigned long>(icon_.Width()),
                                     static_cast<unsigned long>(icon_.Height())};
  for (int y = 0; y < icon_.Height(); ++y)
    for (int x = 0; x < icon_.Width(); ++x) {
      TColor c = icon_.Pixel(x, y);
      unsigned long a = c == clWhite ? 0 : 0xFF;
      data.push_back((a << 24) | (unsigned long)(GetRValue(c)) << 16 | (unsigned long)(GetGValue(c)) << 8 | GetBValue(c));
    }
  XChangeProperty(fl_display, xid, XAtom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), int(data.size()));
}

}  // namespace fw::x11
