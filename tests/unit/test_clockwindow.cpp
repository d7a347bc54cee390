// The clock window in process, on a display system in memory.
#include <gtest/gtest.h>

#include <algorithm>

#include "clock_fixture.h"
#include "render/ClockFace.h"
#include "framework/core/errors.h"
#include "framework/core/sysutils.h"

using namespace fw;
using testing_fw::FakePlatform;
using testing_fw::FakeWindow;

namespace {

// The stored pose region `n` (1..5) moved so that its box starts at (1, 3).
std::vector<TRect> PoseOutline(int n) {
  TfileIN* f = Unit1::ClockParts.fileIN[n - 1];
  win::HRGN r = win::ExtCreateRegion(nullptr, uint32_t(f->Stream->Size()), f->Stream->Memory());
  win::RECT box;
  win::GetRgnBox(r, &box);
  win::OffsetRgn(r, 1 - box.Left, 3 - box.Top);
  std::vector<TRect> rects = win::RegionRects(r);
  win::DeleteObject(r);
  return rects;
}

class ClockWindow : public ClockFixture {
 protected:
  void SetUp() override {
    ClockFixture::SetUp();
    Start();
  }
};

}  // namespace

TEST_F(ClockWindow, StartsAtItsDesignPlaceWithPoseOneOutline) {
  EXPECT_EQ(window->bounds, Rect(16, 21, 16 + 229, 21 + 256));
  EXPECT_FALSE(window->onTop);
  EXPECT_EQ(form->ViewTop->Caption, "最前面表示設定");
  EXPECT_EQ(Unit1::EyeRect, Rect(16, 32, 66, 55));
  EXPECT_EQ(Unit1::FrameRect, Rect(0, 0, 229, 256));
  EXPECT_EQ(form->Image1->Picture().Width(), 229);
  EXPECT_EQ(form->Image1->Picture().Height(), 256);
  EXPECT_EQ(form->FormRgn1->BoundsRect(), Rect(8, 40, 188, 220));
  ASSERT_TRUE(window->hasShape);
  EXPECT_EQ(window->shape, PoseOutline(1));
  EXPECT_EQ(window->shape.front().Top, 3);
  EXPECT_TRUE(boxes.empty());
  // The taskbar button goes with the application window's tool-window style.
  EXPECT_TRUE(app->ExStyle & win::WS_EX_TOOLWINDOW);
  EXPECT_TRUE(app->HandleVisible);
}

// Five frames a second: the window's one timer ticks every 200 ms.
TEST_F(ClockWindow, TicksEvery200Milliseconds) {
  ASSERT_EQ(platform->timers.size(), 1u);
  EXPECT_EQ(platform->timers.begin()->second.intervalMs, 200u);
}

TEST_F(ClockWindow, ATickComposesTheFrameAndCopiesItWhole) {
  Tick();
  // The window shows exactly the composed frame.
  EXPECT_EQ(window->screen, form->Image1->Picture());
  const Bitmap& f = form->Image1->Picture();
  // 03:00:00: the hour hand's body, its highlight from the tip back to (169, 198), the centre mark.
  EXPECT_EQ(f.Pixel(160, 198), RGB(42, 64, 32));
  for (int x = 169; x <= 176; ++x) EXPECT_EQ(f.Pixel(x, 198), RGB(240, 240, 0)) << x;
  EXPECT_NE(f.Pixel(168, 198), RGB(240, 240, 0));
  EXPECT_EQ(f.Pixel(150, 198), RGB(255, 0, 0));
  EXPECT_EQ(window->frameCopies, 1);
}

TEST_F(ClockWindow, TheRepaintBetweenOutlineAndFrameDoesNotWipeTheFrame) {
  Tick();
  // After the tick nothing is left to repaint, so the frame stays until something uncovers it.
  platform->ProcessMessages();
  EXPECT_EQ(window->screen, form->Image1->Picture());
  // An uncovered window shows the background and the visible holders until the next tick.
  window->Invalidate();
  platform->ProcessMessages();
  EXPECT_EQ(window->screen.Pixel(0, 0), ColorToRGB(clBtnFace));
  EXPECT_EQ(window->screen.Pixel(101, 81), form->imgme1->Picture().Pixel(1, 1));
  EXPECT_EQ(window->screen.Pixel(169, 9), form->img2->Picture().Pixel(1, 1));
  Tick();
  EXPECT_EQ(window->screen, form->Image1->Picture());
}

TEST_F(ClockWindow, MillisecondsNeverMoveAHand) {
  Unit1::PoseStep = Unit1::BlinkStep = 0;
  Tick();
  Bitmap first = form->Image1->Picture();
  now.MSec = 999;
  Unit1::PoseStep = Unit1::BlinkStep = 0;
  Tick();
  EXPECT_EQ(form->Image1->Picture(), first);
}

