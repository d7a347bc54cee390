// Rules that the framework keeps once for both display backends, on the display system in
// memory: ticks inside ticks, a press that opens a menu, the guard at each entry from the
// display, the off-screen paint's reuse,
// design pixels from screen pixels, clipping a picture's part, and centring a window by
// its frame when the window manager tells the frame's size late, when a periodic timer
// ticks after ticks were missed, and which of the window manager's notices of a moving
// window are old news.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "framework/core/errors.h"
#include "framework/core/forms.h"

namespace {

using fw::TMouseButton;

class FrameworkRules : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = std::make_unique<testing_fw::FakePlatform>();
    platform = p.get();
    fw::SetPlatform(std::move(p));
    app = std::make_unique<fw::TApplication>();
    fw::Application = app.get();
    app->MessageBoxSink = [this](const std::string&, const std::string& text) {
      boxes.push_back(text);
    };
  }
  void TearDown() override {
    app.reset();  // with its forms and timers
    fw::Application = nullptr;
    fw::SetPlatform(nullptr);
  }

  testing_fw::FakePlatform* platform = nullptr;
  std::unique_ptr<fw::TApplication> app;
  std::vector<std::string> boxes;
};

// The handler takes its time and handles waiting messages, and the next tick is due each
// time it does: the first tick's handling runs the second, whose handling finds the third
// due, and that one is dropped.
TEST_F(FrameworkRules, OneTickRunsInsideAnotherAndNoMore) {
  auto* timer = new fw::TTimer(app.get());
  timer->Interval = 200;
  int ticks = 0;
  std::vector<int> running;  // TicksRunning as each tick saw it
  timer->OnTimer = [&](fw::TObject*) {
    ++ticks;
    running.push_back(fw::TTimer::TicksRunning());
    app->ProcessMessages();
  };
  timer->Loaded();
  platform->whileProcessing = [this] { platform->FireTimers(); };

  platform->FireTimers();
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(running, (std::vector<int>{1, 2}));
  EXPECT_EQ(fw::TTimer::TicksRunning(), 0);

  // The bound is on ticks at once: the next tick runs its nested one again. A failing
  // tick is shown, and counts as ended.
  timer->OnTimer = [&](fw::TObject*) {
    ++ticks;
    app->ProcessMessages();
    throw fw::Exception("tick");
  };
  platform->FireTimers();
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(fw::TTimer::TicksRunning(), 0);

  // The bound is each timer's own: another timer ticks inside the nested tick.
  auto* other = new fw::TTimer(app.get());
  other->Interval = 1000;
  other->OnTimer = [&](fw::TObject*) { running.push_back(fw::TTimer::TicksRunning()); };
  other->Loaded();
  auto& timers = platform->timers;
  const int first = timers.begin()->first, second = platform->lastTimer;
  platform->whileProcessing = [&] { timers.at(first).tick(); };
  timer->OnTimer = [&](fw::TObject*) {
    if (++ticks == 6) timers.at(second).tick();
    else app->ProcessMessages();
  };
  running.clear();
  timers.at(first).tick();
  EXPECT_EQ(ticks, 6);
  EXPECT_EQ(running, (std::vector<int>{3}));
}

// A control that opens a menu when pressed with the right button, as a link label does;
// it may also see the press's release while it handles the press.
class MenuControl : public fw::TControl {
 public:
  MenuControl(fw::TForm& form, fw::TPopupMenu& menu) : fw::TControl(&form), menu_(menu) {
    SetParent(&form);
    SetBounds(10, 10, 50, 20);
  }
  bool releasedWhilePressed = false;
  std::vector<std::string> log;
  void MouseDown(TMouseButton b, fw::TShiftState s, int32_t x, int32_t y) override {
    log.push_back("down");
    if (releasedWhilePressed) Parent()->WindowMouseUp(b, s, x + Left, y + Top);
    if (b == TMouseButton::mbRight) menu_.Popup(0, 0);
  }
  void MouseUp(TMouseButton, fw::TShiftState s, int32_t x, int32_t y) override {
    log.push_back("up " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(s));
  }
  void MouseMove(fw::TShiftState, int32_t, int32_t) override { log.push_back("move"); }

