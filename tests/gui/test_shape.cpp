// The clock's outline on a real desktop: it follows the pose of every frame, the
// desktop shows through and takes the clicks outside it, and the eyes blink.
//
// A watch may begin anywhere in the cycle (a busy machine starts the program, or the
// test, late): the frames seen are numbered by matching the outlines seen, and where it
// matters the eyes too, against the cycle, never by assuming the first one seen.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clock_helpers.h"
#include "framework/core/bitmap.h"
#include "harness.h"

// After the project's headers: Xlib's macros clash with ordinary code.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace {

using namespace gui;
using Clock = std::chrono::steady_clock;

// Pose of frame n (from 1) over one swing of the legs. Before the first frame, from
// start-up on, the window carries pose 1; that is frame 0 here.
constexpr int kPoseCycle[8] = {1, 2, 3, 2, 1, 4, 5, 4};
int PoseOfFrame(int frame) { return frame == 0 ? 1 : kPoseCycle[(frame - 1) % 8]; }

// Eye overlay of frame n: 0 none, 1 half closed (imgme1), 2 closed (imgme2).
int EyesOfFrame(int frame) {
  const int step = (frame - 1) % 15;
  return step < 11 ? 0 : (step % 2 == 1 ? 1 : 2);
}
// Legs and eyes are back where they began every 120 frames.
constexpr int kFullCycle = 120;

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

// One frame as the watch saw it: its outline, and the last picture taken while the
// window carried that frame (when the watch looked at all before the next tick).
struct Shown {
  std::optional<Outline> outline;
  std::optional<Image> picture;
};

// The frame numbers (0 to 120) the watch can have begun at: those from which on the
// poses of the frames are the poses of the outlines seen.
std::vector<int> StartsOfTheWatch(const std::vector<Shown>& shown) {
  std::vector<int> starts;
  for (int start = 0; start <= kFullCycle; ++start) {
    bool follows = true;
    for (std::size_t i = 0; i < shown.size() && follows; ++i) {
      if (shown[i].outline) follows = PoseOf(*shown[i].outline) == PoseOfFrame(start + int(i));
    }
    if (follows) starts.push_back(start);
  }
  return starts;
}

// The poses seen, frame by frame (0: no pose's outline, -1: the watch missed that frame).
std::vector<int> PosesSeen(const std::vector<Shown>& shown) {
  std::vector<int> poses;
  for (const Shown& s : shown) poses.push_back(s.outline ? PoseOf(*s.outline) : -1);
  return poses;
}

// The poses the frames from `start` on have, with the frames the watch missed left out
// as in PosesSeen.
std::vector<int> PosesFrom(int start, const std::vector<Shown>& shown) {
  std::vector<int> poses;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    poses.push_back(shown[i].outline ? PoseOfFrame(start + int(i)) : -1);
  }
  return poses;
}

// Of all places in the cycle, the one that the most outlines seen agree with: the
// nearest expectation to show when none agrees with all.
int LikeliestStart(const std::vector<Shown>& shown) {
  const auto seen = PosesSeen(shown);
  int best = 0;
  long best_agree = -1;
  for (int start = 0; start <= kFullCycle; ++start) {
    const auto want = PosesFrom(start, shown);
    long agree = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) agree += seen[i] == want[i];
    if (agree > best_agree) best = start, best_agree = agree;
  }
  return best;
}

Rgb RgbOf(const fw::Bitmap& b, int x, int y) {
  const fw::TColor c = b.Pixel(x, y);
  return {fw::GetRValue(c), fw::GetGValue(c), fw::GetBValue(c)};
}

fw::Bitmap Artwork(const char* name) {
  return fw::LoadBMPFile((std::filesystem::path(PORUMIN_SOURCE_DIR) / "assets" / name).string());
}

struct Art {
  fw::Bitmap poses[5] = {Artwork("img1.bmp"), Artwork("img2.bmp"), Artwork("img3.bmp"),
                         Artwork("img4.bmp"), Artwork("img5.bmp")};
  fw::Bitmap eyes[2] = {Artwork("imgme1.bmp"), Artwork("imgme2.bmp")};
  // What a frame of this pose and eye overlay shows at (x, y), away from the hands.
  Rgb At(int pose, int overlay, int x, int y) const {
    return InEyes(x, y) && overlay ? RgbOf(eyes[overlay - 1], x, y) : RgbOf(poses[pose - 1], x, y);
  }
};

