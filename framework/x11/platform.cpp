// The Linux backend's concrete classes, named here only, and OpenDesktop. Each operation
// is done by the file of its concern (see x11_backend.h).
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "framework/core/desktop.h"
#include "framework/core/forms.h"
#include "framework/posix/registry_store.h"
#include "framework/x11/x11_backend.h"

namespace fw {

namespace x11 {
namespace {

// Joins the framework's window and platform interfaces to FLTK and Xlib. OpenDesktop opens the
// display, prepares FLTK and installs an X11Platform, which then makes an X11Window, owning one
// FormWindow, for each form it is asked to show. Both classes only forward calls and keep no state
// of their own beyond that window. The program's identity, stored first by OpenDesktop, is shared
// with the rest of the backend through Program().
class X11Window final : public INativeWindow {
 public:
  explicit X11Window(TForm& form) : w_(std::make_unique<FormWindow>(form)) {}

  // The place is in screen pixels, but the size is in the form's units, which FormWindow
  // multiplies by its scale: 300 by 200 at scale 2 gives 600 by 400 pixels.
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override {
    w_->SetBounds(left, top, width, height);
  }
  void SetVisible(bool visible) override { w_->SetVisible(visible); }
  void SetCaption(const std::string& caption) override { w_->SetCaption(caption); }
  void SetStayOnTop(bool onTop) override { w_->SetStayOnTop(onTop); }
  bool SetShape(const std::vector<TRect>* rects) override { return w_->SetShape(rects); }
  void DrawBitmap(const Bitmap& bmp, const TRect& src, int32_t x, int32_t y) override {
    w_->DrawBitmap(bmp, src, x, y);
  }
  void Invalidate() override { w_->Invalidate(); }
  void RepaintNow(const TRect& area) override { w_->RepaintNow(area); }
  void SetCursor(TCursor cursor) override { w_->SetCursor(cursor); }
  TPoint ScreenPosition() override { return w_->ScreenPosition(); }
  // FormWindow keeps the button's address for its click callback, so the button must outlive the
  // window.
  void AddButton(TButton& button) override { w_->AddButton(button); }
  void SetIcon(const Bitmap& icon) override { w_->SetIcon(icon); }

 private:
  std::unique_ptr<FormWindow> w_;
};

class X11Platform final : public IPlatform {
 public:
  // No X window exists yet: the first show creates it, with the caption, outline and icon set
  // until then.
  std::unique_ptr<INativeWindow> CreateWindow(TForm& form) override {
    return std::make_unique<X11Window>(form);
  }
  void ProcessMessages() override { ProcessWaitingEvents(); }
  void RunLoop(const std::function<bool()>& terminated) override { RunEventLoop(terminated); }
  int StartTimer(uint32_t intervalMs, std::function<void()> tick) override {
    // Without x11:: the name would find this method itself and recurse.
    return x11::StartTimer(intervalMs, std::move(tick));
  }
  void StopTimer(int id) override { x11::StopTimer(id); }
  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    x11::ShowErrorBox(caption, text);
  }
  TMenuItem* PopupMenu(TPopupMenu& menu, int32_t x, int32_t y) override {
    return ShowPopupMenu(menu, x, y);
  }
  TPoint CursorPos() override { return x11::CursorPos(); }
  std::vector<TMonitor> Monitors() override { return x11::Monitors(); }
  TPoint TextExtent(const std::string& text, const TFont& font) override {
    return MeasureText(text, font);
  }
  void SetClipboardText(const std::string& text) override { x11::SetClipboardText(text); }
  int ShellOpen(const std::string& target) override { return x11::ShellOpen(target); }
  int StartProgram(const std::vector<std::string>& argv) override {
    return x11::StartProgram(argv);
  }
  int Scale() override { return x11::Scale(); }
};

ProgramIdentity& ProgramSlot() {
  static ProgramIdentity program;
  return program;
}

// Xlib ends the process even if this handler returns. _exit skips exit handlers and static
// destructors, which might still use the dead connection.
int OnXIOError(Display*) {
  std::fprintf(stderr, "%s: the connection to the X display was lost\n", Program().name.c_str());
  _exit(1);
}

}  // namespace

const ProgramIdentity& Program() { return ProgramSlot(); }

}  // namespace x11

bool OpenDesktop(const ProgramIdentity& program) {
  x11::ProgramSlot() = program;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    // Names the display that was tried, taken from DISPLAY when it is set.
    const char* name = XDisplayName(nullptr);
    std::fprintf(stderr, "%s: cannot open the X display \"%s\"\n", program.name.c_str(),
                 name ? name : "");
    return false;
  }
  XSetIOErrorHandler(x11::OnXIOError);
  fl_open_display(d);
  if (!program.toolkitFace.empty()) {
    // FLTK keeps the names it is given.
    static const std::string plain = " " + program.toolkitFace, bold = "B" + program.toolkitFace;
    // The first character is FLTK's style mark: a face "Sans" is passed as " Sans" for plain and
    // "BSans" for bold.
    Fl::set_font(FL_HELVETICA, plain.c_str());
    Fl::set_font(FL_HELVETICA_BOLD, bold.c_str());
  }
  Fl::visual(FL_RGB);
  x11::ChooseScale(d);  // before the first window
  x11::WatchMonitors();
  // Installed once display, fonts, visual and scale are ready, since windows made through it
  // depend on them.
  SetPlatform(std::make_unique<x11::X11Platform>());

  // The user's registry file, with the desktop's handlers behind its classes root, which
  // ShellOpen asks too.
  x11::SetAssociations(&OpenUserRegistry(program.name));
  return true;
}

}  // namespace fw