TEST_F(ClockWindow, PosesRegionsAndBlinksFollowTheirCycles) {
  const int poses[] = {1, 2, 3, 2, 1, 4, 5, 4, 1};
  std::vector<Bitmap> frames;
  std::vector<std::vector<TRect>> outlines;
  for (int frame = 1; frame <= 121; ++frame) {
    Tick();
    frames.push_back(form->Image1->Picture());
    outlines.push_back(window->shape);
  }
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(outlines[i], PoseOutline(poses[i]));
  }
  // Consecutive frames always change the outline.
  for (int i = 1; i < 9; ++i) EXPECT_NE(outlines[i], outlines[i - 1]);
  // The eyes: frames 12 to 15 carry half closed, closed, half closed, closed; 16 is open.
  auto eyesOf = [&](int frame) {
    Bitmap e(50, 23);
    TCanvas source(frames[size_t(frame - 1)]);
    TCanvas(e).CopyRect(Rect(0, 0, 50, 23), source, Unit1::EyeRect);
    return e;
  };
  auto overlay = [&](TImage* img) {
    Bitmap e(50, 23);
    TCanvas(e).CopyRect(Rect(0, 0, 50, 23), img->Canvas(), Unit1::EyeRect);
    return e;
  };
  const Bitmap half = overlay(form->imgme1), closed = overlay(form->imgme2);
  Bitmap open(50, 23);
  TCanvas(open).CopyRect(Rect(0, 0, 50, 23), form->img1->Canvas(), Unit1::EyeRect);
  for (int f : {1, 11, 16, 26, 31}) EXPECT_EQ(eyesOf(f), open) << f;
  for (int f : {12, 14, 27, 29}) EXPECT_EQ(eyesOf(f), half) << f;
  for (int f : {13, 15, 28, 30}) EXPECT_EQ(eyesOf(f), closed) << f;
  // After 120 frames everything repeats.
  EXPECT_EQ(outlines[120], outlines[0]);
  EXPECT_EQ(Unit1::PoseStep, 1);
  EXPECT_EQ(Unit1::BlinkStep, 1);
}

// Each frame shows the hands exactly as drawing them over the frame's pose does, whether
// the hands of that second were drawn before (the frames of one second) or not, over
// every pose and the blinks, and at times where the hands cross each other.
TEST_F(ClockWindow, EveryFrameShowsTheHandsAsDrawnOverItsPose) {
  const struct {
    uint16_t h, m, s;
  } times[] = {{3, 0, 0}, {0, 0, 0}, {12, 0, 59}, {9, 45, 30}, {23, 59, 59}, {6, 32, 33}, {4, 20, 21}};
  int frame = 0;
  for (const auto& t : times) {
    now.Hour = t.h;
    now.Min = t.m;
    now.Sec = t.s;
    for (int i = 0; i < 9; ++i, ++frame) {  // nine frames: each pose and a blink in a second
      SCOPED_TRACE(testing::Message() << t.h << ":" << t.m << ":" << t.s << " frame " << frame);
      // The same frame with the hands drawn over the pose.
      const int32_t pose = Unit1::PoseStep, blink = Unit1::BlinkStep;
      TImage expected(nullptr);
      expected.SetBounds(0, 0, 229, 256);
      expected.Canvas().Pen.Width = 3;
      Unit1::DrawPose(&expected);
      Unit1::DrawHands(expected.Canvas(), Unit1::HandPoints(t.h, t.m, t.s));
      Unit1::PoseStep = pose;
      Unit1::BlinkStep = blink;

      Tick();
      ASSERT_EQ(form->Image1->Picture(), expected.Picture());
      EXPECT_EQ(form->Image1->Canvas().Pen.Color, expected.Canvas().Pen.Color);
      EXPECT_EQ(form->Image1->Canvas().Pen.Width, expected.Canvas().Pen.Width);
      EXPECT_EQ(form->Image1->Canvas().PenPos(), expected.Canvas().PenPos());
    }
  }
}

TEST_F(ClockWindow, AFailedRegionLoadStopsTheFrameWithoutAdvancing) {
  Tick();
  const auto shapeBefore = window->shape;
  const int copies = window->frameCopies;
  win::testing::FailNext("ExtCreateRegion");
  Tick();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::make_pair(std::string("ぽるみん時計"), std::string("ExtCreateRegionに失敗しました.")));
  EXPECT_EQ(Unit1::PoseStep, 1);
  EXPECT_EQ(Unit1::BlinkStep, 1);
  EXPECT_EQ(window->shape, shapeBefore);      // the window keeps its outline
  EXPECT_EQ(window->frameCopies, copies);     // and no frame is copied
  Tick();                                     // the next tick tries the same step again
  EXPECT_EQ(window->shape, PoseOutline(2));
  EXPECT_EQ(Unit1::PoseStep, 2);
}

TEST_F(ClockWindow, ErrorBoxesDoNotPileUp) {
  // While a box is open, ticks keep failing: only the first one is shown. A box shown
  // over another one ticks no further, so that a missing guard shows as a wrong depth
  // instead of recursing until the stack runs out.
  int shown = 0, depth = 0, deepest = 0;
  app->MessageBoxSink = [&](const std::string&, const std::string&) {
    ++shown;
    deepest = std::max(deepest, ++depth);
    if (depth == 1) {
      for (int i = 0; i < 5; ++i) {
        win::testing::FailNext("CombineRgn");
        Tick();
      }
    }
    --depth;
  };
  win::testing::FailNext("CombineRgn");
  Tick();
  EXPECT_EQ(deepest, 1) << "an error box was shown over an open one";
  EXPECT_EQ(shown, 1);
  // With the box closed, the clock works on and a new error is shown again.
  win::testing::FailNext("CombineRgn");
  Tick();
  EXPECT_EQ(shown, 2);
}

TEST_F(ClockWindow, ClosingTheMainWindowEndsTheLoop) {
  EXPECT_FALSE(app->Terminated());
  form->Close();
  EXPECT_TRUE(app->Terminated());
}