// How a picture differs, inside its outline, above row `rows` and away from the hands,
// from a frame of its outline's pose: with each eye overlay (0 to 2), the pixels wrong
// in the eyes, elsewhere, and the first of them.
struct Difference {
  int eyes = 0, elsewhere = 0;
  Point first{-1, -1};
  int total() const { return eyes + elsewhere; }
};
std::array<Difference, 3> Differences(const Art& art, const Image& picture, const Outline& outline,
                                      int rows) {
  const int width = picture.width(), height = std::min(rows, picture.height());
  std::vector<bool> inside(std::size_t(width) * std::size_t(height), false);
  for (const Rect& r : outline) {
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, height); ++y) {
      for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, width); ++x)
        inside[std::size_t(y) * std::size_t(width) + std::size_t(x)] = true;
    }
  }
  const int pose = PoseOf(outline);
  std::array<Difference, 3> diff;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!inside[std::size_t(y) * std::size_t(width) + std::size_t(x)] || UnderTheHands(x, y))
        continue;
      const Rgb seen = picture.at(x, y);
      for (int overlay = 0; overlay < 3; ++overlay) {
        if (seen == art.At(pose, overlay, x, y)) continue;
        Difference& d = diff[std::size_t(overlay)];
        if (!d.total()) d.first = {x, y};
        ++(InEyes(x, y) ? d.eyes : d.elsewhere);
      }
    }
  }
  return diff;
}

class Shape : public ::testing::Test {
 protected:
  void Launch() {
    program_ = std::make_unique<Program>(PinnedLaunch());
    const auto window = program_->WaitForMainWindow(x_, kStartTimeout);
    ASSERT_TRUE(window) << "no clock window appeared";
    window_ = *window;
  }

  // Watches the window for `count` frames: the one it carries now, and one more at each
  // tick; returns once the tick after the last has come. The X server tells of every
  // outline the program sets (one at each tick), so a frame the watch had no time to
  // look at keeps its place, blank. Fewer frames, and a test failure, when no tick
  // comes for kWaitTimeout.
  std::vector<Shown> Record(std::size_t count) {
    Display* d = x_.display();
    int event_base = 0, error_base = 0;
    XShapeQueryExtension(d, &event_base, &error_base);
    XShapeSelectInput(d, window_, ShapeNotifyMask);
    // Outlines set on the window since the last call.
    const auto ticks_since = [&] {
      XSync(d, False);
      int ticks = 0;
      XEvent e;
      while (XCheckTypedWindowEvent(d, window_, event_base + ShapeNotify, &e)) {
        XShapeEvent shape;
        std::memcpy(&shape, &e, sizeof shape);
        ticks += shape.kind == ShapeBounding;
      }
      return ticks;
    };
    // The outline now, with the ticks before it: the server stands still meanwhile, so
    // that the outline read is the one the last of those ticks set.
    const auto look = [&](int& ticks) {
      XGrabServer(d);
      ticks += ticks_since();
      Outline outline = x_.ShapeRectangles(window_);
      XUngrabServer(d);
      XSync(d, False);
      return outline;
    };

    std::vector<Shown> shown;
    int ticks = 0;
    shown.push_back({look(ticks), std::nullopt});
    auto last_tick = Clock::now();
    while (shown.size() <= count) {
      std::optional<Image> picture;
      try {
        picture = x_.GrabWindow(window_);
      } catch (const std::exception&) {
        ADD_FAILURE() << "the clock window went away after " << shown.size() << " frames";
        break;
      }
      ticks = ticks_since();
      if (ticks == 0) {
        // No tick before the picture nor after it: all of it is this frame's.
        shown.back().picture = std::move(picture);
        if (Clock::now() - last_tick > kWaitTimeout) {
          ADD_FAILURE() << "no tick for " << kWaitTimeout.count() << " ms after " << shown.size()
                        << " frames";
          break;
        }
        std::this_thread::sleep_for(Ms(1));
        continue;
      }
      Outline outline = look(ticks);
      shown.resize(shown.size() + std::size_t(ticks));
      shown.back().outline = std::move(outline);
      last_tick = Clock::now();
    }
    XShapeSelectInput(d, window_, 0);
    XSync(d, False);
    if (shown.size() > count) shown.resize(count);
    return shown;
  }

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

// From start-up on the window carries pose 1's outline, the stored region moved so that
// its box begins at (1, 3), and each tick the outline of its frame's pose, moved alike.
TEST_F(Shape, EveryOutlineIsItsPoseRegionMovedToOneThree) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(x_.Shaped(window_)) << "the window has no shape of its own";
  constexpr int kFrames = 10;  // a whole swing of the legs, and a step into the next
  const auto shown = Record(kFrames);
  ASSERT_EQ(shown.size(), std::size_t(kFrames));

