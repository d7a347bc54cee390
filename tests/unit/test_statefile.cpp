#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>

#include "clock_fixture.h"
#include "framework/core/errors.h"
#include "framework/core/textfile.h"
#include "test_util.h"

using namespace fw;

namespace {

class StateFile : public ClockFixture {};

}  // namespace

TEST_F(StateFile, ReadingCases) {
  struct Case {
    const char* name;
    std::string file;
    bool onTop;
    TPoint pos;
    const char* error;  // the box text, or null
  };
  const Case cases[] = {
      {"on top at (300, 40)", "1\r\n300\r\n40\r\n", true, {300, 40}, nullptr},
      {"not on top, negative", "0\r\n-5\r\n10\r\n", false, {-5, 10}, nullptr},
      {"first line with a blank", "1 \r\n300\r\n40\r\n", false, {300, 40}, nullptr},
      {"first line led by a blank", " 1\r\n300\r\n40\r\n", false, {300, 40}, nullptr},
      {"first line 01", "01\r\n300\r\n40\r\n", false, {300, 40}, nullptr},
      {"first line true", "true\r\n300\r\n40\r\n", false, {300, 40}, nullptr},
      {"leading blanks in a number", "0\r\n 300\r\n40\r\n", false, {300, 40}, nullptr},
      {"hexadecimal", "0\r\n$12C\r\n0x28\r\n", false, {300, 40}, nullptr},
      {"bare CR ends lines too", "1\r300\r40\r", true, {300, 40}, nullptr},
      {"more lines are ignored", "0\r\n1\r\n2\r\nrubbish\r\n", false, {1, 2}, nullptr},
      {"Ctrl+Z ends the text", "0\r\n7\r\n8\x1a" "9\r\n", false, {7, 8}, nullptr},
      {"no final line end", "0\r\n7\r\n8", false, {7, 8}, nullptr},
      {"trailing blank in line 2", "1\r\n300 \r\n40\r\n", true, {16, 21}, "'300 ' は整数ではありません."},
      {"bare LF: one line", "1\n300\n40\n", false, {16, 21}, "'' は整数ではありません."},
      {"empty file", "", false, {16, 21}, "'' は整数ではありません."},
      {"only line 1", "1\r\n", true, {16, 21}, "'' は整数ではありません."},
      {"bad line 3", "0\r\n300\r\nabc\r\n", false, {300, 21}, "'abc' は整数ではありません."},
      {"past the 32-bit range", "0\r\n2147483648\r\n0\r\n", false, {16, 21}, "'2147483648' は整数ではありません."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("Clock.in", c.file);
    boxes.clear();
    Start();
    EXPECT_EQ(Unit1::StayOnTop, c.onTop);
    EXPECT_EQ(window->onTop, c.onTop);
    EXPECT_EQ(form->ViewTop->Caption, c.onTop ? "最前面表示解除" : "最前面表示設定");
    EXPECT_EQ((TPoint{form->Left(), form->Top()}), c.pos);
    EXPECT_EQ(window->bounds.Left, c.pos.X);
    EXPECT_EQ(window->bounds.Top, c.pos.Y);
    if (c.error) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].second, c.error);
      EXPECT_TRUE(clockShownAtBox[0]) << "the box came before the clock showed";
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    // Whatever the file held, the clock is fully set up and ticks.
    EXPECT_EQ(window->bounds.Width(), 229);
    EXPECT_TRUE(window->hasShape);
    Tick();
    EXPECT_EQ(window->screen, form->Image1->Picture());
    app.reset();
  }
}

TEST_F(StateFile, NoFileMeansDefaults) {
  for (bool directory : {false, true}) {
    if (directory) {
      ASSERT_TRUE(std::filesystem::create_directory(dir + "/Clock.in"));
    }
    Start();
    EXPECT_FALSE(Unit1::StayOnTop);
    EXPECT_EQ(form->ViewTop->Caption, "最前面表示設定");
    EXPECT_EQ(window->bounds, Rect(16, 21, 16 + 229, 21 + 256));
    EXPECT_TRUE(boxes.empty());
    app.reset();
  }
}

