// The clock's outline on a real desktop: it follows the pose of every frame, the
// desktop shows through and takes the clicks outside it, and the eyes blink.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clock_helpers.h"
#include "framework/core/bitmap.h"
#include "harness.h"

namespace {

using namespace gui;
using Clock = std::chrono::steady_clock;

// Pose of frame n (from 1) over one swing of the legs.
constexpr int kPoseCycle[8] = {1, 2, 3, 2, 1, 4, 5, 4};
int PoseOfFrame(int frame) { return kPoseCycle[(frame - 1) % 8]; }

// Eye overlay of frame n: 0 none, 1 half closed (imgme1), 2 closed (imgme2).
int EyesOfFrame(int frame) {
  const int step = (frame - 1) % 15;
  return step < 11 ? 0 : (step % 2 == 1 ? 1 : 2);
}

constexpr fw::TRect kEyeRect{16, 32, 66, 55};
// Above this row a frame is the pose picture alone: the legs and the hands lie lower.
constexpr int kHeadBottom = 120;
// The hands turn about (150, 198) and reach no further than 43 pixels from it, plus
// their pen.
constexpr int kHandsX = 150, kHandsY = 198, kHandsReach = 46;
bool UnderTheHands(int x, int y) {
  const int dx = x - kHandsX, dy = y - kHandsY;
  return dx * dx + dy * dy <= kHandsReach * kHandsReach;
}
bool InEyes(int x, int y) {
  return x >= kEyeRect.Left && x < kEyeRect.Right && y >= kEyeRect.Top && y < kEyeRect.Bottom;
}

// One outline as the window carried it, with the last picture seen while it did.
struct Shown {
  Outline outline;
  Clock::time_point since;
  Image picture;
  bool has_picture = false;
};

Rgb RgbOf(const fw::Bitmap& b, int x, int y) {
  const fw::TColor c = b.Pixel(x, y);
  return {fw::GetRValue(c), fw::GetGValue(c), fw::GetBValue(c)};
}

fw::Bitmap Artwork(const char* name) {
  return fw::LoadBMPFile((std::filesystem::path(PORUMIN_SOURCE_DIR) / "assets" / name).string());
}

class Shape : public ::testing::Test {
 protected:
  void Launch() {
    program_ = std::make_unique<Program>(PinnedLaunch());
    const auto window = program_->WaitForMainWindow(x_, kStartTimeout);
    ASSERT_TRUE(window) << "no clock window appeared";
    window_ = *window;
  }

  // Watches the window until it has carried `count` outlines, a change at every tick.
  // A picture counts for an outline only when the outline read before it and the one
  // read after it are both that outline: then nothing of the next tick is on it yet.
  std::vector<Shown> Record(std::size_t count) {
    std::vector<Shown> shown;
    Outline previous;
    const auto deadline = Clock::now() + Ms(400) * int(count) + kWaitTimeout;
    while (shown.size() <= count && Clock::now() < deadline) {
      Image picture;
      try {
        picture = x_.GrabWindow(window_);
      } catch (const std::exception&) {
        break;  // the window is gone
      }
      Outline outline = x_.ShapeRectangles(window_);
      if (shown.empty() || outline != shown.back().outline) {
        shown.push_back({outline, Clock::now(), {}, false});
      } else if (outline == previous) {
        shown.back().picture = std::move(picture);
        shown.back().has_picture = true;
      }
      previous = std::move(outline);
      std::this_thread::sleep_for(Ms(1));
    }
    // The last one was cut short by the end of the watch, not by a tick.
    if (shown.size() > count) shown.resize(count);
    return shown;
  }

  struct Art {
    fw::Bitmap poses[5] = {Artwork("img1.bmp"), Artwork("img2.bmp"), Artwork("img3.bmp"),
                           Artwork("img4.bmp"), Artwork("img5.bmp")};
    fw::Bitmap eyes[2] = {Artwork("imgme1.bmp"), Artwork("imgme2.bmp")};
    // What frame n shows at (x, y), away from the hands.
    Rgb At(int frame, int x, int y) const {
      const int overlay = EyesOfFrame(frame);
      return InEyes(x, y) && overlay ? RgbOf(eyes[overlay - 1], x, y)
                                     : RgbOf(poses[PoseOfFrame(frame) - 1], x, y);
    }
  };

  std::string Diagnostics() {
    std::ostringstream out;
    out << "top-level windows:\n" << x_.DescribeTopLevels();
    if (program_) out << program_->DescribeEnd();
    return out.str();
  }

  void TearDown() override {
    if (HasFailure() && program_) std::cerr << Diagnostics();
    if (program_) CloseIfRunning(x_, *program_, window_);
  }

