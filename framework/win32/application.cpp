// The message loop, ProcessMessages and the timers.
#include <map>
#include <memory>
#include <string>

#include "framework/core/errors.h"
#include "framework/core/forms.h"
#include "framework/win32/win32_backend.h"

namespace fw::w32 {

// ---- the system's modal loops ---------------------------------------------------------------

namespace {
int modalLoops = 0;
}  // namespace

void EnterSystemModalLoop() { ++modalLoops; }
void LeaveSystemModalLoop() {
  if (modalLoops > 0) --modalLoops;
}
SystemModalLoop::SystemModalLoop() { EnterSystemModalLoop(); }
SystemModalLoop::~SystemModalLoop() { LeaveSystemModalLoop(); }

// ---- handling messages ----------------------------------------------------------------------

namespace {

// Keys for a window with push buttons go through the dialog manager, so that Tab moves
// between its buttons and Space or Enter presses the one that has the focus.
bool DialogMessage(MSG& msg) {
  if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST || !msg.hwnd) return false;
  HWND root = ::GetAncestor(msg.hwnd, GA_ROOT);
  const FormWindow* w = FormWindowOf(root);
  return w && !w->buttons.empty() && ::IsDialogMessageW(root, &msg);
}

void Dispatch(MSG& msg) {
  if (DialogMessage(msg)) return;
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
}

}  // namespace

void ProcessWaitingMessages() {
  // Inside a modal loop of the system the mouse and keyboard are that loop's: taking
  // them here would, for one, lose the click that chooses a menu item. Posted messages
  // (timers among them), repaints and sent messages are handled all the same.
  const UINT only = modalLoops ? (PM_QS_POSTMESSAGE | PM_QS_PAINT | PM_QS_SENDMESSAGE) : 0;
  MSG msg;
  // PeekMessage hands out WM_PAINT once nothing else waits, so the loop ends with the
  // window repainted.
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | only)) {
    if (msg.message == WM_QUIT) {
      // The system asks the program to end (the user logs off or shuts down): the loop ends too.
      if (Application) Application->Terminate();
      ::PostQuitMessage(int(msg.wParam));
      return;
    }
    Dispatch(msg);
  }
}

void RunMessageLoop(const std::function<bool()>& terminated) {
  MSG msg;
  while (!terminated()) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;  // WM_QUIT, or no queue to read from
    Dispatch(msg);
  }
}

// ---- the utility window and timers ----------------------------------------------------------

namespace {

std::wstring utilityClass;  // the program's class name and "Utility"
HWND utilityWindow = nullptr;

struct Timer {
  std::function<void()> tick;
};
std::map<int, std::shared_ptr<Timer>> timers;
int lastTimerId = 0;

void RunTimer(int id) {
  auto it = timers.find(id);
  if (it == timers.end()) return;
  // Held here, so that a tick may stop its own timer. Whether a tick runs inside another
  // one is the framework's rule (TTimer).
  const std::shared_ptr<Timer> timer = it->second;
  timer->tick();  // the framework's tick guards the program's handler
  CheckMonitors();
}

LRESULT CALLBACK UtilityProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER) {
    try {
      RunTimer(int(wp));
    } catch (...) {
    }
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

bool CreateUtilityWindow() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = UtilityProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  utilityClass = Widen(Program().windowsClass + "Utility");
  wc.lpszClassName = utilityClass.c_str();
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  // Message-only: never shown, never enumerated, yet it takes timers and can own the
  // clipboard.
  utilityWindow = ::CreateWindowExW(0, utilityClass.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, wc.hInstance, nullptr);
  return utilityWindow != nullptr;
}

HWND UtilityWindow() { return utilityWindow; }

int StartTimer(uint32_t intervalMs, std::function<void()> tick) {
  const int id = ++lastTimerId;
  auto timer = std::make_shared<Timer>();
  timer->tick = std::move(tick);
  if (!::SetTimer(utilityWindow, UINT_PTR(id), intervalMs, nullptr))
    throw Exception("利用できるタイマーがありません");
  timers[id] = std::move(timer);
  return id;
}

void StopTimer(int id) {
  auto it = timers.find(id);
  if (it == timers.end()) return;
  ::KillTimer(utilityWindow, UINT_PTR(id));
  timers.erase(it);
}

}  // namespace fw::w32
