// The clock under window managers that cannot run on the test display, each stood in for
// by a planted one (planted_wm.h) with the traits the program reacts to: the X window
// managers of Wayland compositors that draw a window's whole rectangle and move windows
// only themselves (wlroots', weston's), those that honour shapes under Xwayland (GNOME's,
// KDE's), kwin's late frame extents, and a slow window manager's late notices of moves.
// Run on a display without a window manager (scripts/with-desktop.sh openbox --no-wm).
// Whether the server is Xwayland is told by an atom that, once made, lasts as long as the
// server: the X11 cases (X11/*, OnX11.*) and the Xwayland ones (Xwayland/*) each need a
// display of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clock_helpers.h"
#include "harness.h"
#include "planted_wm.h"

// After the project's headers: Xlib's macros clash with ordinary code.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace gui;

constexpr int kWidth = 229, kHeight = 256;
constexpr std::string_view kAboutTitle = "バージョン情報";
constexpr int kAboutWidth = 325, kAboutHeight = 124;
// A client point of the block, on the drag surface in every pose.
constexpr Point kSurface{100, 150};
constexpr int kTickMs = 200;
// How long the window may be seen without its outline: the requests of one frame, which
// the server handles in one go (its clock may turn over once or twice meanwhile).
constexpr unsigned long kSameBatchMs = 50;

struct WmKind {
  const char* label;
  PlantedWm::Options options;
  bool alpha;            // a 32-bit visual with alpha
  bool unshaped_frames;  // the shape taken off for each whole frame and set again after it
};

void PrintTo(const WmKind& k, std::ostream* out) { *out << k.label; }

const WmKind kWlroots{"wlroots",
                      {.name = "wlroots wm",
                       .xwayland = true,
                       .owns_cm = true,
                       .moves_clients = false,
                       .carries_out_drags = true},
                      true,
                      true};
const WmKind kWeston{"weston",
                     {.name = "Weston WM",
                      .xwayland = true,
                      .moves_clients = false,
                      .carries_out_drags = true,
                      .frames = true},
                     true,
                     true};
const WmKind kGnome{
    "gnome", {.name = "GNOME Shell", .xwayland = true, .owns_cm = true}, true, false};
const WmKind kKwin{
    "kwin",
    {.name = "KWin", .xwayland = true, .owns_cm = true, .frames = true, .first_at_corner = true},
    true,
    false};
// A move it was asked for that does not start (the pointer not taken): the button's release
// and the moves before it reach the program.
const WmKind kWlrootsNotTakingThePointer{
    "wlroots_not_taking_the_pointer",
    {.name = "wlroots wm", .xwayland = true, .owns_cm = true, .moves_clients = false},
    true,
    true};
const WmKind kXwaylandAlone{
    "xwayland_without_compositing_manager", {.xwayland = true}, true, false};
const WmKind kX11{"x11", {}, false, false};
const WmKind kX11Compositing{"x11_compositing", {.owns_cm = true}, true, false};

std::string Hex(unsigned long v) {
  std::ostringstream out;
  out << "0x" << std::hex << v;
  return out.str();
}

std::vector<long> Cardinals(XSession& x, WindowId w, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(x.display(), w, x.Intern(name), 0, 16, False, XA_CARDINAL, &type, &format,
                         &n, &after, &data) == Success &&
      data && format == 32)
    values.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + n);
  if (data) XFree(data);
  return values;
}

std::string Describe(const std::vector<PlantedWm::ShapeChange>& changes) {
  std::ostringstream out;
  for (const auto& c : changes)
    out << "  " << c.server_time << " ms: " << (c.shaped ? "shaped " : "UNSHAPED ") << c.extents
        << "\n";
  return out.str();
}

std::string Describe(const std::vector<PlantedWm::Place>& places) {
  std::ostringstream out;
  for (const auto& p : places) out << " " << p.place;
  return out.str();
}

class WindowManagerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "top-level windows:\n" << x_.DescribeTopLevels();
      if (wm_) {
        std::cerr << "client messages:\n";
        for (const auto& m : wm_->Messages())
          std::cerr << "  " << m.at.count() << " ms " << m.type << " on " << Hex(m.window) << ": "
                    << m.data[0] << " " << m.data[1] << " " << m.data[2] << " " << m.data[3] << " "
                    << m.data[4] << "\n";
      }
      if (program_) std::cerr << program_->DescribeEnd();
    }
    if (program_) CloseIfRunning(x_, *program_, clock_);
    program_.reset();
    wm_.reset();
  }

  void Start(const PlantedWm::Options& options) {
    // Once made, the atom that tells Xwayland stays: an X11 case after an Xwayland one
    // would test Xwayland.
    ASSERT_TRUE(options.xwayland || !XInternAtom(x_.display(), "_XWAYLAND_ALLOW_COMMITS", True))
        << "this display has been made to look like Xwayland by an earlier case: run the X11 "
           "cases (X11/*, OnX11.*) on a display of their own";
    wm_ = std::make_unique<PlantedWm>(options);
    program_ = std::make_unique<Program>(PinnedLaunch(dir_.path()));
    const auto window = program_->WaitForMainWindow(x_, kStartTimeout);
    ASSERT_TRUE(window) << "no clock window appeared";
    clock_ = *window;
  }

  std::optional<Rect> Place() { return x_.Geometry(clock_); }

  // Gives the clock the keyboard, as a click would. This window manager gives it only to
  // windows that ask for it.
  void Activate() {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = clock_;
    e.xclient.message_type = x_.Intern("_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager: the user
    XSendEvent(x_.display(), x_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
    x_.Sync();
    ASSERT_TRUE(WaitUntil([&] { return FocusedWindow(x_) == clock_; }));
  }

  // Opens the clock's menu and types an item's letter.
  void ChooseInClockMenu(const char* letter) {
    ASSERT_NO_FATAL_FAILURE(Activate());
    ASSERT_NO_FATAL_FAILURE(OpenMenuAt(x_, OnScreen(x_, clock_, kClockDial)));
    x_.Type(letter);
    ASSERT_TRUE(WaitUntil([&] { return MenuCount(x_) == 0; }))
        << "the menu did not take " << letter;
  }

  // Left and top as the program itself has them: saved by the menu's save command.
  std::optional<Point> SavedPlace() {
    const auto file = dir_ / "Clock.in";
    std::filesystem::remove(file);
    ChooseInClockMenu("s");
    if (::testing::Test::HasFatalFailure()) return std::nullopt;
    std::optional<std::string> bytes;
    if (!WaitUntil([&] { return (bytes = ReadBytes(file)) && bytes->size() > 6; }))
      return std::nullopt;
    std::istringstream lines(*bytes);
    std::string onTop;
    Point p;
    lines >> onTop >> p.x >> p.y;
    return p;
  }

  // A window of the test's own over the clock for a moment: the clock is exposed.
  void CoverAndUncover() {
    Display* d = x_.display();
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(d, DefaultScreen(d));
    const Rect g = Place().value_or(Rect{});
    const Window cover = XCreateWindow(d, x_.root(), g.x, g.y, unsigned(g.width),
                                       unsigned(g.height), 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, cover);
    x_.Sync();
    XDestroyWindow(d, cover);
    x_.Sync();
  }

  XSession x_;
  ScratchDir dir_;
  std::unique_ptr<PlantedWm> wm_;
  std::unique_ptr<Program> program_;
  WindowId clock_ = 0;
};

// ---------------------------------------------------------------------------------------
// Every kind: the window's visual and hints, and its outline frame after frame.

// Either the outline is never taken off and changes once a tick, or (`unshaped_frames`)
// it is taken off and set again at each frame, back within the frame's own requests.
void ExpectOutlineChanges(const std::vector<PlantedWm::ShapeChange>& changes,
                          bool unshaped_frames) {
  const auto first_off =
      std::find_if(changes.begin(), changes.end(), [](const auto& c) { return !c.shaped; });
  if (!unshaped_frames) {
    EXPECT_EQ(first_off, changes.end()) << "the outline was taken off";
    // One change a tick: no more than the timer's rate allows.
    const unsigned long span = changes.back().server_time - changes.front().server_time;
    EXPECT_LE(changes.size(), span / kTickMs + 2) << "in " << span << " ms";
    return;
  }
  // From the first frame on, each change undoes the one before.
  ASSERT_NE(first_off, changes.end()) << "the outline was never taken off";
  size_t offs = 0;
  for (auto it = first_off; it != changes.end(); ++it) {
    const size_t i = size_t(it - changes.begin());
    if (it->shaped) continue;
    ++offs;
    ASSERT_NE(it + 1, changes.end()) << "the last change left the window without its outline";
    EXPECT_TRUE((it + 1)->shaped) << "taken off twice in a row, at " << i;
    EXPECT_LE((it + 1)->server_time - it->server_time, kSameBatchMs)
        << "without its outline for longer than a frame's requests, from change " << i;
  }
  EXPECT_GE(offs, 6u) << "not taken off at each frame";
}

class EveryWm : public WindowManagerTest, public ::testing::WithParamInterface<WmKind> {};

TEST_P(EveryWm, VisualHintsAndOutlineAtEveryFrame) {
  const WmKind& kind = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(kind.options));

  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(x_.display(), clock_, &a));
  const unsigned long colours = a.visual->red_mask | a.visual->green_mask | a.visual->blue_mask;
  EXPECT_EQ(a.depth, kind.alpha ? 32 : DefaultDepth(x_.display(), DefaultScreen(x_.display())));
  EXPECT_EQ(a.depth == 32 && colours == 0xFFFFFFul, kind.alpha) << "colour masks " << Hex(colours);

  for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                            "_KDE_NET_WM_STATE_SKIP_SWITCHER"})
    EXPECT_TRUE(x_.HasWmState(clock_, state)) << state;
  EXPECT_EQ(Cardinals(x_, clock_, "_COMPTON_SHADOW"), std::vector<long>{0});
  EXPECT_EQ(Cardinals(x_, clock_, "_GTK_FRAME_EXTENTS"), (std::vector<long>{0, 0, 0, 0}));
  EXPECT_TRUE(WaitUntil([&] {
    for (const auto& m : wm_->Messages("_NET_ACTIVE_WINDOW"))
      if (m.window == clock_ && m.data[0] == 1) return true;
    return false;
  })) << "the clock did not ask to be activated as it showed";

  // A few ticks, then exposures right after a tick (the repaint puts a whole frame), then
  // a few ticks more.
  const auto shaped = [&] {
    const auto all = wm_->ShapeChanges(clock_);
    return size_t(std::count_if(all.begin(), all.end(), [](const auto& c) { return c.shaped; }));
  };
  ASSERT_TRUE(WaitUntil([&] { return shaped() >= 4; })) << "the outline did not change at ticks";
  for (int i = 0; i < 3; ++i) {
    const size_t before = shaped();
    ASSERT_TRUE(WaitUntil([&] { return shaped() > before; }));
    CoverAndUncover();
  }
  const size_t later = shaped() + 3;
  ASSERT_TRUE(WaitUntil([&] { return shaped() >= later; }));

  // A frame of the window manager's that wraps the window exactly takes its outline too.
  std::vector<WindowId> outlined{clock_};
  const WindowId frame = x_.FrameOf(clock_);
  if (frame != clock_) {
    EXPECT_EQ(x_.Geometry(frame), x_.Geometry(clock_)) << "a frame with decorations";
    outlined.push_back(frame);
  }
  for (const WindowId w : outlined) {
    const auto changes = wm_->ShapeChanges(w);
    SCOPED_TRACE((w == clock_ ? "the clock's shape changes:\n" : "its frame's shape changes:\n") +
                 Describe(changes));
    ASSERT_FALSE(changes.empty()) << "never shaped";
    ExpectOutlineChanges(changes, kind.unshaped_frames);
  }
}