  XSession x_;
  std::unique_ptr<Program> program_;
  WindowId window_ = 0;
};

TEST_F(Shape, FirstOutlineIsPoseOneMovedToOneThree) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  // The second tick brings pose 2; until then the window carries the start-up outline.
  const Outline first = x_.ShapeRectangles(window_);
  ASSERT_TRUE(x_.Shaped(window_)) << "the window has no shape of its own";
  EXPECT_EQ(first, PoseOutlines()[0])
      << "the window carries " << Describe(first) << ", want " << Describe(PoseOutlines()[0]);
  EXPECT_EQ(first.front().y, 3) << "the outline's top row";
  int left = first.front().x;
  for (const Rect& r : first) left = std::min(left, r.x);
  EXPECT_EQ(left, 1) << "the outline's left column";
  EXPECT_FALSE(Contains(first, {0, 0}));

  const Image shot = x_.GrabWindow(window_);
  std::cerr << "screenshot: " << SaveScreenshot(shot).string() << "\n";
}

TEST_F(Shape, OutlinesFollowThePoseCycleAtEveryTick) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  constexpr int kFrames = 24;
  const auto shown = Record(kFrames);
  ASSERT_EQ(shown.size(), std::size_t(kFrames))
      << "the outline changed only " << shown.size() - 1 << " times";

  // The start-up outline is pose 1's and the first frame's too, so the n-th outline
  // seen is that of frame n.
  std::vector<int> poses, expected;
  std::ostringstream unknown;
  for (int frame = 1; frame <= kFrames; ++frame) {
    const Outline& outline = shown[std::size_t(frame - 1)].outline;
    poses.push_back(PoseOf(outline));
    expected.push_back(PoseOfFrame(frame));
    if (!poses.back()) unknown << "  frame " << frame << ": " << Describe(outline) << "\n";
  }
  EXPECT_EQ(poses, expected) << "poses by frame (0: no pose's outline)\n" << unknown.str();

  // Ticks are 200 ms apart; a faster clock would show as a shorter mean.
  const auto span = std::chrono::duration_cast<Ms>(shown.back().since - shown[1].since);
  const double mean = double(span.count()) / (kFrames - 2);
  std::cerr << "mean time between outline changes: " << mean << " ms\n";
  EXPECT_GE(mean, 190.0);
}

TEST_F(Shape, ClicksOutsideTheOutlineReachTheWindowBelow) {
  // A green backdrop kept below everything, under the whole clock.
  const Rgb kGreen{0, 200, 0};
  OwnWindow backdrop(x_, {{0, 0, 400, 400}, kGreen, "backdrop", /*below=*/true});
  ASSERT_NO_FATAL_FAILURE(Launch());

  // Points inside the window's rectangle, outside the outline of every pose: the corner,
  // beside the head, below the block, between the head and the block.
  const std::vector<Point> outside = {{0, 0}, {220, 20}, {114, 253}, {100, 60}, {228, 255}};
  // Points inside every pose's outline: the drag surface, the dial, the head.
  const std::vector<Point> inside = {{60, 150}, {200, 200}, {50, 30}};
  for (const Point p : outside) {
    for (const auto& pose : PoseOutlines()) ASSERT_FALSE(Contains(pose, p)) << p;
  }
  for (const Point p : inside) {
    for (const auto& pose : PoseOutlines()) ASSERT_TRUE(Contains(pose, p)) << p;
  }

  // What shows there is the backdrop, once the first frames are in.
  WaitUntil([&] { return x_.Geometry(window_) == Rect{16, 21, 229, 256}; });
  ASSERT_EQ(Record(2).size(), 2u) << "the clock does not tick";
  const Image shot = x_.GrabWindow(window_);
  std::cerr << "screenshot: " << SaveScreenshot(shot).string() << "\n";
  for (const Point p : outside) EXPECT_EQ(shot.at(p.x, p.y), kGreen) << "client point " << p;

  // A press on the backdrop away from the clock marks the end of what came before it.
  const Point marker{380, 380};
  for (const Point p : inside) {
    const Point at = OnScreen(x_, window_, p);
    x_.Click(at.x, at.y);
    x_.Click(marker.x, marker.y);
    const auto presses = [&] {
      std::vector<OwnWindow::Press> got;
      WaitUntil([&] {
        for (const auto& press : backdrop.TakePresses()) got.push_back(press);
        return !got.empty() && got.back().at == marker;
      });
      return got;
    }();
    ASSERT_FALSE(presses.empty()) << "the backdrop received no press at all";
    EXPECT_EQ(presses.size(), 1u) << "a click at client point " << p
                                  << ", inside the outline, reached the backdrop";
  }
  for (const Point p : outside) {
    const Point at = OnScreen(x_, window_, p);
    x_.Click(at.x, at.y);
    const auto press = backdrop.WaitForPress();
    ASSERT_TRUE(press) << "a click at client point " << p << " did not reach the backdrop";
    EXPECT_EQ(press->at, at) << "client point " << p;
    EXPECT_EQ(press->button, 1);
  }
  // The backdrop stays below, so the clock still covers it where the outline is.
  const auto stacking = x_.StackingOrder();
  const auto clock_at = std::find(stacking.begin(), stacking.end(), window_);
  const auto backdrop_at = std::find(stacking.begin(), stacking.end(), backdrop.id());
  EXPECT_LT(backdrop_at, clock_at) << "the backdrop rose above the clock";
  EXPECT_TRUE(program_->Running());
}

