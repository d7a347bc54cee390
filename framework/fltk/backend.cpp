// The Linux desktop backend: FLTK for windows, events, menus and text; Xlib for window
// shapes and the EWMH hints that FLTK does not cover.
// The framework headers come first: X11 defines macros such as True and False.
#include "framework/core/desktop.h"
#include "framework/core/errors.h"
#include "framework/core/forms.h"
#include "framework/core/registry.h"
#include "framework/posix/registry_store.h"
#include "framework/posix/xdgassoc.h"

// Fl_X::set_xid lets the backend create its own X windows (see FlWindow::CreateXWindow).
#define FL_INTERNALS 1
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include "framework/fltk/msgbox.h"
#include "framework/fltk/ximage.h"
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>


extern char** environ;

namespace fw {
namespace {

Atom XAtom(const char* name) { return XInternAtom(fl_display, name, False); }

// ---- fonts -----------------------------------------------------------------------------------

// Japanese faces named by the designs resolve to installed metric-compatible ones.
std::string FaceFor(const std::string& name) {
  if (name == "ＭＳ Ｐゴシック" || name == "MS PGothic") return "IPAPGothic";
  if (name == "ＭＳ ゴシック" || name == "MS Gothic") return "IPAGothic";
  return name;
}

Fl_Font FontFor(const TFont& f) {
  static std::map<std::string, Fl_Font> fonts;
  static Fl_Font next = FL_FREE_FONT;
  // FLTK's Xft names carry the style as a leading letter: ' ' plain, 'B' bold, 'I' italic,
  // 'P' bold italic.
  char style = (f.Style & fsBold) ? ((f.Style & fsItalic) ? 'P' : 'B') : ((f.Style & fsItalic) ? 'I' : ' ');
  std::string key = style + FaceFor(f.Name);
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second;
  Fl_Font id = next++;
  Fl::set_font(id, strdup(key.c_str()));
  fonts[key] = id;
  return id;
}

void SetFlColor(TColor c) {
  c = ColorToRGB(c);
  fl_color(GetRValue(c), GetGValue(c), GetBValue(c));
}

// ---- drawing surfaces ------------------------------------------------------------------------

// The framework's repaint draws into an off-screen pixmap that is then copied in one step.
// Coordinates come in design pixels and are drawn `scale` times as large.
class FlPaintSurface : public TPaintSurface {
 public:
  explicit FlPaintSurface(int scale) : k_(scale) {}
  void FillRect(const TRect& r, TColor c) override {
    if (r.Empty()) return;
    SetFlColor(c);
    fl_rectf(r.Left * k_, r.Top * k_, r.Width() * k_, r.Height() * k_);
  }
  void DrawBitmap(const Bitmap& b, const TRect& src, int32_t x, int32_t y) override {
    if (src.Empty()) return;
    // The off-screen picture of a repaint is the drawable here; several pictures go in a
    // row, so each travels in its own request rather than through one shared buffer.
    static ImagePutter putter(false);
    putter.Put(fl_display, fl_window, fl_gc, b, src, x, y, k_);
  }
  void TextOut(int32_t x, int32_t y, const std::string& text, const TFont& font) override {
    fl_font(FontFor(font), font.PixelSize() * k_);
    SetFlColor(font.Color);
    x *= k_;
    const int baseline = y * k_ + fl_height() - fl_descent();
    fl_draw(text.c_str(), x, baseline);
    if (font.Style & (fsUnderline | fsStrikeOut)) {
      const int w = int(fl_width(text.c_str()));
      // Lines as thick as a design pixel.
      for (int i = 0; i < k_; ++i) {
        if (font.Style & fsUnderline) fl_xyline(x, baseline + k_ + i, x + w - 1);
        if (font.Style & fsStrikeOut) fl_xyline(x, baseline - fl_height() / 3 + i, x + w - 1);
      }
    }
  }

