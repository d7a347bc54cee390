// What the files of the Linux display backend share. Private to framework/x11/.
//
// The backend draws with FLTK (windows, events, menus, text) and speaks Xlib for what FLTK
// does not cover: window shapes, the EWMH hints and states, pictures put through shared
// memory. Each file covers one concern, with the same split as the Windows backend:
//   application.cpp  event loop, ProcessMessages and what it draws, timers
//   window.cpp       top-level windows: the X window made for a form with its hints,
//                    visibility, buttons, cursor, icon
//   input.cpp        mouse and keys; the drag by the program and its hand-over to the
//                    window manager
//   placement.cpp    position: the program's moves and the window manager's late notices
//                    of them, centring by the window manager's frame
//   shape.cpp        window outlines (with the window manager's frame) and stay-on-top
//   paint.cpp        fonts, the framework's repaint (off-screen), frames put straight onto
//                    a window, with alpha where a compositor runs; ximage.cpp puts the
//                    pictures
//   wm.cpp           what the window manager and the server are known to do (wm.h), client
//                    messages to the window manager, window properties
//   dialogs.cpp      the error box and popup menus
//   desktop.cpp      the display's scale, pointer, work area, clipboard, shell, starting
//                    programs
//   platform.cpp     the only file that names the concrete INativeWindow and IPlatform
//                    classes; OpenDesktop
//
// Include this after every framework header a file needs: Xlib's macros (True, False,
// None, Status, ...) would otherwise rename framework names declared after it.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/desktop.h"
#include "framework/core/forms.h"

// Fl_X::set_xid lets the backend create its own X windows (see FormWindow::CreateXWindow).
#define FL_INTERNALS 1
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include "framework/x11/wm.h"
#include "framework/x11/ximage.h"

namespace fw {
class DesktopAssociations;
}

