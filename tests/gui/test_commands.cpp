// The window commands as a person uses them on a desktop with a window manager: the
// state file at start-up and on saving, stay-on-top, dragging, the menu and its keys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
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

constexpr std::string_view kStateFile = "Clock.in";
constexpr Point kDesignPlace{16, 21};
constexpr int kWidth = 229, kHeight = 256;
// A point of the drag surface inside every pose's outline, clear of the picture holders.
constexpr Point kSurface{60, 150};

Rect At(Point p) { return {p.x, p.y, kWidth, kHeight}; }

class Commands : public ::testing::Test {
 protected:
  // Starts the clock in `dir`, with `state` as its state file unless nothing is given.
  void Launch(const ScratchDir& dir, std::optional<std::string_view> state = std::nullopt) {
    if (state) WriteBytes(dir / kStateFile, *state);
    program_ = std::make_unique<Program>(PinnedLaunch(dir.path()));
    ASSERT_NO_FATAL_FAILURE(FindClock());
  }

  // The clock is the program's window of the clock's size; a message box shares its title.
  void FindClock() {
    std::optional<WindowId> found;
    WaitUntil(
        [&] {
          for (const auto& w : program_->Windows(x_)) {
            if (w.title == kClockTitle && w.geometry.width == kWidth &&
                w.geometry.height == kHeight) {
              found = w.id;
              return true;
            }
          }
          return !program_->Running();
        },
        kStartTimeout);
    ASSERT_TRUE(found) << "no clock window appeared";
    window_ = *found;
  }

  // The error box: a window of the program with the clock's title but not its size,
  // with the keyboard focus (clicked on its message if need be).
  std::optional<TopLevel> WaitForBox() {
    std::optional<TopLevel> box;
    WaitUntil(
        [&] {
          for (const auto& w : program_->Windows(x_)) {
            if (w.title == kClockTitle &&
                (w.geometry.width != kWidth || w.geometry.height != kHeight)) {
              box = w;
            }
          }
          return box.has_value() || !program_->Running();
        },
        kStartTimeout);
    if (box && !WaitUntil([&] { return FocusedWindow(x_) == box->id; }, Ms(2000))) {
      if (const auto g = x_.Geometry(box->id)) x_.Click(g->x + g->width / 2, g->y + 10);
      if (!WaitUntil([&] { return FocusedWindow(x_) == box->id; })) {
        ADD_FAILURE() << "the box did not take the keyboard focus";
      }
    }
    return box;
  }

  std::optional<Rect> Geometry() { return x_.Geometry(window_); }
  bool Above() { return x_.HasWmState(window_, "_NET_WM_STATE_ABOVE"); }

  void WaitForTicks(int ticks) { gui::WaitForTicks(x_, window_, ticks); }

  // Drags the surface by `by` and waits until the window is that far from `place`, which
  // then becomes its place. The program answers events in order and the window manager
  // its requests: once the window is there, all that was sent before the drag has been
  // handled, and anything of it that moved the window leaves it off by that much. `by`
  // goes across the drags under test, so that a window still on its way along one of
  // them never passes the place waited for.
  void DragSurfaceBy(Point by, Point& place) {
    const Point from = OnScreen(x_, window_, kSurface);
    x_.Drag(from, {from.x + by.x, from.y + by.y});
    const Point want{place.x + by.x, place.y + by.y};
    ASSERT_TRUE(WaitUntil([&] { return Geometry() == At(want); }))
        << "a drag on the surface by " << by << " from " << At(place) << " left the window at "
        << Geometry().value_or(Rect{}) << ", want " << At(want);
    place = want;
  }

  // Clicks the dial when needed, as a person would, until the clock has the keyboard.
  void FocusClock() {
    if (FocusedWindow(x_) == window_) return;
    const Point p = OnScreen(x_, window_, kClockDial);
    x_.Click(p.x, p.y);
    ASSERT_TRUE(WaitUntil([&] { return FocusedWindow(x_) == window_; }))
        << "the clock did not take the keyboard focus";
  }