 private:
  fw::TPopupMenu& menu_;
};

TEST_F(FrameworkRules, APressThatOpensAMenuEndsThere) {
  const struct {
    const char* what;
    TMouseButton button;
    bool releasedWhilePressed;
    bool ended;
    std::vector<std::string> log;
  } cases[] = {
      // The release that the menu took comes here, with the keys held only (Ctrl).
      {"menu", TMouseButton::mbRight, false, true, {"down", "up 5,6 4"}},
      {"no menu", TMouseButton::mbLeft, false, false, {"down"}},
      // Released already: the press has ended, and is not ended twice.
      {"menu, released already", TMouseButton::mbRight, true, false, {"down", "up 5,6 28"}},
  };
  for (const auto& c : cases) {
    auto* form = new fw::TForm(app.get());
    form->SetClientWidth(100);
    form->SetClientHeight(100);
    auto* menu = new fw::TPopupMenu(form);
    auto* control = new MenuControl(*form, *menu);
    control->releasedWhilePressed = c.releasedWhilePressed;
    const fw::TShiftState shift = fw::ssCtrl | fw::ssRight | fw::ssLeft;
    EXPECT_EQ(form->WindowMousePress(c.button, shift, 15, 16), c.ended) << c.what;
    EXPECT_EQ(control->log, c.log) << c.what;
    // Ended or not, the window hears of no further press: a move goes to no control.
    control->log.clear();
    if (c.ended || c.releasedWhilePressed) {
      form->WindowMouseMove(0, 200, 200);
      EXPECT_TRUE(control->log.empty()) << c.what;
    }
    delete form;
  }
}

// A control whose every handler fails, as program code may.
class FailingControl : public fw::TControl {
 public:
  explicit FailingControl(fw::TForm& form) : fw::TControl(&form) {
    SetParent(&form);
    SetBounds(0, 0, 50, 50);
  }
  void Paint(fw::TPaintSurface&) override { throw std::runtime_error("paint failed"); }
  void MouseMove(fw::TShiftState, int32_t, int32_t) override { throw std::runtime_error("move failed"); }
  void MouseUp(TMouseButton, fw::TShiftState, int32_t, int32_t) override {
    throw std::runtime_error("release failed");
  }
  void MouseLeave() override { throw std::runtime_error("leave failed"); }
};

// Every entry from the display backend that runs program code shows what it throws in the
// error box and returns normally: the backends call them unwrapped.
TEST_F(FrameworkRules, EachEntryFromTheDisplayShowsTheFailureAndGoesOn) {
  auto* form = new fw::TForm(app.get());
  form->SetClientWidth(100);
  form->SetClientHeight(100);
  new FailingControl(*form);
  auto* menu = new fw::TPopupMenu(form);
  auto* item = new fw::TMenuItem(menu);
  menu->Add(item);
  item->ShortCut = 'Q' | fw::scCtrl;
  item->OnClick = [](fw::TObject*) { throw std::runtime_error("command failed"); };
  auto* button = new fw::TButton(form);
  button->OnClick = [](fw::TObject*) { throw std::runtime_error("button failed"); };
  auto* timer = new fw::TTimer(app.get());  // a tick's handler fails the same way
  timer->Interval = 100;
  timer->OnTimer = [](fw::TObject*) { throw std::runtime_error("tick failed"); };
  timer->Loaded();
  fw::Bitmap picture(100, 100);
  testing_fw::BitmapSurface surface(picture);
  const struct {
    const char* entry;
    std::function<void()> run;
    const char* shown;
  } cases[] = {
      {"pointer move", [&] { form->WindowMouseMove(0, 5, 5); }, "move failed."},
      {"press and release", [&] {
         EXPECT_FALSE(form->WindowMousePress(TMouseButton::mbLeft, fw::ssLeft, 5, 5));
         form->WindowMouseUp(TMouseButton::mbLeft, 0, 5, 5);
       }, "release failed."},
      {"pointer gone", [&] { form->WindowMouseLeave(); }, "leave failed."},
      {"shortcut", [&] { form->WindowKeyDown('q', fw::ssCtrl); }, "command failed."},
      {"push button", [&] { form->WindowButtonClick(*button); }, "button failed."},
      {"menu choice", [&] {
         platform->menuChoice = item;
         menu->Popup(0, 0);
       }, "command failed."},
      {"tick", [&] { platform->FireTimers(); }, "tick failed."},
      {"paint, shown when the backend is done", [&] {
         const std::exception_ptr failure = form->WindowPaint(surface, fw::Rect(0, 0, 100, 100));
         EXPECT_TRUE(failure);
         EXPECT_TRUE(boxes.empty()) << "shown before the backend has put what was painted";
         form->WindowPaintFailed(failure);
       }, "paint failed."},
  };
  for (const auto& c : cases) {
    boxes.clear();
    EXPECT_NO_THROW(c.run()) << c.entry;
    EXPECT_EQ(boxes, std::vector<std::string>{c.shown}) << c.entry;
  }
}