  std::ostringstream listed;
  for (const Shown& s : shown) {
    listed << "  " << (s.outline ? Describe(*s.outline) : "(not seen)") << "\n";
    if (!s.outline) continue;
    const Outline& outline = *s.outline;
    ASSERT_FALSE(outline.empty());
    int left = outline.front().x;
    for (const Rect& r : outline) left = std::min(left, r.x);
    EXPECT_EQ(outline.front().y, 3) << "the outline's top row, " << Describe(outline);
    EXPECT_EQ(left, 1) << "the outline's left column, " << Describe(outline);
    EXPECT_FALSE(Contains(outline, {0, 0})) << Describe(outline);
  }
  // They go round the cycle from where the watch began, the start-up outline included
  // when the watch saw it: one other than pose 1's breaks that order (but for pose 4's,
  // which comes before pose 1 in the cycle too).
  const auto starts = StartsOfTheWatch(shown);
  EXPECT_FALSE(starts.empty()) << "outlines seen, one a frame:\n" << listed.str();
  std::cerr << "the watch began at frame " << (starts.empty() ? -1 : starts.front())
            << (!starts.empty() && starts.front() == 0 ? " (start-up)" : "") << "\n";

  const Image shot = x_.GrabWindow(window_);
  std::cerr << "screenshot: " << SaveScreenshot(shot).string() << "\n";
}

TEST_F(Shape, OutlinesFollowThePoseCycleAtEveryTick) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  constexpr int kFrames = 24;
  const auto shown = Record(kFrames);
  ASSERT_EQ(shown.size(), std::size_t(kFrames));

  // The poses go round the cycle from wherever the watch began.
  const auto poses = PosesSeen(shown);
  std::ostringstream unknown;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (poses[i] == 0)
      unknown << "  frame " << i << " seen: " << Describe(*shown[i].outline) << "\n";
  }
  const auto starts = StartsOfTheWatch(shown);
  const int start = starts.empty() ? LikeliestStart(shown) : starts.front();
  EXPECT_EQ(poses, PosesFrom(start, shown))
      << "poses by frame seen, the first at frame " << start << " of the cycle (0: no pose's "
      << "outline, -1: not seen)\n"
      << unknown.str();

  // Five frames a second: the hands, which move once a second, stay the same over five
  // frames, or six when a tick comes late and the next one makes up for it. A faster
  // clock puts more frames into one of its seconds.
  const Art art;
  std::vector<Point> dial;  // pixels of the hands' circle that no pose changes
  for (int y = kHandsY - kHandsReach; y <= kHandsY + kHandsReach; ++y) {
    for (int x = kHandsX - kHandsReach; x <= kHandsX + kHandsReach; ++x) {
      if (!UnderTheHands(x, y)) continue;
      bool same = true;
      for (int pose = 1; pose <= 5 && same; ++pose) {
        same = Contains(PoseOutlines()[std::size_t(pose - 1)], {x, y}) &&
               art.At(pose, 0, x, y) == art.At(1, 0, x, y);
      }
      if (same) dial.push_back({x, y});
    }
  }
  // Runs of frames with the same hands; a frame without a picture (or the start-up's)
  // ends a run, as the hands may have moved there.
  std::vector<int> runs{0};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const bool judged = shown[i].picture && !(i == 0 && start == 0);
    const bool moved =
        judged && i > 0 && runs.back() > 0 && std::any_of(dial.begin(), dial.end(), [&](Point p) {
          return shown[i].picture->at(p.x, p.y) != shown[i - 1].picture->at(p.x, p.y);
        });
    if (!judged || moved) runs.push_back(0);
    if (judged) ++runs.back();
  }
  std::erase(runs, 0);
  std::cerr << "frames showing the same hands, run by run:" << ::testing::PrintToString(runs)
            << "\n";
  EXPECT_LE(*std::max_element(runs.begin(), runs.end()), 6)
      << "more than six frames to one second; runs:" << ::testing::PrintToString(runs);
  EXPECT_GE(runs.size(), 3u) << "the hands did not move in " << kFrames << " frames";
}

