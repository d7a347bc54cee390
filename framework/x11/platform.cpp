// The Linux backend's concrete classes, named here only, and OpenDesktop. Each operation
// is done by the file of its concern (see x11_backend.h).
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "framework/core/desktop.h"
#include "framework/core/forms.h"
#include "framework/core/registry.h"
#include "framework/posix/registry_store.h"
#include "framework/posix/xdgassoc.h"
#include "framework/x11/x11_backend.h"

namespace fw {

namespace x11 {
namespace {

class X11Window final : public INativeWindow {
 public:
  explicit X11Window(TForm& form) : w_(std::make_unique<FormWindow>(form)) {}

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
  void AddButton(TButton& button) override { w_->AddButton(button); }
  void SetIcon(const Bitmap& icon) override { w_->SetIcon(icon); }

 private:
  std::unique_ptr<FormWindow> w_;
};

class X11Platform final : public IPlatform {
 public:
  std::unique_ptr<INativeWindow> CreateWindow(TForm& form) override {
    return std::make_unique<X11Window>(form);
  }
  void ProcessMessages() override { ProcessWaitingEvents(); }
  void RunLoop(const std::function<bool()>& terminated) override { RunEventLoop(terminated); }
  int StartTimer(uint32_t intervalMs, std::function<void()> tick) override {
    return x11::StartTimer(intervalMs, std::move(tick));
  }
  void StopTimer(int id) override { x11::StopTimer(id); }
  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    x11::ShowErrorBox(caption, text);
  }
  void PopupMenu(TPopupMenu& menu, int32_t x, int32_t y) override { ShowPopupMenu(menu, x, y); }
  TPoint CursorPos() override { return x11::CursorPos(); }
  TRect DesktopRect() override { return WorkArea(); }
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

int OnXIOError(Display*) {
  std::fprintf(stderr, "porumin-clock: the connection to the X display was lost\n");
  _exit(1);
}

}  // namespace
}  // namespace x11

bool OpenDesktop() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    const char* name = XDisplayName(nullptr);
    std::fprintf(stderr, "porumin-clock: cannot open the X display \"%s\"\n", name ? name : "");
    return false;
  }
  XSetIOErrorHandler(x11::OnXIOError);
  fl_open_display(d);
  // Every text of the program is Japanese: the default faces become a Japanese gothic.
  Fl::set_font(FL_HELVETICA, " IPAPGothic");
  Fl::set_font(FL_HELVETICA_BOLD, "BIPAPGothic");
  Fl::visual(FL_RGB);
  x11::ChooseScale(d);  // before the first window
  SetPlatform(std::make_unique<x11::X11Platform>());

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
  x11::SetAssociations(desktop.get());
  return true;
}

}  // namespace fw