TEST_F(FrameworkRules, TheOffscreenPaintServesAgainUntilTheLooksChange) {
  using Need = fw::TPaintCache::Need;
  auto* form = new fw::TForm(app.get());
  form->SetClientWidth(40);
  form->SetClientHeight(30);
  auto* image = new fw::TImage(form);
  image->SetParent(form);
  image->SetPicture(fw::Bitmap(8, 8));
  fw::TPaintCache cache;

  EXPECT_EQ(cache.Check(*form), Need::Whole);  // nothing painted yet
  cache.Painted(true);
  EXPECT_EQ(cache.Check(*form), Need::Nothing);
  image->Picture().SetPixel(1, 1, fw::clRed);  // the picture changed
  EXPECT_EQ(cache.Check(*form), Need::Whole);
  cache.Painted(false);  // and its paint failed: nothing serves again
  EXPECT_EQ(cache.Check(*form), Need::Whole);
  cache.Painted(true);
  EXPECT_EQ(cache.Check(*form), Need::Nothing);
  cache.Forget();  // a new picture of another size
  EXPECT_EQ(cache.Check(*form), Need::Whole);
  cache.Painted(true);

  // A text paints afresh every time, only where asked.
  auto* label = new fw::TLabel(form);
  label->SetParent(form);
  label->Caption = "text";
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(cache.Check(*form), Need::AreaAsked);
    cache.Painted(true);
  }
  delete label;
  EXPECT_EQ(cache.Check(*form), Need::Whole);
}

TEST(DesignPixels, RoundedDownTowardsMinusInfinityAndOutwards) {
  const struct {
    int32_t v, k, floor, ceil;
  } cases[] = {
      {0, 2, 0, 0},   {1, 2, 0, 1},   {2, 2, 1, 1},   {3, 2, 1, 2},   {-1, 2, -1, 0},
      {-2, 2, -1, -1}, {-3, 2, -2, -1}, {7, 3, 2, 3},  {-7, 3, -3, -2}, {5, 1, 5, 5},
      {-5, 1, -5, -5}, {458, 2, 229, 229}, {459, 2, 229, 230},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fw::DesignFloor(c.v, c.k), c.floor) << c.v << " / " << c.k;
    EXPECT_EQ(fw::DesignCeil(c.v, c.k), c.ceil) << c.v << " / " << c.k;
  }
  EXPECT_EQ(fw::DesignRect(fw::Rect(-3, 1, 5, 7), 2), fw::Rect(-2, 0, 3, 4));
  EXPECT_EQ(fw::DesignRect(fw::Rect(0, 0, 458, 512), 2), fw::Rect(0, 0, 229, 256));
}

