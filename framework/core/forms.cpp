/*
 * Runs the windows and the application on top of whichever platform backend is installed. A form
 * takes its state from a design, makes its native window when first needed and passes later
 * changes on to it; input comes back through the Window... methods, which hand it to the controls
 * under EventGuard, so that a failing handler ends in the error box. Sizes and control positions
 * are in design pixels but left_ and top_ are screen pixels, so only the size is multiplied by
 * DisplayScale(). The rest chooses places on the monitors, sorts out move notices and tells
 * whether a repaint is needed.
 */
#include "framework/core/forms.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

#include "framework/core/errors.h"
#include "framework/core/formdata.h"

namespace fw {

TApplication* Application = nullptr;

namespace {
// A static inside a function is built on first use, so the slot is ready even for code that runs
// during static initialisation.
std::unique_ptr<IPlatform>& PlatformSlot() {
  static std::unique_ptr<IPlatform> p;
  return p;
}
}  // namespace

IPlatform& Platform() {
  if (!PlatformSlot()) throw Exception("表示システムがありません");
  return *PlatformSlot();
}
// The former platform is destroyed by the assignment; after a null one HasPlatform() is false and
// Platform() throws.
void SetPlatform(std::unique_ptr<IPlatform> platform) { PlatformSlot() = std::move(platform); }
bool HasPlatform() { return PlatformSlot() != nullptr; }

// Gives 1 without a platform, so a design can be loaded before there is a display.
int DisplayScale() { return HasPlatform() ? std::clamp(Platform().Scale(), 1, kMaxScale) : 1; }

int ScaleForDpi(double dpi) {
  if (!(dpi >= 96)) return 1;  // also what is no number
  // Also cuts off infinity and huge values before the cast to int below, which is undefined for
  // what an int cannot hold.
  if (dpi >= 96.0 * kMaxScale) return kMaxScale;
  // Rounds to the nearest multiple of 96, halves upwards: 143 gives 191 / 96, cut to 1, and 144
  // gives 192 / 96 = 2.
  return std::max(1, int((dpi + 48) / 96));
}

int ScaleForDpiText(const char* text) {
  if (!text) return 1;
  char* end = nullptr;
  const double dpi = std::strtod(text, &end);
  if (end == text) return 1;
  while (*end == ' ' || *end == '\t') ++end;
  // Only blanks and tabs may follow the number: "192 " is read as 192, while "192dpi" is ignored
  // and gives 1.
  return *end ? 1 : ScaleForDpi(dpi);
}

// Here 0 means that the text names no scale, so a caller can tell that from a real 1. Nothing may
// follow the number, so "2 " gives 0; a number too big for long saturates in strtol and ends as
// kMaxScale.
int ScaleForGdkScaleText(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  const long k = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || k < 1) return 0;
  return int(std::min<long>(k, kMaxScale));
}

// ---- TFormCanvas ---------------------------------------------------------------------------

void TFormCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src) {
  if (!form_.HandleAllocated()) return;
  TRect s = src;
  // Nothing is stretched: the smaller width and height win, so a 100 by 20 source and a 60 by 40
  // destination copy 60 by 20 pixels from the source's top left corner.
  s.Right = s.Left + std::min(dest.Width(), src.Width());
  s.Bottom = s.Top + std::min(dest.Height(), src.Height());
  form_.Handle().DrawBitmap(source.Picture(), s, dest.Left, dest.Top);
}

// ---- TForm ---------------------------------------------------------------------------------

TForm::TForm(TComponent* AOwner) : TComponent(AOwner) {}

TForm::~TForm() {
  // Controls are owned components; let them go before the native window.
  while (!Components().empty()) delete Components().back();
  native_.reset();
  // The form owns the region it accepted in SetRegion, so it deletes it here.
  if (region_) win::DeleteObject(region_);
}

// Errors in the data leave to the caller, but those of OnCreate are shown and end there. The
// window is made first, so the handler already finds one when there is a platform. Application
// must be set if the design names an OnCreate handler.
void TForm::LoadDesign(const uint8_t* data, size_t size) {
  ReadFormData(data, size, *this, *this, [this](const std::string& name, TComponent* c) {
    auto it = fields_.find(name);
    if (it != fields_.end()) it->second(c);
  });
  if (HasPlatform()) Handle();
  if (OnCreate) Application->Guard([this] { OnCreate(this); });
}

const TMethod* TForm::FindMethod(const std::string& name) const {
  auto it = methods_.find(name);
  return it == methods_.end() ? nullptr : &it->second;
}

