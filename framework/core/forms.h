// Windows built from stored designs, the application object and the platform interface
// that a display backend implements.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/core/controls.h"
#include "framework/core/region.h"

namespace fw {

class TForm;

// One top-level window of the display system, made by the backend for a TForm.
class INativeWindow {
 public:
  virtual ~INativeWindow() = default;
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetStayOnTop(bool onTop) = 0;
  // The window's shape as banded rectangles in client coordinates; null: the whole window.
  virtual bool SetShape(const std::vector<TRect>* rects) = 0;
  // Draws straight onto the window, outside any repaint request.
  virtual void DrawBitmap(const Bitmap& bmp, const TRect& src, int32_t x, int32_t y) = 0;
  // Asks for a repaint of the whole window, done when pending events are handled.
  virtual void Invalidate() = 0;
  // Repaints part of the window at once.
  virtual void RepaintNow(const TRect& area) = 0;
  virtual void SetCursor(TCursor cursor) = 0;
  // The window's current top-left corner on the screen, as the window system has it.
  virtual TPoint ScreenPosition() = 0;
  virtual void AddButton(TButton& button) = 0;
  virtual void SetIcon(const Bitmap& icon) = 0;
};

// One monitor of the desktop, in screen pixels: all of it, and what panels and docks leave
// of it for windows.
struct TMonitor {
  TRect bounds;
  TRect workArea;
  bool primary = false;
  bool operator==(const TMonitor&) const = default;
};

// The monitor that a rectangle of the screen is on: the one it overlaps most, else the
// one nearest to it; the primary one wins a tie. `monitors` is not empty.
size_t MonitorOf(const std::vector<TMonitor>& monitors, const TRect& r);
const TMonitor& PrimaryMonitor(const std::vector<TMonitor>& monitors);

// Where a window stays reachable: a window at `window` (screen pixels) is kept where it is
// while a `side` by `side` square of `grab` (the part a person drags it by, screen pixels)
// lies inside one monitor's work area. Otherwise it moves the least distance that puts the
// whole window inside the work area of the monitor nearest to it (a window larger than the
// work area: its top left corner on the area's). Returns the window's top left corner.
TPoint ReachablePlace(const TRect& window, const TRect& grab, int32_t side,
                      const std::vector<TMonitor>& monitors);
bool Reachable(const TRect& grab, int32_t side, const std::vector<TMonitor>& monitors);

// The services of the display system that the framework relies on.
class IPlatform {
 public:
  virtual ~IPlatform() = default;
  virtual std::unique_ptr<INativeWindow> CreateWindow(TForm& form) = 0;
  // Handles every waiting event, repaints included, then returns.
  virtual void ProcessMessages() = 0;
  // Waits for and handles events until Terminate is asked for.
  virtual void RunLoop(const std::function<bool()>& terminated) = 0;
  // A repeating timer calling `tick` from the event loop; returns its id (never 0).
  virtual int StartTimer(uint32_t intervalMs, std::function<void()> tick) = 0;
  virtual void StopTimer(int id) = 0;
  // A modal error box: caption, text, an error icon and an OK button.
  virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;
  // Shows the menu and returns once it is closed: the item chosen, or null (TPopupMenu
  // clicks it).
  virtual TMenuItem* PopupMenu(TPopupMenu& menu, int32_t x, int32_t y) = 0;
  virtual TPoint CursorPos() = 0;
  // The monitors, never none (a display that tells of none is one monitor, its whole
  // screen). The framework asks again whenever the backend reports a change
  // (TApplication::DisplayChanged).
  virtual std::vector<TMonitor> Monitors() = 0;
  // Size of a text run in a font, in pixels (width, height).
  virtual TPoint TextExtent(const std::string& text, const TFont& font) = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
  // Opens a document or address with the desktop's handler; > 32 on success.
  virtual int ShellOpen(const std::string& target) = 0;
  // Starts a program with arguments, without a shell; > 31 on success.
  virtual int StartProgram(const std::vector<std::string>& argv) = 0;
  // Screen pixels per design pixel, in whole steps: 1 on a 96-dpi desktop, 2 at 192 dpi.
  // Windows, controls, pictures and texts keep their design sizes and coordinates; the
  // backend draws each design pixel as a block of this many screen pixels a side. Window
  // positions on the screen stay in screen pixels.
  virtual int Scale() { return 1; }
};

IPlatform& Platform();
void SetPlatform(std::unique_ptr<IPlatform> platform);
bool HasPlatform();
// The platform's scale; 1 without a platform.
int DisplayScale();
// The scale for a desktop of `dpi` dots per inch: the nearest whole multiple of 96, at
// least 1 (96 to 143 dpi stays 1, 144 to 239 is 2, ...) and at most kMaxScale. Text that
// is no number of dots per inch gives 1.
constexpr int kMaxScale = 8;
int ScaleForDpi(double dpi);
int ScaleForDpiText(const char* text);
// The scale that the text of GDK_SCALE asks for: a whole number, at least 1 and at most
// kMaxScale (larger ones are kMaxScale); 0 for text that asks for none (no text, nothing,
// below 1, anything but a whole number), when the desktop's resolution decides.
int ScaleForGdkScaleText(const char* text);

// Screen pixels (at `scale` per design pixel) to design pixels, rounded down: towards
// minus infinity, so that a point left of or above the window stays outside it.
constexpr int32_t DesignFloor(int32_t v, int32_t scale) {
  return v >= 0 ? v / scale : -((-v + scale - 1) / scale);
}
// Rounded up.
constexpr int32_t DesignCeil(int32_t v, int32_t scale) { return -DesignFloor(-v, scale); }
// A rectangle of screen pixels to the design pixels that it touches (rounded outwards).
constexpr TRect DesignRect(const TRect& r, int32_t scale) {
  return TRect{DesignFloor(r.Left, scale), DesignFloor(r.Top, scale), DesignCeil(r.Right, scale),
               DesignCeil(r.Bottom, scale)};
}
// A rectangle of design pixels to the screen pixels it covers.
constexpr TRect ScreenRect(const TRect& r, int32_t scale) {
  return TRect{r.Left * scale, r.Top * scale, r.Right * scale, r.Bottom * scale};
}

// How far a window manager's frame reaches beyond a window's client area on each side, in
// screen pixels (the order of _NET_FRAME_EXTENTS).
struct TFrameExtents {
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const TFrameExtents&) const = default;
};

