// Controls that live on a window: pictures, labels, shapes, buttons, timers and menus.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/bitmap.h"
#include "framework/core/classes.h"

namespace fw {

class TForm;
class TPopupMenu;

enum TFontStyle : uint32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint32_t;

struct TFont {
  std::string Name = "ＭＳ Ｐゴシック";
  int32_t Height = -12;  // negative: character height in pixels
  int32_t Charset = 128;  // SHIFTJIS_CHARSET
  TColor Color = clWindowText;
  TFontStyles Style = 0;
  int32_t PixelSize() const { return Height < 0 ? -Height : Height; }
  bool operator==(const TFont&) const = default;
  // Reads a "Font.xxx" property; false when the name is not a font property.
  bool SetProperty(const std::string& name, const TValue& v);
};

enum class TCursor { crDefault, crHandPoint };

// Drawing onto a window during the framework's repaint, in the coordinates of the control
// being painted (the window translates and clips).
class TPaintSurface {
 public:
  virtual ~TPaintSurface() = default;
  virtual void FillRect(const TRect& r, TColor c) = 0;
  virtual void DrawBitmap(const Bitmap& bmp, const TRect& src, int32_t x, int32_t y) = 0;
  virtual void TextOut(int32_t x, int32_t y, const std::string& text, const TFont& font) = 0;
};

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner) : TComponent(AOwner) {}
  ~TControl() override;

  TForm* Parent() const { return parent_; }
  void SetParent(TForm* parent);
  void SetParentComponent(TComponent* parent) override;

  int32_t Left = 0, Top = 0;
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t ClientWidth() const { return width_; }
  int32_t ClientHeight() const { return height_; }
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  void SetWidth(int32_t w) { SetBounds(Left, Top, w, height_); }
  void SetHeight(int32_t h) { SetBounds(Left, Top, width_, h); }
  TRect BoundsRect() const { return Rect(Left, Top, Left + width_, Top + height_); }

  bool Visible = true;
  bool Enabled = true;
  TCursor Cursor = TCursor::crDefault;
  TPopupMenu* PopupMenu = nullptr;

  TNotifyEvent OnClick;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;

  bool SetProperty(const std::string& name, const TValue& value, const TLoadContext& ctx) override;
  void Loaded() override;

  // Paints the control during its window's repaint; graphic controls only.
  virtual void Paint(TPaintSurface& /*surface*/) {}
  // Whether the window's repaint and mouse routing see this control.
  virtual bool IsGraphic() const { return true; }
  // Asks the window to repaint this control now (synchronously) or later.
  void Repaint();
  void Invalidate();

  // Mouse handling, called by the window; the defaults run the events.
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void Click();
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}

 protected:
  int32_t width_ = 0, height_ = 0;

 private:
  friend class TForm;
  TForm* parent_ = nullptr;
  std::string popupMenuName_;
  // The failure of this control's paint that was last reported (see TForm::PaintWindow).
  std::string paintFailure_;
};

// A picture holder. Its drawing surface covers the whole picture; a holder without a
// picture receives one of its own size at the first use of the surface.
class TImage : public TControl {
 public:
  explicit TImage(TComponent* AOwner);
  bool AutoSize = false;
  bool HasPicture() const { return !picture_.Empty(); }
  Bitmap& Picture() { return picture_; }
  const Bitmap& Picture() const { return picture_; }
  void SetPicture(Bitmap bmp);
  TCanvas& Canvas();
  bool SetProperty(const std::string& name, const TValue& value, const TLoadContext& ctx) override;
  void Paint(TPaintSurface& surface) override;

 private:
  Bitmap picture_;
  TCanvas canvas_;
};

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* AOwner) : TControl(AOwner) {}
  std::string Caption;
  TFont Font;
  TColor Color = clBtnFace;
  bool AutoSize = true, WordWrap = false, Transparent = false;
  bool SetProperty(const std::string& name, const TValue& value, const TLoadContext& ctx) override;
  void Loaded() override;
  void Paint(TPaintSurface& surface) override;
  // Sizes the label to its caption (auto-size), wrapping at its width when WordWrap is set.
  void AdjustBounds();
  std::vector<std::string> Lines() const;
};