bool TForm::SetProperty(const std::string& name, const TValue& v, const TLoadContext& ctx) {
  // The designed place is in design pixels, as the size is.
  if (name == "Left") left_ = v.AsInt(name) * DisplayScale(), placeFromDesign_ = true;
  else if (name == "Top") top_ = v.AsInt(name) * DisplayScale(), placeFromDesign_ = true;
  else if (name == "ClientWidth" || name == "Width") width_ = v.AsInt(name);
  else if (name == "ClientHeight" || name == "Height") height_ = v.AsInt(name);
  else if (name == "Caption") Caption = v.AsString(name);
  else if (name == "BorderStyle") {
    static const std::map<std::string, TBorderStyle> styles = {
        {"bsNone", TBorderStyle::bsNone}, {"bsSingle", TBorderStyle::bsSingle},
        {"bsSizeable", TBorderStyle::bsSizeable}, {"bsDialog", TBorderStyle::bsDialog},
        {"bsToolWindow", TBorderStyle::bsToolWindow}, {"bsSizeToolWin", TBorderStyle::bsSizeToolWin}};
    auto it = styles.find(v.AsIdent(name));
    if (it == styles.end()) RaiseFilerError("プロパティ " + name + " の値が不正です");
    BorderStyle = it->second;
  } else if (name == "BorderIcons") {
    if (v.kind != TValue::Kind::Set) RaiseFilerError("プロパティ " + name + " の値が不正です");
    BorderIcons = v.set;
  } else if (name == "FormStyle") {
    // An unknown identifier counts as normal here, and as poDesigned for Position below, whereas
    // BorderStyle raises an error for one.
    formStyle_ = v.AsIdent(name) == "fsStayOnTop" ? TFormStyle::fsStayOnTop : TFormStyle::fsNormal;
  } else if (name == "Position") {
    const std::string& p = v.AsIdent(name);
    Position = p == "poDesktopCenter" ? TPosition::poDesktopCenter
             : p == "poScreenCenter" ? TPosition::poScreenCenter : TPosition::poDesigned;
  } else if (name == "Color") {
    Color = v.kind == TValue::Kind::Int ? TColor(uint32_t(v.AsInt(name))) : clBtnFace;
  } else if (name == "Visible") visible_ = v.AsBool(name);
  else if (name == "DoubleBuffered") DoubleBuffered = v.AsBool(name);
  else if (name == "PopupMenu") popupMenuName_ = v.AsIdent(name);
  else if (name == "OnCreate") BindEvent(OnCreate, name, v, ctx);
  else if (name == "Icon.Data") {
    if (v.kind != TValue::Kind::Binary || v.bin.size() < 12) throw EReadError(SReadError);
    uint32_t n = GetLE32(&v.bin[8]);
    // The size test above keeps the subtraction from going below zero; testing n + 12 instead
    // could wrap round in 32 bits and let a huge length through.
    if (n > v.bin.size() - 12) throw EReadError(SReadError);
    Icon = ReadBMP(&v.bin[12], n);
  } else if (name == "PixelsPerInch" || name == "TextHeight" || name == "OldCreateOrder") {
    // Design-time metrics: positions here are already those of 96 pixels per inch.
  } else if (!Font.SetProperty(name, v)) {
    return TComponent::SetProperty(name, v, ctx);
  }
  return true;
}

void TForm::Loaded() {
  // The root's properties are read before any child exists, so the menu could only be noted by
  // name until now.
  if (!popupMenuName_.empty()) PopupMenu = dynamic_cast<TPopupMenu*>(FindComponent(popupMenuName_));
}

// Brings a new window up to date with all that was set before it existed. The setters reach the
// window only once it is there, so a setting added to the form has to be passed on both here and
// in its setter. native_ is assigned before the calls on it, so a callback that comes back to
// Handle() finds this window and makes no second one.
INativeWindow& TForm::Handle() {
  if (!native_) {
    native_ = Platform().CreateWindow(*this);
    native_->SetCaption(Caption);
    native_->SetBounds(left_, top_, width_, height_);
    native_->SetStayOnTop(formStyle_ == TFormStyle::fsStayOnTop);
    if (!Icon.Empty()) native_->SetIcon(Icon);
    for (TControl* c : controls_)
      if (auto* b = dynamic_cast<TButton*>(c)) native_->AddButton(*b);
  }
  return *native_;
}