  // Presses `keysym` with Ctrl while the clock has the focus.
  void CtrlKey(std::string_view keysym) {
    ASSERT_NO_FATAL_FAILURE(FocusClock());
    x_.Key(keysym, kCtrl);
  }

  std::set<WindowId> PopupIds() {
    std::set<WindowId> ids;
    for (const auto& p : PopupWindows(x_)) ids.insert(p.id);
    return ids;
  }

  // Waits for an unmanaged window that was not there before: the popup menu.
  std::optional<RootChild> WaitForMenu(const std::set<WindowId>& before) {
    std::optional<RootChild> menu;
    WaitUntil([&] {
      for (const auto& p : PopupWindows(x_)) {
        if (!before.count(p.id)) menu = p;
      }
      return menu.has_value();
    });
    return menu;
  }

  std::optional<RootChild> RightClick(Point client) {
    const auto before = PopupIds();
    const Point p = OnScreen(x_, window_, client);
    x_.Click(p.x, p.y, 3);
    return WaitForMenu(before);
  }

  void CloseMenu(const RootChild& menu) {
    x_.Key("Escape");
    ASSERT_TRUE(WaitUntil([&] { return !x_.Viewable(menu.id); })) << "the menu stayed open";
  }

  // The open menu as it shows once it is drawn: the text of its last item is there (the
  // items are drawn from the top down, after a plain background) and two looks agree.
  Image MenuPicture(const RootChild& menu) {
    const auto last_item_written = [](const Image& shot) {
      for (int y = shot.height() * 3 / 4; y < shot.height() - 3; ++y) {
        for (int x = 3; x < shot.width() - 3; ++x) {
          const Rgb c = shot.at(x, y);
          if (c.r < 64 && c.g < 64 && c.b < 64) return true;
        }
      }
      return false;
    };
    Image shot = x_.Grab(menu.geometry);
    const bool drawn = WaitUntil([&] {
      Image again = x_.Grab(menu.geometry);
      const bool same = SameImage(again, shot);
      shot = std::move(again);
      return same && last_item_written(shot);
    });
    if (!drawn)
      ADD_FAILURE() << "the menu at " << menu.geometry
                    << " never showed the text of its last item twice alike";
    return shot;
  }

  static bool SameImage(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        if (a.at(x, y) != b.at(x, y)) return false;
      }
    }
    return true;
  }

  void Screenshot(std::string_view suffix = {}) {
    if (window_ && Geometry()) {
      std::cerr << "screenshot: " << SaveScreenshot(x_.GrabWindow(window_), suffix).string()
                << "\n";
    }
  }

  std::string Diagnostics() {
    std::ostringstream out;
    out << "top-level windows:\n" << x_.DescribeTopLevels();
    if (window_) {
      out << "clock window state:";
      for (const auto& s : x_.WmState(window_)) out << " " << s;
      out << "\n";
    }
    if (program_) out << program_->DescribeEnd();
    return out.str();
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << Diagnostics();
    if (program_) CloseIfRunning(x_, *program_, window_);
    program_.reset();  // before the folders go
  }

  XSession x_;
  ScratchDir dir_;
  std::unique_ptr<Program> program_;
  WindowId window_ = 0;
};

