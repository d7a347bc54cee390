// What the files of the Windows display backend share. Private to framework/win32/.
//
// Each file covers one concern, with the same split as the Linux backend (framework/x11/):
//   application.cpp  message loop, ProcessMessages, timers, the system's modal loops
//   window.cpp       top-level windows: creation, the window procedure, mouse, keys,
//                    position, visibility, buttons, cursor
//   shape.cpp        window regions and stay-on-top
//   paint.cpp        the framework's repaint (off-screen), frames put straight onto a
//                    window, fonts and text
//   dialogs.cpp      the error box and popup menus
//   desktop.cpp      the display's scale, pointer, work area, clipboard, shell, starting
//                    programs
//   platform.cpp     the only file that names the concrete INativeWindow and IPlatform
//                    classes; OpenDesktop
//
// Include this after every framework header a file needs: it brings in <windows.h>,
// whose macros would otherwise rename framework names declared after it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/core/desktop.h"
#include "framework/core/forms.h"
#include "framework/win32/os/wide.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

// Macros that share a name with the framework's own functions and methods (fw::RGB,
// IPlatform::CreateWindow, TPaintSurface::TextOut, fw::RegisterClass, fw::OpenDesktop).
// The region, show-command and style constants that <windows.h> also defines keep their
// macros: they have the same values as the framework's, and this backend uses the Win32
// ones.
#undef RGB
#undef GetRValue
#undef GetGValue
#undef GetBValue
#undef CreateWindow
#undef TextOut
#undef RegisterClass
#undef OpenDesktop

namespace fw::w32 {

// Text is UTF-8 inside the program; Windows is spoken to in UTF-16 (the W calls), so the
// Japanese texts show whatever the system's code page.
using fw::os::win32::Widen;

// ---- platform.cpp ---------------------------------------------------------------------------

// Who the program is (see OpenDesktop): its name and the names of its window classes.
const ProgramIdentity& Program();

// ---- application.cpp ------------------------------------------------------------------------

// The framework guards the program's handlers where it hands an event on (TForm's
// Window* entries, a tick, a menu's choice); the window procedures stop whatever else
// would unwind through the system's frames.

// While a modal loop of the system runs (a popup menu, a message box, moving a window by
// its title bar) that loop reads the mouse and keyboard itself. A tick in it still
// handles waiting messages, but leaves the input to that loop.
class SystemModalLoop {
 public:
  SystemModalLoop();
  ~SystemModalLoop();
  SystemModalLoop(const SystemModalLoop&) = delete;
  SystemModalLoop& operator=(const SystemModalLoop&) = delete;
};
void EnterSystemModalLoop();
void LeaveSystemModalLoop();

void ProcessWaitingMessages();
void RunMessageLoop(const std::function<bool()>& terminated);
// The hidden window that receives the timers' messages (and owns the clipboard).
bool CreateUtilityWindow();
HWND UtilityWindow();
int StartTimer(uint32_t intervalMs, std::function<void()> tick);
void StopTimer(int id);

// ---- window.cpp -----------------------------------------------------------------------------

// The state of the native window of one form. The Windows window itself is made when
// the form is first shown (see window.cpp); until then its state is kept here.
struct FormWindow {
  explicit FormWindow(TForm& f) : form(f) {}
  TForm& form;
  HWND hwnd = nullptr;  // null until the form is first shown
  DWORD style = 0, exStyle = 0;
  bool framed = false;       // has a frame: client area inside the window
  POINT clientOffset{0, 0};  // the client area's top-left corner inside the window
  bool shownOnce = false;
  bool onTop = false;
  bool minimised = false;
  std::string caption;

  // Where the form wants the window while it is hidden, the window's own position and
  // size then being out of date (see SetFormBounds): the place in screen pixels, the
  // client size in design pixels, as the form has them.
  bool boundsPending = false;
  int32_t left = 0, top = 0, clientWidth = 0, clientHeight = 0;

  // The outline asked for before the window was made (design pixels); null: the whole
  // window.
  bool hasShape = false;
  std::vector<TRect> shape;
  TCursor cursor = TCursor::crDefault;

  // Mouse: buttons held on this window (bit per TMouseButton) and leave tracking.
  unsigned buttonsHeld = 0;
  bool trackingLeave = false;

  // Push buttons: control id -> button; the one with the lowest tab order takes the focus.
  std::map<int, TButton*> buttons;
  int focusButtonId = 0;
  HWND focusButton = nullptr;

