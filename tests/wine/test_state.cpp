// The state file "Clock.in" in the working folder: read at start, written by the menu's
// save command, and reported when it cannot be read, with stay-on-top toggled in between.
#include <gtest/gtest.h>

#include <string>

#include "wine_clock.h"

namespace {

using namespace wine;

using StateFile = WineClock;

TEST_F(StateFile, PlacesTheClockAndTheMenuSavesStayOnTopAsCtrlZLeftIt) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_, "1\r\n300\r\n40\r\n"));
  const Rect place{300, 40, kWidth, kHeight};
  EXPECT_TRUE(WaitUntil([&] { return Geometry() == place && Above(); }))
      << "at " << Geometry().value_or(Rect{}) << (Above() ? ", above others" : ", not above");

  // The menu as it shows, for a look at its Japanese items.
  ASSERT_NO_FATAL_FAILURE(FocusClock());
  const auto menu = OpenMenu();
  ASSERT_TRUE(menu) << "no menu opened";
  WaitUntil([&] { return x_.Geometry(menu->id) == menu->geometry; });
  Screenshot(x_.Grab({250, 0, 600, 450}), "menu");
  x_.Key("Escape");
  ASSERT_TRUE(WaitUntil([&] { return !x_.Viewable(menu->id); })) << "Escape left the menu open";

  const auto file = dir_ / kStateFile;
  struct Step {
    bool above;
    std::string saved;
  };
  for (const Step& step : {Step{false, "0\r\n300\r\n40\r\n"}, Step{true, "1\r\n300\r\n40\r\n"}}) {
    SCOPED_TRACE(step.above ? "turned on again" : "turned off");
    ASSERT_NO_FATAL_FAILURE(FocusClock());
    x_.Key("z", kCtrl);
    EXPECT_TRUE(WaitUntil([&] { return Above() == step.above; }))
        << "Ctrl+Z left the window " << (Above() ? "above others" : "not above");
    std::filesystem::remove(file);
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu("s"));
    EXPECT_TRUE(WaitUntil([&] { return ReadBytes(file) == step.saved; }))
        << "S wrote " << EscapedFile(ReadBytes(file)) << ", want " << Escaped(step.saved);
    EXPECT_EQ(Geometry(), place);
  }
  EXPECT_TRUE(program_->Running());
}

TEST_F(StateFile, BadNumberIsReportedInABoxWhileTheClockTicks) {
  WriteBytes(dir_ / kStateFile, "1\r\nabc\r\n");
  LaunchOptions options;
  options.program = GetSetup().loader;
  options.args = {GetSetup().exe.string()};
  options.working_dir = dir_.path();
  program_ = std::make_unique<Program>(options);

  // The message box: a window of the program with the clock's title but not its size.
  // It comes once the clock window shows, and the clock ticks behind it.
  std::optional<TopLevel> box;
  WaitUntil(
      [&] {
        for (const auto& w : program_->Windows(x_)) {
          if (w.title == kClockTitle && (w.geometry.width != kWidth || w.geometry.height != kHeight))
            box = w;
        }
        return box.has_value() || !program_->Running();
      },
      kWineStartTimeout);
  ASSERT_TRUE(box) << "no message box titled " << kClockTitle << " appeared";
  const auto g = x_.Geometry(box->id);
  ASSERT_TRUE(g);
  // Its text drawn, once two looks agree.
  const Image shot = GrabSettled(*g);
  Screenshot(shot, "box");
  ASSERT_NO_FATAL_FAILURE(FindClock());
  ASSERT_NO_FATAL_FAILURE(WaitForTicks(3)) << "the clock stood still behind the box";
  EXPECT_TRUE(x_.Viewable(box->id)) << "the box went away by itself";

  // OK closes it; the clock goes on, with line 1 taken and line 2 leaving the window at
  // its design place.
  if (!WaitUntil([&] { return FocusedWindow(x_) && x_.FrameOf(FocusedWindow(x_)) ==
                                                       x_.FrameOf(box->id); },
                 Ms(2000))) {
    x_.Click(g->x + g->width / 2, g->y + 10);  // on the message
  }
  x_.Key("Return");
  EXPECT_TRUE(WaitUntil([&] { return !x_.Viewable(box->id); })) << "the box stayed open";
  EXPECT_TRUE(WaitUntil([&] { return Geometry() == kDesignBounds && Above(); }))
      << "at " << Geometry().value_or(Rect{}) << (Above() ? ", above others" : ", not above");

  // It ticks: new outlines, and the second hand moves.
  ASSERT_NO_FATAL_FAILURE(WaitForTicks(3));
  const Rect dial{kDesignBounds.x + 120, kDesignBounds.y + 160, 75, 76};
  const Image first = x_.Grab(dial);
  EXPECT_TRUE(WaitUntil([&] {
    const Image now = x_.Grab(dial);
    for (int y = 0; y < now.height(); ++y)
      for (int x = 0; x < now.width(); ++x)
        if (now.at(x, y) != first.at(x, y)) return true;
    return false;
  })) << "the hands did not move";
  EXPECT_EQ(ReadBytes(dir_ / kStateFile), "1\r\nabc\r\n");
}

}  // namespace