// Five ticks a second from the start, and again once the program runs after it was held
// up (stopped, as a laptop's sleep or a debugger does): the ticks it missed are left out,
// neither made up for at once nor leaving the timer lagging behind for good.
TEST_F(Shape, TicksKeepTheirRateAtStartAndAfterTheProgramWasStopped) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  WindowWatch watch(x_, window_);
  const pid_t pid = pid_t(x_.Pid(window_));
  ASSERT_GT(pid, 0) << "the clock window names no process";
  constexpr Ms kWatch{3000};

  const unsigned long start = watch.ServerTime();
  watch.WaitUntilServerTime(start, kWatch);
  const auto first = watch.TakeOutlineChanges();
  EXPECT_EQ(WrongTicks(first, start, start + kWatch.count()), "") << "in the first seconds";
  ASSERT_FALSE(first.empty());
  const unsigned long last_tick = first.back().time;
  // The ticks are due every 200 ms from the last one seen. The program is stopped a
  // quarter of a period after a due time and runs again five eighths of a period after
  // one: the first tick after the stop (at once, or when the wait it was stopped in
  // ends, 150 ms on) falls well between two due times, and the next one on a due time.
  const auto at_phase = [&](unsigned long lo, unsigned long hi) {
    for (;;) {
      const unsigned long now = watch.ServerTime();
      const unsigned long phase = (now - last_tick) % 200;
      if (phase >= lo && phase <= hi) return now;
      std::this_thread::sleep_for(Ms(2));
    }
  };
  at_phase(45, 55);
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  // The stop is what is under test; nothing is judged until the program runs again.
  std::this_thread::sleep_for(Ms(2000));
  const unsigned long resumed = at_phase(120, 130);
  watch.TakeOutlineChanges();
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  watch.WaitUntilServerTime(resumed, kWatch);
  const auto after = watch.TakeOutlineChanges();
  EXPECT_EQ(WrongTicks(after, resumed, resumed + kWatch.count()), "") << "after a stop of 2 s";
  ASSERT_GE(after.size(), 2u);
  EXPECT_GE(after[1].time - after[0].time, 25u)
      << "the ticks missed during the stop were made up for by one more at once; the first "
         "changes after it came "
      << after[0].time - resumed << " and " << after[1].time - resumed << " ms after it";
}

// The library that fakes the time for the programs it is loaded into (faketime's).
std::filesystem::path TimeFakingLibrary() {
  std::error_code ignored;
  for (const auto& dir : std::filesystem::directory_iterator("/usr/lib", ignored)) {
    const auto lib = dir.path() / "faketime" / "libfaketime.so.1";
    if (std::filesystem::exists(lib, ignored)) return lib;
  }
  return {};
}