TEST_F(Commands, StartsWhereTheStateFileSaysAndStaysAboveOtherWindows) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_, "1\r\n300\r\n40\r\n"));
  WaitUntil([&] { return Geometry() == At({300, 40}) && Above(); });
  ASSERT_NO_FATAL_FAILURE(WaitForTicks(1));  // for the screenshot: a frame, not the background
  EXPECT_EQ(Geometry(), At({300, 40}));
  EXPECT_TRUE(Above());
  EXPECT_TRUE(x_.HasWmState(window_, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(x_.Frameless(window_));

  // A window opened later over the clock stays below it.
  const Rgb kBlue{0, 0, 220};
  OwnWindow other(x_, {{250, 0, 400, 400}, kBlue, "other window"});
  const auto stacking = x_.StackingOrder();
  EXPECT_LT(std::find(stacking.begin(), stacking.end(), other.id()),
            std::find(stacking.begin(), stacking.end(), window_))
      << "the clock went below a later window";
  const Point dial = OnScreen(x_, window_, kClockDial);
  EXPECT_NE(x_.PixelAt(dial.x, dial.y), kBlue) << "the later window covers the dial";
  std::cerr << "screenshot: " << SaveScreenshot(x_.Grab({240, 0, 420, 320})).string() << "\n";
  // Reading the file changes nothing in it.
  EXPECT_EQ(ReadBytes(dir_ / kStateFile), "1\r\n300\r\n40\r\n");
}

TEST_F(Commands, CtrlZTwiceTurnsStayOnTopOffAndOnAgain) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_, "1\r\n300\r\n40\r\n"));
  ASSERT_TRUE(WaitUntil([&] {
    return Geometry() == At({300, 40}) && Above();
  })) << "not at (300, 40) above others: "
      << Geometry().value_or(Rect{});

  auto menu = RightClick(kSurface);
  ASSERT_TRUE(menu) << "no menu opened";
  const Image menu_on_top = MenuPicture(*menu);
  SaveScreenshot(menu_on_top, "menu-on-top");
  ASSERT_NO_FATAL_FAILURE(CloseMenu(*menu));

  struct Step {
    bool above;
    std::string saved;
  };
  const Step steps[] = {{false, "0\r\n300\r\n40\r\n"}, {true, "1\r\n300\r\n40\r\n"}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("after Ctrl+Z number " + std::to_string(i + 1));
    const Step& step = steps[i];
    ASSERT_NO_FATAL_FAILURE(CtrlKey("z"));
    EXPECT_TRUE(WaitUntil([&] { return Above() == step.above; })) << "stay-on-top not changed";
    EXPECT_EQ(Geometry(), At({300, 40}));
    EXPECT_TRUE(x_.Frameless(window_));
    EXPECT_TRUE(x_.HasWmState(window_, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(x_.Shaped(window_));
    EXPECT_NE(PoseOf(x_.ShapeRectangles(window_)), 0)
        << "the window carries " << Describe(x_.ShapeRectangles(window_));
    ASSERT_NO_FATAL_FAILURE(WaitForTicks(2));
    EXPECT_EQ(Geometry(), At({300, 40}));

    // The state it saves follows the change.
    ASSERT_NO_FATAL_FAILURE(CtrlKey("s"));
    EXPECT_TRUE(WaitUntil([&] { return ReadBytes(dir_ / kStateFile) == step.saved; }))
        << "saved " << EscapedFile(ReadBytes(dir_ / kStateFile)) << ", want "
        << Escaped(step.saved);

    // The first item names what it would do next.
    menu = RightClick(kSurface);
    ASSERT_TRUE(menu) << "no menu opened";
    const Image picture = MenuPicture(*menu);
    SaveScreenshot(picture, "menu-" + std::to_string(i + 1));
    if (step.above) {
      EXPECT_TRUE(SameImage(picture, menu_on_top)) << "the menu reads differently than at start";
    } else {
      EXPECT_FALSE(SameImage(picture, menu_on_top)) << "the menu reads as it did on top";
    }
    ASSERT_NO_FATAL_FAILURE(CloseMenu(*menu));
  }
  EXPECT_EQ(program_->Windows(x_).size(), 1u) << "a window came or went";
}

// A drag as a quick hand makes it: many small moves with next to no pause, so that the
// pointer runs ahead of a window that follows it.
void QuickDrag(XSession& x, Point from, Point to) {
  constexpr int kSteps = 40;
  x.MovePointer(from.x, from.y);
  x.ButtonDown(1);
  for (int i = 1; i <= kSteps; ++i) {
    x.MovePointer(from.x + (to.x - from.x) * i / kSteps, from.y + (to.y - from.y) * i / kSteps);
    if (i % 5 == 0) std::this_thread::sleep_for(Ms(1));
  }
  x.ButtonUp(1);
}

TEST_F(Commands, LeftDragOnTheSurfaceMovesTheWindowByTheSameDistance) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  ASSERT_TRUE(WaitUntil([&] { return Geometry() == At(kDesignPlace); }));
  struct Move {
    Point by;
    bool quick;
  };
  const Move moves[] = {{{60, 45}, false},  {{-30, 70}, false},  {{0, -50}, false},
                        {{85, 0}, false},   {{-75, -40}, false}, {{1, 1}, false},
                        {{37, 50}, true},   {{-37, -50}, true},  {{90, 10}, true},
                        {{-90, -10}, true}, {{5, 80}, true},     {{-5, -80}, true}};
  // On the way too: the window follows the pointer, never stepping back against the
  // drag (as it would if the window manager's late notices of earlier moves were taken
  // for the window's place).
  WindowWatch watch(x_, window_);
  Point place = kDesignPlace;
  for (const Move& m : moves) {
    SCOPED_TRACE(::testing::Message() << (m.quick ? "quick " : "") << "drag by " << m.by);
    const Point from = OnScreen(x_, window_, kSurface);
    const Point to{from.x + m.by.x, from.y + m.by.y};
    watch.TakePlaces();
    if (m.quick) {
      QuickDrag(x_, from, to);
    } else {
      x_.Drag(from, to);
    }
    // The move is over with the release: a window that moved on after an earlier drag
    // is off by that much here too.
    place = {place.x + m.by.x, place.y + m.by.y};
    const bool there = WaitUntil([&] { return Geometry() == At(place); });
    EXPECT_TRUE(there) << "at " << Geometry().value_or(Rect{}) << ", want " << At(place);
    if (!there) place = {Geometry()->x, Geometry()->y};  // go on from where it is
    const std::vector<Point> places = watch.TakePlaces();
    const auto back = [](int step, int along) { return along > 0 ? step < 0 : along < 0 && step > 0; };
    for (std::size_t i = 1; i < places.size(); ++i) {
      const Point step{places[i].x - places[i - 1].x, places[i].y - places[i - 1].y};
      if (back(step.x, m.by.x) || back(step.y, m.by.y) || (!m.by.x && step.x) || (!m.by.y && step.y)) {
        ADD_FAILURE() << "the frame stepped by " << step << " at its move " << i << " of "
                      << places.size() - 1 << "; its places:" << ::testing::PrintToString(places);
        break;
      }
    }
  }
  // So is the last one.
  ASSERT_NO_FATAL_FAILURE(DragSurfaceBy({-10, -10}, place));
  Screenshot();
  EXPECT_FALSE(ReadBytes(dir_ / kStateFile)) << "a drag wrote the state file";
}

