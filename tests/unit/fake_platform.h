// A display system in memory for in-process tests of windows: each window keeps its
// pixels, shape and state; timers fire only when a test says so and keep the interval
// they were started with; the scale is what a test sets.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/forms.h"

namespace testing_fw {

class BitmapSurface : public fw::TPaintSurface {
 public:
  explicit BitmapSurface(fw::Bitmap& b) : b_(b) {}
  void FillRect(const fw::TRect& r, fw::TColor c) override { b_.Fill(r, c); }
  void DrawBitmap(const fw::Bitmap& src, const fw::TRect& r, int32_t x, int32_t y) override {
    fw::Bitmap& from = const_cast<fw::Bitmap&>(src);
    fw::TCanvas to(b_);
    to.CopyRect(fw::Rect(x, y, x + r.Width(), y + r.Height()), fw::TCanvas(from), r);
  }
  void TextOut(int32_t, int32_t, const std::string& text, const fw::TFont&) override { texts.push_back(text); }
  std::vector<std::string> texts;

 private:
  fw::Bitmap& b_;
};

struct FakeWindow : fw::INativeWindow {
  explicit FakeWindow(fw::TForm& f, std::map<fw::TForm*, FakeWindow*>* list = nullptr)
      : form(f), list_(list) {}
  // A window goes from the platform's list with its form, so that a test may make the
  // same window again.
  ~FakeWindow() override {
    if (list_) {
      auto it = list_->find(&form);
      if (it != list_->end() && it->second == this) list_->erase(it);
    }
  }
  fw::TForm& form;
  fw::TRect bounds;
  bool visible = false, onTop = false, invalid = false, hasShape = false;
  std::string caption;
  std::vector<fw::TRect> shape;
  int shapeCalls = 0, repaints = 0, frameCopies = 0;
  fw::Bitmap screen;  // the client area as it would show
  bool failShape = false;

  void SetBounds(int32_t l, int32_t t, int32_t w, int32_t h) override {
    bounds = fw::Rect(l, t, l + w, t + h);
    screen.SetSize(w, h);
  }
  void SetVisible(bool v) override { visible = v; if (v) invalid = true; }
  void SetCaption(const std::string& c) override { caption = c; }
  void SetStayOnTop(bool v) override { onTop = v; }
  bool SetShape(const std::vector<fw::TRect>* r) override {
    if (failShape) return false;
    ++shapeCalls;
    hasShape = r != nullptr;
    shape = r ? *r : std::vector<fw::TRect>{};
    return true;
  }
  void DrawBitmap(const fw::Bitmap& b, const fw::TRect& src, int32_t x, int32_t y) override {
    ++frameCopies;
    BitmapSurface(screen).DrawBitmap(b, src, x, y);
  }
  void Invalidate() override { invalid = true; }
  void RepaintNow(const fw::TRect& area) override { Paint(area); }
  void SetCursor(fw::TCursor) override {}
  fw::TPoint ScreenPosition() override { return {bounds.Left, bounds.Top}; }
  void AddButton(fw::TButton&) override {}
  void SetIcon(const fw::Bitmap&) override {}

  void Paint(const fw::TRect& area) {
    ++repaints;
    BitmapSurface s(screen);
    form.PaintWindow(s, area);
  }

 private:
  std::map<fw::TForm*, FakeWindow*>* list_;
};

class FakePlatform : public fw::IPlatform {
 public:
  std::map<fw::TForm*, FakeWindow*> windows;
  struct Timer {
    uint32_t intervalMs;
    std::function<void()> tick;
  };
  std::map<int, Timer> timers;
  std::vector<std::pair<std::string, std::string>> boxes;
  std::string clipboard;
  int lastTimer = 0;
  int scale = 1;  // screen pixels per design pixel

  std::unique_ptr<fw::INativeWindow> CreateWindow(fw::TForm& form) override {
    auto w = std::make_unique<FakeWindow>(form, &windows);
    windows[&form] = w.get();
    return w;
  }
  // Runs first in ProcessMessages, as what a real loop would handle there (timers due).
  std::function<void()> whileProcessing;
  void ProcessMessages() override {
    if (whileProcessing) whileProcessing();
    for (auto& [f, w] : windows)
      if (w->invalid && w->visible) {
        w->invalid = false;
        w->Paint(fw::Rect(0, 0, w->bounds.Width(), w->bounds.Height()));
      }
  }
  void RunLoop(const std::function<bool()>&) override {}
  int StartTimer(uint32_t intervalMs, std::function<void()> tick) override {
    timers[++lastTimer] = {intervalMs, std::move(tick)};
    return lastTimer;
  }
  void StopTimer(int id) override { timers.erase(id); }
  void FireTimers() {
    auto copy = timers;
    for (auto& [id, t] : copy) t.tick();
  }
  void ShowErrorBox(const std::string& c, const std::string& t) override { boxes.emplace_back(c, t); }
  fw::TMenuItem* menuChoice = nullptr;  // what a person picks from the next popup menu
  fw::TMenuItem* PopupMenu(fw::TPopupMenu&, int32_t, int32_t) override {
    return std::exchange(menuChoice, nullptr);
  }
  fw::TPoint CursorPos() override { return {}; }
  std::vector<fw::TMonitor> monitors = {
      {fw::Rect(0, 0, 1280, 1024), fw::Rect(0, 0, 1280, 1024), true}};
  std::vector<fw::TMonitor> Monitors() override { return monitors; }
  fw::TPoint TextExtent(const std::string& text, const fw::TFont& font) override {
    return {int32_t(text.size()) * font.PixelSize() / 2, font.PixelSize() + 1};
  }
  void SetClipboardText(const std::string& t) override { clipboard = t; }
  int ShellOpen(const std::string&) override { return 42; }
  int StartProgram(const std::vector<std::string>&) override { return 33; }
  int Scale() override { return scale; }
};

}  // namespace testing_fw