// Where the client area of a window `width` by `height` goes so that the window with its
// frame is centred on `area`; a window larger than the area keeps its frame's top left
// corner on the area's. Screen pixels. The one centring rule of both backends: a window
// whose frame the backend counts in its size gives no extents.
TPoint CentredClientPlace(const TRect& area, int32_t width, int32_t height,
                          const TFrameExtents& frame);

// A window centred by its frame before the window manager has said how large the frame is
// (one that answers a request for the extents late, or never, and sets them once it frames
// the window): it is centred again whenever the extents it went by change, as long as it
// is still where the centring put it. Once it has been moved (by the user, or by the
// program) it stays where it is.
class TFrameCentring {
 public:
  // The window was put at `at`, its frame taken to be `frame`.
  void Centred(TPoint at, const TFrameExtents& frame) {
    at_ = at;
    frame_ = frame;
    pending_ = true;
  }
  // The extents the window manager gives now, and where the window is (nothing while it
  // is not on the screen yet, when no one can have moved it, whatever place the window
  // manager has left it at for now): the place to move it to, or nothing when it stays.
  std::optional<TPoint> ExtentsKnown(const TFrameExtents& frame, std::optional<TPoint> now,
                                     const TRect& area, int32_t width, int32_t height);
  // Whether a change of the extents may still move the window.
  bool Pending() const { return pending_; }

 private:
  bool pending_ = false;
  TPoint at_;
  TFrameExtents frame_;
};

