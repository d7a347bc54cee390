/*
 * Implements the components that sit on a window, from loading their properties to painting and
 * events. While a form loads, SetProperty stores values one by one, passing names a class does not
 * know to its base; Loaded then does what needs the finished form, such as finding a popup menu by
 * name, sizing a label or starting a timer. Later, controls draw through Paint and pass mouse
 * input to their events, while timer ticks and menu choices run their handlers inside EventGuard.
 * Text measuring, timers and menus come from the platform layer, and several methods check that it
 * exists first.
 */
#include "framework/core/controls.h"

#include <algorithm>

#include "framework/core/errors.h"
#include "framework/core/forms.h"

namespace fw {

namespace {
// A number is taken as the color's 32 bits; an identifier must be in the table, and an unknown one
// raises an error instead of falling back to a default.
TColor ColorValue(const std::string& name, const TValue& v) {
  if (v.kind == TValue::Kind::Int) return TColor(uint32_t(v.AsInt(name)));
  const std::string& id = v.AsIdent(name);
  static const std::map<std::string, TColor> named = {
      {"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}, {"clWindow", clWindow},
      {"clRed", clRed}, {"clBlack", clBlack}, {"clWhite", clWhite},
      {"clBlue", RGB(0, 0, 255)}, {"clMaroon", RGB(128, 0, 0)}};
  auto it = named.find(id);
  if (it == named.end()) RaiseFilerError("プロパティ " + name + " の値が不正です");
  return it->second;
}
}  // namespace

bool TFont::SetProperty(const std::string& name, const TValue& v) {
  if (name == "Font.Name") Name = v.AsString(name);
  else if (name == "Font.Height") Height = v.AsInt(name);
  else if (name == "Font.Charset") Charset = v.kind == TValue::Kind::Int ? v.AsInt(name) : 128;
  else if (name == "Font.Color") Color = ColorValue(name, v);
  else if (name == "Font.Style") {
    if (v.kind != TValue::Kind::Set) RaiseFilerError("プロパティ " + name + " の値が不正です");
    // The set replaces the old style: fsBold and fsUnderline give 1 | 4 = 5. A name that is not
    // one of the four adds nothing.
    Style = 0;
    for (const std::string& s : v.set)
      Style |= s == "fsBold" ? uint32_t(fsBold) : s == "fsItalic" ? uint32_t(fsItalic)
             : s == "fsUnderline" ? uint32_t(fsUnderline) : s == "fsStrikeOut" ? uint32_t(fsStrikeOut) : 0u;
  } else return false;
  return true;
}

// ---- TControl ------------------------------------------------------------------------------

TControl::~TControl() { SetParent(nullptr); }

// Leaves the old window before joining the new one. The destructor calls this with null, so the
// window's list and its captured, hover and pressed pointers must all be cleared here, or they
// would point to a destroyed control.
void TControl::SetParent(TForm* parent) {
  // Without this, setting the same parent again would move the control to the end of the window's
  // list.
  if (parent_ == parent) return;
  if (parent_) {
    auto& v = parent_->controls_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    if (parent_->captured_ == this) parent_->captured_ = nullptr;
    if (parent_->hover_ == this) parent_->hover_ = nullptr;
    if (parent_->pressed_ == this) parent_->pressed_ = nullptr;
  }
  parent_ = parent;
  if (parent_) parent_->controls_.push_back(this);
}

// A parent that is not a TForm casts to null, which leaves the control without a window.
void TControl::SetParentComponent(TComponent* parent) { SetParent(dynamic_cast<TForm*>(parent)); }

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  Left = left;
  Top = top;
  width_ = std::max(0, width);
  height_ = std::max(0, height);
}

bool TControl::SetProperty(const std::string& name, const TValue& v, const TLoadContext& ctx) {
  if (name == "Left") Left = v.AsInt(name);
  else if (name == "Top") Top = v.AsInt(name);
  else if (name == "Width") width_ = v.AsInt(name);
  else if (name == "Height") height_ = v.AsInt(name);
  else if (name == "Visible") Visible = v.AsBool(name);
  else if (name == "Enabled") Enabled = v.AsBool(name);
  else if (name == "Cursor") {
    const std::string& c = v.AsIdent(name);
    Cursor = c == "crHandPoint" ? TCursor::crHandPoint : TCursor::crDefault;
  } else if (name == "PopupMenu") popupMenuName_ = v.AsIdent(name);
  else if (name == "OnClick") BindEvent(OnClick, name, v, ctx);
  else if (name == "OnMouseDown") BindEvent(OnMouseDown, name, v, ctx);
  else if (name == "OnMouseUp") BindEvent(OnMouseUp, name, v, ctx);
  else if (name == "OnMouseMove") BindEvent(OnMouseMove, name, v, ctx);
  else return TComponent::SetProperty(name, v, ctx);
  return true;
}

// The property gave only the menu's name, since the menu may be created after this control. A name
// that belongs to something other than a TPopupMenu gives null.
void TControl::Loaded() {
  if (!popupMenuName_.empty() && Owner())
    PopupMenu = dynamic_cast<TPopupMenu*>(Owner()->FindComponent(popupMenuName_));
}

// The window is told of the change even when it has no handle or is hidden; the immediate repaint,
// limited to this control's bounds, needs both a handle and a visible window.
void TControl::Repaint() {
  if (parent_) parent_->Changed();
  if (parent_ && parent_->HandleAllocated() && parent_->Visible())
    parent_->Handle().RepaintNow(BoundsRect());
}

void TControl::Invalidate() {
  if (parent_) parent_->Changed();
  if (parent_ && parent_->HandleAllocated()) parent_->Handle().Invalidate();
}

// This handler and the three below do nothing when their event is not set. An override that still
// wants the event to run must call the base method.
void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::Click() {
  if (OnClick) OnClick(this);
}

// ---- TImage --------------------------------------------------------------------------------

TImage::TImage(TComponent* AOwner) : TControl(AOwner), canvas_(picture_) {
  width_ = height_ = 105;
}

void TImage::SetPicture(Bitmap bmp) {
  picture_ = std::move(bmp);
  if (Parent()) Parent()->Changed();
  // The size is read from picture_, because bmp has been moved from.
  if (AutoSize) SetBounds(Left, Top, picture_.Width(), picture_.Height());
}

TCanvas& TImage::Canvas() {
  if (picture_.Empty()) picture_.SetSize(width_, height_);
  return canvas_;
}

bool TImage::SetProperty(const std::string& name, const TValue& v, const TLoadContext& ctx) {
  if (name == "AutoSize") {
    AutoSize = v.AsBool(name);
    // AutoSize and Picture.Data can come in either order: if the picture is already there it is
    // applied here, otherwise SetPicture does it later.
    if (AutoSize && HasPicture()) SetBounds(Left, Top, picture_.Width(), picture_.Height());
  } else if (name == "Picture.Data") {
    if (v.kind != TValue::Kind::Binary) RaiseFilerError("プロパティ " + name + " の値が不正です");
    // "TBitmap" as a short string, a 32-bit count, then the BMP file.
    const std::vector<uint8_t>& b = v.bin;
    // One length byte, seven letters and four count bytes make 12. The size is tested first, so
    // that the reads of bytes 0 to 11 stay inside the data.
    if (b.size() < 12 || b[0] != 7 || std::string(b.begin() + 1, b.begin() + 8) != "TBitmap")
      throw EReadError(SReadError);
    uint32_t n = GetLE32(&b[8]);
    // Subtracting 12 from the size, instead of adding it to n, keeps a huge count from wrapping
    // around in 32 bits and passing the test.
    if (n > b.size() - 12) throw EReadError(SReadError);
    SetPicture(ReadBMP(&b[12], n));
  } else {
    return TControl::SetProperty(name, v, ctx);
  }
  return true;
}

void TImage::Paint(TPaintSurface& surface) {
  if (!HasPicture()) return;
  // The top-left part of the picture, clipped to the holder's bounds.
  surface.DrawBitmap(picture_, Rect(0, 0, std::min(width_, picture_.Width()), std::min(height_, picture_.Height())), 0, 0);
}

// ---- TLabel --------------------------------------------------------------------------------

bool TLabel::SetProperty(const std::string& name, const TValue& v, const TLoadContext& ctx) {
  // Names are tried in order: the label's own, then the font's, then those of TControl. The
  // caption and font do not resize the label here; that waits for AdjustBounds.
  if (name == "Caption") Caption = v.AsString(name);
  else if (name == "Color") Color = ColorValue(name, v);
  else if (name == "AutoSize") AutoSize = v.AsBool(name);
  else if (name == "WordWrap") WordWrap = v.AsBool(name);
  else if (name == "Transparent") Transparent = v.AsBool(name);
  else if (name == "ParentFont" || name == "ParentColor") { /* fonts are given per label */ }
  else if (!Font.SetProperty(name, v)) return TControl::SetProperty(name, v, ctx);
  return true;
}

void TLabel::Loaded() {
  TControl::Loaded();
  // Measuring text loads fonts, which costs time and memory at start-up; a label on a
  // window that is not shown yet is sized when its window is first shown.
  if (Parent() && Parent()->Visible()) AdjustBounds();
}

namespace {
// UTF-8 character boundaries, for wrapping.
std::vector<std::string> Characters(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The first byte tells the length: 0xE3 is below 0xF0, so three bytes are taken. If the text
    // ends inside a character, substr returns what is left and the loop ends.
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}
}  // namespace

std::vector<std::string> TLabel::Lines() const {
  if (!WordWrap || !HasPlatform()) return {Caption};
  // Break where the next character would pass the label's width; words of Latin text
  // are kept whole where they fit.
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& ch : Characters(Caption)) {
    std::string next = line + ch;
    // An empty line takes the character whatever its width, so a label narrower than one character
    // still gets one per line.
    if (!line.empty() && Platform().TextExtent(next, Font).X > width_) {
      size_t space = line.rfind(' ');
      // With "ab c" on the line and "d" not fitting, the space is at 2: "ab" is finished and "cd"
      // starts the next line. A space at position 0 is not used, as it would give an empty line.
      if (ch != " " && space != std::string::npos && space > 0) {
        lines.push_back(line.substr(0, space));
        line = line.substr(space + 1) + ch;
      } else {
        lines.push_back(line);
        // A space that does not fit is dropped, so that the next line does not begin with it.
        line = ch == " " ? "" : ch;
      }
    } else {
      line = next;
    }
  }
  lines.push_back(line);
  return lines;
}