TEST_F(StateFile, SavingWritesThreeLinesAndReadsBack) {
  Start();
  form->SetLeft(-12);
  form->SetTop(-3);
  Choose(form->S1);
  EXPECT_EQ(ReadFile("Clock.in"), "0\r\n-12\r\n-3\r\n");
  Choose(form->S1);
  EXPECT_EQ(ReadFile("Clock.in"), "0\r\n-12\r\n-3\r\n");
  Choose(form->ViewTop);
  EXPECT_EQ(ReadFile("Clock.in"), "0\r\n-12\r\n-3\r\n");  // only saving writes
  Choose(form->S1);
  EXPECT_EQ(ReadFile("Clock.in"), "1\r\n-12\r\n-3\r\n");
  app.reset();
  Start();
  EXPECT_TRUE(Unit1::StayOnTop);
  EXPECT_EQ(window->bounds.Left, -12);
  EXPECT_EQ(window->bounds.Top, -3);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(StateFile, AFailedSaveKeepsTheOldFile) {
  WriteFile("Clock.in", "1\r\n300\r\n40\r\n");
  Start();
  form->SetLeft(5);
  test_util::SetReadOnly(dir + "/Clock.in", true);
  Choose(form->S1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::make_pair(std::string("ぽるみん時計"), std::string("ファイルへのアクセスが拒否されました.")));
  EXPECT_EQ(ReadFile("Clock.in"), "1\r\n300\r\n40\r\n");
  EXPECT_TRUE(Unit1::StayOnTop);
  // A full disk half way: the old file stays as it was.
  test_util::SetReadOnly(dir + "/Clock.in", false);
  fw::testing::FailWritesWith(test_util::kErrDiskFull);
  Choose(form->S1);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].second, "ディスクがいっぱいです.");
  EXPECT_EQ(ReadFile("Clock.in"), "1\r\n300\r\n40\r\n");
  fw::testing::ResetFileFaults();
  Choose(form->S1);
  EXPECT_EQ(ReadFile("Clock.in"), "1\r\n5\r\n40\r\n");
  // No temporary files are left behind.
  EXPECT_EQ(test_util::EntryCount(dir), 1u);
}

#ifndef _WIN32
// A named pipe of the name takes no state: saving says so, writes nothing into it and
// leaves it a pipe; the clock goes on.
TEST_F(StateFile, SavingOverANamedPipeIsRefused) {
  Start();
  const std::string pipe = dir + "/Clock.in";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);  // a write would not wait
  ASSERT_GE(reader, 0);
  Choose(form->S1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].second, "ファイルへのアクセスが拒否されました.");
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "bytes went into the pipe";
  ::close(reader);
  struct stat st {};
  ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(test_util::EntryCount(dir), 1u);
  Tick();
  EXPECT_EQ(window->screen, form->Image1->Picture());
}
#endif

TEST_F(StateFile, StayOnTopTogglesAndKeepsTheOutline) {
  Start();
  Tick();
  const auto shape = window->shape;
  const TRect bounds = window->bounds;
  Choose(form->ViewTop);
  EXPECT_TRUE(window->onTop);
  EXPECT_TRUE(Unit1::StayOnTop);
  EXPECT_EQ(form->ViewTop->Caption, "最前面表示解除");
  Choose(form->ViewTop);
  EXPECT_FALSE(window->onTop);
  EXPECT_FALSE(Unit1::StayOnTop);
  EXPECT_EQ(form->ViewTop->Caption, "最前面表示設定");
  EXPECT_EQ(window->shape, shape);
  EXPECT_EQ(window->bounds, bounds);
}

TEST_F(StateFile, ShortcutsReachTheMenuItems) {
  Start();
  EXPECT_TRUE(form->WindowKeyDown('z', ssCtrl));
  EXPECT_TRUE(Unit1::StayOnTop);
  EXPECT_TRUE(form->WindowKeyDown('S', ssCtrl));
  EXPECT_EQ(ReadFile("Clock.in"), "1\r\n16\r\n21\r\n");
  EXPECT_FALSE(form->WindowKeyDown('s', 0));
  EXPECT_FALSE(form->WindowKeyDown('A', ssCtrl));
  EXPECT_TRUE(form->WindowKeyDown('q', ssCtrl));
  EXPECT_TRUE(app->Terminated());
}

