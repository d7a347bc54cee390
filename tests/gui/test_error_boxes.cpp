// The default error box on a real desktop, brought up by link colour settings that the
// About window's links cannot paint with: a text far too long for any screen, and a
// malformed colour whose paint fails again each time the window is repainted.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock_helpers.h"
#include "harness.h"

namespace {

using namespace gui;
namespace fs = std::filesystem;

constexpr std::string_view kAboutTitle = "バージョン情報";
constexpr int kClockWidth = 229, kClockHeight = 256, kAboutWidth = 325;
constexpr Point kClockSurface{60, 150};
// Client points of the About window: its Close button, and the maker's mark, which is
// painted before the links.
constexpr Point kCloseButton{286, 110};
constexpr Point kMakersMark{10, 50};
constexpr Rgb kMarkRed{255, 0, 0};
constexpr Rgb kCover{0, 160, 80};
// The OK button sits in the band at the bottom of the box.
constexpr int kOkAboveBottom = 24;

class ErrorBoxes : public ::testing::Test {
 protected:
  // Starts the clock with a home folder whose registry file holds the link colour.
  void Launch(const std::string& anchorColor) {
    const fs::path registry = home_ / "config" / "porumin-clock" / "registry.reg";
    fs::create_directories(registry.parent_path());
    WriteBytes(registry,
               "Windows Registry Editor Version 5.00\n\n"
               "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Settings]\n"
               "\"Anchor Color\"=\"" + anchorColor + "\"\n");
    LaunchOptions options;
    options.env = {{"HOME", home_.path().string()},
                   {"XDG_CONFIG_HOME", (home_ / "config").string()},
                   {"XDG_DATA_HOME", (home_ / "data").string()}};
    program_ = std::make_unique<Program>(options);
    std::optional<WindowId> clock;
    WaitUntil(
        [&] {
          for (const auto& w : program_->Windows(x_))
            if (w.title == kClockTitle && w.geometry.width == kClockWidth &&
                w.geometry.height == kClockHeight)
              clock = w.id;
          return clock.has_value() || !program_->Running();
        },
        kStartTimeout);
    ASSERT_TRUE(clock) << "no clock window appeared";
    clock_ = *clock;
  }

  // The program's message boxes: windows with the clock's title and another size.
  std::vector<TopLevel> Boxes() {
    std::vector<TopLevel> boxes;
    for (const auto& w : program_->Windows(x_))
      if (w.title == kClockTitle && w.geometry.width != kClockWidth) boxes.push_back(w);
    return boxes;
  }
  std::optional<WindowId> About() {
    for (const auto& w : program_->Windows(x_))
      if (w.title == kAboutTitle && w.geometry.width == kAboutWidth) return w.id;
    return std::nullopt;
  }

  // The About command of the clock's menu, chosen by its letter; waits for the About
  // window and for the box that its paint brings.
  void OpenAboutWithItsBox() {
    const auto before = PopupWindows(x_).size();
    const Point p = OnScreen(x_, clock_, kClockSurface);
    x_.Click(p.x, p.y, 3);
    ASSERT_TRUE(WaitUntil([&] { return PopupWindows(x_).size() > before; })) << "no menu";
    x_.Type("a");
    ASSERT_TRUE(WaitUntil([&] { return About() && !Boxes().empty(); }))
        << "no About window with an error box\n"
        << x_.DescribeTopLevels() << program_->DescribeEnd();
    about_ = *About();
  }

  // Exactly one box shows; OK takes it away.
  void PressOkOnTheOnlyBox(std::string_view screenshot) {
    const std::vector<TopLevel> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << x_.DescribeTopLevels();
    const TopLevel box = boxes.front();
    const Rect frame = x_.Geometry(x_.FrameOf(box.id)).value_or(Rect{});
    std::cerr << "screenshot: " << SaveScreenshot(x_.Grab(frame), screenshot).string() << "\n";
    const Rect screen = x_.ScreenRect();
    EXPECT_TRUE(frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= screen.width &&
                frame.y + frame.height <= screen.height)
        << "the box at " << frame << " leaves the screen " << screen;
    x_.Click(box.geometry.x + box.geometry.width / 2,
             box.geometry.y + box.geometry.height - kOkAboveBottom);
    ASSERT_TRUE(WaitUntil([&] { return !x_.Viewable(box.id); })) << "OK did not close the box";
    EXPECT_TRUE(program_->Running()) << program_->DescribeEnd();
  }

