// The clock window as it shows on the desktop: its place and decoration, the outline it
// takes at each tick, the clicks that pass outside that outline, and the hands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "wine_clock.h"

namespace {

using namespace wine;
using Clock = std::chrono::system_clock;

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

// The dial: right of column 119 every pose picture is the same and the eyes are far away,
// so there the frame depends on the time alone.
constexpr int kDialLeft = 119;

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0;
};

TimeOfDay Utc(Clock::time_point t) {
  const std::time_t s = Clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  return {tm.tm_hour, tm.tm_min, tm.tm_sec};
}

TEST_F(WindowTest, HandsShowTheTimeAsThePortableRendererDrawsIt) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  ASSERT_TRUE(WaitUntil([&] { return Geometry() == kDesignBounds; }));
  ASSERT_NO_FATAL_FAILURE(WaitForTicks(2));

  // What shows was drawn at the last tick, up to a tick period (200 ms) and the time to
  // reach the screen before the grab. Only a grab whose whole span, that lead included,
  // lies in one second is judged.
  const auto lead = std::chrono::milliseconds(600);
  Image shot;
  TimeOfDay at;
  ASSERT_TRUE(WaitUntil([&] {
    const auto before = Clock::now() - lead;
    shot = x_.GrabWindow(window_);
    const auto after = Clock::now();
    if (Clock::to_time_t(before) != Clock::to_time_t(after)) return false;
    at = Utc(after);
    return true;
  })) << "no grab fell within one second";

  const Image want = PortableFrame(at.hour, at.minute, at.second);
  std::ostringstream diff;
  int differing = 0, compared = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = kDialLeft; x < kWidth; ++x) {
      const bool everywhere = std::all_of(PoseOutlines().begin(), PoseOutlines().end(),
                                          [&](const Outline& o) { return Contains(o, {x, y}); });
      if (!everywhere) continue;
      ++compared;
      if (shot.at(x, y) == want.at(x, y)) continue;
      if (++differing <= 10) {
        diff << "  at (" << x << ", " << y << "): " << shot.at(x, y) << ", want " << want.at(x, y)
             << "\n";
      }
    }
  }
  Screenshot(shot, "hands");
  if (differing) Screenshot(want, "expected");
  EXPECT_GT(compared, 5000);
  EXPECT_EQ(differing, 0) << "the dial differs from the portable rendering of " << at.hour << ":"
                          << at.minute << ":" << at.second << " UTC in " << differing
                          << " pixels, first ones:\n"
                          << diff.str();
}

}  // namespace