TEST_F(StateFile, DraggingMovesByThePointersDisplacement) {
  Start();
  // A press on the drag surface, then moves with the left button held.
  form->WindowMouseDown(TMouseButton::mbLeft, ssLeft, 60, 150);
  form->WindowMouseMove(ssLeft, 70, 145);
  EXPECT_EQ((TPoint{form->Left(), form->Top()}), (TPoint{26, 16}));
  form->WindowMouseMove(ssLeft, 40, 160);  // relative to the window where it is now
  EXPECT_EQ((TPoint{form->Left(), form->Top()}), (TPoint{6, 26}));
  form->WindowMouseUp(TMouseButton::mbLeft, 0, 40, 160);
  form->WindowMouseMove(0, 90, 190);
  EXPECT_EQ((TPoint{form->Left(), form->Top()}), (TPoint{6, 26}));
  // Under imgme1, above the surface or with other buttons: no drag.
  for (auto [x, y, button, shift] : {std::tuple{140, 130, TMouseButton::mbLeft, ssLeft},
                                     std::tuple{60, 20, TMouseButton::mbLeft, ssLeft},
                                     std::tuple{200, 200, TMouseButton::mbLeft, ssLeft},
                                     std::tuple{60, 150, TMouseButton::mbRight, ssRight},
                                     std::tuple{60, 150, TMouseButton::mbMiddle, ssMiddle}}) {
    form->WindowMouseDown(button, shift, x, y);
    form->WindowMouseMove(shift, x + 30, y + 30);
    form->WindowMouseUp(button, 0, x + 30, y + 30);
    EXPECT_EQ((TPoint{form->Left(), form->Top()}), (TPoint{6, 26})) << x << "," << y;
  }
}

// On a scaled desktop the pointer comes in design pixels, rounded down from where it is on
// the screen relative to the window, as the display backend gives it; the window is placed
// in screen pixels. A drag keeps the pointer over the same design pixel of the clock: the
// window follows the pointer's move on the screen to within a design pixel's block.
TEST_F(StateFile, AtEveryScaleADragFollowsThePointerOnTheScreen) {
  for (int k : {1, 2, 3}) {
    SCOPED_TRACE(::testing::Message() << "scale " << k);
    platform->scale = k;
    Start();
    const TPoint start{form->Left(), form->Top()};
    auto design = [k](int32_t v) { return v >= 0 ? v / k : -((-v + k - 1) / k); };
    // Pressed on the drag surface, in the last screen column and middle row of its block.
    TPoint pointer{start.X + 60 * k + k - 1, start.Y + 150 * k + k / 2};
    const TPoint pressed = pointer;
    form->WindowMouseDown(TMouseButton::mbLeft, ssLeft, design(pointer.X - form->Left()),
                          design(pointer.Y - form->Top()));
    for (const TPoint step : {TPoint{1, 0}, TPoint{37, -23}, TPoint{100, 61}, TPoint{-250, 7},
                              TPoint{0, -1}, TPoint{5, 5}, TPoint{-1, 2}}) {
      pointer.X += step.X;
      pointer.Y += step.Y;
      form->WindowMouseMove(ssLeft, design(pointer.X - form->Left()),
                            design(pointer.Y - form->Top()));
      const TPoint moved{form->Left() - start.X, form->Top() - start.Y};
      const TPoint wanted{pointer.X - pressed.X, pointer.Y - pressed.Y};
      EXPECT_LE(std::abs(moved.X - wanted.X), k - 1)
          << "the window moved " << moved.X << " across for the pointer's " << wanted.X;
      EXPECT_LE(std::abs(moved.Y - wanted.Y), k - 1)
          << "the window moved " << moved.Y << " down for the pointer's " << wanted.Y;
    }
    form->WindowMouseUp(TMouseButton::mbLeft, 0, design(pointer.X - form->Left()),
                        design(pointer.Y - form->Top()));
    app.reset();
  }
}