INSTANTIATE_TEST_SUITE_P(X11, EveryWm, ::testing::Values(kX11, kX11Compositing),
                         [](const auto& info) { return std::string(info.param.label); });
INSTANTIATE_TEST_SUITE_P(Xwayland, EveryWm,
                         ::testing::Values(kWlroots, kWeston, kGnome, kKwin, kXwaylandAlone),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------
// A window manager that moves windows only itself takes the drag over at the first move.

class WmMovingItself : public WindowManagerTest, public ::testing::WithParamInterface<WmKind> {};

TEST_P(WmMovingItself, TakesTheDragAtTheFirstMoveAndTheProgramFollows) {
  const bool takes = GetParam().options.carries_out_drags;
  ASSERT_NO_FATAL_FAILURE(Start(GetParam().options));
  ASSERT_TRUE(WaitUntil([&] { return x_.Viewable(clock_) && Place(); }));
  const Rect start = *Place();
  const size_t requests_before = wm_->Requests().size();

  const Point press = OnScreen(x_, clock_, kSurface);
  const Point by{70, 45};
  x_.MovePointer(press.x, press.y);
  x_.ButtonDown(1);
  x_.MovePointer(press.x + 3, press.y + 2);
  ASSERT_TRUE(WaitUntil([&] {
    return takes ? wm_->Dragging() : !wm_->Messages("_NET_WM_MOVERESIZE").empty();
  })) << "the window manager was not handed the drag";
  for (int i = 1; i <= 5; ++i) {
    std::this_thread::sleep_for(Ms(10));  // a hand's pace: the moves come one by one
    x_.MovePointer(press.x + by.x * i / 5, press.y + by.y * i / 5);
  }
  x_.ButtonUp(1);
  const Rect moved = takes ? Rect{start.x + by.x, start.y + by.y, kWidth, kHeight} : start;
  EXPECT_TRUE(WaitUntil([&] { return !wm_->Dragging() && Place() == moved; }))
      << "at " << Place().value_or(Rect{}) << ", want " << moved;

  const auto handed = wm_->Messages("_NET_WM_MOVERESIZE");
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].window, clock_);
  // From the press's root point, a move, with the left button, asked by an application.
  EXPECT_EQ(handed[0].data, (std::array<long, 5>{press.x, press.y, 8, 1, 1}));
  const auto requests = wm_->Requests();
  for (size_t i = requests_before; i < requests.size(); ++i)
    EXPECT_FALSE(requests[i].window == clock_ && (requests[i].mask & (CWX | CWY)))
        << "the program asked to move the window itself, to " << requests[i].asked;

  // The program knows where the window went (it looks when the pointer comes back in).
  EXPECT_EQ(SavedPlace(), (Point{moved.x, moved.y}));

  // Stay-on-top asked of the window manager: on, then off again.
  for (long on : {1, 0}) {
    ASSERT_NO_FATAL_FAILURE(Activate());
    x_.Key("z", kCtrl);
    const bool asked =
        WaitUntil([&] { return wm_->Messages("_NET_WM_STATE").size() == size_t(2 - on); });
    ASSERT_TRUE(asked) << "stay-on-top was not asked for";
    const auto m = wm_->Messages("_NET_WM_STATE").back();
    EXPECT_EQ(m.window, clock_);
    EXPECT_EQ(m.data, (std::array<long, 5>{on, long(x_.Intern("_NET_WM_STATE_ABOVE")), 0, 1, 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(Xwayland, WmMovingItself,
                         ::testing::Values(kWlroots, kWeston, kWlrootsNotTakingThePointer),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------
// kwin: no answer to the request for the frame's extents; set as it frames the window,
// which it shows at the screen's corner first.

struct LateExtents {
  const char* label;
  Ms delay;  // after the frame shows
};

void PrintTo(const LateExtents& c, std::ostream* out) { *out << c.label; }

class KwinFraming : public WindowManagerTest, public ::testing::WithParamInterface<LateExtents> {};

TEST_P(KwinFraming, AboutWindowIsCentredByTheFrameWhoseExtentsCameLate) {
  PlantedWm::Options kwin = kKwin.options;
  kwin.extents_delay = GetParam().delay;
  ASSERT_NO_FATAL_FAILURE(Start(kwin));
  ASSERT_NO_FATAL_FAILURE(ChooseInClockMenu("a"));
  const std::optional<WindowId> about = WaitForWindow(x_, *program_, kAboutTitle, kAboutWidth);
  ASSERT_TRUE(about) << "the About window did not show";

  const Rect screen = x_.ScreenRect();
  const auto frame = [&] { return x_.Geometry(x_.FrameOf(*about)).value_or(Rect{}); };
  const auto centred = [&] {
    const Rect f = frame();
    return Rect{(screen.width - f.width) / 2, (screen.height - f.height) / 2, f.width, f.height};
  };
  EXPECT_TRUE(WaitUntil([&] { return frame().height > kAboutHeight && frame() == centred(); }))
      << "frame at " << frame() << ", centred is " << centred();
  std::cerr << "screenshot: " << SaveScreenshot(x_.Grab(screen)).string() << "\n";
}

// Set as the frame shows (the program may see them as it waits for the window to show),
// or only once it has shown.
INSTANTIATE_TEST_SUITE_P(Xwayland, KwinFraming,
                         ::testing::Values(LateExtents{"as_it_shows", Ms(0)},
                                           LateExtents{"after_it_shows", Ms(150)}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------
// A slow window manager: it carries out moves late, and at each move asked for it first
// tells the client where the window is now, the place from before the drag at first.

class OnX11 : public WindowManagerTest {};

TEST_F(OnX11, LateNoticesOfOldPlacesNeverPullTheDraggedWindowBack) {
  ASSERT_NO_FATAL_FAILURE(Start({.move_delay = Ms(150), .reports_place_at_request = true}));
  ASSERT_TRUE(WaitUntil([&] { return x_.Viewable(clock_) && Place(); }));
  const Rect start = *Place();

  const Point press = OnScreen(x_, clock_, kSurface);
  const Point step{7, 5};
  constexpr int kSteps = 10;
  x_.MovePointer(press.x, press.y);
  x_.ButtonDown(1);
  for (int i = 1; i <= kSteps; ++i) {
    const size_t reported = wm_->PlacesReported();
    x_.MovePointer(press.x + step.x * i, press.y + step.y * i);
    // The notice is on its way before the next move.
    ASSERT_TRUE(WaitUntil([&] { return wm_->PlacesReported() > reported; }))
        << "no move was asked for at step " << i;
  }
  x_.ButtonUp(1);
  const Rect moved{start.x + step.x * kSteps, start.y + step.y * kSteps, kWidth, kHeight};
  EXPECT_TRUE(WaitUntil([&] { return wm_->MovesWaiting() == 0 && Place() == moved; }))
      << "at " << Place().value_or(Rect{}) << ", want " << moved;

  // Right and down all the way: never back towards where it was.
  const auto places = wm_->Places(clock_);
  for (size_t i = 1; i < places.size(); ++i) {
    if (places[i].place.x >= places[i - 1].place.x && places[i].place.y >= places[i - 1].place.y)
      continue;
    ADD_FAILURE() << "stepped back from " << places[i - 1].place << " to " << places[i].place
                  << "; places:" << Describe(places);
    break;
  }
  EXPECT_EQ(SavedPlace(), (Point{moved.x, moved.y}));
}

}  // namespace
