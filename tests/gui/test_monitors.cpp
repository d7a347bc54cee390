// The clock on a screen of real monitors (RandR outputs) that come and go: wherever it
// starts and whatever happens to the monitors, it stays wholly on one of them, a place
// where it can be grabbed is kept to the pixel, and a place it had to leave is taken again
// once its monitor is back. Run on scripts/with-desktop.sh --monitors (openbox, xfce).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "clock_helpers.h"
#include "harness.h"
#include "monitors.h"

namespace {

using namespace gui;

constexpr int kWidth = 229, kHeight = 256;
constexpr Point kDesignPlace{16, 21};  // from the primary monitor's top-left corner
// The drag surface in client pixels: client x 8 to 187, y 40 to 219.
constexpr Rect kDragSurface{8, 40, 180, 180};
constexpr Point kGrip{60, 150};  // a point of it inside every pose's outline
constexpr std::string_view kAboutTitle = "バージョン情報";
constexpr int kAboutWidth = 325;

std::string StateFile(Point p) {
  return "0\r\n" + std::to_string(p.x) + "\r\n" + std::to_string(p.y) + "\r\n";
}

class Monitors : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "monitors:\n" << DescribeMonitors(x_) << "top-level windows:\n" << x_.DescribeTopLevels();
      if (program_) std::cerr << program_->DescribeEnd();
    }
    program_.reset();
    // The next test, or whatever runs next on this screen, finds both monitors on.
    UseLayout(x_, kTwoMonitors);
  }

  // Starts the clock in a fresh folder, with a state file when a place is given.
  void Launch(std::optional<Point> saved) {
    if (saved) WriteBytes(dir_ / "Clock.in", StateFile(*saved));
    LaunchOptions options;
    options.working_dir = dir_.path();
    program_ = std::make_unique<Program>(options);
    const auto window = program_->WaitForMainWindow(x_, kStartTimeout);
    ASSERT_TRUE(window) << "no clock window appeared";
    clock_ = *window;
    // Once its outline changes, the program has placed and shown its window.
    ASSERT_NO_FATAL_FAILURE(WaitForTicks(x_, clock_, 1));
  }

  Rect Place() { return x_.Geometry(clock_).value_or(Rect{}); }

  // Waits until the clock shows at `want` (its whole rectangle), else fails.
  void ExpectAt(Point want, std::string_view what) {
    ExpectPlace([&] { return Place(); }, {want.x, want.y, kWidth, kHeight}, what);
  }
  // Waits until the clock shows wholly on the work area of monitor `name`, else fails.
  void ExpectWhollyOn(std::string_view name, std::string_view what) {
    gui::ExpectWhollyOn(x_, [&] { return Place(); }, name, what);
  }

  // The program answers events in order: once it has drawn a few more frames after the
  // server and the window manager showed a change, it has handled that change.
  void LetTheClockCatchUp() { ASSERT_NO_FATAL_FAILURE(WaitForTicks(x_, clock_, 3)); }

  // A client point of the drag surface inside every pose's outline that shows on a
  // monitor, the one nearest kGrip; nothing when none does.
  std::optional<Point> Grip() {
    const Rect at = Place();
    std::optional<Point> best;
    const auto distance = [](Point a, Point b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); };
    for (int y = kDragSurface.y; y < kDragSurface.y + kDragSurface.height; y += 2)
      for (int x = kDragSurface.x; x < kDragSurface.x + kDragSurface.width; x += 2) {
        const Point p{x, y};
        if (best && distance(p, kGrip) >= distance(*best, kGrip)) continue;
        if (!MonitorHolding(x_, {at.x + x, at.y + y, 1, 1})) continue;
        bool inAll = true;
        for (const auto& outline : PoseOutlines()) inAll = inAll && Contains(outline, p);
        if (inAll) best = p;
      }
    return best;
  }

  // A drag of the figure moves the window as far as the pointer went.
  void ExpectDragMovesIt(Point by) {
    const Rect before = Place();
    const auto grip = Grip();
    ASSERT_TRUE(grip) << "no part of the figure's drag surface shows at " << before;
    const Point from = OnScreen(x_, clock_, *grip);
    x_.Drag(from, {from.x + by.x, from.y + by.y});
    ExpectAt({before.x + by.x, before.y + by.y}, "after a drag");
  }

  // The whole screen as it shows, at half size, for the eyes: after a few frames, since a
  // window just moved on a screen just resized shows its background until the next one.
  void Screenshot(std::string_view suffix) {
    WaitForTicks(x_, clock_, 2);
    const Image full = x_.Grab(RootRect(x_));
    Image half(full.width() / 2, full.height() / 2);
    for (int y = 0; y < half.height(); ++y)
      for (int x = 0; x < half.width(); ++x) half.set(x, y, full.at(2 * x, 2 * y));
    std::cerr << "screenshot: " << SaveScreenshot(half, suffix).string() << "\n";
  }

  XSession x_;
  ScratchDir dir_;
  std::unique_ptr<Program> program_;
  WindowId clock_ = 0;
};