 private:
  int k_;
};

// Design pixels from window pixels, rounded down also left of or above the window.
int32_t DesignPixels(int32_t v, int k) { return v >= 0 ? v / k : -((-v + k - 1) / k); }

// Counts popup menus shown, so that a press can tell whether one took its release.
unsigned& MenusShownCounter() {
  static unsigned n = 0;
  return n;
}
unsigned MenusShown() { return MenusShownCounter(); }

// FLTK takes a menu's window off the screen as soon as the menu is done, but goes on
// reading events, all still the menu's, until its loop gets to return: a click or key
// that came once the menu was seen gone would be lost. Such input is held back here
// and put in front of the queue again once the menu has returned.
std::vector<XEvent>& InputAfterMenu() {
  static std::vector<XEvent> held;
  return held;
}
int HoldInputAfterMenu(void* event, void*) {
  const XEvent& ev = *static_cast<const XEvent*>(event);
  const bool input = ev.type == KeyPress || ev.type == KeyRelease || ev.type == ButtonPress ||
                     ev.type == ButtonRelease || ev.type == MotionNotify;
  if (!input || !Fl::grab() || Fl::grab()->shown()) return 0;
  InputAfterMenu().push_back(ev);
  return 1;  // not handled now
}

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

void Guarded(const std::function<void()>& fn) {
  if (Application) Application->Guard(fn);
  else fn();
}

// How many timer handlers are running (a tick can run inside another one's message
// handling).
int& TicksRunning() {
  static int n = 0;
  return n;
}

// ---- windows ---------------------------------------------------------------------------------

class FlWindow : public Fl_Window, public INativeWindow {
 public:
  explicit FlWindow(TForm& form)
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
      auto* me = static_cast<FlWindow*>(self);
      Guarded([me] { me->form_.WindowCloseRequest(); });
    }, this);
  }

  ~FlWindow() override {
    if (offscreen_) fl_delete_offscreen(offscreen_);
  }

  // ---- INativeWindow ----
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override {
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
  void SetVisible(bool visible) override {
    if (visible) show();
    else hide();
  }
  void SetCaption(const std::string& caption) override {
    caption_ = caption;
    label(caption_.c_str());
  }
  void SetStayOnTop(bool onTop) override {
    onTop_ = onTop;
    if (shown()) SendState(onTop ? 1 : 0, "_NET_WM_STATE_ABOVE");
  }
  bool SetShape(const std::vector<TRect>* rects) override {
    if (rects) {
      shape_ = *rects;
      for (TRect& r : shape_) r = Rect(r.Left * k_, r.Top * k_, r.Right * k_, r.Bottom * k_);
    }
    hasShape_ = rects != nullptr;
    if (shown()) ApplyShape();
    return true;
  }
  void DrawBitmap(const Bitmap& bmp, const TRect& src, int32_t x, int32_t y) override {
    if (!shown() || src.Empty()) return;
    const int sw = (std::min(src.Right, bmp.Width()) - src.Left) * k_;
    const int sh = (std::min(src.Bottom, bmp.Height()) - src.Top) * k_;
    if (x <= 0 && y <= 0 && x * k_ + sw >= w() && y * k_ + sh >= h()) {
      repaintHeld_ = false;  // the picture covers every pixel that the repaint would draw
    } else if (repaintHeld_) {
      // Only a part of the window: the repaint goes first, as it would have.
      ReleaseHeldRepaint();
      Fl_X::i(this)->flush();
      clear_damage();
    }
    make_current();
    putter_.Put(fl_display, fl_xid(this), fl_gc, bmp, src, x, y, k_);
  }
  void Invalidate() override {
    // A repaint asked for while a tick runs waits until the program next waits for events
    // (or handles them): a whole frame that the tick puts before then draws over every
    // pixel of it, and the repaint is dropped. Nothing else shows in between either way.
    if (TicksRunning() > 0 && shown()) {
      repaintHeld_ = true;
      RepaintsHeld() = true;
      static const bool checking = (Fl::add_check(&FlWindow::ReleaseHeldRepaints, nullptr), true);
      (void)checking;
      return;
    }
    redraw();
  }
  void ReleaseHeldRepaint() {
    if (!repaintHeld_) return;
    repaintHeld_ = false;
    redraw();
  }
  // Before the loop handles events or waits, held repaints become damage to draw.
  static void ReleaseHeldRepaints(void*) {
    if (!RepaintsHeld()) return;
    RepaintsHeld() = false;
    for (Fl_X* i = Fl_X::first; i; i = i->next)
      if (auto* me = dynamic_cast<FlWindow*>(i->w)) me->ReleaseHeldRepaint();
  }
  static bool& RepaintsHeld() {  // some window may hold one
    static bool held = false;
    return held;
  }
  void RepaintNow(const TRect& area) override {
    if (!shown()) return;
    make_current();
    PaintArea(Rect(area.Left * k_, area.Top * k_, area.Right * k_, area.Bottom * k_));
  }
  void SetCursor(TCursor c) override {
    if (shown()) cursor(c == TCursor::crHandPoint ? FL_CURSOR_HAND : FL_CURSOR_DEFAULT);
  }
  TPoint ScreenPosition() override { return {x(), y()}; }
  void AddButton(TButton& b) override {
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
  void SetIcon(const Bitmap& icon) override { icon_ = icon; }

  // ---- FLTK ----
  void show() override {
    if (shown()) {
      // Mapped again after the window manager had minimised it.
      const bool restoring = !visible();
      Fl_Window::show();
      if (restoring) Activate();
      return;
    }
    CreateXWindow();
  }

  void draw() override {
    // By the first exposure the window manager has framed the window (see ApplyShape).
    if (hasShape_ && !frameLooked_) LookUpFrame();
    PaintArea(Rect(0, 0, w(), h()));
    draw_children();
  }

  // The window manager re-frames a window by reparenting it, and moves it inside its frame
  // when decorations change: the frame is looked up anew after either.
  static int FrameMayHaveChanged(void* event, void*) {
    const XEvent& ev = *static_cast<const XEvent*>(event);
    const bool reparented = ev.type == ReparentNotify;
    const bool moved = ev.type == ConfigureNotify && !ev.xconfigure.send_event &&
                       (ev.xconfigure.x != 0 || ev.xconfigure.y != 0);
    if (reparented || moved) {
      const Window xid = reparented ? ev.xreparent.window : ev.xconfigure.window;
      if (auto* me = dynamic_cast<FlWindow*>(fl_find(xid))) me->frameLooked_ = false;
    }
    return 0;  // FLTK handles the event as usual
  }

  int handle(int event) override {
    switch (event) {
      case FL_PUSH: {
        const TMouseButton button = ButtonFromFl(Fl::event_button());
        const TShiftState shift = ShiftFromFl(Fl::event_state());
        const int px = DesignPixels(Fl::event_x(), k_), py = DesignPixels(Fl::event_y(), k_);
        const unsigned menusBefore = MenusShown();
        Guarded([&] { form_.WindowMouseDown(button, shift, px, py); });
        if (MenusShown() != menusBefore) {
          // A menu opened by the press took its release; end the press here, or the
          // window would keep routing the mouse to the control that was pressed.
          const TShiftState keys = shift & (ssShift | ssCtrl | ssAlt);
          Guarded([&] { form_.WindowMouseUp(button, keys, px, py); });
          return 1;
        }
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
                                DesignPixels(Fl::event_x_root() - x(), k_),
                                DesignPixels(Fl::event_y_root() - y(), k_));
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
            form_.WindowMouseMove(ShiftFromFl(held), DesignPixels(at.X - x(), k_),
                                  DesignPixels(at.Y - y(), k_));
          });
          lastMoveRoot_ = at;
        }
        Guarded([&] {
          form_.WindowMouseUp(ButtonFromFl(Fl::event_button()), ShiftFromFl(Fl::event_state()),
                              DesignPixels(Fl::event_x(), k_), DesignPixels(Fl::event_y(), k_));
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

  void resize(int X, int Y, int W, int H) override {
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

 private:
  // Whether the window has a minimise button: a framed window that is no tool window
  // and names it among its border icons.
  bool Minimisable() const {
    if (form_.BorderStyle == TBorderStyle::bsNone || form_.BorderStyle == TBorderStyle::bsToolWindow ||
        form_.BorderStyle == TBorderStyle::bsSizeToolWin)
      return false;
    const auto& icons = form_.BorderIcons;
    return std::find(icons.begin(), icons.end(), "biMinimize") != icons.end();
  }

  void PaintArea(const TRect& areaIn) {
    const int W = w(), H = h();
    if (!offscreen_ || offW_ != W || offH_ != H) {
      if (offscreen_) fl_delete_offscreen(offscreen_);
      offscreen_ = fl_create_offscreen(W, H);
      offW_ = W;
      offH_ = H;
      offscreenKey_ = 0;
    }
    // A window of pictures only repaints the same picture until something on it changes:
    // the off-screen copy of the last repaint serves again, and only the copy onto the
    // window is left to do.
    const uint64_t key = form_.PaintKey();
    TRect area = areaIn;
    std::exception_ptr failure;
    if (key == 0 || key != offscreenKey_) {
      if (key != 0) area = Rect(0, 0, W, H);
      fl_begin_offscreen(offscreen_);
      fl_push_clip(area.Left, area.Top, area.Width(), area.Height());
      FlPaintSurface surface(k_);
      try {
        // The area in design pixels, rounded outwards.
        form_.PaintWindow(surface, Rect(DesignPixels(area.Left, k_), DesignPixels(area.Top, k_),
                                        -DesignPixels(-area.Right, k_), -DesignPixels(-area.Bottom, k_)));
      } catch (...) {
        failure = std::current_exception();
      }
      fl_pop_clip();
      fl_end_offscreen();
      offscreenKey_ = failure ? 0 : key;
      area = areaIn;
    }
    // The copy's source is all there: no exposure report is wanted back from the server.
    XSetGraphicsExposures(fl_display, fl_gc, False);
    fl_copy_offscreen(area.Left, area.Top, area.Width(), area.Height(), offscreen_, area.Left, area.Top);
    XSetGraphicsExposures(fl_display, fl_gc, True);
    // A failed paint is shown once the window has what could be painted and the
    // off-screen picture is free again: the error box's own loop repaints this window too.
    if (failure) Guarded([&] { std::rethrow_exception(failure); });
  }

  // Makes the X window ourselves so that its shape and EWMH state are in place before it
  // is first mapped; FLTK then manages it like one of its own.
  void CreateXWindow() {
    fl_open_display();
    XSetWindowAttributes attr{};
    attr.border_pixel = 0;
    attr.colormap = fl_colormap;
    attr.bit_gravity = NorthWestGravity;
    attr.event_mask = kEventMask;
    Window root = RootWindow(fl_display, fl_screen);
    Window xid = XCreateWindow(fl_display, root, x(), y(), w(), h(), 0, fl_visual->depth,
                               InputOutput, fl_visual->visual,
                               CWBorderPixel | CWColormap | CWEventMask | CWBitGravity, &attr);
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
    XClassHint cls{const_cast<char*>("porumin-clock"), const_cast<char*>("Porumin-clock")};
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
    if (hasShape_) ApplyShape();

    // A window centred on the desktop is centred by its outer frame, the first time only;
    // from then on it stays where it was left.
    if (!placedOnce_ && (form_.Position == TPosition::poDesktopCenter ||
                         form_.Position == TPosition::poScreenCenter))
      CentreFrame(xid);

    static const bool listening = (Fl::add_system_handler(&FlWindow::FrameMayHaveChanged, nullptr), true);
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
  void CentreFrame(Window xid) {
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
    const timespec start = Clock();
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
  void Activate() {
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

  void SetIconProperty(Window xid) {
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

  static constexpr long kEventMask = ExposureMask | StructureNotifyMask | KeyPressMask |
                                     KeyReleaseMask | KeymapStateMask | FocusChangeMask |
                                     ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                                     LeaveWindowMask | PointerMotionMask;

  void ApplyShape() {
    Window xid = fl_xid(this);
    if (!frameLooked_) LookUpFrame();
    // A region change repaints the whole window right after (the form invalidates it), so
    // the exposures of the change itself are not asked for: they would only wake the
    // program again for a repaint that is already on its way.
    XSelectInput(fl_display, xid, kEventMask & ~ExposureMask);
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
    XSelectInput(fl_display, xid, kEventMask);
    // A frame of another size follows the new shape when the window manager gets to it;
    // the exposures that causes must be in hand before the frame is drawn.
    if (frame_ && !frameWraps_) WaitForFrameShape();
  }

  // A window manager that puts the window into a larger frame of its own gives that frame
  // the window's shape when it hears of the change, a moment later; only then do the newly
  // visible parts get their exposures. Waiting for it (briefly) keeps those repaints
  // before the frame copy, where they belong, instead of over the new frame.
  void WaitForFrameShape() {
    if (!frameShapeFollows_) return;
    const int type = ShapeEventBase() + ShapeNotify;
    const timespec start = Clock();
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
  void LookUpFrame() {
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

  static int ShapeEventBase() {
    static int base = -1;
    if (base < 0) {
      int err = 0;
      if (!XShapeQueryExtension(fl_display, &base, &err)) base = 0;
    }
    return base;
  }
  static timespec Clock() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
  }
  static double ElapsedMs(const timespec& since) {
    timespec now = Clock();
    return (now.tv_sec - since.tv_sec) * 1e3 + (now.tv_nsec - since.tv_nsec) / 1e6;
  }

  void SendState(long action, const char* atom) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = fl_xid(this);
    e.xclient.message_type = XAtom("_NET_WM_STATE");
    e.xclient.format = 32;
    e.xclient.data.l[0] = action;
    e.xclient.data.l[1] = long(XAtom(atom));
    e.xclient.data.l[3] = 1;
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(fl_display);
  }

  TForm& form_;
  const int k_;  // window pixels per design pixel
  ImagePutter putter_;
  bool repaintHeld_ = false;  // a repaint asked for during a tick, not drawn yet
  bool frameShapeFollows_ = true;
  int frameShapeMisses_ = 0;
  bool frameLooked_ = false;   // frame_ and frameWraps_ are up to date
  Window frame_ = 0;           // the window manager's frame around this window, if any
  bool frameWraps_ = false;    // ... of exactly the window's size and place
  bool frameListened_ = false; // the frame's shape changes are reported to this client
  std::string caption_;
  bool onTop_ = false;
  bool placedOnce_ = false;  // the window has been shown at least once
  bool hasShape_ = false;
  std::vector<TRect> shape_;
  std::vector<XRectangle> xrects_;
  Bitmap icon_;
  Fl_Offscreen offscreen_ = 0;
  uint64_t offscreenKey_ = 0;
  int offW_ = 0, offH_ = 0;
  std::vector<std::string> buttonCaptions_;
  // Moves asked of the window manager and not yet reported back, and where they began.
  std::vector<TPoint> asked_;
  TPoint askedFrom_;
  bool settingBounds_ = false;
  TPoint lastMoveRoot_;  // the last pointer move handed to the form, in screen coordinates
};

// ---- processes -------------------------------------------------------------------------------

std::vector<pid_t>& Children() {
  static std::vector<pid_t> c;
  return c;
}

void ReapChildren() {
  auto& c = Children();
  for (auto it = c.begin(); it != c.end();)
    it = waitpid(*it, nullptr, WNOHANG) != 0 ? c.erase(it) : it + 1;
}

// A child's end wakes the event loop through a pipe (the signal handler may do no more
// than write to it), and the loop reaps it then: no started program stays a zombie.
int& ChildEndedPipe() {
  static int fds[2] = {-1, -1};
  return fds[1];
}

void OnChildEnded(int) {
  const int saved = errno;
  const char byte = 0;
  if (write(ChildEndedPipe(), &byte, 1) < 0) {}  // a full pipe already has a wake-up
  errno = saved;
}

void ReapOnChildEnd() {
  static const bool installed = [] {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    ChildEndedPipe() = fds[1];
    Fl::add_fd(fds[0], FL_READ, [](int fd, void*) {
      char buffer[64];
      while (read(fd, buffer, sizeof buffer) > 0) {}
      ReapChildren();
    });
    struct sigaction sa{};
    sa.sa_handler = OnChildEnded;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &sa, nullptr);
    return true;
  }();
  (void)installed;
}

pid_t Spawn(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  ReapOnChildEnd();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

// ---- the platform ----------------------------------------------------------------------------

class FltkPlatform : public IPlatform {
 public:
  std::unique_ptr<INativeWindow> CreateWindow(TForm& form) override {
    return std::make_unique<FlWindow>(form);
  }

  // Fl::check() draws what was damaged before it reads the waiting events; the flush
  // after it draws what those events (exposures above all) damaged, so that nothing is
  // left to repaint over the frame that the tick copies next.
  void ProcessMessages() override {
    // Nothing arrived: one look at the connection is all it takes, and what is left to
    // repaint is drawn without a flush of its own; it leaves with the requests that
    // follow it (the tick's frame above all), in one write when the loop next waits.
    if (!EventsWaiting()) {
      DrawDamaged();
      return;
    }
    Fl::check();
    Fl::flush();
  }

  // Events read already, or bytes from the server not yet read: one system call at most.
  static bool EventsWaiting() {
    if (XQLength(fl_display) > 0) return true;
    pollfd pfd{ConnectionNumber(fl_display), POLLIN, 0};
    return poll(&pfd, 1, 0) > 0;
  }

  // Fl::flush() without the XFlush at its end.
  static void DrawDamaged() {
    if (!Fl::damage()) return;
    Fl::damage(0);
    for (Fl_X* i = Fl_X::first; i; i = i->next) {
      Fl_Window* win = i->w;
      if (!win->visible_r()) continue;
      if (i->wait_for_expose) {
        Fl::damage(FL_DAMAGE_CHILD);  // drawn once it shows
        continue;
      }
      if (win->damage()) {
        i->flush();
        win->clear_damage();
      }
      if (i->region) {
        XDestroyRegion(i->region);
        i->region = 0;
      }
    }
  }

  void RunLoop(const std::function<bool()>& terminated) override {
    while (!terminated()) {
      // A child's end interrupts the wait; that is no reason to stop.
      if (Fl::wait(1e20) < 0 && errno != EINTR) break;
    }
  }

  int StartTimer(uint32_t intervalMs, std::function<void()> tick) override {
    int id = ++lastId_;
    auto t = std::make_unique<Timer>();
    t->seconds = intervalMs / 1000.0;
    t->tick = std::move(tick);
    Fl::add_timeout(t->seconds, &FltkPlatform::OnTimeout, t.get());
    timers_[id] = std::move(t);
    return id;
  }

  void StopTimer(int id) override {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    Fl::remove_timeout(&FltkPlatform::OnTimeout, it->second.get());
    it->second->stopped = true;
    retired_.push_back(std::move(it->second));
    timers_.erase(it);
  }

  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    RunErrorBox(caption, text);
  }

  void PopupMenu(TPopupMenu& menu, int32_t x, int32_t y) override {
    std::vector<Fl_Menu_Item> items;
    std::vector<TMenuItem*> owners;
    std::vector<std::string> labels;
    labels.reserve(menu.Items.size());
    for (TMenuItem* item : menu.Items) {
      if (item->IsSeparator()) {
        if (!items.empty()) items.back().flags |= FL_MENU_DIVIDER;
        continue;
      }
      labels.push_back(item->Caption);
      Fl_Menu_Item mi{};
      mi.text = labels.back().c_str();
      mi.shortcut_ = ShortcutToFl(item->ShortCut);
      mi.labelfont_ = item->Default ? FL_HELVETICA_BOLD : FL_HELVETICA;
      mi.labelsize_ = 12 * DisplayScale();
      mi.user_data_ = item;
      items.push_back(mi);
    }
    items.push_back(Fl_Menu_Item{});
    // FLTK places a popup relative to the window that has the current event.
    int ox = Fl::event_x_root() - Fl::event_x(), oy = Fl::event_y_root() - Fl::event_y();
    ++MenusShownCounter();
    static const bool holding = (Fl::add_system_handler(&HoldInputAfterMenu, nullptr), true);
    (void)holding;
    const Fl_Menu_Item* chosen = items.front().popup(x - ox, y - oy);
    std::vector<XEvent> held;
    held.swap(InputAfterMenu());
    for (auto it = held.rbegin(); it != held.rend(); ++it) XPutBackEvent(fl_display, &*it);
    if (chosen && chosen->user_data_) {
      auto* item = static_cast<TMenuItem*>(chosen->user_data_);
      Guarded([item] { item->Click(); });
    }
  }

  TPoint CursorPos() override {
    int x = 0, y = 0;
    Fl::get_mouse(x, y);
    return {x, y};
  }

  TRect DesktopRect() override {
    int x, y, w, h;
    Fl::screen_work_area(x, y, w, h, 0);
    return Rect(x, y, x + w, y + h);
  }

  // In design pixels: the extent in the font as drawn, rounded up to whole design pixels.
  TPoint TextExtent(const std::string& text, const TFont& font) override {
    const int k = DisplayScale();
    fl_font(FontFor(font), font.PixelSize() * k);
    return {(int32_t(fl_width(text.c_str()) + 0.5) + k - 1) / k, (fl_height() + k - 1) / k};
  }

  void SetClipboardText(const std::string& text) override {
    Fl::copy(text.c_str(), int(text.size()), 1);
  }

  // The desktop opens what it has a handler for; the opener is not waited for, since it
  // may run as long as the program it starts, and the clock must keep ticking meanwhile.
  int ShellOpen(const std::string& target) override {
    ReapChildren();
    const size_t colon = target.find(':');
    if (colon != std::string::npos && associations_ &&
        !associations_->CommandFor("x-scheme-handler/" + target.substr(0, colon)))
      return 31;  // SE_ERR_NOASSOC
    pid_t pid = Spawn({"xdg-open", target});
    if (pid < 0) return 2;
    Children().push_back(pid);
    return 42;
  }

  void SetAssociations(const DesktopAssociations* associations) { associations_ = associations; }
  int Scale() override { return scale_; }
  void SetScale(int k) { scale_ = k; }

  int StartProgram(const std::vector<std::string>& argv) override {
    ReapChildren();
    pid_t pid = Spawn(argv);
    if (pid < 0) return 2;
    Children().push_back(pid);
    return 33;
  }

 private:
  struct Timer {
    double seconds = 0.2;
    std::function<void()> tick;
    bool stopped = false;
    double last = -1e9;  // when it last ticked, in MonotonicSeconds()
  };

  static double MonotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  }

  static void OnTimeout(void* p) {
    auto* t = static_cast<Timer*>(p);
    Fl::repeat_timeout(t->seconds, &FltkPlatform::OnTimeout, t);
    // FLTK makes up for a timeout that came late with one at once; a tick the loop was
    // too busy for is dropped instead, as the system timer's messages coalesce.
    const double now = MonotonicSeconds();
    if (now - t->last < t->seconds / 2) return;
    t->last = now;
    struct Running {
      Running() { ++TicksRunning(); }
      ~Running() { --TicksRunning(); }
    } running;
    t->tick();
  }

  static int ShortcutToFl(uint16_t sc) {
    if (!sc) return 0;
    int s = std::tolower(sc & 0xFF);
    if (sc & scCtrl) s |= FL_CTRL;
    if (sc & scShift) s |= FL_SHIFT;
    if (sc & scAlt) s |= FL_ALT;
    return s;
  }

  const DesktopAssociations* associations_ = nullptr;
  int scale_ = 1;  // screen pixels per design pixel
  int lastId_ = 0;
  std::map<int, std::unique_ptr<Timer>> timers_;
  std::vector<std::unique_ptr<Timer>> retired_;
};

// The desktop's scale: GDK_SCALE where the user or the desktop set it to a whole number,
// else the desktop's font resolution (Xft.dpi), as X programs of every toolkit read it.
int DesktopScale(Display* d) {
  if (const char* gdk = std::getenv("GDK_SCALE")) {
    char* end = nullptr;
    const long k = std::strtol(gdk, &end, 10);
    if (end != gdk && *end == '\0' && k >= 1) return int(std::min<long>(k, kMaxScale));
  }
  const char* resources = XResourceManagerString(d);
  if (!resources) return 1;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(resources);
  if (!db) return 1;
  char* type = nullptr;
  XrmValue value{};
  int k = 1;
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
    k = ScaleForDpiText(std::string(value.addr, strnlen(value.addr, value.size)).c_str());
  XrmDestroyDatabase(db);
  return k;
}

int OnXIOError(Display*) {
  std::fprintf(stderr, "porumin-clock: the connection to the X display was lost\n");
  _exit(1);
}

}  // namespace

bool OpenDesktop() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    const char* name = XDisplayName(nullptr);
    std::fprintf(stderr, "porumin-clock: cannot open the X display \"%s\"\n", name ? name : "");
    return false;
  }
  XSetIOErrorHandler(OnXIOError);
  fl_open_display(d);
  // Every text of the program is Japanese: the default faces become a Japanese gothic.
  Fl::set_font(FL_HELVETICA, " IPAPGothic");
  Fl::set_font(FL_HELVETICA_BOLD, "BIPAPGothic");
  Fl::visual(FL_RGB);
  auto platform = std::make_unique<FltkPlatform>();
  FltkPlatform& fltk = *platform;
  fltk.SetScale(DesktopScale(d));
  SetPlatform(std::move(platform));

  // The user's registry lives in their config folder; the classes root falls back to the
  // desktop's default handlers. Without a home folder every key is missing.
  const std::string configHome = XdgAssociations::DirsFromEnvironment().configHome;
  if (!configHome.empty()) {
    // The keys the About window's links ask about, read along with the file; the store
    // keeps no other key of it.
    static RegistryStore store(
        configHome + "/porumin-clock/registry.reg",
        {"HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer",
         "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Settings",
         "HKEY_CLASSES_ROOT\\.htm", "HKEY_CLASSES_ROOT\\mailto\\shell\\open\\command",
         std::string("HKEY_CLASSES_ROOT\\") + win::kDesktopHtmlClass + "\\shell\\open\\command"});
    win::SetRegistryStore(&store);
  }
  static auto desktop = XdgAssociations::FromEnvironment();
  win::SetDesktopAssociations(desktop.get());
  fltk.SetAssociations(desktop.get());
  return true;
}

}  // namespace fw