// Position and size act on the window at once.
void TForm::SetBoundsField(int32_t TForm::*field, int32_t v) {
  this->*field = v;
  if (native_) native_->SetBounds(left_, top_, width_, height_);
}
void TForm::SetLeft(int32_t v) {
  // A place set by code is a screen place, to which ApplyPlacement must not add the primary
  // monitor's corner. The flag serves both axes, so setting Left alone settles Top as well.
  placeFromDesign_ = false;
  SetBoundsField(&TForm::left_, v);
}
void TForm::SetTop(int32_t v) {
  placeFromDesign_ = false;
  SetBoundsField(&TForm::top_, v);
}
void TForm::SetClientWidth(int32_t v) { SetBoundsField(&TForm::width_, v); }
void TForm::SetClientHeight(int32_t v) { SetBoundsField(&TForm::height_, v); }

void TForm::SetFormStyle(TFormStyle style) {
  if (style == formStyle_) return;
  formStyle_ = style;
  if (native_) native_->SetStayOnTop(style == TFormStyle::fsStayOnTop);
}

void TForm::ApplyPlacement() {
  // Only the first showing chooses a place; after that the window reappears where it was left.
  if (shownOnce_) return;
  shownOnce_ = true;
  if (CentredOnDesktop()) {
    const int32_t k = DisplayScale();
    const TPoint at = CentredClientPlace(CentringArea(), width_ * k, height_ * k, {});
    left_ = at.X;
    top_ = at.Y;
    Handle().SetBounds(left_, top_, width_, height_);
    return;
  }
  const std::vector<TMonitor> monitors = Platform().Monitors();
  const TPoint before{left_, top_};
  if (placeFromDesign_) {
    // As the design has it: from the primary monitor's corner, wherever that is.
    const TRect primary = PrimaryMonitor(monitors).bounds;
    // With the primary monitor's left edge at 1920, a designed Left of 100 at scale 1 becomes
    // 2020.
    left_ += primary.Left;
    top_ += primary.Top;
    placeFromDesign_ = false;
  }
  KeepReachable(monitors);
  // The window already has the old place from Handle(), so it is only told of a change.
  if (TPoint{left_, top_} != before) Handle().SetBounds(left_, top_, width_, height_);
}

TRect TForm::CentringArea() const {
  const std::vector<TMonitor> monitors = Platform().Monitors();
  const TForm* main = Application ? Application->MainForm : nullptr;
  // With no visible main form to go by, the primary monitor serves; otherwise dialogs open on the
  // monitor that holds the main form.
  if (!main || !main->Visible()) return PrimaryMonitor(monitors).workArea;
  const int32_t k = DisplayScale();
  const TRect r = Rect(main->left_, main->top_, main->left_ + main->width_ * k,
                       main->top_ + main->height_ * k);
  return monitors[MonitorOf(monitors, r)].workArea;
}

// Where the window could be dragged from if its top left corner were at `at`. Taking the place as
// a parameter lets DisplayChanged test places where the window is not.
TRect TForm::GrabRect(TPoint at) const {
  const TRect area = ScreenRect(GrabArea.Empty() ? Rect(0, 0, width_, height_) : GrabArea,
                                DisplayScale());
  return Rect(at.X + area.Left, at.Y + area.Top, at.X + area.Right, at.Y + area.Bottom);
}

// Changes only left_ and top_; the callers compare them with the old place and move the native
// window themselves.
void TForm::KeepReachable(const std::vector<TMonitor>& monitors) {
  const int32_t k = DisplayScale();
  const TRect window = Rect(left_, top_, left_ + width_ * k, top_ + height_ * k);
  const TPoint to = ReachablePlace(window, GrabRect({left_, top_}), kGrabSide * k, monitors);
  left_ = to.X;
  top_ = to.Y;
}

void TForm::DisplayChanging() {
  // The first notice wins: by a second one, the window manager may already have moved the window,
  // and the place to return to would be lost.
  if (!placeBeforeChange_) placeBeforeChange_ = TPoint{left_, top_};
}