// Every tick repaints the window before it copies the frame, and the window manager
// reshapes its frame around the window a moment after each new outline: none of that
// may show once the frame is on the window, least of all where the legs swing out.
TEST_F(Shape, EachFrameCoversTheWholeOutline) {
  const Art art;
  ASSERT_NO_FATAL_FAILURE(Launch());
  constexpr int kFrames = 17;  // two swings of the legs and the start of a third
  const auto shown = Record(kFrames);
  ASSERT_EQ(shown.size(), std::size_t(kFrames))
      << "the outline changed only " << shown.size() - 1 << " times";
  std::ostringstream wrong;
  for (int frame = 1; frame <= kFrames; ++frame) {
    const Shown& s = shown[std::size_t(frame - 1)];
    ASSERT_TRUE(s.has_picture) << "no settled picture of frame " << frame;
    int off = 0;
    Point first{-1, -1};
    for (int y = 0; y < s.picture.height(); ++y) {
      for (int x = 0; x < s.picture.width(); ++x) {
        if (!Contains(s.outline, {x, y}) || UnderTheHands(x, y)) continue;
        if (s.picture.at(x, y) == art.At(frame, x, y)) continue;
        if (!off++) first = {x, y};
      }
    }
    if (off) {
      wrong << "  frame " << frame << " (pose " << PoseOfFrame(frame) << "): " << off
            << " pixels wrong, the first at " << first << ": " << s.picture.at(first.x, first.y)
            << ", want " << art.At(frame, first.x, first.y) << "\n";
      SaveScreenshot(s.picture, "frame" + std::to_string(frame));
    }
  }
  EXPECT_EQ(wrong.str(), "") << "frames that differ from their pose away from the hands";
}

TEST_F(Shape, EyesChangeOnTheBlinkFramesOnly) {
  const Art art;
  ASSERT_NO_FATAL_FAILURE(Launch());

  // Two blinks: frames 12 to 15 and 27 to 30, and a frame of open eyes after each.
  constexpr int kFrames = 31;
  const auto shown = Record(kFrames);
  ASSERT_EQ(shown.size(), std::size_t(kFrames))
      << "the outline changed only " << shown.size() - 1 << " times";

  std::ostringstream wrong;
  std::vector<int> blinking;  // frames whose eye pixels differ from the frame before
  for (int frame = 1; frame <= kFrames; ++frame) {
    const Shown& s = shown[std::size_t(frame - 1)];
    ASSERT_TRUE(s.has_picture) << "no settled picture of frame " << frame;
    if (frame == 11 || frame == 12 || frame == 13 || frame == 16) {
      SaveScreenshot(s.picture, "frame" + std::to_string(frame));
    }
    // The head as the frame should show it, inside the window's outline.
    const int overlay = EyesOfFrame(frame);
    int off_eyes = 0, off_elsewhere = 0;
    for (int y = 0; y < kHeadBottom; ++y) {
      for (int x = 0; x < s.picture.width(); ++x) {
        if (!Contains(s.outline, {x, y})) continue;
        if (s.picture.at(x, y) != art.At(frame, x, y)) ++(InEyes(x, y) ? off_eyes : off_elsewhere);
      }
    }
    if (off_eyes || off_elsewhere) {
      wrong << "  frame " << frame << " (pose " << PoseOfFrame(frame) << ", overlay " << overlay
            << "): " << off_eyes << " pixels wrong in the eyes, " << off_elsewhere
            << " elsewhere in the head\n";
    }
    if (frame > 1) {
      const Image& before = shown[std::size_t(frame - 2)].picture;
      bool changed = false;
      for (int y = kEyeRect.Top; y < kEyeRect.Bottom && !changed; ++y) {
        for (int x = kEyeRect.Left; x < kEyeRect.Right && !changed; ++x) {
          changed = Contains(s.outline, {x, y}) && s.picture.at(x, y) != before.at(x, y);
        }
      }
      if (changed) blinking.push_back(frame);
    }
  }
  EXPECT_EQ(wrong.str(), "") << "frames that differ from their pose and overlay";
  EXPECT_EQ(blinking, (std::vector<int>{12, 13, 14, 15, 16, 27, 28, 29, 30, 31}))
      << "frames whose eyes differ from the frame before";
}

}  // namespace
