// Top-level windows of forms: creation, the window procedure with the mouse and keys,
// position, visibility, push buttons and the cursor.
#include <algorithm>
#include <map>
#include <string>

#include "framework/core/errors.h"
#include "framework/core/forms.h"
#include "framework/win32/win32_backend.h"

namespace fw::w32 {

namespace {

std::wstring formClass;  // the program's class name and "Form"
constexpr int kFirstButtonId = 1000;  // clear of IDOK, IDCANCEL and the like

HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

std::map<HWND, FormWindow*> windows;  // every form window, by handle

// The window whose mouse or key event is being handled: a menu or box opened from the
// handler belongs to it.
HWND eventWindow = nullptr;
class EventScope {
 public:
  explicit EventScope(HWND hwnd) : saved_(eventWindow) { eventWindow = hwnd; }
  ~EventScope() { eventWindow = saved_; }
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;

 private:
  HWND saved_;
};

int32_t LowSigned(DWORD v) { return int32_t(int16_t(LOWORD(v))); }
int32_t HighSigned(DWORD v) { return int32_t(int16_t(HIWORD(v))); }

unsigned Bit(TMouseButton b) { return 1u << unsigned(b); }

TShiftState KeyShift() {
  TShiftState s = 0;
  if (::GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (::GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  if (::GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

TShiftState MouseShift(WPARAM wp) {
  TShiftState s = 0;
  if (wp & MK_SHIFT) s |= ssShift;
  if (wp & MK_CONTROL) s |= ssCtrl;
  if (::GetKeyState(VK_MENU) < 0) s |= ssAlt;
  if (wp & MK_LBUTTON) s |= ssLeft;
  if (wp & MK_RBUTTON) s |= ssRight;
  if (wp & MK_MBUTTON) s |= ssMiddle;
  return s;
}

// The pointer of the message being handled, in the form's client coordinates (design
// pixels) measured from where the program has put the window. While a drag moves the
// window, a move queued before the window moved was measured from the old place; its
// screen position is still right.
TPoint MessagePoint(const FormWindow& w) {
  const DWORD pos = ::GetMessagePos();
  return {DesignFloor(LowSigned(pos) - (w.form.Left() + w.clientOffset.x)),
          DesignFloor(HighSigned(pos) - (w.form.Top() + w.clientOffset.y))};
}

// The system's shared cursors (IDC_ARROW and IDC_HAND are resource numbers).
HCURSOR SystemCursor(LPSTR id) { return ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(id)); }

HCURSOR CursorFor(TCursor c) {
  return SystemCursor(c == TCursor::crHandPoint ? IDC_HAND : IDC_ARROW);
}

// ---- mouse ----

void MouseDown(FormWindow& w, TMouseButton button, WPARAM wp) {
  const TPoint p = MessagePoint(w);
  const TShiftState shift = MouseShift(wp);
  // Moves outside the window keep coming while a button is held (a drag follows the
  // pointer wherever it goes).
  if (!w.buttonsHeld) ::SetCapture(w.hwnd);
  w.buttonsHeld |= Bit(button);
  const bool ended = w.form.WindowMousePress(button, shift, p.X, p.Y);
  if (ended && (w.buttonsHeld & Bit(button))) {
    // A menu that the press opened took its release: the window lets go of the press.
    w.buttonsHeld &= ~Bit(button);
    if (!w.buttonsHeld && ::GetCapture() == w.hwnd) ::ReleaseCapture();
  }
}

void MouseUp(FormWindow& w, TMouseButton button, WPARAM wp) {
  // A release whose press this window did not see (pressed elsewhere, let go here) is
  // not the end of any press of its own.
  if (!(w.buttonsHeld & Bit(button))) return;
  const TPoint p = MessagePoint(w);
  w.buttonsHeld &= ~Bit(button);
  if (!w.buttonsHeld && ::GetCapture() == w.hwnd) ::ReleaseCapture();
  w.form.WindowMouseUp(button, MouseShift(wp), p.X, p.Y);
}

void MouseMove(FormWindow& w, WPARAM wp) {
  if (!w.trackingLeave) {
    TRACKMOUSEEVENT t{};
    t.cbSize = sizeof t;
    t.dwFlags = TME_LEAVE;
    t.hwndTrack = w.hwnd;
    w.trackingLeave = ::TrackMouseEvent(&t) != FALSE;
  }
  const TPoint p = MessagePoint(w);
  w.form.WindowMouseMove(MouseShift(wp), p.X, p.Y);
}

// ---- keys ----

// Letters and digits, whose virtual-key codes are the framework's key codes ('Z' in
// Ctrl+Z's shortcut 16474): the form looks for a menu shortcut.
bool KeyDown(FormWindow& w, WPARAM vk) {
  if (!((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))) return false;
  return w.form.WindowKeyDown(uint16_t(vk), KeyShift());
}

// ---- the window procedure ----

bool swallowSysChar = false;  // an Alt shortcut was taken: its WM_SYSCHAR would beep

bool Handle(FormWindow& w, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      EventScope scope(w.hwnd);
      MouseDown(w,
                msg == WM_LBUTTONDOWN   ? TMouseButton::mbLeft
                : msg == WM_RBUTTONDOWN ? TMouseButton::mbRight
                                        : TMouseButton::mbMiddle,
                wp);
      return true;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      EventScope scope(w.hwnd);
      MouseUp(w,
              msg == WM_LBUTTONUP   ? TMouseButton::mbLeft
              : msg == WM_RBUTTONUP ? TMouseButton::mbRight
                                    : TMouseButton::mbMiddle,
              wp);
      return true;
    }
    case WM_MOUSEMOVE: {
      EventScope scope(w.hwnd);
      MouseMove(w, wp);
      return true;
    }
    case WM_MOUSELEAVE:
      w.trackingLeave = false;
      w.form.WindowMouseLeave();
      return true;
    case WM_SETCURSOR:
      if (HWND(wp) == w.hwnd && LOWORD(lp) == HTCLIENT) {
        ::SetCursor(CursorFor(w.cursor));
        result = TRUE;
        return true;
      }
      return false;

    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      EventScope scope(w.hwnd);
      if (!KeyDown(w, wp)) return false;  // Alt+F4 and the like stay the system's
      swallowSysChar = msg == WM_SYSKEYDOWN;
      return true;
    }
    case WM_SYSCHAR:
      if (!swallowSysChar) return false;
      swallowSysChar = false;
      return true;

    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(w.hwnd, &ps);
      if (dc) {
        const RECT& r = ps.rcPaint;
        PaintFormArea(w, dc, Rect(r.left, r.top, r.right, r.bottom));
      }
      ::EndPaint(w.hwnd, &ps);
      return true;
    }
    case WM_ERASEBKGND:
      result = 1;  // the repaint covers the whole area itself
      return true;

    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED) {
        auto it = w.buttons.find(int(LOWORD(wp)));
        if (it != w.buttons.end()) {
          EventScope scope(w.hwnd);
          w.form.WindowButtonClick(*it->second);
        }
      }
      return true;
    case WM_SETFOCUS:
      // A window with buttons hands the focus on, so that Space and Enter press one.
      if (!w.focusButton) return false;
      ::SetFocus(w.focusButton);
      return true;