class TShape : public TControl {
 public:
  explicit TShape(TComponent* AOwner) : TControl(AOwner) {}
  TColor BrushColor = clWhite;
  bool PenVisible = true;
  TColor PenColor = clBlack;
  bool SetProperty(const std::string& name, const TValue& value, const TLoadContext& ctx) override;
  void Paint(TPaintSurface& surface) override;
};

// A real push button, made by the window system.
class TButton : public TControl {
 public:
  explicit TButton(TComponent* AOwner) : TControl(AOwner) {}
  std::string Caption;
  int32_t TabOrder = 0;
  bool IsGraphic() const override { return false; }
  bool SetProperty(const std::string& name, const TValue& value, const TLoadContext& ctx) override;
};

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner) : TComponent(AOwner) {}
  ~TTimer() override;
  uint32_t Interval = 1000;
  TNotifyEvent OnTimer;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool SetProperty(const std::string& name, const TValue& value, const TLoadContext& ctx) override;
  void Loaded() override;
  // Runs the handler; the platform calls it at every interval.
  void Fire();

  // A tick handles waiting messages (ProcessMessages), so the next tick of the same timer
  // can come while it runs, as in any Windows program's message loop. One tick inside
  // another runs; one more inside that is dropped, as the system drops timer messages
  // that nobody fetched, so that ticks that keep taking longer than the interval cannot
  // pile up on the stack. This many ticks of one timer run at most at once.
  static constexpr int kMostTicksAtOnce = 2;
  // Ticks of every timer in progress now, the nested ones included: a backend holds
  // back work that the tick's frame will make needless.
  static int TicksRunning();

 private:
  void Update();
  // What the platform's timer calls: the handler under the rule above, guarded.
  void Tick();
  bool enabled_ = true, loaded_ = false;
  int timerId_ = 0;
  int ticking_ = 0;  // ticks of this timer in progress
};

// When a periodic system timer ticks next. A loop that was too busy (or stopped) for some
// periods does not make up for them with ticks in a row, as a system timer's messages
// coalesce: the next tick comes at the next whole period after the one that was due, the
// periods missed left out, and the ticks keep their phase.
class TTickSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  TTickSchedule(Clock::time_point start, Clock::duration period)
      : period_(period), due_(start + period) {}
  // The tick that was due has come at `now`: how many periods on the next one is due
  // (1 unless ticks were missed).
  int Ticked(Clock::time_point now);
  // When the next tick is due.
  Clock::time_point Due() const { return due_; }

 private:
  Clock::duration period_;
  Clock::time_point due_;
};

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}
  std::string Caption;
  uint16_t ShortCut = 0;  // key code | scShift | scCtrl | scAlt
  bool Default = false;
  TNotifyEvent OnClick;
  std::vector<TMenuItem*> Items;
  bool IsSeparator() const { return Caption == "-"; }
  void SetParentComponent(TComponent* parent) override;
  bool SetProperty(const std::string& name, const TValue& value, const TLoadContext& ctx) override;
  virtual void Click();
};

constexpr uint16_t scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;
// "Ctrl+Z" for 16474.
std::string ShortCutToText(uint16_t shortcut);

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner) : TComponent(AOwner) {}
  std::vector<TMenuItem*> Items;
  void Add(TMenuItem* item) { Items.push_back(item); }
  // Shows the menu at a point in screen coordinates; returns once it is closed.
  void Popup(int32_t X, int32_t Y);
  // How many popup menus have been asked for since the program started: a window tells by
  // it whether a press opened one (see TForm::WindowMousePress).
  static unsigned Shown();
  // The item with this shortcut, searching sub-items too; null if none.
  TMenuItem* FindShortCut(uint16_t shortcut) const;
};

void RegisterStandardClasses();

// Runs the program's handler of an event from the display system: an exception it throws
// is shown in the error box (TApplication::Guard) and the program goes on. The framework's
// entries from the backends (TForm::Window*, a tick, a menu's choice) are its only callers.
void EventGuard(const std::function<void()>& fn);

}  // namespace fw