  // No box comes while the About window is covered and uncovered, each time repainted.
  void ExpectNoBoxAsTheAboutWindowRepaints() {
    const Rect about = x_.Geometry(about_).value_or(Rect{});
    const Point mark{about.x + kMakersMark.x, about.y + kMakersMark.y};
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("cover " + std::to_string(round + 1));
      {
        const Rect over{about.x - 20, about.y - 40, about.width + 40, about.height + 60};
        OwnWindow cover(x_, {over, kCover, "cover"});
        ASSERT_TRUE(WaitUntil([&] { return x_.PixelAt(mark.x, mark.y) == kCover; }));
      }
      EXPECT_TRUE(WaitUntil([&] { return x_.PixelAt(mark.x, mark.y) == kMarkRed; }))
          << "the About window was not repainted";
      // Once a key pressed after the repaint has had its answer, the repaint is over,
      // and any box it asked for shows.
      ASSERT_NO_FATAL_FAILURE(ToggleStayOnTop(x_, clock_));
      const bool another = !Boxes().empty();
      EXPECT_FALSE(another) << "another box came:\n" << x_.DescribeTopLevels();
      if (another)
        std::cerr << "screenshot: "
                  << SaveScreenshot(x_.Grab(x_.ScreenRect()), "another-box").string() << "\n";
      // Back as it was: the About window, the clock's own, rises with a clock kept on top.
      ASSERT_NO_FATAL_FAILURE(ToggleStayOnTop(x_, clock_));
    }
  }

  void CloseAbout() {
    const Rect g = x_.Geometry(about_).value_or(Rect{});
    x_.Click(g.x + kCloseButton.x, g.y + kCloseButton.y);
    EXPECT_TRUE(WaitUntil([&] { return !About(); })) << "Close did not hide the About window";
    EXPECT_TRUE(program_->Running()) << program_->DescribeEnd();
  }

  void TearDown() override {
    if (HasFailure() && program_) std::cerr << x_.DescribeTopLevels() << program_->DescribeEnd();
  }

  XSession x_;
  ScratchDir home_;
  std::unique_ptr<Program> program_;
  WindowId clock_ = 0, about_ = 0;
};

TEST_F(ErrorBoxes, AVeryLongMessageFitsTheScreenAndItsOkButtonWorks) {
  std::string digits;
  for (int i = 0; i < 13000; ++i) digits += "1234567890";
  const struct {
    std::string name, colour;
  } cases[] = {
      {"letters", "1,2,3" + std::string(130000, 'x')},
      {"digits", "1,2," + digits},  // a number far too large for any integer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Launch(c.colour));
    ASSERT_NO_FATAL_FAILURE(OpenAboutWithItsBox());
    ASSERT_NO_FATAL_FAILURE(PressOkOnTheOnlyBox(c.name));
    ASSERT_NO_FATAL_FAILURE(ExpectNoBoxAsTheAboutWindowRepaints());
    CloseAbout();
    program_.reset();
  }
}

TEST_F(ErrorBoxes, ALinkThatCannotPaintIsReportedOnceEachTimeTheWindowShows) {
  ASSERT_NO_FATAL_FAILURE(Launch("1,2,x"));
  for (int showing = 1; showing <= 2; ++showing) {
    SCOPED_TRACE("showing " + std::to_string(showing));
    ASSERT_NO_FATAL_FAILURE(OpenAboutWithItsBox());
    ASSERT_NO_FATAL_FAILURE(PressOkOnTheOnlyBox("showing-" + std::to_string(showing)));
    ASSERT_NO_FATAL_FAILURE(ExpectNoBoxAsTheAboutWindowRepaints());
    CloseAbout();
  }
}

}  // namespace