TEST(CentringByTheFrame, TheWindowWithItsFrameIsCentredOnTheWorkArea) {
  const fw::TRect area = fw::Rect(0, 30, 1280, 1024);  // a panel along the top
  const struct {
    int32_t width, height;
    fw::TFrameExtents frame;
    fw::TPoint at;
  } cases[] = {
      {325, 124, {}, {477, 465}},                  // no frame: the client area is centred
      {325, 124, {1, 1, 22, 1}, {477, 475}},        // a title bar: the client goes below it
      {325, 124, {4, 6, 30, 4}, {476, 478}},        // uneven sides
      {1300, 1200, {2, 2, 20, 2}, {2, 50}},         // larger than the area: from its corner
  };
  for (const auto& c : cases)
    EXPECT_EQ(fw::CentredClientPlace(area, c.width, c.height, c.frame), c.at)
        << c.width << "x" << c.height << " in a frame " << c.frame.left << " " << c.frame.right
        << " " << c.frame.top << " " << c.frame.bottom;
  // A work area left of and above the screen's origin (a monitor there is the primary one).
  const fw::TRect leftAbove = fw::Rect(-1920, -200, 0, 880);
  EXPECT_EQ(fw::CentredClientPlace(leftAbove, 325, 124, {}), (fw::TPoint{-1123, 278}));
  EXPECT_EQ(fw::CentredClientPlace(leftAbove, 2000, 1200, {2, 2, 20, 2}), (fw::TPoint{-1918, -180}));
}

// A form centred on the desktop is put there by the framework, by the same rule, the first
// time it shows; shown again it stays where it was.
TEST_F(FrameworkRules, ACentredFormShowsCentredOnTheWorkAreaOnce) {
  const struct {
    fw::TRect desktop;
    int scale;
    int32_t width, height;
    fw::TPoint at;
  } cases[] = {
      {fw::Rect(0, 30, 1280, 1024), 1, 325, 124, {477, 465}},
      {fw::Rect(0, 0, 1280, 1024), 2, 325, 124, {315, 388}},
      {fw::Rect(-1920, -200, 0, 880), 1, 325, 124, {-1123, 278}},
      {fw::Rect(-1920, -200, 0, 880), 1, 2000, 1200, {-1920, -200}},  // larger: its corner
  };
  for (const auto& c : cases) {
    platform->monitors = {{c.desktop, c.desktop, true}};
    platform->scale = c.scale;
    auto* form = new fw::TForm(app.get());
    form->Position = fw::TPosition::poDesktopCenter;
    form->SetClientWidth(c.width);
    form->SetClientHeight(c.height);
    form->Show();
    const fw::TRect& bounds = platform->windows.at(form)->bounds;
    EXPECT_EQ((fw::TPoint{bounds.Left, bounds.Top}), c.at) << c.width << " at x" << c.scale;
    EXPECT_EQ((fw::TPoint{form->Left(), form->Top()}), c.at);
    form->Hide();
    form->SetLeft(10);
    form->Show();
    EXPECT_EQ(form->Left(), 10) << "centred again when shown again";
    delete form;
  }
}

// What the window manager says of the frame, one notice after another, after the window
// was centred going by no frame at all: where it is each time, and where it is moved to.
TEST(CentringByTheFrame, LateExtentsCentreTheWindowAgainUntilItIsMoved) {
  const fw::TRect area = fw::Rect(0, 0, 1000, 800);
  const int32_t w = 300, h = 200;
  const fw::TPoint first = fw::CentredClientPlace(area, w, h, {});
  const fw::TFrameExtents titled{0, 0, 24, 0}, thin{2, 2, 20, 2};
  const fw::TPoint underTitle{350, 312}, inThin{350, 309};
  const std::optional<fw::TPoint> offScreen;  // not shown yet: wherever it is, unmoved
  struct Notice {
    fw::TFrameExtents frame;
    std::optional<fw::TPoint> now;
    std::optional<fw::TPoint> to;
  };
  const struct {
    const char* what;
    std::vector<Notice> notices;
  } cases[] = {
      {"answered in time: the same extents again", {{{}, first, {}}, {{}, first, {}}}},
      {"late: centred again once", {{titled, first, underTitle}, {titled, underTitle, {}}}},
      {"changed again", {{titled, first, underTitle}, {thin, underTitle, inThin}}},
      {"moved before they came",
       {{titled, fw::TPoint{10, 10}, {}}, {thin, fw::TPoint{10, 10}, {}}}},
      {"moved after the first re-centring",
       {{titled, first, underTitle}, {thin, fw::TPoint{5, 5}, {}}, {titled, underTitle, {}}}},
      {"before it shows, from a passing place",
       {{titled, offScreen, underTitle}, {thin, offScreen, inThin}, {thin, inThin, {}}}},
  };
  for (const auto& c : cases) {
    fw::TFrameCentring centring;
    centring.Centred(first, {});
    for (size_t i = 0; i < c.notices.size(); ++i) {
      const Notice& n = c.notices[i];
      EXPECT_EQ(centring.ExtentsKnown(n.frame, n.now, area, w, h), n.to)
          << c.what << ", notice " << i;
    }
  }
  fw::TFrameCentring never;  // a window that was not centred is never moved
  EXPECT_EQ(never.ExtentsKnown(titled, first, area, w, h), std::nullopt);
}

