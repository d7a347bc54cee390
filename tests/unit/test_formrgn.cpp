/*
 * Checks TFormRgn, which loads a window outline from a stream, holds it and applies it to its
 * form's window. The tests run on an in-memory platform whose window records the shape it was
 * given and how often. Regions are counted by LiveRegionCount, and injected faults make single
 * region calls fail. Together these show who owns which region and that a failure changes neither
 * the held outline nor the applied one.
 */
#include <gtest/gtest.h>

#include "components/FormRgn.h"
#include "fake_platform.h"
#include "framework/core/errors.h"

using namespace fw;
using namespace fw::win;

namespace {

// Joins the rectangles into one region and returns its serialized bytes. Both handles are deleted
// again, so building an image leaves the count of live regions as it was.
std::vector<uint8_t> Image(const std::vector<TRect>& rects) {
  HRGN r = CreateRectRgn(0, 0, 0, 0);
  for (const TRect& x : rects) {
    HRGN p = CreateRectRgn(x.Left, x.Top, x.Right, x.Bottom);
    CombineRgn(r, r, p, RGN_OR);
    DeleteObject(p);
  }
  std::vector<uint8_t> bytes = GetRegionData(r);
  DeleteObject(r);
  return bytes;
}

// The starting position is chosen by the caller, so that tests can show that a load does not
// depend on it.
TMemoryStream StreamOf(const std::vector<uint8_t>& bytes, int64_t position) {
  TMemoryStream s;
  s.Write(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(position);
  return s;
}

class RegionHolder : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = std::make_unique<testing_fw::FakePlatform>();
    // SetPlatform takes over the ownership, so a plain pointer is kept for looking into the fake.
    platform = p.get();
    SetPlatform(std::move(p));
    form = std::make_unique<TForm>(nullptr);
    form->SetClientWidth(229);
    form->SetClientHeight(256);
    holder = new TFormRgn(form.get());
    holder->SetParent(form.get());
    form->Handle();
    // Tests compare against this count, so regions that were alive before the test do not matter.
    baseline = LiveRegionCount();
  }
  void TearDown() override {
    // The form goes while its platform still exists, and the holder goes with it. Resetting the
    // faults keeps an unused one from reaching the next test.
    form.reset();
    SetPlatform(nullptr);
    fw::win::testing::ResetFaults();
  }
  testing_fw::FakeWindow& Window() { return *platform->windows.at(form.get()); }

  testing_fw::FakePlatform* platform = nullptr;
  std::unique_ptr<TForm> form;
  TFormRgn* holder = nullptr;
  size_t baseline = 0;
  // The stored regions' box: (4, 25)-(232, 272).
  const std::vector<uint8_t> pose = Image({{64, 25, 68, 26}, {4, 26, 232, 200}, {66, 271, 224, 272}});
};

}  // namespace

TEST_F(RegionHolder, LoadRegionAtMovesTheBoxCornerThere) {
  TMemoryStream s = StreamOf(pose, 17);
  holder->LoadRegionAt(s, 1, 3);
  RECT box;
  GetRgnBox(holder->Region(), &box);
  // The corner moves from (4, 25) to (1, 3), a shift of -3 and -22, so 232 becomes 229 and 272
  // becomes 250. The point (64, 25) of the top strip lands on (61, 3) in the same way.
  EXPECT_EQ(box, Rect(1, 3, 229, 250));
  EXPECT_EQ(s.Position(), 0);
  EXPECT_TRUE(PtInRegion(holder->Region(), 61, 3));
  EXPECT_FALSE(PtInRegion(holder->Region(), 0, 0));
}