// ---- where the clock opens ----------------------------------------------------------------

struct Start {
  const char* name;
  const Layout* layout;
  std::optional<Point> saved;  // the place in Clock.in, if any
  Point want;                  // where the clock must show
  // Partly off every monitor: most window managers (xfwm4, marco) put a new window that
  // is so wholly on a monitor themselves; openbox leaves it where it asks to be.
  bool partlyOff = false;
};
void PrintTo(const Start& s, std::ostream* out) { *out << s.name; }

// A saved place is kept exactly while a 32x32 square of the drag surface lies inside one
// monitor's work area; otherwise the clock moves the least distance that puts it wholly
// on the nearest monitor.
const Start kStarts[] = {
    {"FarOffASmallScreen", &kOneSmallMonitor, Point{5000, 5000}, {1024 - kWidth, 768 - kHeight}},
    {"LeftOfEveryMonitor", &kTwoMonitors, Point{-3000, 100}, {0, 100}},
    {"BelowTheRightMonitor", &kTwoMonitors, Point{2500, 3000}, {2500, 1080 - kHeight}},
    {"WhollyOnTheLeftMonitor", &kTwoMonitors, Point{100, 100}, {100, 100}},
    {"AcrossBothMonitors", &kTwoMonitors, Point{1800, 300}, {1800, 300}},
    // 100 of the drag surface's 180 columns show, then exactly 32, then 31.
    {"HalfOffTheRightEdge", &kOneMonitor, Point{1920 - 8 - 100, 500}, {1920 - 8 - 100, 500}, true},
    {"ThirtyTwoColumnsShow", &kOneMonitor, Point{1920 - 8 - 32, 500}, {1920 - 8 - 32, 500}, true},
    {"ThirtyOneColumnsShow", &kOneMonitor, Point{1920 - 8 - 31, 500}, {1920 - kWidth, 500}},
    // 50 of its 180 rows show above the bottom edge; 20 of its columns left of the left one.
    {"HalfOffTheBottomEdge", &kOneMonitor, Point{700, 1080 - 40 - 50}, {700, 1080 - 40 - 50}, true},
    {"TwentyColumnsShowOnTheLeft", &kOneMonitor, Point{20 - 188, 500}, {0, 500}},
    {"WithoutStateFileOnThePrimaryMonitor", &kRightOnePrimary, std::nullopt,
     {1920 + kDesignPlace.x, kDesignPlace.y}},
};

class MonitorsAtStart : public Monitors, public ::testing::WithParamInterface<Start> {};

TEST_P(MonitorsAtStart, OpensWhollyOnAMonitorAndKeepsAGrabbablePlace) {
  const Start& s = GetParam();
  if (s.partlyOff && WindowManagerName(x_) != "Openbox")
    GTEST_SKIP() << WindowManagerName(x_) << " puts a new window partly off the monitors wholly on one";
  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, *s.layout));
  ASSERT_NO_FATAL_FAILURE(Launch(s.saved));
  ExpectAt(s.want, s.layout->name);
  if (!s.saved || *s.saved != s.want) {
    EXPECT_TRUE(MonitorHolding(x_, Place())) << "not wholly on a monitor: " << Place();
  }
  Screenshot("");
  // The place was not written back.
  if (s.saved) {
    EXPECT_EQ(ReadBytes(dir_ / "Clock.in"), StateFile(*s.saved));
  }
  // The figure can be grabbed where it shows; dragged towards the middle of its monitor
  // (window managers keep a window that a drag puts partly off it from going there).
  const auto on = MonitorHolding(x_, Place());
  const Rect m = on ? on->area : RootRect(x_);
  ExpectDragMovesIt({s.want.x + kWidth / 2 < m.x + m.width / 2 ? 40 : -40,
                     s.want.y + kHeight / 2 < m.y + m.height / 2 ? 30 : -30});
}