TEST(ClipToPicture, ThePartShrinksToThePictureAndItsCornerMovesWithIt) {
  const fw::Bitmap picture(10, 8);
  const struct {
    fw::TRect src;
    int32_t x, y;
    bool any;
    fw::TRect clipped;
    int32_t toX, toY;
  } cases[] = {
      {fw::Rect(2, 1, 7, 6), 4, 5, true, fw::Rect(2, 1, 7, 6), 4, 5},       // inside
      {fw::Rect(-2, -3, 5, 20), 4, 6, true, fw::Rect(0, 0, 5, 8), 6, 9},    // left, top, bottom
      {fw::Rect(6, 2, 15, 4), -1, 0, true, fw::Rect(6, 2, 10, 4), -1, 0},   // right
      {fw::Rect(12, 0, 15, 5), 0, 0, false, fw::Rect(12, 0, 10, 5), 0, 0},  // right of it
      {fw::Rect(-5, 0, -1, 4), 0, 0, false, fw::Rect(0, 0, -1, 4), 5, 0},   // left of it
  };
  for (const auto& c : cases) {
    fw::TRect src = c.src;
    int32_t x = c.x, y = c.y;
    EXPECT_EQ(fw::ClipToPicture(picture, src, x, y), c.any);
    // Where nothing is left, too: the part is empty and its corner moved as the part's.
    EXPECT_EQ(src, c.clipped);
    EXPECT_EQ(x, c.toX);
    EXPECT_EQ(y, c.toY);
  }
}