namespace fw::x11 {

Atom XAtom(const char* name);

// ---- platform.cpp ---------------------------------------------------------------------------

// Who the program is (see OpenDesktop): its name, window class and fonts.
const ProgramIdentity& Program();

// ---- application.cpp ------------------------------------------------------------------------

// The form's entries (TForm::Window*) guard the program's handlers themselves: the
// backend calls them as they are.
void ProcessWaitingEvents();
void RunEventLoop(const std::function<bool()>& terminated);
// The loop reaps the programs started here as they end (framework/posix/process.h); called
// before the first one starts.
void WatchEndedPrograms();
int StartTimer(uint32_t intervalMs, std::function<void()> tick);
void StopTimer(int id);

// The monotonic clock, for the short waits on the window manager.
using Clock = std::chrono::steady_clock;
inline double ElapsedMs(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// ---- window.cpp -----------------------------------------------------------------------------

// The native window of one form: an FLTK window whose X window the backend makes itself
// (window.cpp), with its input (input.cpp), its place (placement.cpp), its outline
// (shape.cpp) and its paint (paint.cpp). Sizes on the screen are the form's design sizes
// times the display's scale. What each concern keeps is a part of its own (below), a
// member of the window; the window's methods that hand events to the form stay the
// window's.
class FormWindow : public Fl_Window {
 public:
  explicit FormWindow(TForm& form);
  ~FormWindow() override;

  // ---- what the form asks of its window ----
  // placement.cpp
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  TPoint ScreenPosition() { return {x(), y()}; }
  // window.cpp
  void SetVisible(bool visible);
  void SetCaption(const std::string& caption);
  void SetCursor(TCursor c);
  void AddButton(TButton& b);
  void SetIcon(const Bitmap& icon) { icon_ = icon; }
  // shape.cpp
  void SetStayOnTop(bool onTop);
  bool SetShape(const std::vector<TRect>* rects);
  // paint.cpp
  void DrawBitmap(const Bitmap& bmp, const TRect& src, int32_t x, int32_t y);
  void Invalidate();
  void RepaintNow(const TRect& area);

  // ---- FLTK: show in window.cpp, handle in input.cpp, resize in placement.cpp, flush and
  // draw in paint.cpp ----
  void show() override;
  void flush() override;
  void draw() override;
  int handle(int event) override;
  void resize(int X, int Y, int W, int H) override;

  // The window manager re-frames a window by reparenting it, and moves it inside its
  // frame when decorations change: the frame is looked up anew after either (shape.cpp).
  // Late frame extents are heard of here too (see CentreAgain).
  static int FrameMayHaveChanged(void* event, void*);

  static constexpr long kEventMask = ExposureMask | StructureNotifyMask | KeyPressMask |
                                     KeyReleaseMask | KeymapStateMask | FocusChangeMask |
                                     ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                                     LeaveWindowMask | PointerMotionMask;

 private:
  // ---- the parts ----

  // The outline (shape.cpp): the window's shape in window pixels, set as the X bounding
  // shape of the window and of a frame that wraps it exactly.
  class Outline {
   public:
    explicit Outline(FormWindow& win) : win_(win) {}
    bool Has() const { return has_; }
    const std::vector<TRect>& Rects() const { return rects_; }
    // The form's region, in design pixels; none takes the outline away.
    void Take(const std::vector<TRect>* rects, int scale);
    void Set();
    // Takes the shape off the window and a frame that wraps it: all of the window shows.
    void Clear();

   private:
    FormWindow& win_;
    bool has_ = false;
    std::vector<TRect> rects_;
    std::vector<XRectangle> xrects_;
  };

  // The window manager's frame around the window, if any (shape.cpp): the ancestor right
  // below the root.
  class WmFrame {
   public:
    explicit WmFrame(FormWindow& win) : win_(win) {}
    // It may have changed: looked up again before it is next used.
    void Forget() { looked_ = false; }
    // Looks it up unless it is known.
    void Refresh() {
      if (!looked_) LookUp();
    }
    Window Id() const { return id_; }
    // Of exactly the window's size and place, as a frame without decorations is.
    bool Wraps() const { return wraps_; }
    // A frame of another size takes the window's new shape a moment after it.
    void WaitForShape();

   private:
    void LookUp();
    static int ShapeEventBase();

    FormWindow& win_;
    bool looked_ = false;    // id_ and wraps_ are up to date
    Window id_ = 0;
    bool wraps_ = false;
    bool listened_ = false;  // the frame's shape changes are reported to this client
    bool shapeFollows_ = true;
    int shapeMisses_ = 0;
  };

  // Centred by its frame when first shown, maybe before the frame's size was known
  // (placement.cpp: CentreFrame, CentreAgain).
  struct Centring {
    TFrameCentring rule;
    bool extentsSeen = false;  // set by the window manager since it was centred
    bool placedOnce = false;   // the window has been shown at least once
  };

  // The program's moves that the window manager has not yet reported (placement.cpp):
  // its late notices of them must not undo the moves made since.
  struct Moves {
    TMoveNotices notices;
    bool setting = false;  // SetBounds is moving the window
  };

  // A drag by the program (input.cpp): the left button went down on this window at
  // pressRoot (screen coordinates) and is still held; the form moves the window while it
  // handles a pointer move (movingForm). Where the window manager moves windows itself,
  // the moves are dropped and the drag is handed over to it (handOver); from then until
  // the next press the press is the window manager's (pressGone), and what is left of it
  // in the queue is not the form's.
  struct Drag {
    enum class PointerMove { kNone, kHeld, kAtRelease };
    bool leftHeld = false;
    TPoint pressRoot;
    PointerMove movingForm = PointerMove::kNone;
    bool handOver = false;
    bool pressGone = false;
    TPoint lastMoveRoot;  // the last pointer move handed to the form, in screen coordinates
    // The form is moving its window while it handles a pointer move with the left button
    // held since a press on the window: a drag that the program carries out.
    bool ByProgram() const { return leftHeld && movingForm != PointerMove::kNone; }
  };

  // Puts pictures onto the window (paint.cpp). Where a compositing manager draws the
  // screen, a shaped window has an alpha channel (see ChooseVisual): clear outside its
  // outline, opaque inside.
  class Putter {
   public:
    explicit Putter(FormWindow& win) : win_(win) {}
    ~Putter();
    Putter(const Putter&) = delete;
    Putter& operator=(const Putter&) = delete;
    // Chosen anew whenever the window is made; false leaves `visual` as it was.
    bool ChooseVisual(XVisualInfo& visual);
    bool Alpha() const { return alpha_; }
    Colormap AlphaColormap() const { return colormap_; }
    // The compositor draws the whole window whatever its shape (Wm().drawsWindowsUnshaped):
    // every pixel is written at each whole frame, the outline is set after it.
    bool ClearsWhole() const { return clearWhole_; }
    bool outlinePending = false;  // an outline is waiting for the next whole frame
    // A frame, straight onto the window (made current for it when without alpha).
    void PutFrame(const Bitmap& bmp, const TRect& src, int32_t x, int32_t y, int scale,
                  bool whole);
    // The repaint, drawn off-screen at the screen's depth, onto the window with alpha.
    void CopyToAlphaWindow(Fl_Offscreen from, const TRect& area);

   private:
    void PutClearOutsideOutline(ImagePutter& putter, const Bitmap& bmp, const TRect& src,
                                int32_t x, int32_t y, int scale, bool whole);

    FormWindow& win_;
    ImagePutter frames_;
    ImagePutter repaints_{false};  // repaints of a window with alpha
    bool alpha_ = false;
    bool clearWhole_ = false;
    Colormap colormap_ = 0;
    GC gc_ = nullptr;
  };

  // window.cpp
  bool Minimisable() const;
  void CreateXWindow();
  void Activate();
  void SetIconProperty(Window xid);
  // input.cpp
  void HandOverDrag();
  // placement.cpp
  void CentreFrame(Window xid);
  void CentreAgain();
  void FollowRealPlace();
  // shape.cpp
  void ApplyShape();
  static void SetPendingOutlines(void*);
  // paint.cpp
  void ReleaseHeldRepaint();
  static void ReleaseHeldRepaints(void*);
  static bool& RepaintsHeld();
  void PaintArea(const TRect& areaIn);

  TForm& form_;
  const int k_;  // window pixels per design pixel
  std::string caption_;
  bool onTop_ = false;
  Bitmap icon_;
  std::vector<std::string> buttonCaptions_;
  // The framework's repaint (paint.cpp).
  bool repaintHeld_ = false;  // a repaint asked for during a tick, not drawn yet
  Fl_Offscreen offscreen_ = 0;
  TPaintCache paintCache_;  // what offscreen_ shows
  int offW_ = 0, offH_ = 0;

  Outline outline_{*this};
  WmFrame frame_{*this};
  Centring centring_;
  Moves moves_;
  Drag drag_;
  Putter putter_{*this};
};

// Where the window is on the screen, as the server has it now (placement.cpp).
std::optional<TPoint> RealPlace(Window xid);

// ---- paint.cpp ------------------------------------------------------------------------------

// The FLTK font for a framework font; fonts are registered with FLTK once and kept.
Fl_Font FontFor(const TFont& f);
// In design pixels: the extent in the font as drawn, rounded up to whole design pixels.
TPoint MeasureText(const std::string& text, const TFont& font);

// ---- dialogs.cpp ----------------------------------------------------------------------------

// Shows a modal box with the caption, an error icon, the text and an OK button, and
// returns once it is closed. A text of any length fits the screen: it is wrapped, and
// what still does not fit is left out with an ellipsis.
void ShowErrorBox(const std::string& caption, const std::string& text);
TMenuItem* ShowPopupMenu(TPopupMenu& menu, int32_t x, int32_t y);

// ---- desktop.cpp ----------------------------------------------------------------------------

// Takes the desktop's scale (see desktop.cpp); called once, before any window is made.
void ChooseScale(Display* d);
// Screen pixels per design pixel (see IPlatform::Scale).
int Scale();

TPoint CursorPos();

// ---- monitors.cpp ---------------------------------------------------------------------------

std::vector<TMonitor> Monitors();
// Listens for changes of the monitors and the work area, which the framework hears of
// (TApplication::DisplayChanging, DisplayChanged); called once the display is open.
void WatchMonitors();
void SetClipboardText(const std::string& text);
// The desktop's default handlers, which ShellOpen asks before it starts the opener.
void SetAssociations(const DesktopAssociations* associations);
int ShellOpen(const std::string& target);
int StartProgram(const std::vector<std::string>& argv);

}  // namespace fw::x11