// With WordWrap the width is kept, because Lines breaks the text against it, and only the height
// follows the text. Without it, the width is that of the caption.
void TLabel::AdjustBounds() {
  if (!AutoSize || !HasPlatform()) return;
  int32_t w = 0, h = 0;
  for (const std::string& l : Lines()) {
    // An empty line is measured as a space, so that it still has a height.
    TPoint e = Platform().TextExtent(l.empty() ? " " : l, Font);
    w = std::max(w, e.X);
    h += e.Y;
  }
  SetBounds(Left, Top, WordWrap ? width_ : w, h);
}

void TLabel::Paint(TPaintSurface& surface) {
  if (!Transparent) surface.FillRect(Rect(0, 0, width_, height_), Color);
  int32_t y = 0;
  for (const std::string& l : Lines()) {
    surface.TextOut(0, y, l, Font);
    // The step matches the line height summed in AdjustBounds, so the two must change together.
    // Without a platform the font's pixel size stands in.
    y += HasPlatform() ? Platform().TextExtent(l.empty() ? " " : l, Font).Y : Font.PixelSize();
  }
}

// ---- TShape --------------------------------------------------------------------------------

bool TShape::SetProperty(const std::string& name, const TValue& v, const TLoadContext& ctx) {
  if (name == "Brush.Color") BrushColor = ColorValue(name, v);
  else if (name == "Pen.Style") PenVisible = v.AsIdent(name) != "psClear";
  else if (name == "Pen.Color") PenColor = ColorValue(name, v);
  else return TControl::SetProperty(name, v, ctx);
  return true;
}