// The window manager's notices of the moves a program asks of it come late, each with the
// place the window had when it handled that move: while a drag moves the window on, a
// notice of a place asked for before the last one (or of the place the moves began at, as
// some window managers re-report) is old news and must not pull the window back. A place
// that the program never asked for is a move by someone else (the user, the window
// manager), and the program's moves still unanswered are forgotten.
class TMoveNotices {
 public:
  // The program asks to move the window from `from` to `to`.
  void Asked(TPoint from, TPoint to) {
    if (asked_.empty()) from_ = from;
    asked_.push_back(to);
  }
  // The window manager reports the window at `at` while the program has it at `current`:
  // where the window is to be taken to be now.
  TPoint Reported(TPoint at, TPoint current);
  // The window's real place was taken from the server: nothing is waited for any more.
  void Forget() { asked_.clear(); }
  bool Waiting() const { return !asked_.empty(); }

 private:
  std::vector<TPoint> asked_;  // unanswered, oldest first
  TPoint from_;                // where the first of them began
};

enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TFormStyle { fsNormal, fsStayOnTop };
enum class TPosition { poDesigned, poDesktopCenter, poScreenCenter };

// Drawing straight onto a window's client area.
class TFormCanvas {
 public:
  explicit TFormCanvas(TForm& form) : form_(form) {}
  TCopyMode CopyMode = TCopyMode::SrcCopy;
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& src);

 private:
  TForm& form_;
};

class TForm : public TComponent, private TLoadContext {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  // Builds the window from its stored design, then runs OnCreate (guarded: an exception
  // there is shown and the window still comes up).
  void LoadDesign(const uint8_t* data, size_t size);

