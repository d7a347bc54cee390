// The error box and popup menus.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/controls.h"
#include "framework/core/forms.h"
#include "framework/core/textlayout.h"
#include "framework/x11/x11_backend.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_draw.H>

namespace fw::x11 {

namespace {

// ---- the error box --------------------------------------------------------------------------

constexpr Fl_Font kFont = FL_HELVETICA;
constexpr int kFontSize = 12;
// Lines longer than this are hard to read; a longer text is wrapped.
constexpr int kWrapWidth = 500;
// What the window manager's frame may add around the box: the box is sized so that it
// fits the work area with its frame.
constexpr int kFrameWidth = 16, kFrameHeight = 48;
// The box's own layout: the icon at the top left, the text beside it, OK below.
constexpr int kMargin = 14, kIconSize = 32, kTextLeft = 56, kTextRight = 24;
constexpr int kButtonWidth = 75, kButtonHeight = 24, kButtonBand = 36;
constexpr int kMinWidth = 220, kMinHeight = 100;

// The sizes above are design pixels; the box is drawn `k` times as large.
class ErrorIcon : public Fl_Widget {
 public:
  ErrorIcon(int x, int y, int k) : Fl_Widget(x, y, kIconSize * k, kIconSize * k), k_(k) {}
  void draw() override {
    fl_color(200, 0, 0);
    fl_pie(x(), y(), w(), h(), 0, 360);
    fl_color(FL_WHITE);
    fl_line_style(FL_SOLID | FL_CAP_ROUND, 4 * k_);
    fl_line(x() + 10 * k_, y() + 10 * k_, x() + 22 * k_, y() + 22 * k_);
    fl_line(x() + 22 * k_, y() + 10 * k_, x() + 10 * k_, y() + 22 * k_);
    fl_line_style(0);
  }

 private:
  int k_;
};

// Lines laid out beforehand: each one is drawn in a request of its own, as short as the
// line (one run of a whole long text is more than the X server takes in one request).
class MessageText : public Fl_Widget {
 public:
  MessageText(int x, int y, int w, int h, std::vector<std::string> lines, int lineHeight, int fontSize)
      : Fl_Widget(x, y, w, h), lines_(std::move(lines)), lineHeight_(lineHeight), fontSize_(fontSize) {}
  void draw() override {
    fl_push_clip(x(), y(), w(), h());
    fl_font(kFont, fontSize_);
    fl_color(FL_FOREGROUND_COLOR);
    const int ascent = fl_height() - fl_descent();
    for (size_t i = 0; i < lines_.size(); ++i)
      fl_draw(lines_[i].data(), int(lines_[i].size()), x(), y() + int(i) * lineHeight_ + ascent);
    fl_pop_clip();
  }