// A tick that comes late by less than a period keeps the next one on its due time; one that
// comes a period or more late (a busy loop, a stopped process) leaves the missed ticks out
// and the next one comes at the next whole period, never several in a row.
TEST(TickSchedule, MissedPeriodsAreLeftOutAndTheTicksKeepTheirPhase) {
  using namespace std::chrono_literals;
  using Clock = fw::TTickSchedule::Clock;
  const Clock::time_point t0{};
  const struct {
    const char* what;
    std::vector<Clock::duration> ticks;  // when each tick comes, from the start
    std::vector<int> periods;            // what the schedule says at each
    Clock::duration due;                 // the next tick after the last, from the start
  } cases[] = {
      {"on time", {200ms, 400ms, 600ms}, {1, 1, 1}, 800ms},
      {"a little late, then back on time", {200ms, 590ms, 600ms}, {1, 1, 1}, 800ms},
      {"late by exactly a period", {400ms}, {2}, 600ms},
      {"a two-second stop", {200ms, 2450ms, 2600ms, 2800ms}, {1, 11, 1, 1}, 3000ms},
      {"early (a timeout that fired before its time)", {195ms, 399ms}, {1, 1}, 600ms},
      {"a stop of a minute", {60100ms}, {300}, 60200ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fw::TTickSchedule schedule(t0, 200ms);
    EXPECT_EQ(schedule.Due(), t0 + 200ms);
    std::vector<int> periods;
    for (const Clock::duration at : c.ticks) {
      periods.push_back(schedule.Ticked(t0 + at));
      EXPECT_GT(schedule.Due(), t0 + at) << "the next tick is due in the past";
    }
    EXPECT_EQ(periods, c.periods);
    EXPECT_EQ(schedule.Due(), t0 + c.due);
  }
}

// What the window manager reports while the program moves its window: its late notices
// of the program's own moves are old news, anything else is where the window now is.
TEST(MoveNotices, LateNoticesOfTheProgramsOwnMovesNeverPullTheWindowBack) {
  using P = fw::TPoint;
  struct Step {
    char kind;    // 'a': the program asks for a move to `at`; 'r': a notice of `at`
    P at;
    P expected;   // for a notice: where the window is taken to be (it is at `current`)
  };
  const P start{100, 100};
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a notice with nothing asked is taken", {{'r', {5, 6}, {5, 6}}}},
      {"each move answered in turn", {{'a', {110, 100}, {}}, {'r', {110, 100}, {110, 100}},
                                      {'a', {120, 100}, {}}, {'r', {120, 100}, {120, 100}}}},
      {"a drag runs ahead of the notices",
       {{'a', {110, 100}, {}}, {'a', {120, 100}, {}}, {'a', {130, 100}, {}},
        {'r', {110, 100}, {130, 100}}, {'r', {120, 100}, {130, 100}},
        {'r', {130, 100}, {130, 100}}}},
      {"the place from before the drag re-reported",
       {{'a', {110, 100}, {}}, {'a', {120, 100}, {}}, {'r', start, {120, 100}},
        {'r', {120, 100}, {120, 100}}}},
      {"once all is answered, an old place is a real move",
       {{'a', {110, 100}, {}}, {'r', {110, 100}, {110, 100}}, {'r', start, start}}},
      {"moved by someone else: the unanswered moves are forgotten",
       {{'a', {110, 100}, {}}, {'a', {120, 100}, {}}, {'r', {400, 300}, {400, 300}},
        {'r', {110, 100}, {110, 100}}}},
      {"a new drag begins where the last one was answered",
       {{'a', {110, 100}, {}}, {'r', {110, 100}, {110, 100}}, {'a', {150, 100}, {}},
        {'r', {110, 100}, {150, 100}}, {'r', {150, 100}, {150, 100}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fw::TMoveNotices notices;
    P current = start;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.kind == 'a') {
        notices.Asked(current, step.at);
        current = step.at;
        EXPECT_TRUE(notices.Waiting());
      } else {
        current = notices.Reported(step.at, current);
        EXPECT_EQ(current, step.expected) << "notice " << i;
      }
    }
  }
  fw::TMoveNotices forgotten;  // the real place taken from the server
  forgotten.Asked(start, {110, 100});
  forgotten.Forget();
  EXPECT_FALSE(forgotten.Waiting());
  EXPECT_EQ(forgotten.Reported(start, {110, 100}), start);
}

}  // namespace

namespace monitors {

using fw::Rect;
using fw::TMonitor;
using fw::TPoint;

// A 229 x 256 window dragged by the part at 8,40 to 188,220, as the clock is.
constexpr int32_t kW = 229, kH = 256;
fw::TRect Window(TPoint at) { return Rect(at.X, at.Y, at.X + kW, at.Y + kH); }
fw::TRect Grab(TPoint at) { return Rect(at.X + 8, at.Y + 40, at.X + 188, at.Y + 220); }
TMonitor Whole(fw::TRect r, bool primary = false) { return {r, r, primary}; }

const std::vector<TMonitor> kOne = {Whole(Rect(0, 0, 1024, 768), true)};
const std::vector<TMonitor> kSideBySide = {Whole(Rect(0, 0, 1920, 1080), true),
                                           Whole(Rect(1920, 0, 3840, 1080))};
const std::vector<TMonitor> kPrimaryRight = {Whole(Rect(0, 0, 1920, 1080)),
                                             Whole(Rect(1920, 0, 3840, 1080), true)};
const std::vector<TMonitor> kLeftAbove = {Whole(Rect(0, 0, 1920, 1080), true),
                                          Whole(Rect(-1920, -300, 0, 780))};
// A panel of 40 pixels along the bottom.
const std::vector<TMonitor> kPanel = {{Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1040), true}};