TEST_F(Commands, LeftDragsThatStartOffTheSurfaceMoveNothing) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  ASSERT_TRUE(WaitUntil([&] { return Geometry() == At(kDesignPlace); }));
  struct Case {
    Point at;
    const char* where;
  };
  const Case cases[] = {
      {{140, 130}, "under imgme1"},
      {{180, 125}, "under imgme2"},
      {{50, 30}, "on the head, above the surface"},
      {kClockDial, "on the dial, right of the surface"},
      {{120, 230}, "on the block, below the surface"},
  };
  Point place = kDesignPlace;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(::testing::Message() << "press at " << c.at << ", " << c.where);
    for (const auto& pose : PoseOutlines()) ASSERT_TRUE(Contains(pose, c.at));
    const Point from = OnScreen(x_, window_, c.at);
    x_.Drag(from, {from.x + 40, from.y + 30});
    // A drag on the surface after it takes the window exactly that far, or the first
    // one moved it too.
    ASSERT_NO_FATAL_FAILURE(DragSurfaceBy(i % 2 ? Point{-15, 20} : Point{15, -20}, place));
  }
}

TEST_F(Commands, RightAndMiddleDragsMoveNothing) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  ASSERT_TRUE(WaitUntil([&] { return Geometry() == At(kDesignPlace); }));
  Point place = kDesignPlace;
  // After each, a left drag on the surface takes the window exactly as far as it goes,
  // or the drag before it moved the window too.
  Point from = OnScreen(x_, window_, kSurface);
  x_.Drag(from, {from.x + 50, from.y + 40}, 2);
  {
    SCOPED_TRACE("after a middle drag");
    ASSERT_NO_FATAL_FAILURE(DragSurfaceBy({15, -20}, place));
  }

  // The right button's release opens the menu where it happens.
  from = OnScreen(x_, window_, kSurface);
  const auto before = PopupIds();
  x_.Drag(from, {from.x + 50, from.y + 40}, 3);
  const auto menu = WaitForMenu(before);
  ASSERT_TRUE(menu) << "no menu after the right button's release";
  EXPECT_EQ(Geometry(), At(place)) << "after a right drag";
  ASSERT_NO_FATAL_FAILURE(CloseMenu(*menu));
  {
    SCOPED_TRACE("after a right drag and the menu closed");
    ASSERT_NO_FATAL_FAILURE(DragSurfaceBy({-15, 20}, place));
  }
}