TEST_F(RegionHolder, AFailedLoadKeepsTheHeldRegionAndRewinds) {
  TMemoryStream good = StreamOf(pose, 0);
  holder->LoadRegionAt(good, 1, 3);
  HRGN held = holder->Region();
  // No bytes at all, 31 bytes, which is one short of the 32-byte region header, and a good image
  // without its last byte.
  for (std::vector<uint8_t> bad : {std::vector<uint8_t>{}, std::vector<uint8_t>(31, 0),
                                   std::vector<uint8_t>(pose.begin(), pose.end() - 1)}) {
    TMemoryStream s = StreamOf(bad, int64_t(bad.size()));
    try {
      holder->LoadRegion(s);
      ADD_FAILURE() << "no error for " << bad.size() << " bytes";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "ExtCreateRegionに失敗しました");
    }
    // Compares the handle itself: the old region must still be held, not replaced by an equal one.
    EXPECT_EQ(holder->Region(), held);
    EXPECT_EQ(s.Position(), 0);
  }
  holder->ApplyRegion();  // the held region still applies
  EXPECT_EQ(Window().shape, RegionRects(held));
}

TEST_F(RegionHolder, ApplyBeforeAnyLoadDoesNothing) {
  holder->ApplyRegion();
  EXPECT_EQ(Window().shapeCalls, 0);
  EXPECT_EQ(LiveRegionCount(), baseline);
}

TEST_F(RegionHolder, EveryApplyHandsTheWindowItsOwnCopy) {
  TMemoryStream s = StreamOf(pose, 0);
  holder->LoadRegionAt(s, 1, 3);
  const std::vector<TRect> held = RegionRects(holder->Region());
  holder->ApplyRegion();
  holder->ApplyRegion();
  EXPECT_EQ(Window().shapeCalls, 2);
  EXPECT_EQ(Window().shape, held);
  EXPECT_EQ(RegionRects(holder->Region()), held);
  // The holder's region and the window's current one: the replaced copy is gone.
  EXPECT_EQ(LiveRegionCount(), baseline + 2);
}

TEST_F(RegionHolder, FailuresNameTheCallAndLeaveNothingBehind) {
  TMemoryStream s = StreamOf(pose, 0);
  holder->LoadRegionAt(s, 1, 3);
  holder->ApplyRegion();
  // Taken after a successful apply, so a copy left over from a failed one would raise the count,
  // and a lost window shape would show as well.
  const size_t live = LiveRegionCount();
  const std::vector<TRect> shape = Window().shape;
  struct Case { const char* op; const char* message; };
  for (Case c : {Case{"CreateRectRgn", "CreateRectRgnに失敗しました"}, Case{"CombineRgn", "CombineRgnに失敗しました"}}) {
    fw::win::testing::FailNext(c.op);
    try {
      holder->ApplyRegion();
      ADD_FAILURE() << c.op;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(LiveRegionCount(), live);
    EXPECT_EQ(Window().shape, shape);
  }
  // Unlike FailNext, this stays in force until it is cleared.
  Window().failShape = true;
  EXPECT_THROW(holder->ApplyRegion(), Exception);
  EXPECT_EQ(LiveRegionCount(), live);
  Window().failShape = false;

  for (Case c : {Case{"GetRgnBox", "GetRgnBoxに失敗しました"}, Case{"OffsetRgn", "リージョンの移動に失敗しました"}}) {
    fw::win::testing::FailNext(c.op);
    try {
      // The same stream serves again without rewinding here, because a load leaves it at position
      // 0.
      holder->LoadRegionAt(s, 1, 3);
      ADD_FAILURE() << c.op;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(RegionHolder, DestroyingTheHolderDeletesItsRegionButNotTheWindowShape) {
  TMemoryStream s = StreamOf(pose, 0);
  holder->LoadRegionAt(s, 1, 3);
  holder->ApplyRegion();
  const size_t live = LiveRegionCount();
  const std::vector<TRect> shape = Window().shape;
  // Exactly one region may go, the holder's own. The window's copy must outlive it, and TearDown
  // then destroys a form whose holder is already gone.
  delete holder;
  EXPECT_EQ(LiveRegionCount(), live - 1);
  EXPECT_EQ(Window().shape, shape);
}
