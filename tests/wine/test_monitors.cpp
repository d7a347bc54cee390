// The Windows program on a screen of real monitors that come and go (Wine reads the X
// server's RandR outputs as the system's monitors): it opens wholly on a monitor, moves
// onto what is left of the screen when the resolution drops, leaves a monitor that is
// switched off for the one left and goes back when it returns, and its About window
// opens centred on the monitor that shows the clock. Run on scripts/with-desktop.sh
// --monitors openbox (scripts/test-windows.sh does).
//
// Wine 8.0 shows Windows programs one monitor of that screen only: the X server reports
// no RandR provider, Wine fakes one ("XRandR implementation doesn't report any
// providers, faking one") and then lists one display adapter, \\.\DISPLAY1, with one
// monitor, DUMMY0's 0,0-1920,1080 (SM_CMONITORS 1, a virtual screen of 1920x1080), while
// DUMMY1 is on beside it. A clock placed on DUMMY1 is therefore moved onto DUMMY0 at
// start, as the rule wants for a place off every monitor the program knows.
//
// Nor does Wine 8.0 tell a running program of a change made on the X side: after
// `xrandr --output DUMMY0 --mode 1024x768` the program's monitor and virtual screen are
// 1024x768 at once, but no WM_DISPLAYCHANGE or WM_SETTINGCHANGE arrives and
// SPI_GETWORKAREA still gives 0,0-1920,1080. The program looks at the monitors after its
// ticks for that reason, and follows such a change within a second or so.
//
// The cases that need DUMMY1 are disabled until a Wine shows it
// (--gtest_also_run_disabled_tests runs them).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "monitors.h"
#include "wine_clock.h"

namespace {

using namespace wine;

constexpr std::string_view kAboutTitle = "バージョン情報";

std::string StateFile(Point p) {
  return "0\r\n" + std::to_string(p.x) + "\r\n" + std::to_string(p.y) + "\r\n";
}

class WineMonitors : public WineClock {
 protected:
  void TearDown() override {
    if (HasFailure()) std::cerr << "monitors:\n" << DescribeMonitors(x_);
    WineClock::TearDown();
    // Whatever runs next on this screen finds both monitors on.
    UseLayout(x_, kTwoMonitors);
  }

  Rect Place() { return Geometry().value_or(Rect{}); }
  void ExpectAt(Point want, std::string_view what) {
    ExpectPlace([&] { return Place(); }, {want.x, want.y, kWidth, kHeight}, what);
  }
  void ExpectWhollyOn(std::string_view name, std::string_view what) {
    gui::ExpectWhollyOn(x_, [&] { return Place(); }, name, what);
  }
  // At half size, after a few frames (a window just shown or moved shows its background
  // until the next one).
  void ScreenshotAll(std::string_view suffix) {
    WaitForTicks(2);
    const Image full = x_.Grab(RootRect(x_));
    Image half(full.width() / 2, full.height() / 2);
    for (int y = 0; y < half.height(); ++y)
      for (int x = 0; x < half.width(); ++x) half.set(x, y, full.at(2 * x, 2 * y));
    Screenshot(half, suffix);
  }
};

TEST_F(WineMonitors, FarOffASmallScreenItOpensWhollyOnIt) {
  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kOneSmallMonitor));
  ASSERT_NO_FATAL_FAILURE(Launch(dir_, StateFile({5000, 5000})));
  ExpectWhollyOn("DUMMY0", "Clock.in 5000,5000 on 1024x768");
  ExpectAt({1024 - kWidth, 768 - kHeight}, "Clock.in 5000,5000 on 1024x768 (the least move)");
  ScreenshotAll("small");
  EXPECT_EQ(ReadBytes(dir_ / kStateFile), StateFile({5000, 5000})) << "the state file was rewritten";
}