// The wall clock set back (by hand, or by a time service) leaves the ticks' rate alone:
// they go by the system's steady clock. Here the program's wall clock alone goes back,
// as a time service sets it, while the steady clock runs on: a second at a time, three
// times, each just after a tick, while the program waits for the next one (a wait that
// goes by the wall clock takes longer then).
TEST_F(Shape, TicksKeepTheirRateWhenTheWallClockIsSetBack) {
  const std::filesystem::path library = TimeFakingLibrary();
  ASSERT_FALSE(library.empty()) << "faketime's library is not installed";
  const ScratchDir dir;
  const auto offset = dir / "offset";
  WriteBytes(offset, "+0\n");
  LaunchOptions options;
  options.env = {{"LD_PRELOAD", library.string()},
                 {"FAKETIME_TIMESTAMP_FILE", offset.string()},
                 {"FAKETIME_NO_CACHE", "1"},
                 {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                 {"NO_FAKE_STAT", "1"}};
  program_ = std::make_unique<Program>(options);
  const auto window = program_->WaitForMainWindow(x_, kStartTimeout);
  ASSERT_TRUE(window) << "no clock window appeared";
  window_ = *window;
  ASSERT_NO_FATAL_FAILURE(WaitForTicks(x_, window_, 2));

  WindowWatch watch(x_, window_);
  for (int seconds = 1; seconds <= 3; ++seconds) {
    watch.TakeOutlineChanges();
    ASSERT_TRUE(WaitUntil([&] { return !watch.TakeOutlineChanges().empty(); })) << "no tick";
    WriteBytes(offset, "-" + std::to_string(seconds) + "\n");
  }
  const unsigned long set_back = watch.ServerTime();
  watch.TakeOutlineChanges();
  constexpr Ms kWatch{3000};
  watch.WaitUntilServerTime(set_back, kWatch);
  EXPECT_EQ(WrongTicks(watch.TakeOutlineChanges(), set_back, set_back + kWatch.count()), "")
      << "after the wall clock went back three times";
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
  ASSERT_TRUE(WaitUntil([&] {
    return x_.Geometry(window_) == Rect{16, 21, 229, 256};
  })) << "the clock is at "
      << x_.Geometry(window_).value_or(Rect{});
  ASSERT_EQ(Record(2).size(), 2u) << "the clock does not tick";
  const Image shot = x_.GrabWindow(window_);
  std::cerr << "screenshot: " << SaveScreenshot(shot).string() << "\n";
  for (const Point p : outside) EXPECT_EQ(shot.at(p.x, p.y), kGreen) << "client point " << p;

  // A press on the backdrop away from the clock marks the end of what came before it.
  const Point marker{380, 380};
  for (const Point p : inside) {
    const auto presses = backdrop.ClickThenMarker(x_, OnScreen(x_, window_, p), marker);
    ASSERT_TRUE(presses) << "the click at " << marker << " did not reach the backdrop";
    EXPECT_EQ(presses->size(), 1u)
        << "a click at client point " << p << ", inside the outline, reached the backdrop";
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
  // Two swings of the legs and the start of a third, after the first frame watched
  // (the start-up's, when the watch begins that early, is not judged).
  constexpr int kFrames = 18;
  const auto shown = Record(kFrames);
  ASSERT_EQ(shown.size(), std::size_t(kFrames));
  const auto starts = StartsOfTheWatch(shown);
  ASSERT_FALSE(starts.empty()) << "the outlines follow no place in the cycle; poses by frame:"
                               << ::testing::PrintToString(PosesSeen(shown));
  std::vector<std::array<Difference, 3>> diffs;
  for (const Shown& s : shown) {
    diffs.push_back(s.picture ? Differences(art, *s.picture, *s.outline, s.picture->height())
                              : std::array<Difference, 3>{});
  }

  // The outlines tell the legs' place in the cycle, not the eyes'; of the places they
  // leave open, the one the pictures agree with best.
  const auto judge = [&](int start) {
    std::ostringstream wrong;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const int frame = start + int(i);
      if (frame == 0 || !shown[i].picture) continue;  // start-up pictures are not frames
      const Difference& d = diffs[i][std::size_t(EyesOfFrame(frame))];
      if (!d.total()) continue;
      const Image& picture = *shown[i].picture;
      wrong << "  frame " << frame << " (pose " << PoseOfFrame(frame) << ", eyes "
            << EyesOfFrame(frame) << "): " << d.total() << " pixels wrong, the first at " << d.first
            << ": " << picture.at(d.first.x, d.first.y) << ", want "
            << art.At(PoseOfFrame(frame), EyesOfFrame(frame), d.first.x, d.first.y) << "\n";
    }
    return wrong.str();
  };
  int start = starts.front();
  for (const int s : starts) {
    if (judge(s).size() < judge(start).size()) start = s;
  }
  const std::string wrong = judge(start);
  EXPECT_EQ(wrong, "") << "frames that differ from their pose away from the hands";
  std::set<int> judged;  // poses, whatever frames the watch missed
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const int frame = start + int(i);
    if (frame == 0 || !shown[i].picture) continue;
    judged.insert(PoseOfFrame(frame));
    if (!wrong.empty()) SaveScreenshot(*shown[i].picture, "frame" + std::to_string(frame));
  }
  EXPECT_EQ(judged.size(), 5u) << "poses judged:" << ::testing::PrintToString(judged);
}