// The frame is what remains of the pen's fill once the brush covers all but one pixel on each
// side: a 10 by 10 shape gets an 8 by 8 inside.
void TShape::Paint(TPaintSurface& surface) {
  if (PenVisible) {
    surface.FillRect(Rect(0, 0, width_, height_), PenColor);
    surface.FillRect(Rect(1, 1, width_ - 1, height_ - 1), BrushColor);
  } else {
    surface.FillRect(Rect(0, 0, width_, height_), BrushColor);
  }
}

// ---- TButton -------------------------------------------------------------------------------

bool TButton::SetProperty(const std::string& name, const TValue& v, const TLoadContext& ctx) {
  if (name == "Caption") Caption = v.AsString(name);
  else if (name == "TabOrder") TabOrder = v.AsInt(name);
  else return TControl::SetProperty(name, v, ctx);
  return true;
}

// ---- TTimer --------------------------------------------------------------------------------

namespace {
int ticksRunning = 0;  // of every timer
unsigned menusShown = 0;
}  // namespace

int TTimer::TicksRunning() { return ticksRunning; }

TTimer::~TTimer() {
  // The platform's callback holds this, so it has to be stopped before the timer goes away.
  if (timerId_ && HasPlatform()) Platform().StopTimer(timerId_);
}

void TTimer::SetEnabled(bool on) {
  enabled_ = on;
  Update();
}

// Values are only stored here; Loaded starts the timer once, after the interval, the enabled state
// and the handler have been read.
bool TTimer::SetProperty(const std::string& name, const TValue& v, const TLoadContext& ctx) {
  if (name == "Interval") Interval = uint32_t(v.AsInt(name));
  else if (name == "Enabled") enabled_ = v.AsBool(name);
  else if (name == "OnTimer") BindEvent(OnTimer, name, v, ctx);
  else return TComponent::SetProperty(name, v, ctx);
  return true;
}