TEST(Reachability, APlaceIsKeptWhileThePartToDragByCanBeGrabbedElseTheWindowMovesTheLeast) {
  const struct {
    const char* what;
    const std::vector<TMonitor>* layout;
    TPoint at, to;
  } cases[] = {
      {"on the monitor", &kOne, {100, 100}, {100, 100}},
      {"far beyond the bottom right", &kOne, {5000, 5000}, {795, 512}},
      {"far left", &kOne, {-3000, 100}, {0, 100}},
      {"only a corner of hair shows", &kOne, {1002, 743}, {795, 512}},
      {"half off the right edge, the block still showing", &kOne, {900, 100}, {900, 100}},
      {"32 pixels of the block on the monitor", &kOne, {984, 100}, {984, 100}},
      {"31 pixels of the block on the monitor", &kOne, {985, 100}, {795, 100}},
      {"32 pixels of the block above the bottom", &kOne, {100, 696}, {100, 696}},
      {"31 pixels of the block above the bottom", &kOne, {100, 697}, {100, 512}},
      {"on the second monitor", &kSideBySide, {2500, 400}, {2500, 400}},
      {"across the two monitors", &kSideBySide, {1800, 400}, {1800, 400}},
      {"beyond the second monitor: onto it", &kSideBySide, {4000, 400}, {3611, 400}},
      {"the second monitor is gone", &kOne, {2500, 400}, {795, 400}},
      {"left of a primary that is not at 0,0: onto the nearer monitor", &kPrimaryRight,
       {-500, 400}, {0, 400}},
      {"on a monitor left of and above the origin", &kLeftAbove, {-1000, -200}, {-1000, -200}},
      {"beyond it", &kLeftAbove, {-2500, -500}, {-1920, -300}},
      {"the block behind the panel", &kPanel, {100, 1000}, {100, 784}},
      {"20 pixels of the block above the panel", &kPanel, {100, 980}, {100, 784}},
      {"40 pixels of the block above the panel", &kPanel, {100, 960}, {100, 960}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fw::ReachablePlace(Window(c.at), Grab(c.at), 32, *c.layout), c.to) << c.what;
  // A window larger than the work area: its corner on the area's.
  EXPECT_EQ(fw::ReachablePlace(Rect(5000, 5000, 7000, 7000), Rect(5000, 5000, 7000, 7000), 32, kOne),
            (TPoint{0, 0}));
}

TEST(Reachability, AWindowIsOnTheMonitorItOverlapsMostElseTheNearest) {
  EXPECT_EQ(fw::MonitorOf(kSideBySide, Window({1820, 0})), 1u) << "more on the second";
  EXPECT_EQ(fw::MonitorOf(kSideBySide, Window({1700, 0})), 0u);
  EXPECT_EQ(fw::MonitorOf(kSideBySide, Window({5000, 0})), 1u) << "nearest";
  EXPECT_EQ(fw::MonitorOf(kPrimaryRight, Window({5000, 5000})), 1u);
  EXPECT_EQ(fw::MonitorOf(kPrimaryRight, Window({-5000, 0})), 0u);
  EXPECT_EQ(&fw::PrimaryMonitor(kPrimaryRight), &kPrimaryRight[1]);
}

}  // namespace monitors