TEST_F(Shape, EyesChangeOnTheBlinkFramesOnly) {
  const Art art;
  ASSERT_NO_FATAL_FAILURE(Launch());

  // Two blinks of four frames, with a frame of open eyes after each, after the first
  // frame watched (the start-up's, when the watch begins that early, is not judged).
  constexpr int kFrames = 32;
  const auto shown = Record(kFrames);
  ASSERT_EQ(shown.size(), std::size_t(kFrames));
  const auto starts = StartsOfTheWatch(shown);
  ASSERT_FALSE(starts.empty()) << "the outlines follow no place in the cycle; poses by frame:"
                               << ::testing::PrintToString(PosesSeen(shown));

  // The head as each frame should show it, inside the window's outline; and whether its
  // eye pixels differ from the frame before: the pictures alone tell that.
  std::vector<std::array<Difference, 3>> diffs;
  std::vector<int> changed(shown.size(), -1);  // -1: not both pictures
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Shown& s = shown[i];
    diffs.push_back(s.picture ? Differences(art, *s.picture, *s.outline, kHeadBottom)
                              : std::array<Difference, 3>{});
    if (i == 0 || !s.picture || !shown[i - 1].picture) continue;
    const Image& before = *shown[i - 1].picture;
    changed[i] = 0;
    for (int y = kEyeRect.Top; y < kEyeRect.Bottom && !changed[i]; ++y) {
      for (int x = kEyeRect.Left; x < kEyeRect.Right && !changed[i]; ++x) {
        changed[i] = Contains(*s.outline, {x, y}) && s.picture->at(x, y) != before.at(x, y);
      }
    }
  }

  struct Judged {
    std::string wrong;
    std::vector<int> blinking, expected;  // of the frames compared with the one before
    bool right() const { return wrong.empty() && blinking == expected; }
  };
  const auto judge = [&](int start) {
    Judged j;
    std::ostringstream wrong;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const int frame = start + int(i);
      if (frame == 0 || !shown[i].picture) continue;  // start-up pictures are not frames
      const int overlay = EyesOfFrame(frame);
      const Difference& d = diffs[i][std::size_t(overlay)];
      if (d.total()) {
        wrong << "  frame " << frame << " (pose " << PoseOfFrame(frame) << ", overlay " << overlay
              << "): " << d.eyes << " pixels wrong in the eyes, " << d.elsewhere
              << " elsewhere in the head\n";
      }
      if (changed[i] < 0 || frame < 2) continue;
      if (changed[i]) j.blinking.push_back(frame);
      if (overlay != EyesOfFrame(frame - 1)) j.expected.push_back(frame);
    }
    j.wrong = wrong.str();
    return j;
  };
  // The outlines tell the legs' place in the cycle, not the eyes'; of the places they
  // leave open, the one the pictures agree with.
  int start = starts.front();
  for (const int s : starts) {
    if (judge(s).right()) start = s;
  }
  const Judged j = judge(start);
  EXPECT_EQ(j.wrong, "") << "frames that differ from their pose and overlay";
  EXPECT_EQ(j.blinking, j.expected)
      << "frames whose eyes differ from the frame before, numbered from the cycle's start";

  // At least one blink was watched whole: from the last frame of open eyes before it to
  // the first after it.
  bool whole_blink = false;
  for (std::size_t i = 0; i + 5 < shown.size() && !whole_blink; ++i) {
    if (start + int(i) < 1 || (start + int(i) - 1) % 15 != 10) continue;
    whole_blink = true;
    for (std::size_t k = i; k <= i + 5; ++k) whole_blink = whole_blink && shown[k].picture;
    for (std::size_t k = i; whole_blink && k <= i + 5; ++k)
      SaveScreenshot(*shown[k].picture, "frame" + std::to_string(start + int(k)));
  }
  EXPECT_TRUE(whole_blink) << "no blink was watched from start to end";
}

}  // namespace
