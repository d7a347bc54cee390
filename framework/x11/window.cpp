// Top-level windows of forms: the X window made for a form with its hints and state, the
// mouse and keys, position, visibility, push buttons, the cursor and the icon.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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
  if (shown() && (left != x() || top != y())) {
    if (asked_.empty()) askedFrom_ = {x(), y()};
    asked_.push_back({left, top});
  }
  settingBounds_ = true;
  resize(left, top, width, height);
  settingBounds_ = false;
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
      bool ended = false;
      Guarded([&] { ended = form_.WindowMousePress(button, shift, px, py); });
      // A menu that the press opened took its release: FLTK hears no more of the press.
      if (ended) return 1;
      Fl_Window::handle(event);
      return 1;
    }
    case FL_DRAG:
    case FL_MOVE:
      // Relative to where the program has put the window, which the server may not
      // have caught up with when it reported the move (as when the window follows a
      // drag): the window system's own moves are synchronous.
      Guarded([&] {
        form_.WindowMouseMove(ShiftFromFl(Fl::event_state()),
                              DesignFloor(Fl::event_x_root() - x(), k_),
                              DesignFloor(Fl::event_y_root() - y(), k_));
      });
      lastMoveRoot_ = {Fl::event_x_root(), Fl::event_y_root()};
      Fl_Window::handle(event);
      return 1;
    case FL_RELEASE: {
      // FLTK merges pointer moves and hands over the last one only after a release
      // that followed it, without the button: deliver it first, with the button still
      // held, as the window system does, so that a drag ends where the pointer let go.
      const TPoint at{Fl::event_x_root(), Fl::event_y_root()};
      if (at != lastMoveRoot_) {
        const int held = Fl::event_state() | FL_BUTTON(Fl::event_button());
        Guarded([&] {
          form_.WindowMouseMove(ShiftFromFl(held), DesignFloor(at.X - x(), k_),
                                DesignFloor(at.Y - y(), k_));
        });
        lastMoveRoot_ = at;
      }
      Guarded([&] {
        form_.WindowMouseUp(ButtonFromFl(Fl::event_button()), ShiftFromFl(Fl::event_state()),
                            DesignFloor(Fl::event_x(), k_), DesignFloor(Fl::event_y(), k_));
      });
      Fl_Window::handle(event);
      return 1;
    }
    case FL_ENTER:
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
  if (!settingBounds_ && !asked_.empty()) {
    // The window manager's notices of the program's moves come late, each with the
    // place the window had when it was handled: a place asked for before the last
    // one is old news and must not undo the moves made since.
    const TPoint at{X, Y};
    if (at == asked_.back()) {
      asked_.clear();
    } else if (at == askedFrom_ ||
               std::find(asked_.begin(), asked_.end(), at) != asked_.end()) {
      X = x();
      Y = y();
    } else {
      asked_.clear();  // moved by someone else
    }
  }
  Fl_Window::resize(X, Y, W, H);
  form_.WindowMoved(X, Y);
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

  // No taskbar or pager entry for any window of this program, for its whole life.
  std::vector<Atom> state = {XAtom("_NET_WM_STATE_SKIP_TASKBAR"), XAtom("_NET_WM_STATE_SKIP_PAGER")};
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
  placedOnce_ = true;
  Activate();
}

// Asks the window manager for the frame it will put around the window (briefly: one
// that does not answer frames nothing), then moves the window, not yet mapped, so that
// the frame is centred on the work area.
void FormWindow::CentreFrame(Window xid) {
  const Atom extentsAtom = XAtom("_NET_FRAME_EXTENTS");
  XSelectInput(fl_display, xid, kEventMask | PropertyChangeMask);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = XAtom("_NET_REQUEST_FRAME_EXTENTS");
  e.xclient.format = 32;
  XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(fl_display);
  long extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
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
  XSelectInput(fl_display, xid, kEventMask);
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(fl_display, xid, extentsAtom, 0, 4, False, XA_CARDINAL, &type, &format,
                         &n, &after, &data) == Success && data && format == 32 && n == 4)
    std::memcpy(extents, data, sizeof extents);
  if (data) XFree(data);
  int ax, ay, aw, ah;
  Fl::screen_work_area(ax, ay, aw, ah, 0);
  const int outerW = w() + int(extents[0] + extents[1]);
  const int outerH = h() + int(extents[2] + extents[3]);
  const int left = ax + std::max(0, (aw - outerW) / 2) + int(extents[0]);
  const int top = ay + std::max(0, (ah - outerH) / 2) + int(extents[2]);
  XSizeHints* hints = XAllocSizeHints();
  long supplied = 0;
  XGetWMNormalHints(fl_display, xid, hints, &supplied);
  hints->x = left;
  hints->y = top;
  XSetWMNormalHints(fl_display, xid, hints);
  XFree(hints);
  resize(left, top, w(), h());
}

// Asks the window manager to make the window the active one, as a program's window
// is when it is shown; the time is that of the last event, the user's request.
void FormWindow::Activate() {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = fl_xid(this);
  e.xclient.message_type = XAtom("_NET_ACTIVE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // from an application
  e.xclient.data.l[1] = long(fl_event_time);
  XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(fl_display);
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
