// What the files of the Linux display backend share. Private to framework/x11/.
//
// The backend draws with FLTK (windows, events, menus, text) and speaks Xlib for what FLTK
// does not cover: window shapes, the EWMH hints and states, pictures put through shared
// memory. Each file covers one concern, with the same split as the Windows backend:
//   application.cpp  event loop, ProcessMessages and what it draws, timers
//   window.cpp       top-level windows: the X window made for a form, mouse, keys,
//                    position, visibility, buttons, cursor, icon
//   shape.cpp        window outlines (with the window manager's frame) and stay-on-top
//   paint.cpp        fonts, the framework's repaint (off-screen), frames put straight onto
//                    a window; ximage.cpp puts the pictures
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

// Every entry from the toolkit into framework or program code goes through here: the
// framework's guard shows an exception in the error box.
void Guarded(const std::function<void()>& fn);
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
// (window.cpp), with its outline (shape.cpp) and its paint (paint.cpp). Sizes on the
// screen are the form's design sizes times the display's scale.
class FormWindow : public Fl_Window {
 public:
  explicit FormWindow(TForm& form);
  ~FormWindow() override;

  // ---- what the form asks of its window (window.cpp) ----
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  void SetVisible(bool visible);
  void SetCaption(const std::string& caption);
  void SetCursor(TCursor c);
  TPoint ScreenPosition() { return {x(), y()}; }
  void AddButton(TButton& b);
  void SetIcon(const Bitmap& icon) { icon_ = icon; }
  // ---- shape.cpp ----
  void SetStayOnTop(bool onTop);
  bool SetShape(const std::vector<TRect>* rects);
  // ---- paint.cpp ----
  void DrawBitmap(const Bitmap& bmp, const TRect& src, int32_t x, int32_t y);
  void Invalidate();
  void RepaintNow(const TRect& area);

  // ---- FLTK (window.cpp; draw in paint.cpp) ----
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
  // window.cpp
  bool Minimisable() const;
  void CreateXWindow();
  void CentreFrame(Window xid);
  TFrameExtents FrameExtents(bool* set = nullptr);
  void CentreAgain();
  bool DragByProgram() const;
  std::optional<TPoint> RealPlace();
  void FollowRealPlace();
  void HandOverDrag();
  void Activate();
  void SetIconProperty(Window xid);
  // shape.cpp
  void ApplyShape();
  void SetOutline();
  void ClearOutline();
  static void SetPendingOutlines(void*);
  void WaitForFrameShape();
  void LookUpFrame();
  static int ShapeEventBase();
  // paint.cpp
  bool ChooseAlphaVisual(XVisualInfo& visual);
  void PutWithAlpha(ImagePutter& putter, const Bitmap& bmp, const TRect& src, int32_t x, int32_t y,
                    int scale, bool whole);
  void CopyToAlphaWindow(const TRect& area);
  void ReleaseHeldRepaint();
  static void ReleaseHeldRepaints(void*);
  static bool& RepaintsHeld();
  void PaintArea(const TRect& areaIn);

  TForm& form_;
  const int k_;  // window pixels per design pixel
  ImagePutter putter_;
  ImagePutter repaintPutter_{false};  // repaints of a window with alpha (paint.cpp)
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
  // Where a compositing manager draws the screen, a shaped window has an alpha channel
  // (see ChooseAlphaVisual): clear outside its outline, opaque inside.
  bool alpha_ = false;
  Visual* alphaVisual_ = nullptr;
  Colormap colormap_ = 0;
  GC alphaGc_ = nullptr;
  // The compositor draws the whole window whatever its shape (as some do under
  // Xwayland): every pixel is written at each whole frame, the outline is set after it.
  bool clearWhole_ = false;
  bool outlinePending_ = false;  // an outline is waiting for the next whole frame
  Fl_Offscreen offscreen_ = 0;
  TPaintCache paintCache_;  // what offscreen_ shows
  int offW_ = 0, offH_ = 0;
  std::vector<std::string> buttonCaptions_;
  TMoveNotices moves_;  // the program's moves that the window manager has not yet reported
  bool settingBounds_ = false;
  TPoint lastMoveRoot_;  // the last pointer move handed to the form, in screen coordinates
  // Centred by its frame when first shown, maybe before the frame's size was known.
  TFrameCentring centring_;
  bool extentsSeen_ = false;  // set by the window manager since it was centred
  // A drag by the program: the left button went down on this window at pressRoot_ (screen
  // coordinates) and is still held; the form moves the window while it handles a pointer
  // move (movingForm_). Where the window manager moves windows itself, the moves are
  // dropped and the drag is handed over to it (handOver_); from then until the next press
  // the press is the window manager's (pressGone_), and what is left of it in the queue
  // is not the form's.
  bool leftHeld_ = false;
  TPoint pressRoot_;
  enum class PointerMove { kNone, kHeld, kAtRelease };
  PointerMove movingForm_ = PointerMove::kNone;
  bool handOver_ = false;
  bool pressGone_ = false;
};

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
void ShowPopupMenu(TPopupMenu& menu, int32_t x, int32_t y);

// ---- desktop.cpp ----------------------------------------------------------------------------

// Takes the desktop's scale (see desktop.cpp); called once, before any window is made.
void ChooseScale(Display* d);
// Screen pixels per design pixel (see IPlatform::Scale).
int Scale();

TPoint CursorPos();
TRect WorkArea();
void SetClipboardText(const std::string& text);
// The desktop's default handlers, which ShellOpen asks before it starts the opener.
void SetAssociations(const DesktopAssociations* associations);
int ShellOpen(const std::string& target);
int StartProgram(const std::vector<std::string>& argv);

}  // namespace fw::x11