TEST_F(Commands, KeysWorkAtStartWithoutAClick) {
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(Launch(dir));
  EXPECT_TRUE(WaitUntil([&] { return FocusedWindow(x_) == window_; }))
      << "the clock did not get the keyboard when it first showed";
  x_.Key("z", kCtrl);
  EXPECT_TRUE(WaitUntil([&] { return Above(); })) << "Ctrl+Z without a click";
  x_.Key("s", kCtrl);
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(dir / kStateFile).has_value(); }))
      << "Ctrl+S without a click";
}

TEST_F(Commands, CtrlSWritesThreeLinesWithCrLf) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  ASSERT_TRUE(WaitUntil([&] { return Geometry() == At(kDesignPlace); }));
  const auto file = dir_ / kStateFile;

  ASSERT_NO_FATAL_FAILURE(CtrlKey("s"));
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(file) == "0\r\n16\r\n21\r\n"; }))
      << "wrote " << EscapedFile(ReadBytes(file));

  // Partly off the screen's left and top edges: negative numbers.
  const Point from = OnScreen(x_, window_, kSurface);
  x_.Drag(from, {from.x - 40, from.y - 30});
  ASSERT_TRUE(WaitUntil([&] {
    return Geometry() == At({-24, -9});
  })) << "at "
      << Geometry().value_or(Rect{});
  ASSERT_NO_FATAL_FAILURE(CtrlKey("s"));
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(file) == "0\r\n-24\r\n-9\r\n"; }))
      << "wrote " << EscapedFile(ReadBytes(file));
  // Nothing else is left in the folder, no half-made file either.
  EXPECT_EQ(program_->WorkingDirEntries(), std::vector<std::string>{"Clock.in"});
}

TEST_F(Commands, CtrlQQuitsWithoutWriting) {
  const std::string saved = "0\r\n100\r\n120\r\n";
  ASSERT_NO_FATAL_FAILURE(Launch(dir_, saved));
  ASSERT_TRUE(WaitUntil([&] { return Geometry() == At({100, 120}); }));
  const Point from = OnScreen(x_, window_, kSurface);
  x_.Drag(from, {from.x + 30, from.y + 30});
  ASSERT_TRUE(WaitUntil([&] { return Geometry() == At({130, 150}); }));

  ASSERT_NO_FATAL_FAILURE(CtrlKey("q"));
  const auto status = program_->WaitForExit();
  ASSERT_TRUE(status) << "the program still runs after Ctrl+Q";
  EXPECT_TRUE(status->exited && status->code == 0) << *status;
  EXPECT_EQ(ReadBytes(dir_ / kStateFile), saved);
  EXPECT_EQ(program_->WorkingDirEntries(), std::vector<std::string>{"Clock.in"});
}

TEST_F(Commands, OtherKeysDoNothing) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  ASSERT_TRUE(WaitUntil([&] { return Geometry() == At(kDesignPlace); }));
  ASSERT_NO_FATAL_FAILURE(FocusClock());
  // Escape and Enter close no borderless window; the items' letters act only in the
  // open menu, and Ctrl acts only with the three shortcut letters.
  const std::pair<const char*, unsigned> keys[] = {
      {"Escape", 0}, {"Return", 0}, {"z", 0},     {"s", 0},    {"q", 0},
      {"a", 0},      {"a", kCtrl},  {"x", kCtrl}, {"z", kAlt}, {"s", kShift}};
  Point place = kDesignPlace;
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    const auto& [key, modifiers] = keys[i];
    SCOPED_TRACE(::testing::Message() << "key " << key << ", modifiers " << modifiers);
    ASSERT_NO_FATAL_FAILURE(FocusClock());
    x_.Key(key, modifiers);
    // A drag after the key: once the window shows where the drag takes it, the key has
    // been handled, and anything it did is on the screen (a move leaves the window off).
    ASSERT_NO_FATAL_FAILURE(DragSurfaceBy(i % 2 ? Point{-15, 20} : Point{15, -20}, place));
    ASSERT_TRUE(program_->Running());
    EXPECT_FALSE(Above());
    EXPECT_EQ(program_->Windows(x_).size(), 1u) << "a window came up";
    EXPECT_FALSE(ReadBytes(dir_ / kStateFile)) << "a state file was written";
  }
}

