// The clock window as it shows on the desktop: its place and decoration, the outline it
// takes at each tick, the clicks that pass outside that outline, and the hands; on a
// desktop of twice the DPI, all of it twice as large.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "wine_clock.h"

namespace {

using namespace wine;
using WindowTest = WineClock;

TEST_F(WindowTest, OpensFramelessAtItsDesignPlaceWithoutTaskbarButton) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  // The window manager settles the window after mapping it.
  WaitUntil([&] {
    return Geometry() == kDesignBounds && x_.Frameless(window_) &&
           x_.HasWmState(window_, "_NET_WM_STATE_SKIP_TASKBAR");
  });
  ASSERT_NO_FATAL_FAILURE(WaitForTicks(1));
  Screenshot(x_.Grab({0, 0, 400, 400}), "clock");

  EXPECT_EQ(Geometry(), kDesignBounds);
  EXPECT_TRUE(x_.Frameless(window_))
      << "frame " << x_.Geometry(x_.FrameOf(window_)).value_or(Rect{}) << " around client "
      << Geometry().value_or(Rect{});
  EXPECT_TRUE(x_.HasWmState(window_, "_NET_WM_STATE_SKIP_TASKBAR"));
  // Without a state file the clock does not stay on top.
  EXPECT_FALSE(Above());
  EXPECT_EQ(program_->Windows(x_).size(), 1u) << "another window came up";
}

TEST_F(WindowTest, OutlinesFollowThePoseCycle) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  ASSERT_TRUE(x_.Shaped(window_)) << "the window has no outline of its own";

  // Every outline seen over a dozen ticks, once each time it changes.
  std::vector<Outline> seen{x_.ShapeRectangles(window_)};
  WaitUntil(
      [&] {
        Outline now = x_.ShapeRectangles(window_);
        if (now != seen.back()) seen.push_back(std::move(now));
        return seen.size() >= 13 || !PoseOf(seen.back());
      },
      Ms(400) * 13 + Ms(3000));

  std::vector<int> poses;
  std::ostringstream listed;
  for (const Outline& o : seen) {
    poses.push_back(PoseOf(o));
    listed << "  " << Describe(o) << "\n";
  }
  ASSERT_EQ(seen.size(), 13u) << "outlines seen:\n" << listed.str();
  ASSERT_EQ(std::count(poses.begin(), poses.end(), 0), 0)
      << "an outline that is no pose's:\n" << listed.str();

  // The poses go round the cycle from wherever the watch began.
  const auto matches_from = [&](int start) {
    for (std::size_t i = 0; i < poses.size(); ++i) {
      if (poses[i] != kPoseCycle[(std::size_t(start) + i) % 8]) return false;
    }
    return true;
  };
  bool follows = false;
  for (int start = 0; start < 8; ++start) follows = follows || matches_from(start);
  EXPECT_TRUE(follows) << "poses in order:" << ::testing::PrintToString(poses);
}

TEST_F(WindowTest, ClicksOutsideTheOutlineReachTheWindowBelow) {
  const Rgb kGreen{0, 200, 0};
  OwnWindow backdrop(x_, {{0, 0, 400, 400}, kGreen, "backdrop", /*below=*/true});
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  ASSERT_TRUE(WaitUntil([&] { return Geometry() == kDesignBounds; }));
  ASSERT_NO_FATAL_FAILURE(WaitForTicks(2));

  // Outside every pose's outline: the corner, beside the head, below the block, between
  // head and block. Inside every one: the drag surface, the dial, the head.
  const std::vector<Point> outside = {{0, 0}, {220, 20}, {114, 253}, {100, 60}};
  const std::vector<Point> inside = {kSurface, kDial, {50, 30}};
  for (const auto& pose : PoseOutlines()) {
    for (const Point p : outside) ASSERT_FALSE(Contains(pose, p)) << p;
    for (const Point p : inside) ASSERT_TRUE(Contains(pose, p)) << p;
  }

  const Image shot = x_.GrabWindow(window_);
  Screenshot(shot, "over-backdrop");
  for (const Point p : outside) EXPECT_EQ(shot.at(p.x, p.y), kGreen) << "client point " << p;

  // A click on the backdrop away from the clock closes each inside click's check: the
  // backdrop must see that one alone.
  const Point marker{380, 380};
  for (const Point p : inside) {
    const Point at = OnScreen(x_, window_, p);
    x_.Click(at.x, at.y);
    x_.Click(marker.x, marker.y);
    std::vector<OwnWindow::Press> got;
    WaitUntil([&] {
      for (const auto& press : backdrop.TakePresses()) got.push_back(press);
      return !got.empty() && got.back().at == marker;
    });
    ASSERT_FALSE(got.empty()) << "the backdrop received no press at all";
    EXPECT_EQ(got.size(), 1u) << "a click at client point " << p
                              << ", inside the outline, reached the backdrop";
  }
  for (const Point p : outside) {
    const Point at = OnScreen(x_, window_, p);
    x_.Click(at.x, at.y);
    const auto press = backdrop.WaitForPress();
    ASSERT_TRUE(press) << "a click at client point " << p << " did not reach the backdrop";
    EXPECT_EQ(press->at, at) << "client point " << p;
  }
  EXPECT_TRUE(program_->Running());
}

