// Desktop services: the display's scale, the pointer, the work area, the clipboard, the
// shell and starting programs.

#include <algorithm>
#include <cstring>

#include "framework/core/errors.h"
#include "framework/core/forms.h"
#include "framework/core/os.h"
#include "framework/win32/win32_backend.h"

namespace fw::w32 {

namespace {
int scale = 1;
}  // namespace

void ChooseScale() {
  // A program that does not say it is DPI-aware is told that the screen has 96 dpi, and
  // Windows enlarges its windows itself, blurred. The system's DPI is enough: the program
  // draws every window at one scale. (user32 has had it since Windows Vista.)
  ::SetProcessDPIAware();
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  scale = ScaleForDpi(dpi);
}

int Scale() { return scale; }

TPoint CursorPos() {
  POINT p{0, 0};
  ::GetCursorPos(&p);
  return {p.x, p.y};
}

// The desktop without the taskbar: where a window placed in its centre is wholly seen.
namespace {

BOOL CALLBACK AddMonitor(HMONITOR m, HDC, LPRECT, LPARAM list) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (::GetMonitorInfoW(m, &info)) {
    const RECT& b = info.rcMonitor;
    const RECT& a = info.rcWork;
    const TRect bounds = Rect(b.left, b.top, b.right, b.bottom);
    // Never beyond the monitor: Wine 8 keeps the old work area after the X screen shrank.
    TRect work = Rect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom));
    if (work.Width() <= 0 || work.Height() <= 0) work = bounds;
    reinterpret_cast<std::vector<TMonitor>*>(list)->push_back(
        TMonitor{bounds, work, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  }
  return TRUE;
}

}  // namespace

namespace {
std::vector<TMonitor> knownMonitors;  // as last looked at; none before the first look
DWORD lastLook = 0;
}  // namespace

void LookAtMonitors() {
  lastLook = ::GetTickCount();
  std::vector<TMonitor> monitors = Monitors();
  const bool changed = !knownMonitors.empty() && monitors != knownMonitors;
  knownMonitors = std::move(monitors);
  if (changed && Application) {
    Application->DisplayChanging();
    Application->DisplayChanged();
  }
}

void CheckMonitors() {
  if (knownMonitors.empty() || ::GetTickCount() - lastLook >= 1000) LookAtMonitors();
}

std::vector<TMonitor> Monitors() {
  std::vector<TMonitor> monitors;
  ::EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&monitors));
  if (monitors.empty()) {
    RECT r{};
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0))
      r = RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    const TRect screen = Rect(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    monitors.push_back(TMonitor{screen, Rect(r.left, r.top, r.right, r.bottom), true});
  }
  return monitors;
}

void SetClipboardText(const std::string& text) {
  const std::wstring t = Widen(text);
  // The clipboard takes an owner window; without one, SetClipboardData fails.
  if (!::OpenClipboard(UtilityWindow()))
    throw EClipboardException("クリップボードを開くことができません");
  ::EmptyClipboard();
  // Plain text; Windows offers it in the ANSI and OEM forms too.
  const size_t bytes = (t.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    void* p = ::GlobalLock(mem);
    if (p) {
      std::memcpy(p, t.c_str(), bytes);
      ::GlobalUnlock(mem);
    }
    // The clipboard owns the memory only once it took it.
    if (!p || !::SetClipboardData(CF_UNICODETEXT, mem)) ::GlobalFree(mem);
  }
  ::CloseClipboard();
}

int ShellOpen(const std::string& target) {
  const std::wstring t = Widen(target);
  HINSTANCE r = ::ShellExecuteW(nullptr, L"open", t.c_str(), nullptr, nullptr, SW_SHOW);
  return int(reinterpret_cast<INT_PTR>(r));
}

// The program is started directly, never through a shell (see os::StartProcess).
int StartProgram(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return 2;
  // ERROR_FILE_NOT_FOUND on failure, as WinExec reports it.
  return os::StartProcess(argv) == 0 ? 33 : 2;
}

}  // namespace fw::w32