TEST_F(Commands, BadSecondLineIsReportedWhileTheClockRuns) {
  WriteBytes(dir_ / kStateFile, "1\r\nabc\r\n40\r\n");
  program_ = std::make_unique<Program>(PinnedLaunch(dir_.path()));

  const std::optional<TopLevel> box = WaitForBox();
  ASSERT_TRUE(box) << "no error box appeared";
  std::cerr << "screenshot: " << SaveScreenshot(x_.GrabWindow(box->id), "box").string() << "\n";
  // The clock shows and ticks behind the box.
  ASSERT_NO_FATAL_FAILURE(FindClock());
  ASSERT_NO_FATAL_FAILURE(WaitForTicks(3)) << "the clock stood still behind the box";
  EXPECT_TRUE(x_.Viewable(box->id)) << "the box went away by itself";

  // Enter chooses OK.
  x_.Key("Return");
  EXPECT_TRUE(WaitUntil([&] { return !x_.Viewable(box->id); })) << "the box stayed open";

  // Line 1 still counts; line 2 left the window at its design place.
  EXPECT_TRUE(WaitUntil([&] { return Geometry() == At(kDesignPlace) && Above(); }))
      << "at " << Geometry().value_or(Rect{}) << (Above() ? ", above others" : ", not above");
  EXPECT_TRUE(x_.HasWmState(window_, "_NET_WM_STATE_SKIP_TASKBAR"));

  // It ticks: the outline follows the poses and the second hand moves.
  ASSERT_NO_FATAL_FAILURE(WaitForTicks(3));
  const Rect dial{kDesignPlace.x + 110, kDesignPlace.y + 160, 80, 76};
  const Image first = x_.Grab(dial);
  EXPECT_TRUE(WaitUntil([&] { return !SameImage(x_.Grab(dial), first); }))
      << "the hands did not move";
  Screenshot();
  EXPECT_EQ(ReadBytes(dir_ / kStateFile), "1\r\nabc\r\n40\r\n");
}

// A named pipe in the state file's place is no state file: the clock starts at once, as
// with none; saving over it shows the error box and leaves it a pipe.
TEST_F(Commands, ANamedPipeAsTheStateFileNeitherHoldsUpStartNorTakesTheSave) {
  const auto pipe = dir_ / kStateFile;
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  EXPECT_TRUE(WaitUntil([&] { return Geometry() == At(kDesignPlace); }));

  ASSERT_NO_FATAL_FAILURE(CtrlKey("s"));
  const std::optional<TopLevel> box = WaitForBox();
  ASSERT_TRUE(box) << "no error box appeared";
  std::cerr << "screenshot: " << SaveScreenshot(x_.GrabWindow(box->id), "pipe").string() << "\n";
  x_.Key("Return");
  EXPECT_TRUE(WaitUntil([&] { return !x_.Viewable(box->id); })) << "the box stayed open";
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  EXPECT_EQ(program_->WorkingDirEntries(), std::vector<std::string>{"Clock.in"});
}