INSTANTIATE_TEST_SUITE_P(Places, MonitorsAtStart, ::testing::ValuesIn(kStarts),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- monitors that change while it runs ------------------------------------------------------

// Its monitor goes: the clock comes over to the one left; the monitor comes back and
// nobody has moved the clock meanwhile: the clock goes back where it was.
TEST_F(Monitors, ComesBackToItsMonitorWhenThatReturns) {
  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kTwoMonitors));
  ASSERT_NO_FATAL_FAILURE(Launch(Point{2500, 400}));
  ExpectAt({2500, 400}, "at start");

  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kOneMonitor));
  ExpectWhollyOn("DUMMY0", "DUMMY1 off");
  ExpectAt({1920 - kWidth, 400}, "DUMMY1 off (the least move)");
  Screenshot("gone");

  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kTwoMonitors));
  ExpectAt({2500, 400}, "DUMMY1 back");
  Screenshot("back");
  ExpectDragMovesIt({-40, 30});
}

// Moved by a person while its monitor was away, it stays where the person put it.
TEST_F(Monitors, StaysWhereItWasPutWhileItsMonitorWasAway) {
  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kTwoMonitors));
  ASSERT_NO_FATAL_FAILURE(Launch(Point{2500, 400}));
  ExpectAt({2500, 400}, "at start");
  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kOneMonitor));
  ExpectWhollyOn("DUMMY0", "DUMMY1 off");
  ASSERT_NO_FATAL_FAILURE(LetTheClockCatchUp());
  ExpectDragMovesIt({-300, 50});
  const Rect put = Place();

  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kTwoMonitors));
  ASSERT_NO_FATAL_FAILURE(LetTheClockCatchUp());
  EXPECT_EQ(Place(), put) << "DUMMY1 back: the clock left the place it was dragged to";
}

// The resolution drops under the clock: it moves the least that keeps it wholly on screen.
TEST_F(Monitors, StaysOnScreenWhenTheResolutionDrops) {
  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kOneMonitor));
  ASSERT_NO_FATAL_FAILURE(Launch(Point{1600, 800}));
  ExpectAt({1600, 800}, "at start");
  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kOneSmallMonitor));
  ExpectWhollyOn("DUMMY0", "1920x1080 to 1024x768");
  ExpectAt({1024 - kWidth, 768 - kHeight}, "1920x1080 to 1024x768 (the least move)");
  Screenshot("");
  ExpectDragMovesIt({-40, -30});
}

// The About window opens centred on the work area of the monitor that shows the clock,
// by its frame.
struct AboutCase {
  const char* name;
  Point clock;
  const char* monitor;
};
void PrintTo(const AboutCase& c, std::ostream* out) { *out << c.name; }
class MonitorsAbout : public Monitors, public ::testing::WithParamInterface<AboutCase> {};

TEST_P(MonitorsAbout, OpensCentredOnTheClocksMonitor) {
  const AboutCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kTwoMonitors));
  ASSERT_NO_FATAL_FAILURE(Launch(c.clock));
  ExpectAt(c.clock, "at start");
  ASSERT_NO_FATAL_FAILURE(OpenMenuAt(x_, OnScreen(x_, clock_, kGrip)));
  x_.Type("a");
  const std::optional<WindowId> about = WaitForWindow(x_, *program_, kAboutTitle, kAboutWidth);
  ASSERT_TRUE(about) << "the About window did not show";

  Rect area;
  for (const auto& m : gui::Monitors(x_))
    if (m.name == c.monitor) area = WorkAreaOf(x_, m);
  const auto frame = [&] { return x_.Geometry(x_.FrameOf(*about)).value_or(Rect{}); };
  const auto centred = [&] {
    const Rect f = frame();
    return Rect{area.x + (area.width - f.width) / 2, area.y + (area.height - f.height) / 2, f.width,
                f.height};
  };
  EXPECT_TRUE(WaitUntil([&] { return frame() == centred(); }))
      << "the About window's frame is at " << frame() << ", centred on " << c.monitor << " is "
      << centred();
  Screenshot("");
}

INSTANTIATE_TEST_SUITE_P(Places, MonitorsAbout,
                         ::testing::Values(AboutCase{"ClockOnTheRightMonitor", {2500, 400}, "DUMMY1"},
                                           AboutCase{"ClockOnTheLeftMonitor", {300, 600}, "DUMMY0"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