// The window kept reachable: where it starts, and as the monitors change under it.
TEST_F(FrameworkRules, TheWindowStaysWhereItCanBeGrabbedThroughChangesOfTheMonitors) {
  using fw::Rect;
  const fw::TMonitor first{Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1080), true};
  const fw::TMonitor second{Rect(1920, 0, 3840, 1080), Rect(1920, 0, 3840, 1080), false};
  platform->monitors = {first, second};
  auto* form = new fw::TForm(app.get());
  form->SetClientWidth(229);
  form->SetClientHeight(256);
  form->GrabArea = Rect(8, 40, 188, 220);
  form->SetLeft(2500);
  form->SetTop(400);
  form->Show();
  auto place = [&] { return fw::TPoint{form->Left(), form->Top()}; };
  auto window = [&] {
    const fw::TRect& b = platform->windows.at(form)->bounds;
    return fw::TPoint{b.Left, b.Top};
  };
  auto change = [&](std::vector<fw::TMonitor> monitors) {
    app->DisplayChanging();
    platform->monitors = std::move(monitors);
    app->DisplayChanged();
  };
  EXPECT_EQ(place(), (fw::TPoint{2500, 400}));

  change({first});  // the second monitor is switched off
  EXPECT_EQ(place(), (fw::TPoint{1691, 400}));
  EXPECT_EQ(window(), place());
  change({first, second});  // and on again: back where it was
  EXPECT_EQ(place(), (fw::TPoint{2500, 400}));
  EXPECT_EQ(window(), place());

  change({first});
  form->SetLeft(1000);  // moved by the user meanwhile: it stays where it was put
  change({first, second});
  EXPECT_EQ(place(), (fw::TPoint{1000, 400}));

  // A window manager that moves the window off the monitor itself, between the first notice
  // of the change and the last: the window still goes back.
  form->SetLeft(2500);
  app->DisplayChanging();
  platform->monitors = {first};
  form->WindowMoved(1891, 400);  // a strip left on the screen
  app->DisplayChanged();
  EXPECT_EQ(place(), (fw::TPoint{1691, 400}));
  change({first, second});
  EXPECT_EQ(place(), (fw::TPoint{2500, 400}));

  // The resolution drops on the one monitor.
  platform->monitors = {first};
  form->SetLeft(1600);
  form->SetTop(800);
  change({{Rect(0, 0, 1024, 768), Rect(0, 0, 1024, 768), true}});
  EXPECT_EQ(place(), (fw::TPoint{795, 512}));
  delete form;
}

// At the start: the place the program gives goes through the rule (at the display's scale),
// the design's counts from the primary monitor's corner; a centred window is centred on
// the monitor that shows the main window.
TEST_F(FrameworkRules, AtStartThePlaceGoesThroughTheRuleAndTheDesignsCountsFromThePrimary) {
  using fw::Rect;
  const fw::TMonitor left{Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1080), false};
  const fw::TMonitor right{Rect(1920, 0, 3840, 1080), Rect(1920, 30, 3840, 1080), true};
  platform->monitors = {left, right};
  // The place as a design gives it.
  struct NoMethods : fw::TLoadContext {
    const fw::TMethod* FindMethod(const std::string&) const override { return nullptr; }
  } design;
  const struct {
    int scale;
    bool fromDesign;
    fw::TPoint at, to;
  } cases[] = {
      {1, true, {16, 21}, {1936, 21}},
      {2, true, {16, 21}, {1952, 42}},
      {1, false, {5000, 5000}, {3611, 824}},
      {2, false, {5000, 5000}, {3382, 568}},
      {2, false, {3760, 100}, {3760, 100}},  // 2 x 32 pixels of the block still show
      {2, false, {3761, 100}, {3382, 100}},
  };
  for (const auto& c : cases) {
    platform->scale = c.scale;
    auto* form = new fw::TForm(app.get());
    app->MainForm = form;
    form->SetClientWidth(229);
    form->SetClientHeight(256);
    form->GrabArea = Rect(8, 40, 188, 220);
    if (c.fromDesign) {
      form->SetProperty("Left", fw::TValue::Int(c.at.X), design);
      form->SetProperty("Top", fw::TValue::Int(c.at.Y), design);
    } else {
      form->SetLeft(c.at.X);
      form->SetTop(c.at.Y);
    }
    form->Show();
    EXPECT_EQ((fw::TPoint{form->Left(), form->Top()}), c.to) << c.at.X << " at x" << c.scale;
    // A centred window: on the main window's monitor.
    auto* about = new fw::TForm(app.get());
    about->Position = fw::TPosition::poDesktopCenter;
    about->SetClientWidth(300);
    about->SetClientHeight(200);
    about->Show();
    const fw::TRect area = c.to.X >= 1920 ? right.workArea : left.workArea;
    EXPECT_EQ(about->Left(), area.Left + (area.Width() - 300 * c.scale) / 2);
    app->MainForm = nullptr;
    delete about;
    delete form;
  }
}