TEST_F(WindowTest, HandsShowTheTimeAsThePortableRendererDrawsIt) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  ASSERT_TRUE(WaitUntil([&] { return Geometry() == kDesignBounds; }));
  ASSERT_NO_FATAL_FAILURE(WaitForTicks(2));
  ExpectDialAsThePortableRendererDrawsIt();
}

// On a desktop of twice the usual DPI the clock is the usual one with every pixel doubled:
// its place and size, each outline it takes and what it shows. The pointer reaches the
// same design points, and a drag moves the window as far as the pointer went.
TEST_F(WindowTest, AtTwiceTheDpiEveryPixelIsDoubled) {
  ASSERT_NO_FATAL_FAILURE(SetDesktopDpi(192));
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  const Rect doubled{kDesignBounds.x * 2, kDesignBounds.y * 2, kWidth * 2, kHeight * 2};
  EXPECT_TRUE(WaitUntil([&] { return Geometry() == doubled; }))
      << "at " << Geometry().value_or(Rect{}) << ", want " << doubled;
  const Outline first = x_.ShapeRectangles(window_);
  EXPECT_NE(PoseOf(first, 2), 0) << "the window took " << Describe(first);
  ASSERT_NO_FATAL_FAILURE(WaitForTicks(3));  // each one a pose's outline, doubled

  ASSERT_NO_FATAL_FAILURE(ExpectDialAsThePortableRendererDrawsIt());
  // Left of the dial the picture depends on the pose and the eyes; whatever they are, each
  // design pixel that every pose covers shows as a block of 2 x 2 pixels of one colour.
  const Image shot = x_.GrabWindow(window_);
  int blocks = 0, mixed = 0;
  std::ostringstream where;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool everywhere = std::all_of(PoseOutlines().begin(), PoseOutlines().end(),
                                          [&](const Outline& o) { return Contains(o, {x, y}); });
      if (!everywhere) continue;
      ++blocks;
      const Rgb c = shot.at(2 * x, 2 * y);
      if (shot.at(2 * x + 1, 2 * y) == c && shot.at(2 * x, 2 * y + 1) == c &&
          shot.at(2 * x + 1, 2 * y + 1) == c)
        continue;
      if (++mixed <= 10) where << " (" << x << ", " << y << ")";
    }
  }
  EXPECT_GT(blocks, 20000);
  EXPECT_EQ(mixed, 0) << "blocks of more than one colour at design points" << where.str();

  // The menu, drawn by the system at the desktop's DPI: a look at it.
  ASSERT_NO_FATAL_FAILURE(FocusClock());
  const auto menu = OpenMenu();
  ASSERT_TRUE(menu) << "no menu opened";
  WaitUntil([&] { return x_.Geometry(menu->id) == menu->geometry; });
  Screenshot(x_.Grab({0, 0, 900, 700}), "menu");
  x_.Key("Escape");
  ASSERT_TRUE(WaitUntil([&] { return !x_.Viewable(menu->id); })) << "Escape left the menu open";

  const Point from = OnClock(kSurface);
  x_.Drag(from, {from.x + 40, from.y + 30});
  const Rect moved{doubled.x + 40, doubled.y + 30, doubled.width, doubled.height};
  EXPECT_TRUE(WaitUntil([&] { return Geometry() == moved; }))
      << "at " << Geometry().value_or(Rect{}) << ", want " << moved;
}

}  // namespace
