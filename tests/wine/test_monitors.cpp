// The Windows program on a screen of real monitors that come and go (Wine reads the X
// server's RandR outputs as the system's monitors): it opens wholly on a monitor, leaves
// a monitor that is switched off for the one left and goes back when it returns, and its
// About window opens centred on the monitor that shows the clock. Run on
// scripts/with-desktop.sh --monitors openbox (scripts/test-windows.sh does).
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
    const Rect target{want.x, want.y, kWidth, kHeight};
    EXPECT_TRUE(WaitUntil([&] { return Place() == target; }))
        << what << ": the clock is at " << Place() << ", want " << target;
  }
  void ExpectWhollyOn(std::string_view name, std::string_view what) {
    EXPECT_TRUE(WaitUntil([&] {
      const auto m = MonitorHolding(x_, Place());
      return m && m->name == name;
    })) << what << ": the clock is at " << Place() << ", not wholly on " << name;
  }
  void ScreenshotAll(std::string_view suffix) {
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

TEST_F(WineMonitors, LeavesAMonitorSwitchedOffAndGoesBackWhenItReturns) {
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
TEST_F(WineMonitors, AboutOpensCentredOnTheClocksMonitor) {
  ASSERT_NO_FATAL_FAILURE(UseLayout(x_, kTwoMonitors));
  ASSERT_NO_FATAL_FAILURE(Launch(dir_, StateFile({2500, 400})));
  ExpectAt({2500, 400}, "at start");
  ASSERT_NO_FATAL_FAILURE(ChooseFromMenu("a"));
  const auto about = x_.WaitForTitle(kAboutTitle);
  ASSERT_TRUE(about) << "A showed no window titled " << kAboutTitle;
  Rect area;
  for (const auto& m : Monitors(x_))
    if (m.name == "DUMMY1") area = WorkAreaOf(x_, m);
  const auto window = [&] { return x_.Geometry(x_.FrameOf(*about)).value_or(Rect{}); };
  // Windows centres by whole pixels, rounding either way.
  const auto centred = [&] {
    const Rect w = window();
    const int dx = 2 * (w.x - area.x) + w.width - area.width;
    const int dy = 2 * (w.y - area.y) + w.height - area.height;
    return w.width > 0 && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
  };
  EXPECT_TRUE(WaitUntil(centred)) << "the About window is at " << window()
                                  << ", not centred on DUMMY1's work area " << area;
  ScreenshotAll("about");
}

}  // namespace