  std::string Caption;
  TBorderStyle BorderStyle = TBorderStyle::bsSizeable;
  std::vector<std::string> BorderIcons;
  TPosition Position = TPosition::poDesigned;
  TColor Color = clBtnFace;
  TFont Font;
  bool DoubleBuffered = false;
  TPopupMenu* PopupMenu = nullptr;
  TNotifyEvent OnCreate;
  Bitmap Icon;

  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  void SetLeft(int32_t v);
  void SetTop(int32_t v);
  int32_t ClientWidth() const { return width_; }
  int32_t ClientHeight() const { return height_; }
  void SetClientWidth(int32_t v);
  void SetClientHeight(int32_t v);
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle style);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  void Close();

  TFormCanvas& Canvas() { return canvas_; }
  // The native window, made now if there is none yet.
  INativeWindow& Handle();
  bool HandleAllocated() const { return native_ != nullptr; }
  const std::vector<TControl*>& Controls() const { return controls_; }

  bool SetProperty(const std::string& name, const TValue& value, const TLoadContext& ctx) override;
  void Loaded() override;

  // Whether the window is centred on the desktop the first time it shows.
  bool CentredOnDesktop() const {
    return Position == TPosition::poDesktopCenter || Position == TPosition::poScreenCenter;
  }
  // The work area a centred window is centred on: that of the monitor showing the main
  // window, or the primary monitor's while the main window is not on the screen.
  TRect CentringArea() const;

  // The part of the window a person drags it by, in design pixels; empty: the whole
  // client area. The window is kept where such a part can be grabbed (KeepReachable).
  TRect GrabArea;
  // How much of the grab area must lie on a monitor for the place to count as reachable:
  // a square of this side, in design pixels.
  static constexpr int32_t kGrabSide = 32;

  // ---- entries from the display backend ----
  // Each entry that runs program code guards it (EventGuard): an exception is shown in
  // the error box and the program goes on. Backends call them as they are.
  //
  // A control whose paint fails ends the repaint there. Its failure goes on to the
  // caller once; while it stays the same (message and the control's text) it ends later
  // repaints quietly, until the window is shown anew. A control's first failure with a
  // message that the window has reported already stays quiet too.
  void PaintWindow(TPaintSurface& surface, const TRect& area);
  // PaintWindow for a backend: the failure is handed back, to be shown (WindowPaintFailed)
  // once the backend has put on the window what could be painted.
  std::exception_ptr WindowPaint(TPaintSurface& surface, const TRect& area);
  void WindowPaintFailed(const std::exception_ptr& failure);
  // Not guarded: for tests of the press itself.
  void WindowMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  // A press as the backend sees it: WindowMouseDown, guarded. A popup menu that the
  // press opened took the button's release (its own loop had the mouse), so the press
  // ends here with a release at the same place, with the keys held only; then the result
  // is true, and the backend lets go of the press as well (its grab, the buttons it
  // holds) and hands the window no more of it.
  bool WindowMousePress(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  void WindowMouseMove(TShiftState shift, int32_t x, int32_t y);
  void WindowMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  void WindowMouseLeave();
  // A key pressed while the window has the focus; true when a shortcut took it.
  bool WindowKeyDown(uint16_t key, TShiftState shift);
  // A push button of the window was clicked.
  void WindowButtonClick(TButton& button);
  void WindowCloseRequest();
  // The window system moved the window.
  void WindowMoved(int32_t left, int32_t top);
  // The window system hid or showed the window on its own, as when it is minimised.
  void WindowVisibilityChanged(bool visible);
  // Monitors came or went, or their sizes or work areas changed (through
  // TApplication::DisplayChanging, then DisplayChanged): a window no longer reachable is
  // moved onto a monitor, and one moved so goes back to where it was when that place is
  // reachable again and no one has moved it since. A window manager that moves windows off
  // a monitor that went does so between the two; such a move counts as the change's.
  void DisplayChanging();
  void DisplayChanged();

  // Identifies what the framework's repaint would draw, for a window whose repaint may be
  // reused: one that shows only pictures. 0 when it must be drawn afresh every time.
  // Backends go by it through TPaintCache.
  uint64_t PaintKey() const;
  // Something on the window changed its looks.
  void Changed() { ++paintStamp_; }

  // Shape ownership (SetWindowRgn).
  bool SetRegion(win::HRGN rgn, bool redraw);

 protected:
  // A derived window names its fields and handlers so that its design can bind them.
  template <typename T>
  void Field(const std::string& name, T*& slot) {
    fields_[name] = [&slot](TComponent* c) { slot = dynamic_cast<T*>(c); };
  }
  void Method(const std::string& name, TMethod m) { methods_[name] = std::move(m); }

 private:
  friend class TControl;
  const TMethod* FindMethod(const std::string& name) const override;
  TControl* ControlAt(int32_t x, int32_t y) const;
  // What the window's entries of the same names do, unguarded.
  void MouseMove(TShiftState shift, int32_t x, int32_t y);
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  void MouseLeave();
  bool KeyDown(uint16_t key, TShiftState shift);
  void ApplyPlacement();
  // Moves the window where it can be grabbed (see ReachablePlace), if it must.
  void KeepReachable(const std::vector<TMonitor>& monitors);
  // The grab area on the screen with the window at `at`.
  TRect GrabRect(TPoint at) const;
  void SetBoundsField(int32_t TForm::*field, int32_t v);

  int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TFormStyle formStyle_ = TFormStyle::fsNormal;
  bool visible_ = false, shownOnce_ = false;
  // The place is the design's, not yet set by the program: it counts from the primary
  // monitor's top left corner.
  bool placeFromDesign_ = false;
  // Where the window was before a change of the monitors moved it, and where it went.
  std::optional<TPoint> displacedFrom_;
  TPoint displacedTo_;
  std::optional<TPoint> placeBeforeChange_;  // between DisplayChanging and DisplayChanged
  TFormCanvas canvas_{*this};
  std::unique_ptr<INativeWindow> native_;
  win::HRGN region_ = nullptr;
  std::vector<TControl*> controls_;
  std::map<std::string, std::function<void(TComponent*)>> fields_;
  std::map<std::string, TMethod> methods_;
  std::string popupMenuName_;
  TControl* captured_ = nullptr;
  TControl* hover_ = nullptr;
  TControl* pressed_ = nullptr;
  uint32_t buttonsDown_ = 0;
  uint64_t paintStamp_ = 1;
  std::set<std::string> paintFailuresShown_;  // messages of failed paints reported since shown
};