// Moves a window off a vanished monitor and back when the monitor returns. Say it stood at x 2000
// and the change left it at 900: displacedFrom_ holds 2000 and displacedTo_ 900. At a later change
// it goes back to 2000 if that can be grabbed again and it still stands at 900; if the user has
// dragged it to 500 meanwhile, the record is dropped and it stays.
void TForm::DisplayChanged() {
  // Emptied even when the next line returns, so an old place never leaks into the next change.
  const std::optional<TPoint> before = std::exchange(placeBeforeChange_, std::nullopt);
  if (!visible_ || !native_) return;
  const std::vector<TMonitor> monitors = Platform().Monitors();
  const TPoint now{left_, top_};
  const int32_t side = kGrabSide * DisplayScale();
  if (before && *before != now && !Reachable(GrabRect(*before), side, monitors)) {
    // The window manager moved it off the monitor that went: the change moved it.
    if (!displacedFrom_ || *before != displacedTo_) displacedFrom_ = *before;
    displacedTo_ = now;
  }
  if (displacedFrom_ && now != displacedTo_) displacedFrom_.reset();  // moved since
  if (displacedFrom_) {
    // Back where it was, once that place can be grabbed again.
    const TPoint from = *displacedFrom_;
    if (Reachable(GrabRect(from), side, monitors)) {
      displacedFrom_.reset();
      left_ = from.X;
      top_ = from.Y;
      native_->SetBounds(left_, top_, width_, height_);
      return;
    }
  }
  KeepReachable(monitors);
  if (TPoint{left_, top_} == now) return;
  // Through several changes in a row the first place is kept, so the window returns to where the
  // user had it and not to a stopover.
  if (!displacedFrom_) displacedFrom_ = now;
  displacedTo_ = {left_, top_};
  native_->SetBounds(left_, top_, width_, height_);
}

void TForm::SetVisible(bool v) {
  // A form can be marked visible without having a window, for instance when it was shown before a
  // platform was set; showing it again must then go on.
  if (v == visible_ && (!v || HandleAllocated())) return;
  visible_ = v;
  if (!HasPlatform()) return;
  if (v) {
    paintFailuresShown_.clear();  // shown anew: a paint that fails is reported again
    for (TControl* c : controls_) {
      c->paintFailure_.clear();
      if (auto* label = dynamic_cast<TLabel*>(c)) label->AdjustBounds();
    }
    // Placed before it is shown, so the window does not appear in one spot and jump to another.
    ApplyPlacement();
  }
  Handle().SetVisible(v);
}

void TForm::Close() {
  if (Application && Application->MainForm == this) {
    Application->Terminate();
    // Hidden directly, since SetVisible would go through Handle() and could create a window just
    // to hide it.
    if (native_) native_->SetVisible(false);
    visible_ = false;
  } else {
    SetVisible(false);
  }
}

// The form takes ownership of rgn only when this returns true; otherwise the caller still has to
// delete it.
bool TForm::SetRegion(win::HRGN rgn, bool redraw) {
  if (!rgn) return false;
  INativeWindow& w = Handle();
  if (!w.SetShape(&win::RegionRects(rgn))) return false;
  // The old region goes only after the new shape was accepted, and not when the same handle is set
  // again, which would leave region_ dangling.
  if (region_ && region_ != rgn) win::DeleteObject(region_);
  region_ = rgn;
  if (redraw) w.Invalidate();
  return true;
}

// ---- events from the display backend -------------------------------------------------------

namespace {
// Lets a control paint as if its corner were (0, 0): for one at (30, 10), filling (0, 0, 5, 5)
// fills (30, 10, 35, 15) of the window. The source rectangle of a bitmap is not shifted, as it
// lies in the picture.
class OffsetSurface : public TPaintSurface {
 public:
  OffsetSurface(TPaintSurface& s, int32_t dx, int32_t dy) : s_(s), dx_(dx), dy_(dy) {}
  void FillRect(const TRect& r, TColor c) override {
    s_.FillRect(Rect(r.Left + dx_, r.Top + dy_, r.Right + dx_, r.Bottom + dy_), c);
  }
  void DrawBitmap(const Bitmap& b, const TRect& src, int32_t x, int32_t y) override {
    s_.DrawBitmap(b, src, x + dx_, y + dy_);
  }
  void TextOut(int32_t x, int32_t y, const std::string& t, const TFont& f) override {
    s_.TextOut(x + dx_, y + dy_, t, f);
  }

 private:
  TPaintSurface& s_;
  int32_t dx_, dy_;
};
}  // namespace

void TForm::PaintWindow(TPaintSurface& surface, const TRect&) {
  // Background colour, then the visible graphic controls in creation order.
  surface.FillRect(Rect(0, 0, width_, height_), Color);
  for (TControl* c : controls_) {
    if (!c->Visible || !c->IsGraphic()) continue;
    OffsetSurface s(surface, c->Left, c->Top);
    try {
      c->Paint(s);
    } catch (const std::exception& e) {
      // A paint that fails fails again at every repaint, and the box that reports it
      // brings one as it goes away: said over and over, the window could never be used
      // or closed again. So a control's failure is said once, and again when its
      // message or the control's text is another.
      const std::string message = e.what();
      auto* label = dynamic_cast<TLabel*>(c);
      // The zero character keeps message and caption apart; without it "ab" with "c" would equal
      // "a" with "bc".
      std::string failure = message + '\0' + (label ? label->Caption : "");
      if (failure == c->paintFailure_) return;
      // Words that another control of the window has said already are not said again
      // for a control that has not failed before (links sharing one bad setting).
      if (c->paintFailure_.empty() && paintFailuresShown_.count(message)) {
        c->paintFailure_ = std::move(failure);
        return;
      }
      // Another box is open and this one would not show: a later repaint says it.
      if (Application && Application->ErrorBoxOpen()) return;
      // Noted before the throw, so the repaint that follows the error box finds the failure
      // already reported.
      c->paintFailure_ = std::move(failure);
      paintFailuresShown_.insert(message);
      throw;
    }
  }
}

