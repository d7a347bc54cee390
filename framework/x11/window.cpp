// Top-level windows of forms: the X window made for a form with its hints and state,
// visibility, push buttons, the cursor and the icon.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/forms.h"
#include "framework/x11/x11_backend.h"

#include <FL/Fl_Button.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace fw::x11 {

Atom XAtom(const char* name) { return XInternAtom(fl_display, name, False); }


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
    me->form_.WindowCloseRequest();
  }, this);
}

FormWindow::~FormWindow() {
  if (offscreen_) fl_delete_offscreen(offscreen_);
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
  const TRect at = ScreenRect(b.BoundsRect(), k_);
  auto* fb = new Fl_Button(at.Left, at.Top, at.Width(), at.Height());
  end();
  buttonCaptions_.push_back(b.Caption);
  fb->copy_label(b.Caption.c_str());
  fb->labelsize(12 * k_);
  fb->callback([](Fl_Widget*, void* p) {
    auto* btn = static_cast<TButton*>(p);
    btn->Parent()->WindowButtonClick(*btn);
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
  if (putter_.ChooseVisual(visual)) {
    attr.colormap = putter_.AlphaColormap();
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
  // WmFrame::LookUp), GNOME's mutter one that gives frame extents of its own, as a window
  // that draws its own frame and shadow does; here they are none.
  if (outline_.Has()) {
    long none[4] = {0, 0, 0, 0};
    XChangeProperty(fl_display, xid, XAtom("_COMPTON_SHADOW"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(none), 1);
    XChangeProperty(fl_display, xid, XAtom("_GTK_FRAME_EXTENTS"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(none), 4);
  }

  if (!icon_.Empty()) SetIconProperty(xid);
  // Mapped with its outline, whatever waits for a frame later (see ApplyShape).
  if (outline_.Has()) outline_.Set();

  // A window centred on the desktop is centred by its outer frame, the first time only;
  // from then on it stays where it was left.
  if (!centring_.placedOnce && form_.CentredOnDesktop()) CentreFrame(xid);

  static const bool listening = (Fl::add_system_handler(&FormWindow::FrameMayHaveChanged, nullptr), true);
  (void)listening;
  XMapWindow(fl_display, xid);
  frame_.Forget();  // the window manager frames it now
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
  if (centring_.rule.Pending()) CentreAgain();
  centring_.placedOnce = true;
  Activate();
}

// Asks the window manager to make the window the active one, as a program's window
// is when it is shown; the time is that of the last event, the user's request.
void FormWindow::Activate() {
  SendToWm(fl_xid(this), "_NET_ACTIVE_WINDOW",
           {1,  // from an application
            long(fl_event_time), 0, 0, 0});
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
