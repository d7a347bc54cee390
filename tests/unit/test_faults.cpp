// Faults injected into the running clock through the framework's seams: region
// operations and the window's shape failing at chosen ticks, at start-up, and saving
// onto a full disk or over a file that cannot be replaced. Each case checks the message,
// what survives, that nothing leaks, and that the clock goes on as if nothing happened.
#include <filesystem>

#include "clock_fixture.h"
#include "framework/core/errors.h"
#include "framework/core/region.h"
#include "framework/core/textfile.h"
#include "test_util.h"

using namespace fw;
using fw::win::LiveRegionCount;

namespace {

struct Seen {
  std::vector<TRect> shape;
  Bitmap screen;
  int32_t pose, blink;
};

class Faults : public ClockFixture {
 protected:
  Seen Now() const { return {window->shape, window->screen, Unit1::PoseStep, Unit1::BlinkStep}; }

  // What the window shows after each of `ticks` ticks of an undisturbed run; [0] is
  // before the first tick.
  std::vector<Seen> Undisturbed(int ticks) {
    Start();
    std::vector<Seen> seen{Now()};
    for (int i = 0; i < ticks; ++i) {
      Tick();
      seen.push_back(Now());
    }
    steadyRegions = LiveRegionCount();
    app.reset();
    boxes.clear();
    return seen;
  }

  // Regions alive while the clock runs: the holder's and the window's.
  size_t steadyRegions = 0;
};

void ExpectSame(const Seen& got, const Seen& want) {
  EXPECT_EQ(got.shape, want.shape);
  EXPECT_TRUE(got.screen == want.screen);
  EXPECT_EQ(got.pose, want.pose);
  EXPECT_EQ(got.blink, want.blink);
}

const std::string kTitle = "ぽるみん時計";

}  // namespace

TEST_F(Faults, ARegionFaultAtAnyTickCostsOneFrameAndNothingElse) {
  constexpr int kTicks = 40;
  const std::vector<Seen> undisturbed = Undisturbed(kTicks);
  struct Case {
    const char* op;  // a region operation, or "SetWindowRgn" for the window's shape
    int tick;        // the tick that fails
    int times;       // ticks in a row that fail
    const char* message;
    bool advances;  // whether the failed tick still moved the pose and blink counters on
  };
  // Loading the pose's region comes before the counters move; applying it comes after.
  const Case cases[] = {
      {"ExtCreateRegion", 1, 1, "ExtCreateRegionに失敗しました.", false},
      {"ExtCreateRegion", 13, 3, "ExtCreateRegionに失敗しました.", false},
      {"GetRgnBox", 6, 1, "GetRgnBoxに失敗しました.", false},
      {"OffsetRgn", 9, 1, "リージョンの移動に失敗しました.", false},
      {"CreateRectRgn", 4, 1, "CreateRectRgnに失敗しました.", true},
      {"CombineRgn", 8, 1, "CombineRgnに失敗しました.", true},
      {"CombineRgn", 14, 2, "CombineRgnに失敗しました.", true},
      {"SetWindowRgn", 5, 1, "SetWindowRGNに失敗しました.", true},
      {"SetWindowRgn", 12, 4, "SetWindowRGNに失敗しました.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " failing at tick " + std::to_string(c.tick) + ", " +
                 std::to_string(c.times) + " time(s)");
    Start();
    for (int t = 1; t < c.tick; ++t) Tick();
    const Seen before = Now();
    const int copies = window->frameCopies;
    const size_t live = LiveRegionCount();

    const bool shape = std::string(c.op) == "SetWindowRgn";
    if (shape)
      window->failShape = true;
    else
      win::testing::FailNext(c.op, c.times);
    for (int i = 0; i < c.times; ++i) {
      Tick();
      if (shape && i + 1 == c.times) window->failShape = false;
      // The window keeps the outline and the frame it had; no frame is copied.
      EXPECT_EQ(window->shape, before.shape);
      EXPECT_TRUE(window->screen == before.screen);
      EXPECT_EQ(window->frameCopies, copies);
      EXPECT_EQ(LiveRegionCount(), live);
    }
    ASSERT_EQ(boxes.size(), size_t(c.times));
    for (const auto& box : boxes) EXPECT_EQ(box, std::make_pair(kTitle, std::string(c.message)));

    // The next tick shows the frame that comes next: the one that failed again when the
    // counters stayed, the one after it when they moved.
    const int skipped = c.advances ? c.times : 0;
    for (int t = c.tick; t + skipped <= kTicks; ++t) {
      Tick();
      SCOPED_TRACE("tick " + std::to_string(t + c.times));
      ExpectSame(Now(), undisturbed[size_t(t + skipped)]);
    }
    EXPECT_EQ(boxes.size(), size_t(c.times));
    EXPECT_EQ(LiveRegionCount(), steadyRegions);
    app.reset();
    boxes.clear();
  }
}