// A hash of what the window's picture depends on, or 0 when that cannot be told. TPaintCache skips
// the repaint when the key is unchanged, so any new state that affects the drawing must be mixed
// in here, or its change would not show.
uint64_t TForm::PaintKey() const {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(paintStamp_);
  mix(Color);
  mix(uint64_t(uint32_t(width_)) << 32 | uint32_t(height_));
  for (const TControl* c : controls_) {
    if (!c->IsGraphic()) continue;
    auto* image = dynamic_cast<const TImage*>(c);
    if (c->Visible && !image) return 0;  // text and shapes paint afresh
    if (image && c->Visible) {
      mix(reinterpret_cast<uintptr_t>(&image->Picture()));
      // The address alone stays the same when a picture is changed in place, so its version goes
      // in too.
      mix(image->Picture().Version());
    }
    mix(reinterpret_cast<uintptr_t>(c));
    mix(c->Visible);
    // Without the cast to uint32_t a negative Top would be extended with ones over the upper half
    // and hide Left.
    mix(uint64_t(uint32_t(c->Left)) << 32 | uint32_t(c->Top));
    mix(uint64_t(uint32_t(c->Width())) << 32 | uint32_t(c->Height()));
  }
  // 0 is reserved for "cannot be told", so a hash that happens to be 0 becomes 1.
  return h ? h : 1;
}

// Goes backwards through the painting order, so the topmost control is met first. That one
// decides: if it is disabled the answer is null, and the press does not fall through to a control
// beneath it.
TControl* TForm::ControlAt(int32_t x, int32_t y) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (c->Visible && c->IsGraphic() && x >= c->Left && y >= c->Top &&
        x < c->Left + c->Width() && y < c->Top + c->Height())
      return c->Enabled ? c : nullptr;
  }
  return nullptr;
}

void TForm::WindowMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  buttonsDown_ |= 1u << int(button);
  // While one button is held, a second one goes to the same control, wherever the pointer is by
  // then.
  TControl* c = captured_ ? captured_ : ControlAt(x, y);
  captured_ = c;
  pressed_ = c;
  if (c) c->MouseDown(button, shift, x - c->Left, y - c->Top);
}

bool TForm::WindowMousePress(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  const unsigned menusBefore = TPopupMenu::Shown();
  EventGuard([&] { WindowMouseDown(button, shift, x, y); });
  // Unless the press has ended already (its release came while it was handled).
  if (TPopupMenu::Shown() == menusBefore || !(buttonsDown_ & (1u << int(button)))) return false;
  // The press opened a menu, so its release is delivered at once instead of being waited for. The
  // mask drops the button bits from shift, and true tells the backend that the release is done.
  WindowMouseUp(button, shift & (ssShift | ssCtrl | ssAlt), x, y);
  return true;
}

void TForm::WindowMouseMove(TShiftState shift, int32_t x, int32_t y) {
  EventGuard([&] { MouseMove(shift, x, y); });
}

void TForm::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TControl* under = ControlAt(x, y);
  if (under != hover_) {
    TControl* old = hover_;
    // Updated before the handlers run, so a move that arrives from inside one does not send the
    // same leave and enter again.
    hover_ = under;
    if (old) old->MouseLeave();
    if (under) under->MouseEnter();
    if (native_) native_->SetCursor(under ? under->Cursor : TCursor::crDefault);
  }
  // While a button is held the moves belong to whatever took the press: a control, or
  // the window itself when the press missed every control.
  TControl* c = buttonsDown_ ? captured_ : under;
  if (c) c->MouseMove(shift, x - c->Left, y - c->Top);
}

void TForm::WindowMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  EventGuard([&] { MouseUp(button, shift, x, y); });
}