TEST_F(Commands, EachWorkingFolderHasItsOwnStateFile) {
  ScratchDir other;
  const std::string here = "1\r\n300\r\n40\r\n";
  WriteBytes(dir_ / kStateFile, here);

  // Started in the other folder: no file there, so the defaults; saving creates one.
  ASSERT_NO_FATAL_FAILURE(Launch(other));
  EXPECT_TRUE(WaitUntil([&] { return Geometry() == At(kDesignPlace); }));
  EXPECT_FALSE(Above());
  ASSERT_NO_FATAL_FAILURE(CtrlKey("s"));
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(other / kStateFile) == "0\r\n16\r\n21\r\n"; }))
      << "wrote " << EscapedFile(ReadBytes(other / kStateFile));
  ASSERT_NO_FATAL_FAILURE(CtrlKey("q"));
  ASSERT_TRUE(program_->WaitForExit());
  EXPECT_EQ(ReadBytes(dir_ / kStateFile), here);

  // Back in the first folder: its file, and saving writes there.
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  EXPECT_TRUE(WaitUntil([&] { return Geometry() == At({300, 40}) && Above(); }));
  const Point from = OnScreen(x_, window_, kSurface);
  x_.Drag(from, {from.x + 20, from.y + 10});
  ASSERT_TRUE(WaitUntil([&] { return Geometry() == At({320, 50}); }));
  ASSERT_NO_FATAL_FAILURE(CtrlKey("s"));
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(dir_ / kStateFile) == "1\r\n320\r\n50\r\n"; }))
      << "wrote " << EscapedFile(ReadBytes(dir_ / kStateFile));
  EXPECT_EQ(ReadBytes(other / kStateFile), "0\r\n16\r\n21\r\n");
}

TEST_F(Commands, RightClickAnywhereOnTheOutlineOpensTheMenu) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  ASSERT_TRUE(WaitUntil([&] { return Geometry() == At(kDesignPlace); }));
  ASSERT_NO_FATAL_FAILURE(WaitForTicks(1));
  const Point points[] = {kSurface, {140, 130}, {50, 30}, kClockDial, {120, 230}};
  for (const Point p : points) {
    SCOPED_TRACE(::testing::Message() << "right click at client point " << p);
    const auto menu = RightClick(p);
    ASSERT_TRUE(menu) << "no menu opened";
    // It opens at the pointer.
    const Point pointer = x_.PointerPosition();
    EXPECT_LE(std::abs(menu->geometry.x - pointer.x), 2)
        << menu->geometry << ", pointer " << pointer;
    EXPECT_LE(std::abs(menu->geometry.y - pointer.y), 2)
        << menu->geometry << ", pointer " << pointer;
    if (p == kSurface) {
      std::cerr << "screenshot: " << SaveScreenshot(x_.Grab({0, 0, 400, 400}), "menu").string()
                << "\n";
    }
    ASSERT_NO_FATAL_FAILURE(CloseMenu(*menu));
    EXPECT_EQ(Geometry(), At(kDesignPlace));
  }
  EXPECT_FALSE(ReadBytes(dir_ / kStateFile));
}

TEST_F(Commands, LettersInTheOpenMenuChooseItsItems) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  ASSERT_TRUE(WaitUntil([&] { return Geometry() == At(kDesignPlace); }));
  const auto file = dir_ / kStateFile;

  auto menu = RightClick(kSurface);
  ASSERT_TRUE(menu) << "no menu opened";
  x_.Type("s");
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(file) == "0\r\n16\r\n21\r\n"; }))
      << "S saved " << EscapedFile(ReadBytes(file));
  EXPECT_TRUE(WaitUntil([&] { return !x_.Viewable(menu->id); })) << "S left the menu open";

  menu = RightClick(kSurface);
  ASSERT_TRUE(menu) << "no menu opened";
  x_.Type("a");
  const auto about = x_.WaitForTitle("バージョン情報");
  EXPECT_TRUE(about) << "A showed no About window";
  EXPECT_TRUE(WaitUntil([&] { return !x_.Viewable(menu->id); })) << "A left the menu open";

  // Moved since the save; quitting keeps the file as saved.
  const Point from = OnScreen(x_, window_, kSurface);
  x_.Drag(from, {from.x + 30, from.y + 30});
  ASSERT_TRUE(WaitUntil([&] { return Geometry() == At({46, 51}); }));
  menu = RightClick(kSurface);
  ASSERT_TRUE(menu) << "no menu opened";
  x_.Type("q");
  const auto status = program_->WaitForExit();
  ASSERT_TRUE(status) << "Q did not end the program";
  EXPECT_TRUE(status->exited && status->code == 0) << *status;
  EXPECT_EQ(ReadBytes(file), "0\r\n16\r\n21\r\n");
}

