// The Windows backend's concrete classes, named here only, and OpenDesktop. Each
// operation is done by the file of its concern (see win32_backend.h).
#include <cstdio>
#include <memory>

#include "framework/core/desktop.h"
#include "framework/core/forms.h"
#include "framework/win32/win32_backend.h"

namespace fw {

namespace w32 {
namespace {

// Ties one form to its FormWindow state and passes each call, with that state, to the backend's
// free functions. The state refers to the form, so the form must outlive this object.
class Win32Window final : public INativeWindow {
 public:
  explicit Win32Window(TForm& form) : w_(form) { CreateFormWindow(w_); }
  ~Win32Window() override { DestroyFormWindow(w_); }

  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override {
    SetFormBounds(w_, left, top, width, height);
  }
  void SetVisible(bool visible) override { SetFormVisible(w_, visible); }
  void SetCaption(const std::string& caption) override { SetFormCaption(w_, caption); }
  void SetStayOnTop(bool onTop) override { SetFormStayOnTop(w_, onTop); }
  // Null rects restore the whole window. False means that Windows refused; an outline stored for a
  // window not made yet is then left as it was.
  bool SetShape(const std::vector<TRect>* rects) override { return SetFormShape(w_, rects); }
  void DrawBitmap(const Bitmap& bmp, const TRect& src, int32_t x, int32_t y) override {
    DrawFormBitmap(w_, bmp, src, x, y);
  }
  void Invalidate() override { InvalidateForm(w_); }
  void RepaintNow(const TRect& area) override { RepaintFormNow(w_, area); }
  void SetCursor(TCursor cursor) override { SetFormCursor(w_, cursor); }
  TPoint ScreenPosition() override { return FormScreenPosition(w_); }
  void AddButton(TButton& button) override { AddFormButton(w_, button); }
  // The program's icon is its resource MAINICON, the window class's icon.
  void SetIcon(const Bitmap&) override {}

 private:
  FormWindow w_;
};

// Holds no data of its own: fonts, timers and scale belong to the backend's free functions.
class Win32Platform final : public IPlatform {
 public:
  // Deletes the cached fonts and the measuring context.
  ~Win32Platform() override { ReleaseFonts(); }

  std::unique_ptr<INativeWindow> CreateWindow(TForm& form) override {
    return std::make_unique<Win32Window>(form);
  }
  void ProcessMessages() override { ProcessWaitingMessages(); }
  void RunLoop(const std::function<bool()>& terminated) override { RunMessageLoop(terminated); }
  // The w32:: is needed wherever a method shares its name with the free function: the bare name
  // would find the method itself, and CursorPos, for one, would call itself without end.
  int StartTimer(uint32_t intervalMs, std::function<void()> tick) override {
    return w32::StartTimer(intervalMs, std::move(tick));
  }
  void StopTimer(int id) override { w32::StopTimer(id); }
  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    w32::ShowErrorBox(caption, text);
  }
  TMenuItem* PopupMenu(TPopupMenu& menu, int32_t x, int32_t y) override {
    return ShowPopupMenu(menu, x, y);
  }
  TPoint CursorPos() override { return w32::CursorPos(); }
  std::vector<TMonitor> Monitors() override { return w32::Monitors(); }
  // The result is in design pixels, rounded up: at scale 2, a text 37 screen pixels wide gives 19.
  TPoint TextExtent(const std::string& text, const TFont& font) override {
    return MeasureText(text, font);
  }
  void SetClipboardText(const std::string& text) override { w32::SetClipboardText(text); }
  int ShellOpen(const std::string& target) override { return w32::ShellOpen(target); }
  int StartProgram(const std::vector<std::string>& argv) override {
    return w32::StartProgram(argv);
  }
  int Scale() override { return w32::Scale(); }
};

// The one writable access to the identity, made on first use; Program() hands it out as const.
// Until OpenDesktop fills it, it holds default values.
ProgramIdentity& ProgramSlot() {
  static ProgramIdentity program;
  return program;
}

}  // namespace

const ProgramIdentity& Program() { return ProgramSlot(); }

}  // namespace w32

bool OpenDesktop(const ProgramIdentity& program) {
  w32::ProgramSlot() = program;
  w32::ChooseScale();  // before the first window
  // Registration already tries out a window, so the identity and the scale must be set by now. If
  // it fails, the utility window, which timers need, is not attempted.
  if (!w32::RegisterWindowClasses() || !w32::CreateUtilityWindow()) {
    // Read before anything is printed, since a later system call may overwrite the code.
    const unsigned long error = ::GetLastError();
    std::fprintf(stderr, "%s: cannot create windows (error %lu)\n", program.name.c_str(), error);
    return false;
  }
  // Reached only when both steps above succeeded, so a failed start installs no platform.
  SetPlatform(std::make_unique<w32::Win32Platform>());
  // The monitors the first windows are placed on: a change before the first tick counts.
  w32::CheckMonitors();
  return true;
}

}  // namespace fw