void TForm::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  buttonsDown_ &= ~(1u << int(button));
  TControl* c = captured_ ? captured_ : ControlAt(x, y);
  TControl* pressed = pressed_;
  // The capture lasts until the last button is up: with left and right held, letting go of the
  // right one keeps it.
  if (!buttonsDown_) captured_ = nullptr;
  if (c) c->MouseUp(button, shift, x - c->Left, y - c->Top);
  bool inside = c && x >= c->Left && y >= c->Top && x < c->Left + c->Width() && y < c->Top + c->Height();
  // A click needs the release inside the control that took the press; pressing, dragging off and
  // letting go gives only MouseUp.
  if (button == TMouseButton::mbLeft && c && c == pressed && inside) c->Click();
  if (button == TMouseButton::mbRight) {
    TControl* under = ControlAt(x, y);
    // The control under the pointer now counts, not the captured one; if it has no menu, the
    // form's own is used.
    TPopupMenu* menu = under && under->PopupMenu ? under->PopupMenu : PopupMenu;
    if (menu) {
      TPoint p = Platform().CursorPos();
      menu->Popup(p.X, p.Y);
    }
  }
}

void TForm::WindowMouseLeave() {
  EventGuard([this] { MouseLeave(); });
}

void TForm::MouseLeave() {
  if (hover_) {
    TControl* old = hover_;
    hover_ = nullptr;
    old->MouseLeave();
    // The window keeps its cursor while the pointer is away: where it comes back in,
    // no control is under it yet.
    if (native_) native_->SetCursor(TCursor::crDefault);
  }
}

bool TForm::WindowKeyDown(uint16_t key, TShiftState shift) {
  // Stays false if the handler throws, so the backend then sees the key as not taken.
  bool taken = false;
  EventGuard([&] { taken = KeyDown(key, shift); });
  return taken;
}

void TForm::WindowButtonClick(TButton& button) {
  EventGuard([&button] { button.Click(); });
}

bool TForm::KeyDown(uint16_t key, TShiftState shift) {
  // Letters are looked up as capitals, so Ctrl with 'c' is searched as 'C' | scCtrl.
  if (key >= 'a' && key <= 'z') key = uint16_t(key - 'a' + 'A');
  uint16_t sc = key | (shift & ssShift ? scShift : 0) | (shift & ssCtrl ? scCtrl : 0) |
                (shift & ssAlt ? scAlt : 0);
  for (TComponent* c : Components())
    if (auto* menu = dynamic_cast<TPopupMenu*>(c))
      if (TMenuItem* item = menu->FindShortCut(sc)) {
        item->Click();
        return true;
      }
  return false;
}

void TForm::WindowCloseRequest() {
  EventGuard([this] { Close(); });
}