// When the off-screen picture that a backend paints a window's repaint into must be
// painted anew, and how much of it: a window of pictures only repaints the same picture
// until something on it changes, so the picture of its last repaint serves again and
// only the copy onto the window is left to do.
class TPaintCache {
 public:
  enum class Need { Nothing, AreaAsked, Whole };
  // Before a repaint: Nothing when the picture shows what the window would paint now;
  // Whole when it must be painted whole (it will serve again); AreaAsked when the area
  // that the repaint asks for is enough (it will not serve again).
  Need Check(const TForm& form);
  // After the paint that Check asked for: whether it went through. A failed one leaves
  // the picture to be painted anew.
  void Painted(bool ok) { key_ = ok ? checked_ : 0; }
  // The picture was made anew (a new size): it shows nothing yet.
  void Forget() { key_ = 0; }

 private:
  uint64_t key_ = 0;      // what the picture shows; 0: nothing that serves again
  uint64_t checked_ = 0;  // the key at the last Check
};

class TApplication : public TComponent {
 public:
  TApplication() : TComponent(nullptr) {}
  ~TApplication() override;
  std::string Title;
  TForm* MainForm = nullptr;

  void Initialize() {}
  // Creates a window, stores it in `var` before its creation handler runs, and loads it.
  template <typename T>
  void CreateForm(T*& var) {
    T* form = new T(this);
    var = form;
    if (!MainForm) MainForm = form;
    form->LoadDesign(T::DesignData(), T::DesignSize());
  }
  // Shows the main window and handles events until it is closed.
  void Run();
  void ProcessMessages();
  // The backend's word that the monitors are changing (at the first notice of a change),
  // and, once the notices have stopped coming, that they changed: every window shown
  // hears of both (TForm::DisplayChanging, TForm::DisplayChanged).
  void DisplayChanging();
  void DisplayChanged();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  // The guard at every entry from the display system into program code: an exception is
  // shown in the default error box and the program goes on.
  void Guard(const std::function<void()>& fn);
  void HandleException(const std::exception& e);
  // Shows an error box with the title as caption. While one is open, further errors are
  // dropped so boxes do not pile up.
  void ShowException(const std::string& message);
  bool ErrorBoxOpen() const { return boxOpen_; }
  // The same for a failure while the program starts: before Run the box waits until the
  // main window shows, so that it comes over the clock, which keeps ticking behind it.
  void ShowStartupException(const std::string& message);
  // Tests may take the boxes instead of the display system.
  std::function<void(const std::string& caption, const std::string& text)> MessageBoxSink;

  // The application window, owner of the taskbar button (see ShowWindow / SetWindowLongA).
  int32_t ExStyle = 0;
  bool HandleVisible = true;

 private:
  bool terminated_ = false;
  bool boxOpen_ = false;
  bool running_ = false;
  std::vector<std::string> startupErrors_;
};

extern TApplication* Application;

namespace win {
// Window handles: the application window or a form.
struct WindowHandle {
  TApplication* app = nullptr;
  TForm* form = nullptr;
};
using HWND = WindowHandle;
constexpr int GWL_EXSTYLE = -20;
constexpr int32_t WS_EX_TOOLWINDOW = 0x80;
constexpr int SW_HIDE = 0, SW_SHOW = 5;
inline HWND ApplicationHandle() { return HWND{Application, nullptr}; }
inline HWND FormHandle(TForm& f) { return HWND{nullptr, &f}; }
bool ShowWindow(HWND wnd, int cmd);
int32_t GetWindowLongA(HWND wnd, int index);
int32_t SetWindowLongA(HWND wnd, int index, int32_t value);
// Gives the window a shape. On success the window owns the region and deletes the one it
// replaces; on failure the caller still owns it.
int SetWindowRgn(HWND wnd, HRGN rgn, bool redraw);
}  // namespace win

}  // namespace fw