// Input that comes together with the key that closes a menu (read in the same go, as a
// quick hand's is on a busy machine) is the clock's once the menu has gone: a right
// click opens the menu again, a left drag moves the clock.
TEST_F(Commands, AClickThatComesWithTheKeyClosingTheMenuActs) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  ASSERT_TRUE(WaitUntil([&] { return Geometry() == At(kDesignPlace); }));
  // The first clicks land off the open menu (which opens at the pointer, to its lower
  // right), the last ones on it, over the clock: the server reports those to the menu's
  // window, gone by the time they are handled.
  constexpr Point kHead{50, 30};
  auto menu = RightClick(kSurface);
  ASSERT_TRUE(menu) << "no menu opened";
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto before = PopupIds();
    const Point at = round > 3 ? Point{menu->geometry.x + 8, menu->geometry.y + 8}
                               : OnScreen(x_, window_, round % 2 ? kHead : kSurface);
    x_.KeyThenPointer("Escape", {at}, 3);
    ASSERT_TRUE(WaitUntil([&] { return !x_.Viewable(menu->id); })) << "Escape left the menu open";
    const Rect closed = menu->geometry;
    menu = WaitForMenu(before);
    ASSERT_TRUE(menu) << "the right click at " << at << " that came with Escape opened no menu; "
                      << "the menu closed was at " << closed;
  }
  // The last menu opened at the head: the drag starts below it.
  const Point from = OnScreen(x_, window_, kSurface);
  const Point by{40, 30};
  x_.KeyThenPointer("Escape", {from, {from.x + by.x / 2, from.y + by.y / 2}, {from.x + by.x, from.y + by.y}});
  ASSERT_TRUE(WaitUntil([&] { return !x_.Viewable(menu->id); })) << "Escape left the menu open";
  const Point want{kDesignPlace.x + by.x, kDesignPlace.y + by.y};
  EXPECT_TRUE(WaitUntil([&] { return Geometry() == At(want); }))
      << "the drag that came with Escape left the clock at " << Geometry().value_or(Rect{})
      << ", want " << At(want);
  EXPECT_EQ(MenuCount(x_), 0u) << "a menu opened";
}

// The desktop shows the clock's icon (a window list, a switcher): the program's 48 x 48
// picture, its white clear, as _NET_WM_ICON gives it (width, height, then ARGB words).
TEST_F(Commands, TheWindowCarriesTheProgramsIconWithItsWhiteClear) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_));
  const fw::Bitmap icon =
      fw::LoadBMPFile((std::filesystem::path(PORUMIN_SOURCE_DIR) / "assets" / "icon48.bmp").string());
  std::vector<unsigned long> want = {static_cast<unsigned long>(icon.Width()),
                                     static_cast<unsigned long>(icon.Height())};
  for (int y = 0; y < icon.Height(); ++y) {
    for (int x = 0; x < icon.Width(); ++x) {
      const fw::TColor c = icon.Pixel(x, y);
      const unsigned long alpha = c == fw::clWhite ? 0 : 0xFF;
      want.push_back(alpha << 24 | (unsigned long)fw::GetRValue(c) << 16 |
                     (unsigned long)fw::GetGValue(c) << 8 | fw::GetBValue(c));
    }
  }
  const auto have = x_.Cardinals(window_, "_NET_WM_ICON");
  ASSERT_EQ(have.size(), want.size()) << "_NET_WM_ICON's length";
  // Xlib hands 32-bit items over in longs, sign-extended.
  const auto word = [&](std::size_t i) { return have[i] & 0xFFFFFFFFul; };
  std::size_t wrong = 0, first = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (word(i) != want[i] && !wrong++) first = i;
  }
  EXPECT_EQ(wrong, 0u) << "words of _NET_WM_ICON differ, the first at " << first << ": 0x"
                       << std::hex << word(first) << ", want 0x" << want[first];
}

}  // namespace