// Hands an exception back as a value, so that it does not unwind through the backend's painting.
// The backend passes it to WindowPaintFailed, which raises it again under the guard and so opens
// the error box outside the paint.
std::exception_ptr TForm::WindowPaint(TPaintSurface& surface, const TRect& area) {
  try {
    PaintWindow(surface, area);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

void TForm::WindowPaintFailed(const std::exception_ptr& failure) {
  if (failure) EventGuard([&failure] { std::rethrow_exception(failure); });
}

void TForm::WindowMoved(int32_t left, int32_t top) {
  // Only recorded: calling SetBounds here would answer each move of the window system with
  // another.
  left_ = left;
  top_ = top;
}

void TForm::WindowVisibilityChanged(bool visible) { visible_ = visible; }

// ---- monitors --------------------------------------------------------------------------------

namespace {

int64_t OverlapArea(const TRect& a, const TRect& b) {
  // Widening the first operand makes the subtraction and the later product 64-bit, so far-apart or
  // large rectangles do not overflow.
  const int64_t w = int64_t(std::min(a.Right, b.Right)) - std::max(a.Left, b.Left);
  const int64_t h = int64_t(std::min(a.Bottom, b.Bottom)) - std::max(a.Top, b.Top);
  return w > 0 && h > 0 ? w * h : 0;
}

// The square of the distance between two rectangles; 0 when they touch or overlap.
int64_t SquaredGap(const TRect& a, const TRect& b) {
  const int64_t dx = std::max({int64_t(0), int64_t(b.Left) - a.Right, int64_t(a.Left) - b.Right});
  const int64_t dy = std::max({int64_t(0), int64_t(b.Top) - a.Bottom, int64_t(a.Top) - b.Bottom});
  // Gaps are only compared, so no root is needed: 30 across and 40 down give 2500.
  return dx * dx + dy * dy;
}

// Moves a span of `length` starting at `from` the least into [low, high); a longer span
// starts at `low`.
int32_t Within(int32_t from, int32_t length, int32_t low, int32_t high) {
  // Must come before the clamp, whose upper bound would fall below its lower one. Otherwise a span
  // of 400 from 1800 in [0, 1920) moves to 1520.
  if (length >= high - low) return low;
  return std::clamp(from, low, high - length);
}

}  // namespace

// The list must not be empty. The result refers into it, and MonitorOf relies on that to work out
// the index.
const TMonitor& PrimaryMonitor(const std::vector<TMonitor>& monitors) {
  for (const TMonitor& m : monitors)
    if (m.primary) return m;
  return monitors.front();
}

size_t MonitorOf(const std::vector<TMonitor>& monitors, const TRect& r) {
  size_t best = size_t(&PrimaryMonitor(monitors) - monitors.data());
  int64_t bestOverlap = OverlapArea(r, monitors[best].bounds);
  int64_t bestGap = SquaredGap(r, monitors[best].bounds);
  for (size_t i = 0; i < monitors.size(); ++i) {
    const int64_t overlap = OverlapArea(r, monitors[i].bounds);
    const int64_t gap = SquaredGap(r, monitors[i].bounds);
    // Any overlap beats any gap, and the distance counts only while nothing overlaps. The search
    // starts from the primary monitor and only a strictly better one replaces it, so the primary
    // wins ties.
    if (overlap > bestOverlap || (overlap == bestOverlap && overlap == 0 && gap < bestGap)) {
      best = i;
      bestOverlap = overlap;
      bestGap = gap;
    }
  }
  return best;
}

// The visible part must lie in a single work area; pieces on two monitors are not added up. With
// side 20 and a grab area of 300 by 10, a part of 20 by 10 is enough. An empty grab area is never
// reachable.
bool Reachable(const TRect& grab, int32_t side, const std::vector<TMonitor>& monitors) {
  // A grab area smaller than the square is grabbable whole.
  const int32_t w = std::min(side, grab.Width()), h = std::min(side, grab.Height());
  for (const TMonitor& m : monitors) {
    const TRect& a = m.workArea;
    const int32_t iw = std::min(grab.Right, a.Right) - std::max(grab.Left, a.Left);
    const int32_t ih = std::min(grab.Bottom, a.Bottom) - std::max(grab.Top, a.Top);
    if (iw >= w && ih >= h && iw > 0 && ih > 0) return true;
  }
  return false;
}

TPoint ReachablePlace(const TRect& window, const TRect& grab, int32_t side,
                      const std::vector<TMonitor>& monitors) {
  // An empty list also ends here, as MonitorOf needs at least one monitor.
  if (monitors.empty() || Reachable(grab, side, monitors)) return {window.Left, window.Top};
  const TRect& area = monitors[MonitorOf(monitors, window)].workArea;
  return {Within(window.Left, window.Width(), area.Left, area.Right),
          Within(window.Top, window.Height(), area.Top, area.Bottom)};
}

// ---- centring by the frame ------------------------------------------------------------------

TPoint CentredClientPlace(const TRect& area, int32_t width, int32_t height,
                          const TFrameExtents& frame) {
  const int32_t outerW = width + frame.left + frame.right;
  const int32_t outerH = height + frame.top + frame.bottom;
  // Gives the corner of the client area, hence the frame added at the end: in an area 1000 wide
  // from 0, a client width of 400 with 5 on each side leaves (1000 - 410) / 2 = 295, so Left is
  // 300. A window too large for the area starts at its corner, keeping the top of the frame in
  // view.
  return TPoint{area.Left + std::max(0, (area.Width() - outerW) / 2) + frame.left,
                area.Top + std::max(0, (area.Height() - outerH) / 2) + frame.top};
}

std::optional<TPoint> TFrameCentring::ExtentsKnown(const TFrameExtents& frame,
                                                   std::optional<TPoint> now, const TRect& area,
                                                   int32_t width, int32_t height) {
  // Returns a place only when the window has to move. pending_ stays set after a correction, so
  // different extents reported later correct the place again, until the window is found somewhere
  // else.
  if (!pending_) return std::nullopt;
  if (now && *now != at_) {
    pending_ = false;  // moved since: where it is now is where it was wanted
    return std::nullopt;
  }
  if (frame == frame_) return std::nullopt;
  frame_ = frame;
  const TPoint to = CentredClientPlace(area, width, height, frame);
  if (to == at_) return std::nullopt;
  at_ = to;
  return to;
}

// ---- TMoveNotices --------------------------------------------------------------------------

TPoint TMoveNotices::Reported(TPoint at, TPoint current) {
  // Suppose moves to 10 and then 20 were asked for from 0. Reports of 0 or 10 are late and give
  // the current place; 20 settles the queue; 50 must be someone else's move, so it is accepted and
  // the queue dropped.
  if (asked_.empty()) return at;
  if (at == asked_.back()) {
    asked_.clear();  // the last move asked for: everything is answered
    return at;
  }
  if (at == from_ || std::find(asked_.begin(), asked_.end(), at) != asked_.end())
    return current;  // old news
  asked_.clear();  // moved by someone else
  return at;
}

// ---- TPaintCache ---------------------------------------------------------------------------

TPaintCache::Need TPaintCache::Check(const TForm& form) {
  checked_ = form.PaintKey();
  // Answered before the comparison, because 0 stands for an unknown state and must not count as
  // equal to an earlier 0.
  if (checked_ == 0) return Need::AreaAsked;
  return checked_ == key_ ? Need::Nothing : Need::Whole;
}

// ---- TApplication --------------------------------------------------------------------------

TApplication::~TApplication() {
  while (!Components().empty()) delete Components().back();
}

void TApplication::Run() {
  if (!MainForm) return;
  MainForm->Show();
  running_ = true;
  // The main form is up and running_ is set by now. The list is emptied first, so an error
  // arriving while a box is open goes to ShowException and does not alter the list being walked.
  for (const std::string& message : std::exchange(startupErrors_, {})) ShowException(message);
  Platform().RunLoop([this] { return terminated_; });
}

void TApplication::ProcessMessages() { Platform().ProcessMessages(); }

void TApplication::DisplayChanging() {
  for (TComponent* c : Components())
    if (auto* form = dynamic_cast<TForm*>(c)) form->DisplayChanging();
}

void TApplication::DisplayChanged() {
  // Guarded one by one, so a failure in one form does not keep the others from being moved.
  for (TComponent* c : Components())
    if (auto* form = dynamic_cast<TForm*>(c)) EventGuard([form] { form->DisplayChanged(); });
}

void EventGuard(const std::function<void()>& fn) {
  if (Application) Application->Guard(fn);
  else fn();
}

// Catches only what derives from std::exception; anything else passes through to the caller.
void TApplication::Guard(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    HandleException(e);
  }
}

void TApplication::HandleException(const std::exception& e) { ShowException(e.what()); }

void TApplication::ShowException(const std::string& message) {
  // While a box is open further messages are dropped, not queued, so a handler that keeps failing
  // cannot pile up boxes.
  if (boxOpen_) return;
  boxOpen_ = true;
  // Clears the flag on the way out even if showing the box throws; otherwise no later error would
  // be shown.
  struct Reset {
    bool& b;
    ~Reset() { b = false; }
  } reset{boxOpen_};
  std::string text = ErrorBoxText(message);
  // A sink takes the place of the platform's box; with neither, nothing is shown.
  if (MessageBoxSink) MessageBoxSink(Title, text);
  else if (HasPlatform()) Platform().ShowErrorBox(Title, text);
}

void TApplication::ShowStartupException(const std::string& message) {
  // Errors from before Run are held back until the main form is on the screen.
  if (running_) ShowException(message);
  else startupErrors_.push_back(message);
}

// ---- Win32-named window operations ---------------------------------------------------------

namespace win {

// Returns whether the window was visible before, not whether the call succeeded. For the
// application's handle only a flag changes.
bool ShowWindow(HWND wnd, int cmd) {
  if (wnd.app) {
    bool was = wnd.app->HandleVisible;
    wnd.app->HandleVisible = cmd != SW_HIDE;
    return was;
  }
  if (wnd.form) {
    bool was = wnd.form->Visible();
    wnd.form->SetVisible(cmd != SW_HIDE);
    return was;
  }
  return false;
}

int32_t GetWindowLongA(HWND wnd, int index) {
  return wnd.app && index == GWL_EXSTYLE ? wnd.app->ExStyle : 0;
}

int32_t SetWindowLongA(HWND wnd, int index, int32_t value) {
  if (!wnd.app || index != GWL_EXSTYLE) return 0;
  int32_t old = wnd.app->ExStyle;
  // Every window of this program already keeps off the taskbar; the style is recorded.
  wnd.app->ExStyle = value;
  return old;
}

int SetWindowRgn(HWND wnd, HRGN rgn, bool redraw) {
  if (!wnd.form || !rgn) return 0;
  // After a 1 the region belongs to the form; after a 0 it is still the caller's.
  return wnd.form->SetRegion(rgn, redraw) ? 1 : 0;
}

}  // namespace win

}  // namespace fw