// Wine tells the program of no change, but the monitor it reports shrinks: the program
// looks at the monitors after its ticks.
TEST_F(WineMonitors, StaysOnScreenWhenTheResolutionDrops) {
  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kOneMonitor));
  ASSERT_NO_FATAL_FAILURE(Launch(dir_, StateFile({1600, 800})));
  ExpectAt({1600, 800}, "at start");
  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kOneSmallMonitor));
  ExpectWhollyOn("DUMMY0", "1920x1080 to 1024x768");
  ExpectAt({1024 - kWidth, 768 - kHeight}, "1920x1080 to 1024x768 (the least move)");
  ScreenshotAll("dropped");
  // The figure can still be grabbed.
  const Point from = OnClock(kSurface);
  x_.Drag(from, {from.x - 40, from.y - 30});
  ExpectAt({1024 - kWidth - 40, 768 - kHeight - 30}, "after a drag");
}

// Needs Wine to show DUMMY1 and to tell the program of changes (see above).
TEST_F(WineMonitors, DISABLED_LeavesAMonitorSwitchedOffAndGoesBackWhenItReturns) {
  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kTwoMonitors));
  ASSERT_NO_FATAL_FAILURE(Launch(dir_, StateFile({2500, 400})));
  ExpectAt({2500, 400}, "at start");

  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kOneMonitor));
  ExpectWhollyOn("DUMMY0", "DUMMY1 off");
  ExpectAt({1920 - kWidth, 400}, "DUMMY1 off (the least move)");
  ScreenshotAll("gone");

  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kTwoMonitors));
  ExpectAt({2500, 400}, "DUMMY1 back");
  ScreenshotAll("back");

  // The figure can still be grabbed.
  const Point from = OnClock(kSurface);
  x_.Drag(from, {from.x - 40, from.y + 30});
  ExpectAt({2460, 430}, "after a drag");
}

// The About window, with the frame Wine draws inside its X window, is centred on the
// work area of the monitor that shows the clock.
struct AboutPlace {
  Point clock;
  const char* monitor;
};
void PrintTo(const AboutPlace& p, std::ostream* out) { *out << p.monitor; }
class WineMonitorsAbout : public WineMonitors, public ::testing::WithParamInterface<AboutPlace> {};

TEST_P(WineMonitorsAbout, OpensCentredOnTheClocksMonitor) {
  const auto [place, monitor] = GetParam();
  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kTwoMonitors));
  ASSERT_NO_FATAL_FAILURE(Launch(dir_, StateFile(place)));
  ExpectAt(place, "at start");
  ASSERT_NO_FATAL_FAILURE(ChooseFromMenu("a"));
  const auto about = x_.WaitForTitle(kAboutTitle);
  ASSERT_TRUE(about) << "A showed no window titled " << kAboutTitle;
  Rect area;
  for (const auto& m : Monitors(x_))
    if (m.name == monitor) area = WorkAreaOf(x_, m);
  const auto window = [&] { return x_.Geometry(x_.FrameOf(*about)).value_or(Rect{}); };
  // Windows centres by whole pixels, rounding either way.
  const auto centred = [&] {
    const Rect w = window();
    const int dx = 2 * (w.x - area.x) + w.width - area.width;
    const int dy = 2 * (w.y - area.y) + w.height - area.height;
    return w.width > 0 && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
  };
  EXPECT_TRUE(WaitUntil(centred)) << "the About window is at " << window()
                                  << ", not centred on " << monitor << "'s work area " << area;
  ScreenshotAll("about");
}

// The first is the one Wine shows; the second needs Wine to show DUMMY1 (see above).
INSTANTIATE_TEST_SUITE_P(OnTheLeftMonitor, WineMonitorsAbout,
                         ::testing::Values(AboutPlace{{300, 600}, "DUMMY0"}),
                         [](const auto& info) { return std::string(info.param.monitor); });
INSTANTIATE_TEST_SUITE_P(DISABLED_OnTheRightMonitor, WineMonitorsAbout,
                         ::testing::Values(AboutPlace{{2500, 400}, "DUMMY1"}),
                         [](const auto& info) { return std::string(info.param.monitor); });

}  // namespace
