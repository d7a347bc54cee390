// The clock window as a new user meets it: started in an empty working directory
// (no state file) on a desktop with a window manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "paused_wm.h"

// After the project's headers: Xlib's macros clash with ordinary code.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace gui;

constexpr Rect kDesignBounds{16, 21, 229, 256};
constexpr Point kClockCenter{150, 198};
constexpr Rgb kCenterMark{255, 0, 0};
constexpr Rgb kHourHand{42, 64, 32};
constexpr Rgb kHourHighlight{240, 240, 0};

class ClockWindow : public ::testing::Test {
 protected:
  void Launch(LaunchOptions options = {}) {
    program_ = std::make_unique<Program>(std::move(options));
    const auto window = program_->WaitForMainWindow(x_);
    ASSERT_TRUE(window) << "no clock window appeared";
    window_ = *window;
  }

  Rgb ClientPixel(Point p) {
    const auto g = x_.Geometry(window_);
    return g ? x_.PixelAt(g->x + p.x, g->y + p.y) : Rgb{};
  }

  // The centre mark is the last thing a tick draws: once it shows, a frame has arrived.
  void WaitForFirstTick() {
    ASSERT_TRUE(WaitUntil([&] { return ClientPixel(kClockCenter) == kCenterMark; }))
        << "no frame reached the window; at the centre: " << ClientPixel(kClockCenter);
  }

  void Screenshot() {
    if (window_ && x_.Geometry(window_)) {
      std::cerr << "screenshot: " << SaveScreenshot(x_.GrabWindow(window_)).string() << "\n";
    }
  }

  std::string Diagnostics() {
    std::ostringstream out;
    out << "top-level windows:\n" << x_.DescribeTopLevels();
    if (program_) {
      out << program_->DescribeEnd();
      out << "processes:\n" << program_->DescribeProcesses();
    }
    return out.str();
  }

  void TearDown() override {
    if (HasFailure() && program_) std::cerr << Diagnostics();
  }

  XSession x_;
  std::unique_ptr<Program> program_;
  WindowId window_ = 0;
};

TEST_F(ClockWindow, OpensBorderlessAtItsDesignPlaceWithoutTaskbarButton) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  // The window manager settles the window after mapping it; wait for that, then
  // check each property on its own for a clear message.
  WaitUntil([&] {
    return x_.Geometry(window_) == kDesignBounds && x_.Frameless(window_) &&
           x_.HasWmState(window_, "_NET_WM_STATE_SKIP_TASKBAR");
  });
  Screenshot();

  EXPECT_EQ(x_.Geometry(window_), kDesignBounds);
  EXPECT_TRUE(x_.Frameless(window_))
      << "frame " << x_.Geometry(x_.FrameOf(window_)).value_or(Rect{}) << " around client "
      << x_.Geometry(window_).value_or(Rect{});
  EXPECT_TRUE(x_.HasWmState(window_, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(x_.HasWmState(window_, "_NET_WM_STATE_SKIP_PAGER"));
  // Without a state file the clock does not stay on top.
  EXPECT_FALSE(x_.HasWmState(window_, "_NET_WM_STATE_ABOVE"));
}

// What the window manager reads as it takes the window on: no taskbar entry, no pager entry
// and no place in KDE's window switcher (Alt+Tab), as a Windows tool window has none. Read
// while the window manager is held: one that knows no KDE state (openbox) drops it.
TEST_F(ClockWindow, AsksToBeLeftOutOfTaskbarPagerAndWindowSwitcher) {
  PausedWindowManager wm;
  ASSERT_TRUE(wm.found()) << "no window manager of this display to hold";
  program_ = std::make_unique<Program>();
  std::vector<std::string> state;
  const bool made = WaitUntil([&] {
    for (const auto& child : x_.RootChildren()) {
      if (x_.Title(child.id) != kClockTitle || !program_->Pids().count(x_.Pid(child.id))) continue;
      state = x_.WmState(child.id);
      if (!state.empty()) return true;
    }
    return false;
  });
  wm.Resume();
  ASSERT_TRUE(made) << "no clock window with a state appeared";
  std::string states;
  for (const auto& s : state) states += " " + s;
  for (const char* wanted : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                             "_KDE_NET_WM_STATE_SKIP_SWITCHER"})
    EXPECT_TRUE(std::find(state.begin(), state.end(), wanted) != state.end())
        << wanted << " is not among" << states;
  // And the window manager takes it on as usual once it goes on.
  EXPECT_TRUE(program_->WaitForMainWindow(x_)) << "the clock was not managed";
}

TEST_F(ClockWindow, ShowsTheHandsOfThreeOClockAfterTheFirstTick) {
  LaunchOptions pinned;
  pinned.start_time = "2024-01-01 03:00:00";
  ASSERT_NO_FATAL_FAILURE(Launch(pinned));

  struct Expected {
    Point at;
    Rgb colour;
  };
  std::vector<Expected> expected{{kClockCenter, kCenterMark}, {{160, 198}, kHourHand}};
  for (int x = 176; x >= 169; --x) expected.push_back({{x, 198}, kHourHighlight});

  // Judge one whole grab at a time, so that no pixel comes from a half-done repaint.
  std::string mismatches;
  const bool shown = WaitUntil([&] {
    const Image shot = x_.GrabWindow(window_);
    std::ostringstream out;
    for (const auto& e : expected) {
      const Rgb seen = shot.at(e.at.x, e.at.y);
      if (seen != e.colour) out << "  at " << e.at << ": " << seen << ", want " << e.colour << "\n";
    }
    mismatches = out.str();
    return mismatches.empty();
  });
  Screenshot();
  EXPECT_TRUE(shown) << "the hands are not where 3:00 puts them:\n" << mismatches;
}

TEST_F(ClockWindow, LeavesTheWorkingDirectoryUntouched) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(WaitForFirstTick());
  Screenshot();
  EXPECT_EQ(program_->WorkingDirEntries(), std::vector<std::string>{}) << "while running";

  x_.RequestClose(window_);
  ASSERT_TRUE(program_->WaitForExit()) << "the program did not end";
  EXPECT_EQ(program_->WorkingDirEntries(), std::vector<std::string>{}) << "after closing";
}

TEST_F(ClockWindow, ClosingTheWindowEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(WaitForFirstTick());
  Screenshot();

  x_.RequestClose(window_);
  const auto status = program_->WaitForExit();
  ASSERT_TRUE(status) << "the program still runs after its window was closed";
  EXPECT_TRUE(status->exited && status->code == 0) << *status;
  EXPECT_FALSE(x_.Viewable(window_));
}

}  // namespace

namespace {

// A text property decoded as an X client does, by the encoding its type names.
std::string DecodedText(XSession& x, WindowId w, const char* property) {
  XTextProperty text{};
  if (!XGetTextProperty(x.display(), w, &text, x.Intern(property)) || !text.value) return "(unset)";
  char** list = nullptr;
  int count = 0;
  std::string decoded = "(undecodable)";
  if (Xutf8TextPropertyToTextList(x.display(), &text, &list, &count) == Success && count == 1)
    decoded = list[0];
  if (list) XFreeStringList(list);
  XFree(text.value);
  return decoded;
}

TEST_F(ClockWindow, EveryTitlePropertyCarriesTheTitle) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  for (const char* property : {"WM_NAME", "_NET_WM_NAME"})
    EXPECT_EQ(DecodedText(x_, window_, property), kClockTitle) << property;
}

}  // namespace