 private:
  std::vector<std::string> lines_;
  int lineHeight_;
  int fontSize_;
};

}  // namespace

void ShowErrorBox(const std::string& caption, const std::string& text) {
  fl_open_display();
  // On the monitor that shows the clock.
  const TRect area = Application && Application->MainForm ? Application->MainForm->CentringArea()
                                                          : PrimaryMonitor(Monitors()).workArea;
  const int areaX = area.Left, areaY = area.Top, areaW = area.Width(), areaH = area.Height();

  const int k = DisplayScale();
  const int margin = kMargin * k, iconSize = kIconSize * k, textLeft = kTextLeft * k;
  const int textRight = kTextRight * k, buttonBand = kButtonBand * k;
  fl_font(kFont, kFontSize * k);
  const int lineHeight = fl_height();
  const int maxTextWidth =
      std::max(iconSize, std::min(kWrapWidth * k, areaW - kFrameWidth * k - textLeft - textRight));
  const int maxTextHeight = areaH - kFrameHeight * k - 2 * margin - buttonBand;
  const size_t maxLines = size_t(std::max(1, maxTextHeight / lineHeight));
  TFittedText fitted = FitText(text, maxTextWidth, maxLines, [](std::string_view ch) {
    return int32_t(std::ceil(fl_width(ch.data(), int(ch.size()))));
  });

  int textWidth = 0;
  for (const std::string& line : fitted.lines)
    textWidth = std::max(textWidth, int(std::ceil(fl_width(line.data(), int(line.size())))));
  textWidth = std::min(textWidth, maxTextWidth);
  const int textHeight = int(fitted.lines.size()) * lineHeight;
  const int W = std::min(std::max(kMinWidth * k, textLeft + textWidth + textRight), areaW);
  const int H = std::max(kMinHeight * k, margin + std::max(iconSize, textHeight) + margin + buttonBand);
  // A text shorter than the icon is centred beside it.
  const int textTop = margin + std::max(0, (iconSize - textHeight) / 2);

  Fl_Window box(areaX + std::max(0, (areaW - W) / 2), areaY + std::max(0, (areaH - H) / 2), W, H);
  box.copy_label(caption.c_str());
  ErrorIcon icon(margin, margin, k);
  MessageText message(textLeft, textTop, W - textLeft - margin, textHeight, std::move(fitted.lines),
                      lineHeight, kFontSize * k);
  Fl_Button ok((W - kButtonWidth * k) / 2, H - buttonBand, kButtonWidth * k, kButtonHeight * k, "OK");
  ok.labelsize(kFontSize * k);
  ok.shortcut(FL_Enter);  // OK is the default button: Enter closes the box
  ok.callback([](Fl_Widget* w, void*) { w->window()->hide(); });
  box.end();
  box.size_range(W, H, W, H);  // a fixed size, as a message box has
  box.set_modal();
  box.callback([](Fl_Widget* w, void*) { w->hide(); });
  box.show();
  Fl::focus(&ok);
  while (box.shown()) Fl::wait();
}

// ---- popup menus ----------------------------------------------------------------------------

namespace {

// FLTK takes a menu's window off the screen as soon as the menu is done, but goes on
// reading events, all still the menu's, until its loop gets to return: a click or key
// that came once the menu was seen gone would be lost. Such input is held back here
// and put in front of the queue again once the menu has returned.
std::vector<XEvent>& InputAfterMenu() {
  static std::vector<XEvent> held;
  return held;
}

bool PointerInput(const XEvent& ev) {
  return ev.type == ButtonPress || ev.type == ButtonRelease || ev.type == MotionNotify;
}

Window& TargetOf(XEvent& ev) { return ev.type == MotionNotify ? ev.xmotion.window : ev.xbutton.window; }

bool ToShownWindow(XEvent& ev) {
  Fl_Window* w = fl_find(TargetOf(ev));
  return w && w->shown();
}

// Pointer input that the server gave to a menu's window while it was still where the
// pointer was goes to the window now under the pointer, as the server would have sent it
// had the menu already been gone. False where that is none of the program's windows: the
// input was for another program, and is dropped.
bool ToWindowUnderPointer(XEvent& ev) {
  if (!PointerInput(ev) || ToShownWindow(ev)) return true;
  const int rootX = ev.type == MotionNotify ? ev.xmotion.x_root : ev.xbutton.x_root;
  const int rootY = ev.type == MotionNotify ? ev.xmotion.y_root : ev.xbutton.y_root;
  const Window root = RootWindow(fl_display, fl_screen);
  Window under = root, child = 0;
  int x = rootX, y = rootY;
  // Down to the innermost window at the point, through the window manager's frame.
  while (XTranslateCoordinates(fl_display, root, under, rootX, rootY, &x, &y, &child) && child)
    under = child;
  Fl_Window* target = fl_find(under);
  if (!target || !target->shown()) return false;
  TargetOf(ev) = under;
  if (ev.type == MotionNotify) {
    ev.xmotion.x = x;
    ev.xmotion.y = y;
  } else {
    ev.xbutton.x = x;
    ev.xbutton.y = y;
  }
  return true;
}

int HoldInputAfterMenu(void* event, void*) {
  XEvent& ev = *static_cast<XEvent*>(event);
  const bool input = ev.type == KeyPress || ev.type == KeyRelease || PointerInput(ev);
  if (!input) return 0;
  if (Fl::grab()) {
    if (Fl::grab()->shown()) return 0;
    InputAfterMenu().push_back(ev);
    return 1;  // not handled now
  }
  // Read only once the menu's loop had returned (it stopped reading before it came to
  // this one), to a menu window that is gone.
  if (ToShownWindow(ev) || !PointerInput(ev)) return 0;
  if (ToWindowUnderPointer(ev)) XPutBackEvent(fl_display, &ev);
  return 1;
}

int ShortcutToFl(uint16_t sc) {
  if (!sc) return 0;
  int s = std::tolower(sc & 0xFF);
  if (sc & scCtrl) s |= FL_CTRL;
  if (sc & scShift) s |= FL_SHIFT;
  if (sc & scAlt) s |= FL_ALT;
  return s;
}

}  // namespace

TMenuItem* ShowPopupMenu(TPopupMenu& menu, int32_t x, int32_t y) {
  std::vector<Fl_Menu_Item> items;
  std::vector<TMenuItem*> owners;
  std::vector<std::string> labels;
  labels.reserve(menu.Items.size());
  for (TMenuItem* item : menu.Items) {
    if (item->IsSeparator()) {
      if (!items.empty()) items.back().flags |= FL_MENU_DIVIDER;
      continue;
    }
    labels.push_back(item->Caption);
    Fl_Menu_Item mi{};
    mi.text = labels.back().c_str();
    mi.shortcut_ = ShortcutToFl(item->ShortCut);
    mi.labelfont_ = item->Default ? FL_HELVETICA_BOLD : FL_HELVETICA;
    mi.labelsize_ = 12 * DisplayScale();
    mi.user_data_ = item;
    items.push_back(mi);
  }
  items.push_back(Fl_Menu_Item{});
  // FLTK places a popup relative to the window that has the current event.
  int ox = Fl::event_x_root() - Fl::event_x(), oy = Fl::event_y_root() - Fl::event_y();
  static const bool holding = (Fl::add_system_handler(&HoldInputAfterMenu, nullptr), true);
  (void)holding;
  const Fl_Menu_Item* chosen = items.front().popup(x - ox, y - oy);
  std::vector<XEvent> held;
  held.swap(InputAfterMenu());
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if (ToWindowUnderPointer(*it)) XPutBackEvent(fl_display, &*it);
  }
  return chosen ? static_cast<TMenuItem*>(chosen->user_data_) : nullptr;
}

}  // namespace fw::x11