  // The framework's repaint, drawn off-screen (screen pixels) and copied in one step.
  HDC offscreenDC = nullptr;
  HBITMAP offscreenBitmap = nullptr;
  HGDIOBJ offscreenOld = nullptr;
  int offscreenWidth = 0, offscreenHeight = 0;
  TPaintCache paintCache;  // what the off-screen picture shows

  std::vector<unsigned char> regionData;  // RGNDATA of the last outline, kept for reuse
};

// Registers the window class; true when a hidden top-level window can be made, so that a
// desktop that refuses windows is found at start-up.
bool RegisterWindowClasses();
// Takes on a form's window; the Windows window is made when the form is first shown.
void CreateFormWindow(FormWindow& w);
void DestroyFormWindow(FormWindow& w);
// The form window behind a handle (a child's top-level window counts), or null.
FormWindow* FormWindowOf(HWND hwnd);
void SetFormBounds(FormWindow& w, int32_t left, int32_t top, int32_t width, int32_t height);
// Shows or hides the window, making it the first time; raises fw::Exception when
// Windows refuses to make it.
void SetFormVisible(FormWindow& w, bool visible);
void SetFormCaption(FormWindow& w, const std::string& caption);
void SetFormCursor(FormWindow& w, TCursor cursor);
TPoint FormScreenPosition(FormWindow& w);
void AddFormButton(FormWindow& w, TButton& button);
// The window that a menu or message box opened now belongs to: the one whose event is
// being handled, else the active one of this program; null if none.
HWND CurrentOwnerWindow();
// The same, falling back on any shown window of the program: a menu needs an owner.
HWND MenuOwnerWindow();

// ---- shape.cpp ------------------------------------------------------------------------------

bool SetFormShape(FormWindow& w, const std::vector<TRect>* rects);
// Gives a window just made the outline asked for before.
bool ApplyStoredShape(FormWindow& w);
void SetFormStayOnTop(FormWindow& w, bool onTop);

// ---- paint.cpp ------------------------------------------------------------------------------

// Paints `area` (client coordinates in screen pixels, as WM_PAINT has it) of the window
// into `dc` from the off-screen copy, repainting that copy first when the window's looks
// changed. The rest take the form's design pixels, as the framework's calls do.
void PaintFormArea(FormWindow& w, HDC dc, const TRect& area);
void ReleaseOffscreen(FormWindow& w);
void DrawFormBitmap(FormWindow& w, const Bitmap& bmp, const TRect& src, int32_t x, int32_t y);
void InvalidateForm(FormWindow& w);
void RepaintFormNow(FormWindow& w, const TRect& area);
// A cached font for a framework font, at the display's scale; the cache lives as long as
// the program.
HFONT FontFor(const TFont& font);
void ReleaseFonts();
// In design pixels: the extent at the display's scale, divided by it and rounded up.
TPoint MeasureText(const std::string& text, const TFont& font);

// ---- dialogs.cpp ----------------------------------------------------------------------------

void ShowErrorBox(const std::string& caption, const std::string& text);
TMenuItem* ShowPopupMenu(TPopupMenu& menu, int32_t x, int32_t y);

// ---- desktop.cpp ----------------------------------------------------------------------------

// Declares the program DPI-aware and takes the scale for the screen's DPI; called once,
// before any window is made.
void ChooseScale();
// Screen pixels per design pixel (see IPlatform::Scale): windows, pictures, shapes and
// texts are drawn this many times their design size, and the mouse comes back divided.
int Scale();
// Screen pixels to design pixels at the display's scale, rounded down or up (see
// fw::DesignFloor).
inline int32_t DesignFloor(int32_t v) { return fw::DesignFloor(v, Scale()); }
inline int32_t DesignCeil(int32_t v) { return fw::DesignCeil(v, Scale()); }

TPoint CursorPos();
std::vector<TMonitor> Monitors();
// Compares the monitors with those of the last look and reports a change to the framework
// once, however many windows hear of it (WM_DISPLAYCHANGE, WM_SETTINGCHANGE).
void LookAtMonitors();
// The same at most once a second: Wine 8 changes the monitors it reports when the X screen
// changes, but sends no WM_DISPLAYCHANGE. Called after each tick, and once at start for the
// first look.
void CheckMonitors();
void SetClipboardText(const std::string& text);
int ShellOpen(const std::string& target);
int StartProgram(const std::vector<std::string>& argv);

}  // namespace fw::w32