    case WM_CLOSE:
      // Alt+F4 or the window manager: the form decides (the main window ends the
      // program, another one hides).
      w.form.WindowCloseRequest();
      return true;
    case WM_SIZE: {
      // The window system minimises and restores windows on its own: the form follows,
      // so that showing it again brings it back.
      const bool minimised = wp == SIZE_MINIMIZED;
      if (minimised != w.minimised &&
          (wp == SIZE_MINIMIZED || wp == SIZE_RESTORED || wp == SIZE_MAXIMIZED)) {
        w.minimised = minimised;
        w.form.WindowVisibilityChanged(!minimised);
      }
      return false;
    }
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
      if (!(pos->flags & SWP_NOMOVE) && !::IsIconic(w.hwnd))
        w.form.WindowMoved(pos->x, pos->y);
      return false;  // DefWindowProc sends WM_MOVE and WM_SIZE
    }
    case WM_ENTERSIZEMOVE:
      EnterSystemModalLoop();  // moving by the title bar: the system's loop reads the mouse
      return false;
    case WM_EXITSIZEMOVE:
      LeaveSystemModalLoop();
      return false;
    case WM_DISPLAYCHANGE:
      LookAtMonitors();  // every top-level window hears of it: reported once
      return false;
    case WM_SETTINGCHANGE:
      if (wp == SPI_SETWORKAREA) LookAtMonitors();
      return false;
    default:
      return false;
  }
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* w = static_cast<FormWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    w->hwnd = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
  }
  auto* w = reinterpret_cast<FormWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (w) {
    try {
      LRESULT result = 0;
      if (Handle(*w, msg, wp, lp, result)) return result;
    } catch (...) {
      return 0;  // nothing unwinds through the system's frames
    }
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

// Styles for a border style. Every window of the program stays off the taskbar (the
// program makes its application window a tool window at start-up): an extended tool
// window style for all, and no owner, since under Wine a window that owns another one
// cannot be made topmost.
void ChooseStyles(FormWindow& w) {
  const TForm& f = w.form;
  auto has = [&f](const char* icon) {
    return std::find(f.BorderIcons.begin(), f.BorderIcons.end(), icon) != f.BorderIcons.end();
  };
  DWORD style = WS_CLIPCHILDREN, ex = WS_EX_TOOLWINDOW;
  switch (f.BorderStyle) {
    case TBorderStyle::bsNone:
      style |= WS_POPUP;
      break;
    case TBorderStyle::bsToolWindow:
      style |= WS_POPUP | WS_CAPTION;
      break;
    case TBorderStyle::bsSizeToolWin:
      style |= WS_POPUP | WS_CAPTION | WS_THICKFRAME;
      break;
    case TBorderStyle::bsDialog:
      style |= WS_POPUP | WS_CAPTION;
      ex |= WS_EX_DLGMODALFRAME;
      break;
    case TBorderStyle::bsSingle:
      style |= WS_OVERLAPPED | WS_CAPTION;
      break;
    case TBorderStyle::bsSizeable:
      style |= WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME;
      break;
  }
  w.framed = f.BorderStyle != TBorderStyle::bsNone;
  if (w.framed && has("biSystemMenu")) {
    style |= WS_SYSMENU;
    const bool small = f.BorderStyle == TBorderStyle::bsToolWindow ||
                       f.BorderStyle == TBorderStyle::bsSizeToolWin ||
                       f.BorderStyle == TBorderStyle::bsDialog;
    if (!small && has("biMinimize")) style |= WS_MINIMIZEBOX;
    if (!small && has("biMaximize")) style |= WS_MAXIMIZEBOX;
  }
  w.style = style;
  w.exStyle = ex;
}

// The window's size on the screen for a client area of the form's size (design pixels).
SIZE OuterSize(const FormWindow& w, int32_t clientWidth, int32_t clientHeight) {
  const int32_t k = Scale();
  RECT r{0, 0, std::max(0, clientWidth) * k, std::max(0, clientHeight) * k};
  if (w.framed) ::AdjustWindowRectEx(&r, w.style, FALSE, w.exStyle);
  return {r.right - r.left, r.bottom - r.top};
}

HWND MakeButton(FormWindow& w, int id, const TButton& button) {
  const int32_t k = Scale();
  const TRect at = ScreenRect(button.BoundsRect(), k);
  HWND hwnd = ::CreateWindowExW(
      0, L"BUTTON", Widen(button.Caption).c_str(),
      WS_CHILD | WS_VISIBLE | WS_TABSTOP |
          (id == w.focusButtonId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
      at.Left, at.Top, at.Width(), at.Height(), w.hwnd,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
  if (hwnd) ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(w.form.Font)), FALSE);
  if (hwnd && id == w.focusButtonId) w.focusButton = hwnd;
  return hwnd;
}

// Makes the Windows window, hidden, where the form wants it, with what was asked of it
// so far. It is made only when it is first shown, so that it is not moved while hidden:
// under Wine 8 the window system's notices of such moves arrive once the window shows,
// and a stale one moved it back, or to where the window manager's new frame stood for a
// moment, (0, 0), away from where it was on the screen.
bool MakeWindow(FormWindow& w) {
  const SIZE size = OuterSize(w, w.clientWidth, w.clientHeight);
  HWND hwnd = ::CreateWindowExW(w.exStyle, formClass.c_str(), Widen(w.caption).c_str(), w.style,
                                w.left, w.top, size.cx, size.cy, nullptr, nullptr, Instance(), &w);
  if (!hwnd) return false;
  windows[hwnd] = &w;
  w.boundsPending = false;
  // Where the client area sits inside the window, as the window system lays it out.
  RECT outer{};
  POINT origin{0, 0};
  if (w.framed && ::GetWindowRect(hwnd, &outer) && ::ClientToScreen(hwnd, &origin))
    w.clientOffset = {origin.x - outer.left, origin.y - outer.top};
  for (const auto& [id, button] : w.buttons) MakeButton(w, id, *button);
  ApplyStoredShape(w);
  // Made somewhere else than the form had it (centred): the form follows, as it does
  // when the window is moved.
  if (w.left != w.form.Left() || w.top != w.form.Top())
    w.form.WindowMoved(w.left, w.top);
  return true;
}

// Puts the window where the form wants it, in one move, just before it is shown. The
// framework centres a window by its client size; the window with its frame is what is
// centred on the work area, the first time it is shown.
void PlaceForShowing(FormWindow& w) {
  const bool centre = !w.shownOnce && w.form.CentredOnDesktop();
  if (!w.boundsPending && !centre) return;
  if (!w.boundsPending) {
    w.left = w.form.Left();
    w.top = w.form.Top();
    w.clientWidth = w.form.ClientWidth();
    w.clientHeight = w.form.ClientHeight();
  }
  const SIZE size = OuterSize(w, w.clientWidth, w.clientHeight);
  if (centre) {
    // The outer size is the frame's: no extents to add.
    const TPoint at =
        CentredClientPlace(w.form.CentringArea(), int32_t(size.cx), int32_t(size.cy), {});
    w.left = at.X;
    w.top = at.Y;
  }
  if (!w.hwnd) return;  // made there
  w.boundsPending = false;
  ::SetWindowPos(w.hwnd, nullptr, w.left, w.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

bool RegisterWindowClasses() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = FormProc;
  wc.hInstance = Instance();
  // The program's icon, from its resources; the system's default when there is none.
  wc.hIcon = ::LoadIconW(Instance(), L"MAINICON");
  wc.hIconSm = static_cast<HICON>(::LoadImageW(Instance(), L"MAINICON", IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXSMICON),
                                               ::GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = SystemCursor(IDC_ARROW);
  wc.hbrBackground = nullptr;  // every repaint paints the whole area (WM_ERASEBKGND)
  formClass = Widen(Program().windowsClass + "Form");
  wc.lpszClassName = formClass.c_str();
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  // Forms' windows are made when they are first shown: whether the desktop takes windows
  // at all is asked now, with one that is never shown.
  HWND probe = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                 nullptr, Instance(), nullptr);
  if (!probe) return false;
  ::DestroyWindow(probe);
  return true;
}

void CreateFormWindow(FormWindow& w) {
  ChooseStyles(w);
  w.caption = w.form.Caption;
  w.boundsPending = true;
  w.left = w.form.Left();
  w.top = w.form.Top();
  w.clientWidth = w.form.ClientWidth();
  w.clientHeight = w.form.ClientHeight();
}

void DestroyFormWindow(FormWindow& w) {
  if (!w.hwnd) return;
  HWND hwnd = w.hwnd;
  windows.erase(hwnd);
  // The form is going: the window's last messages are not its business.
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  if (eventWindow == hwnd) eventWindow = nullptr;
  ::DestroyWindow(hwnd);  // its buttons go with it
  w.hwnd = nullptr;
  ReleaseOffscreen(w);
}

FormWindow* FormWindowOf(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto it = windows.find(hwnd);
  if (it == windows.end()) it = windows.find(::GetAncestor(hwnd, GA_ROOT));
  return it == windows.end() ? nullptr : it->second;
}

void SetFormBounds(FormWindow& w, int32_t left, int32_t top, int32_t width, int32_t height) {
  // A hidden window is placed when it is shown, in one move (see MakeWindow for why).
  if (!w.hwnd || !::IsWindowVisible(w.hwnd)) {
    w.boundsPending = true;
    w.left = left;
    w.top = top;
    w.clientWidth = width;
    w.clientHeight = height;
    return;
  }
  // Left and top are the window's, width and height its client area's.
  const SIZE size = OuterSize(w, width, height);
  ::SetWindowPos(w.hwnd, nullptr, left, top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetFormVisible(FormWindow& w, bool visible) {
  if (!visible) {
    if (w.hwnd) ::ShowWindow(w.hwnd, SW_HIDE);
    return;
  }
  PlaceForShowing(w);
  if (!w.hwnd && !MakeWindow(w)) throw Exception("ウィンドウを作成できません");
  // A window that the window system minimised comes back as it was.
  ::ShowWindow(w.hwnd, ::IsIconic(w.hwnd) ? SW_RESTORE : SW_SHOW);
  if (w.onTop) SetFormStayOnTop(w, true);  // held back while hidden (see shape.cpp)
  if (!w.shownOnce) {
    // The first showing brings the window to the front with the keyboard focus, so that
    // its shortcuts work at once.
    w.shownOnce = true;
    ::SetForegroundWindow(w.hwnd);
  }
}

void SetFormCaption(FormWindow& w, const std::string& caption) {
  w.caption = caption;
  if (w.hwnd) ::SetWindowTextW(w.hwnd, Widen(caption).c_str());
}

void SetFormCursor(FormWindow& w, TCursor cursor) {
  w.cursor = cursor;
  // WM_SETCURSOR came before the move that changed it: show the new one now.
  POINT p{};
  if (w.hwnd && ::GetCursorPos(&p) && ::WindowFromPoint(p) == w.hwnd)
    ::SetCursor(CursorFor(cursor));
}

TPoint FormScreenPosition(FormWindow& w) {
  RECT r{};
  if (!w.hwnd || !::GetWindowRect(w.hwnd, &r)) return {w.left, w.top};
  return {r.left, r.top};
}

void AddFormButton(FormWindow& w, TButton& button) {
  const int id = kFirstButtonId + int(w.buttons.size());
  w.buttons[id] = &button;
  // The first in tab order takes the focus and is the default button.
  const bool first = !w.focusButtonId || button.TabOrder < w.buttons[w.focusButtonId]->TabOrder;
  if (first) {
    if (w.focusButton) ::SendMessageW(w.focusButton, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    w.focusButton = nullptr;
    w.focusButtonId = id;
  }
  if (w.hwnd) MakeButton(w, id, button);
}

HWND CurrentOwnerWindow() {
  if (eventWindow && ::IsWindowVisible(eventWindow)) return eventWindow;
  HWND active = ::GetActiveWindow();
  return active && FormWindowOf(active) && ::IsWindowVisible(active) ? active : nullptr;
}

HWND MenuOwnerWindow() {
  if (HWND owner = CurrentOwnerWindow()) return owner;
  for (const auto& [hwnd, w] : windows)
    if (::IsWindowVisible(hwnd)) return hwnd;
  return UtilityWindow();
}

}  // namespace fw::w32