void TTimer::Loaded() {
  loaded_ = true;
  Update();
}

// Stops any running timer and starts a new one, so calling it also restarts the period. Interval
// is a plain field: a change to it on a running timer takes effect at the next Update, for example
// through SetEnabled.
void TTimer::Update() {
  if (!loaded_ || !HasPlatform()) return;
  if (timerId_) Platform().StopTimer(timerId_);
  timerId_ = 0;
  if (enabled_ && Interval > 0 && OnTimer)
    timerId_ = Platform().StartTimer(Interval, [this] { Tick(); });
}

void TTimer::Tick() {
  if (ticking_ >= kMostTicksAtOnce) return;
  // The destructor lowers both counts on leaving Tick, even by an exception; a count left too high
  // would make later ticks be dropped.
  struct Running {
    explicit Running(int& mine) : mine_(mine) {
      ++mine_;
      ++ticksRunning;
    }
    ~Running() {
      --mine_;
      --ticksRunning;
    }
    int& mine_;
  } running(ticking_);
  EventGuard([this] { Fire(); });
}

void TTimer::Fire() {
  if (OnTimer) OnTimer(this);
}

// With a period of 10, a tick due at 100 that comes at 135 gives 1 + 35 / 10 = 4 periods, and the
// next is due at 140. One at 105 gives 1, and 110. The period must be above zero, since it
// divides.
int TTickSchedule::Ticked(Clock::time_point now) {
  int periods = 1;
  if (now - due_ >= period_) periods += int((now - due_) / period_);
  due_ += periods * period_;
  return periods;
}

// ---- menus ---------------------------------------------------------------------------------

void TMenuItem::SetParentComponent(TComponent* parent) {
  // The lists hold plain pointers. A parent that is neither a menu nor a menu item leaves the item
  // in no list.
  if (auto* menu = dynamic_cast<TPopupMenu*>(parent)) menu->Add(this);
  else if (auto* item = dynamic_cast<TMenuItem*>(parent)) item->Items.push_back(this);
}

bool TMenuItem::SetProperty(const std::string& name, const TValue& v, const TLoadContext& ctx) {
  if (name == "Caption") Caption = v.AsString(name);
  else if (name == "ShortCut") ShortCut = uint16_t(v.AsInt(name));
  else if (name == "Default") Default = v.AsBool(name);
  else if (name == "OnClick") BindEvent(OnClick, name, v, ctx);
  else return TComponent::SetProperty(name, v, ctx);
  return true;
}

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

std::string ShortCutToText(uint16_t sc) {
  if (!sc) return "";
  std::string s;
  if (sc & scShift) s += "Shift+";
  if (sc & scCtrl) s += "Ctrl+";
  if (sc & scAlt) s += "Alt+";
  // For 16474, which is 0x405A, the scCtrl bit gives "Ctrl+" and the low byte 0x5A gives "Z".
  return s + char(sc & 0xFF);
}

void TPopupMenu::Popup(int32_t X, int32_t Y) {
  // Counted before the call, which returns only once the menu is closed, so code running meanwhile
  // already sees the new count.
  ++menusShown;
  if (TMenuItem* chosen = Platform().PopupMenu(*this, X, Y)) EventGuard([chosen] { chosen->Click(); });
}

unsigned TPopupMenu::Shown() { return menusShown; }

TMenuItem* TPopupMenu::FindShortCut(uint16_t shortcut) const {
  // Searches depth first, an item before its sub-items, and the first match wins. The lambda calls
  // itself, which is why it needs a named std::function.
  std::function<TMenuItem*(const std::vector<TMenuItem*>&)> find =
      [&](const std::vector<TMenuItem*>& items) -> TMenuItem* {
    for (TMenuItem* i : items) {
      if (i->ShortCut == shortcut) return i;
      if (TMenuItem* sub = find(i->Items)) return sub;
    }
    return nullptr;
  };
  // Zero means no shortcut; searching for it would find the first item that has none.
  return shortcut ? find(Items) : nullptr;
}

void RegisterStandardClasses() {
  RegisterClass<TImage>("TImage");
  RegisterClass<TLabel>("TLabel");
  RegisterClass<TShape>("TShape");
  RegisterClass<TButton>("TButton");
  RegisterClass<TTimer>("TTimer");
  RegisterClass<TMenuItem>("TMenuItem");
  RegisterClass<TPopupMenu>("TPopupMenu");
}

}  // namespace fw