TEST_F(Faults, AnOutlineThatCannotBeMadeAtStartUpIsMadeByTheFirstTick) {
  const std::vector<Seen> undisturbed = Undisturbed(3);
  for (const char* op : {"ExtCreateRegion", "CombineRgn"}) {
    SCOPED_TRACE(op);
    win::testing::FailNext(op);
    Start();
    // Creating the window stops at the failing step and says so; the window still shows.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(kTitle, std::string(op) + "に失敗しました."));
    EXPECT_TRUE(window->visible);
    EXPECT_FALSE(window->hasShape);
    Tick();
    EXPECT_TRUE(window->hasShape);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(window->screen == form->Image1->Picture());
    EXPECT_EQ(LiveRegionCount(), steadyRegions);
    app.reset();
    boxes.clear();
  }
}

TEST_F(Faults, AFailedSaveChangesNothingAndTheClockTicksOn) {
  struct Case {
    const char* name;
    bool fileBefore;  // a state file exists before the save
    int writeErrno;   // the write fails with this system error code, or 0
    int syncErrno;    // the flush before the replace fails with this, or 0
    const char* message;
  };
  const Case cases[] = {
      {"full disk on the first save", false, test_util::kErrDiskFull, 0, "ディスクがいっぱいです."},
      {"quota used up", true, test_util::kErrQuota, 0, "ディスクがいっぱいです."},
      {"file too large", true, test_util::kErrTooLarge, 0, "ディスクがいっぱいです."},
      {"read-only file system", true, test_util::kErrAccessDenied, 0,
       "ファイルへのアクセスが拒否されました."},
      // No code of the run time's own: the number shows, and no "." after the ")".
      {"device error", true, test_util::kErrIo, 0, "I/O エラー (1117)"},
      {"device error at the flush", true, 0, test_util::kErrIo, "I/O エラー (1117)"},
      {"full disk at the flush", true, 0, test_util::kErrDiskFull, "ディスクがいっぱいです."},
      {"full disk at the flush, first save", false, 0, test_util::kErrDiskFull,
       "ディスクがいっぱいです."},
  };
  const std::string old = "1\r\n300\r\n40\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir + "/Clock.in");
    if (c.fileBefore) WriteFile("Clock.in", old);
    Start();
    Tick();
    form->SetLeft(7);
    form->SetTop(8);
    const bool onTop = Unit1::StayOnTop;
    if (c.writeErrno) fw::testing::FailWritesWith(c.writeErrno);
    if (c.syncErrno) fw::testing::FailSyncWith(c.syncErrno);
    Choose(form->S1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(kTitle, std::string(c.message)));
    // The file is as it was (or still missing), with no temporary beside it.
    EXPECT_EQ(std::filesystem::exists(dir + "/Clock.in"), c.fileBefore);
    if (c.fileBefore) {
      EXPECT_EQ(ReadFile("Clock.in"), old);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), c.fileBefore ? 1 : 0);
    // The window, its state and the clock go on as before.
    EXPECT_EQ(Unit1::StayOnTop, onTop);
    EXPECT_EQ((TPoint{form->Left(), form->Top()}), (TPoint{7, 8}));
    const int copies = window->frameCopies;
    Tick();
    EXPECT_EQ(window->frameCopies, copies + 1);
    EXPECT_TRUE(window->screen == form->Image1->Picture());
    // Once the disk has room again, saving works.
    Choose(form->S1);
    EXPECT_EQ(ReadFile("Clock.in"), std::string(onTop ? "1" : "0") + "\r\n7\r\n8\r\n");
    EXPECT_EQ(boxes.size(), 1u);
    app.reset();
    boxes.clear();
    fw::testing::ResetFileFaults();
  }
}

TEST_F(Faults, SavingOverWhatCannotBeReplacedLeavesItAsItWas) {
  namespace fs = std::filesystem;
  const std::string old = "0\r\n1\r\n2\r\n";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"a folder named Clock.in", [&] { fs::create_directory(dir + "/Clock.in"); },
       [&] { EXPECT_TRUE(fs::is_directory(dir + "/Clock.in")); }},
      {"a read-only file",
       [&] {
         WriteFile("Clock.in", old);
         test_util::SetReadOnly(dir + "/Clock.in", true);
       },
       [&] { EXPECT_EQ(ReadFile("Clock.in"), old); }},
#ifndef _WIN32  // symbolic links are a POSIX matter here
      {"a link to a read-only file",
       [&] {
         WriteFile("target.in", old);
         test_util::SetReadOnly(dir + "/target.in", true);
         fs::create_symlink("target.in", dir + "/Clock.in");
       },
       [&] {
         EXPECT_TRUE(fs::is_symlink(dir + "/Clock.in"));
         EXPECT_EQ(ReadFile("target.in"), old);
       }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir)) test_util::RemoveTree(e.path().string());
    c.arrange();
    Start();
    EXPECT_TRUE(boxes.empty());  // a folder in the file's place reads as no state file
    const auto entries = std::distance(fs::directory_iterator(dir), {});
    Choose(form->S1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].second, "ファイルへのアクセスが拒否されました.");
    c.check();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), entries);
    Tick();
    EXPECT_TRUE(window->screen == form->Image1->Picture());
    app.reset();
    boxes.clear();
  }
}
