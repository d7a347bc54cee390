// The clock on the desktops people run rather than a bare X server. On each the figure
// must show with the desktop all around it (no shadow, no box, no stale picture, also
// after another window covered it and after a drag), clicks outside the outline must
// reach the window below, stay-on-top must hold over a window activated later and only
// then, the About window must be centred by its frame, and Alt+Tab must pass over the
// clock.
//
// The OnDesktop suites run on the desktop this run was started on, once for each desktop
// (scripts/with-desktop.sh DESKTOP build/tests/desktop_tests): X11 desktops with their
// compositors on a private Xvfb screen, Wayland ones nested in a window there, the clock
// and the test's own windows X clients of their Xwayland display, while screen grabs,
// pointer and keys go through the Xvfb screen and so through the compositor, as a
// person's would. The ShadowingCompositor suite runs picom on the display of the other
// GUI tests, started and stopped by each test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "clock_helpers.h"
#include "framework/core/bitmap.h"
#include "harness.h"

// After the project's headers: Xlib's macros clash with ordinary code.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace gui;
namespace fs = std::filesystem;

constexpr Rect kDesignBounds{16, 21, 229, 256};
constexpr std::string_view kStateFile = "Clock.in";
// Client points inside every pose's outline: the drag surface, the dial, the head.
constexpr Point kInside[] = {{60, 150}, {200, 200}, {50, 30}};
// Client points inside the window's rectangle, outside every pose's outline: the corner,
// beside the head, below the block, between the head and the block.
constexpr Point kOutside[] = {{0, 0}, {220, 20}, {114, 253}, {100, 60}, {228, 255}};
// On the dial: a click there moves nothing.
constexpr Point kDial{200, 200};

// ---------------------------------------------------------------------------------------
// What the screen should show of the clock

// The hands turn about (150, 198) and reach no further than 43 pixels from it, plus their
// pen; the eyes blink inside kEyeRect.
constexpr int kHandsX = 150, kHandsY = 198, kHandsReach = 46;
constexpr Rect kEyeRect{16, 32, 50, 23};

fw::Bitmap Artwork(const char* name) {
  return fw::LoadBMPFile((fs::path(PORUMIN_SOURCE_DIR) / "assets" / name).string());
}

Rgb RgbOf(const fw::Bitmap& b, int x, int y) {
  const fw::TColor c = b.Pixel(x, y);
  return {fw::GetRValue(c), fw::GetGValue(c), fw::GetBValue(c)};
}

// Whether a client point is outside every pose's outline, worked out once for the window.
bool OutsideEveryPose(Point p) {
  static const std::vector<bool> outside = [] {
    std::vector<bool> map(std::size_t(kDesignBounds.width * kDesignBounds.height));
    const auto& poses = PoseOutlines();
    for (int y = 0; y < kDesignBounds.height; ++y) {
      for (int x = 0; x < kDesignBounds.width; ++x) {
        map[std::size_t(y * kDesignBounds.width + x)] = std::none_of(
            poses.begin(), poses.end(), [&](const Outline& o) { return Contains(o, {x, y}); });
      }
    }
    return map;
  }();
  return outside[std::size_t(p.y * kDesignBounds.width + p.x)];
}

// The part of the figure that looks the same in every frame: inside every pose's outline,
// where every pose picture agrees, away from the eyes and the hands.
struct StillPixel {
  Point at;
  Rgb colour;
};
const std::vector<StillPixel>& StillFigure() {
  static const std::vector<StillPixel> still = [] {
    const fw::Bitmap poses[] = {Artwork("img1.bmp"), Artwork("img2.bmp"), Artwork("img3.bmp"),
                                Artwork("img4.bmp"), Artwork("img5.bmp")};
    std::vector<StillPixel> pixels;
    for (int y = 0; y < kDesignBounds.height; ++y) {
      for (int x = 0; x < kDesignBounds.width; ++x) {
        const int dx = x - kHandsX, dy = y - kHandsY;
        if (dx * dx + dy * dy <= kHandsReach * kHandsReach) continue;
        if (x >= kEyeRect.x && x < kEyeRect.x + kEyeRect.width && y >= kEyeRect.y &&
            y < kEyeRect.y + kEyeRect.height)
          continue;
        bool same = true;
        for (std::size_t i = 0; i < 5 && same; ++i) {
          same =
              Contains(PoseOutlines()[i], {x, y}) && RgbOf(poses[i], x, y) == RgbOf(poses[0], x, y);
        }
        if (same) pixels.push_back({{x, y}, RgbOf(poses[0], x, y)});
      }
    }
    return pixels;
  }();
  return still;
}

// A still point of the head: the screen shows it once the clock is up.
constexpr Point kHead{50, 30};
Rgb StillColourAt(Point p) {
  for (const StillPixel& s : StillFigure()) {
    if (s.at == p) return s.colour;
  }
  throw std::logic_error("not a point of the still figure");
}

// Around the clock window at `window` (root coordinates) a screen grab `shot` of `area`
// must show `backdrop` wherever no pose can cover it: in the band around the window and
// in the window outside every outline. Nothing darker or lighter: no shadow, no frame, no
// window background. And the still part of the figure must show as drawn. Returns what
// is wrong, empty when nothing is.
std::string CompareWithBackdrop(const Image& shot, Rect area, Rect window, Rgb backdrop) {
  std::ostringstream wrong;
  int off_backdrop = 0;
  Point first;
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const Point client{area.x + x - window.x, area.y + y - window.y};
      const bool in_window =
          client.x >= 0 && client.y >= 0 && client.x < window.width && client.y < window.height;
      if (in_window && !OutsideEveryPose(client)) continue;
      if (shot.at(x, y) == backdrop) continue;
      if (!off_backdrop++) first = {area.x + x, area.y + y};
    }
  }
  if (off_backdrop) {
    wrong << off_backdrop << " pixels around the figure are not the backdrop " << backdrop
          << "; the first at screen " << first << " is "
          << shot.at(first.x - area.x, first.y - area.y) << "\n";
  }
  int off_figure = 0;
  for (const StillPixel& p : StillFigure()) {
    const int x = window.x + p.at.x - area.x, y = window.y + p.at.y - area.y;
    if (x < 0 || y < 0 || x >= area.width || y >= area.height) continue;
    if (shot.at(x, y) == p.colour) continue;
    if (!off_figure++) {
      wrong << "the figure differs from its pictures, first at client point " << p.at << ": "
            << shot.at(x, y) << ", want " << p.colour << "\n";
    }
  }
  if (off_figure) wrong << off_figure << " pixels of the figure differ\n";
  return wrong.str();
}

Rect Grown(Rect r, int by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

Rect Intersection(Rect a, Rect b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width),
            y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Asks the window manager to activate `w` (and so raise it) as a taskbar or pager does.
void Activate(XSession& x, WindowId w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = x.Intern("_NET_ACTIVE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x.display(), x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(x.display());
}

// Lower in _NET_CLIENT_LIST_STACKING; false when either is not listed.
bool StackedBelow(XSession& x, WindowId lower, WindowId upper) {
  const auto order = x.StackingOrder();
  const auto a = std::find(order.begin(), order.end(), lower);
  const auto b = std::find(order.begin(), order.end(), upper);
  return a != order.end() && b != order.end() && a < b;
}

// ---------------------------------------------------------------------------------------
// One desktop, the one this run was started on (scripts/with-desktop.sh)

// What the desktop calls itself to its programs ("XFCE x11", "KDE wayland"), for
// messages and screenshot names.
std::string DesktopName() {
  const char* name = std::getenv("XDG_CURRENT_DESKTOP");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return std::string(name ? name : "?") + " " + (session ? session : "?");
}

// An X connection to another display than $DISPLAY.
std::unique_ptr<XSession> OpenDisplay(const std::string& name) {
  EnvChange env;
  env.Set("DISPLAY", name);
  return std::make_unique<XSession>();
}

class OnDesktop : public ::testing::Test {
 protected:
  // Magenta: no pixel of the figure has it, and no shadow or frame keeps it.
  static constexpr Rgb kBackdrop{255, 0, 255};
  // Room for the clock where it starts, where a drag takes it, and a band around both.
  static constexpr Rect kBackdropArea{0, 0, 700, 600};
  // A drag from the clock's drag surface takes it this far.
  static constexpr Point kDragBy{300, 200};
  // Where the tests look: both places of the clock with a band of 32 pixels around them.
  static constexpr Rect kLookArea{0, 0, 16 + 300 + 229 + 32, 21 + 200 + 256 + 32};

  void SetUp() override {
    const char* host = std::getenv("HOST_DISPLAY");
    ASSERT_TRUE(host && std::getenv("DISPLAY"))
        << "run these through scripts/with-desktop.sh, which names the displays";
    host_ = OpenDisplay(host);
    x_ = std::make_unique<XSession>();
    // The desktop fills the host screen, so a point has the same coordinates on both.
    ASSERT_EQ(host_->ScreenRect(), x_->ScreenRect());
    tag_ = DesktopName();
    std::replace(tag_.begin(), tag_.end(), ' ', '-');
    backdrop_ = std::make_unique<OwnWindow>(
        *x_, OwnWindow::Options{kBackdropArea, kBackdrop, "backdrop", /*below=*/true});
  }

  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "on " << DesktopName() << ", windows where the clock runs:\n"
                << x_->DescribeTopLevels();
      if (program_) std::cerr << program_->DescribeEnd();
    }
    if (program_) CloseIfRunning(*x_, *program_, window_);
    program_.reset();
    backdrop_.reset();
  }

  void Launch(const ScratchDir& dir) {
    program_ = std::make_unique<Program>(PinnedLaunch(dir.path()));
    const auto window = program_->WaitForMainWindow(*x_, kStartTimeout);
    ASSERT_TRUE(window) << "no clock window appeared";
    window_ = *window;
    ASSERT_TRUE(WaitUntil([&] { return x_->Geometry(window_) == kDesignBounds; }))
        << "the clock is at " << x_->Geometry(window_).value_or(Rect{});
  }

  Point OnHost(Point client) { return OnScreen(*x_, window_, client); }

  // Compositors draw the pointer into the picture: it goes where no test looks.
  void MovePointerAway() {
    host_->MovePointer(host_->ScreenRect().width - 1, host_->ScreenRect().height - 1);
  }

  // Waits until the screen shows the clock's head.
  void WaitUntilShown() {
    MovePointerAway();
    const Point head = OnHost(kHead);
    const Rgb want = StillColourAt(kHead);
    ASSERT_TRUE(WaitUntil([&] { return host_->PixelAt(head.x, head.y) == want; }))
        << "the screen shows " << host_->PixelAt(head.x, head.y) << " at the head, want " << want;
  }

  // Gives the clock the keyboard by a click on its dial, as a person does.
  void FocusClock() {
    const Point dial = OnHost(kDial);
    host_->Click(dial.x, dial.y);
    ASSERT_TRUE(WaitUntil([&] { return FocusedWindow(*x_) == window_; }))
        << "the clock did not take the keyboard focus; it is with 0x" << std::hex
        << FocusedWindow(*x_) << std::dec;
  }

  // Activates a window of the test's own as a taskbar does and waits until it has the
  // keyboard.
  void ActivateOwn(const OwnWindow& w) {
    Activate(*x_, w.id());
    ASSERT_TRUE(WaitUntil([&] { return FocusedWindow(*x_) == w.id(); }))
        << "the window \"" << x_->Title(w.id()) << "\" was not activated; the keyboard is with 0x"
        << std::hex << FocusedWindow(*x_) << std::dec;
  }

  // Waits until the screen shows only the figure over the backdrop, both where the clock
  // is and where it was, and fails with what is wrong when that does not come.
  void ExpectOnlyTheFigure(std::string_view when) {
    MovePointerAway();
    Rect window;
    const Rect area = Intersection(kLookArea, kBackdropArea);
    Image shot;
    std::string wrong;
    WaitUntil([&] {
      window = x_->Geometry(window_).value_or(Rect{});  // a drag may still be settling
      shot = host_->Grab(area);
      wrong = CompareWithBackdrop(shot, area, window, kBackdrop);
      return wrong.empty();
    });
    std::cerr << "screenshot: " << SaveScreenshot(shot, tag_).string()
              << "\n";
    EXPECT_EQ(wrong, "") << "on " << DesktopName() << ", " << when << ", the clock at " << window;
  }

  std::unique_ptr<XSession> host_;  // the screen the desktop draws on
  std::unique_ptr<XSession> x_;     // where the clock runs
  std::string tag_;                 // the desktop's name in screenshot names
  std::unique_ptr<OwnWindow> backdrop_;
  std::unique_ptr<Program> program_;
  WindowId window_ = 0;
};

// What happens before the screen is looked at.
enum class Before { kNothing, kCoveredAndUncovered, kDragged };
struct LookCase {
  const char* name;
  Before before;
};
void PrintTo(const LookCase& c, std::ostream* out) { *out << c.name; }

class OnlyTheFigureShows : public OnDesktop, public ::testing::WithParamInterface<LookCase> {};

TEST_P(OnlyTheFigureShows, WithTheDesktopAllAroundIt) {
  const LookCase& c = GetParam();
  const ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(Launch(dir));
  // The window has the shape the program gave it: a pose's outline.
  EXPECT_TRUE(x_->Shaped(window_)) << "the window has no shape of its own";
  EXPECT_NE(PoseOf(x_->ShapeRectangles(window_)), 0)
      << "the window carries " << Describe(x_->ShapeRectangles(window_));
  ASSERT_NO_FATAL_FAILURE(WaitUntilShown());

  switch (c.before) {
    case Before::kNothing:
      break;
    case Before::kCoveredAndUncovered: {
      // Over the dial's half of the box, outline and all, until it shows; then gone.
      const Rgb kBlue{0, 0, 220};
      const auto cover =
          std::make_unique<OwnWindow>(*x_, OwnWindow::Options{{100, 100, 250, 250}, kBlue, "cover"});
      ASSERT_NO_FATAL_FAILURE(ActivateOwn(*cover));
      MovePointerAway();
      const Point dial = OnHost(kDial);
      ASSERT_TRUE(WaitUntil([&] { return host_->PixelAt(dial.x, dial.y) == kBlue; }))
          << "the covering window does not show over the dial";
      break;
    }
    case Before::kDragged: {
      const Point from = OnHost({60, 150});
      constexpr int kSteps = 12;
      host_->Drag(from, {from.x + kDragBy.x, from.y + kDragBy.y}, 1, kSteps);
      const Rect moved{kDesignBounds.x + kDragBy.x, kDesignBounds.y + kDragBy.y,
                       kDesignBounds.width, kDesignBounds.height};
      // Under Xwayland the pointer's place in an event that comes while the window moves
      // is reckoned from where the X window already is, while the compositor may still
      // show it where it was: the steps it has not caught up with count twice, and the
      // clock runs ahead of the pointer (a known limit). It must get at least as far as
      // the pointer went, less the last step. On X the drag ends exactly.
      const bool xwayland = DesktopName().ends_with("wayland");
      const int stepX = (kDragBy.x + kSteps - 1) / kSteps, stepY = (kDragBy.y + kSteps - 1) / kSteps;
      const auto near = [&](const std::optional<Rect>& at) {
        if (!at || at->width != moved.width || at->height != moved.height) return false;
        if (!xwayland) return at->x == moved.x && at->y == moved.y;
        return at->x >= moved.x - stepX && at->y >= moved.y - stepY;
      };
      ASSERT_TRUE(WaitUntil([&] { return near(x_->Geometry(window_)); }))
          << "the drag did not move the clock to " << moved << "; it is at "
          << x_->Geometry(window_).value_or(Rect{});
      break;
    }
  }
  ExpectOnlyTheFigure(c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnlyTheFigureShows,
    ::testing::Values(LookCase{"at_start", Before::kNothing},
                      LookCase{"after_another_window_covered_it", Before::kCoveredAndUncovered},
                      LookCase{"after_a_drag_moved_it", Before::kDragged}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnDesktop, ClicksOutsideTheOutlineReachTheWindowBelow) {
  const ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(Launch(dir));
  ASSERT_NO_FATAL_FAILURE(WaitUntilShown());

  // A press on the backdrop away from the clock marks the end of what came before it.
  const Point marker{680, 580};
  for (const Point p : kInside) {
    const auto presses = backdrop_->ClickThenMarker(*host_, OnHost(p), marker);
    ASSERT_TRUE(presses) << "the click at " << marker << " did not reach the backdrop";
    EXPECT_EQ(presses->size(), 1u)
        << "a click at client point " << p << ", inside the outline, reached the backdrop";
  }
  for (const Point p : kOutside) {
    const Point at = OnHost(p);
    host_->Click(at.x, at.y);
    const auto press = backdrop_->WaitForPress();
    ASSERT_TRUE(press) << "a click at client point " << p << " did not reach the backdrop";
    EXPECT_EQ(press->at, at) << "client point " << p;
  }
  EXPECT_TRUE(program_->Running());
}

struct OnTopCase {
  const char* name;
  std::optional<std::string_view> state_file;  // Clock.in, if any
  int ctrl_z;  // how often Ctrl+Z is pressed after start
  bool above;  // the clock stays above a window that is activated later
};

void PrintTo(const OnTopCase& c, std::ostream* out) { *out << c.name; }

class StayOnTop : public OnDesktop, public ::testing::WithParamInterface<OnTopCase> {};

TEST_P(StayOnTop, ActivatedWindowStaysBelowOnlyAClockKeptOnTop) {
  const OnTopCase& c = GetParam();
  const ScratchDir dir;
  if (c.state_file) WriteBytes(dir / kStateFile, *c.state_file);
  ASSERT_NO_FATAL_FAILURE(Launch(dir));
  ASSERT_NO_FATAL_FAILURE(WaitUntilShown());
  const auto above = [&] { return x_->HasWmState(window_, "_NET_WM_STATE_ABOVE"); };
  bool want = c.state_file && c.state_file->front() == '1';
  EXPECT_TRUE(WaitUntil([&] { return above() == want; }))
      << "at start the clock is " << (want ? "not " : "") << "kept on top";
  for (int i = 0; i < c.ctrl_z; ++i) {
    ASSERT_NO_FATAL_FAILURE(FocusClock());
    host_->Key("z", kCtrl);
    want = !want;
    ASSERT_TRUE(WaitUntil([&] { return above() == want; }))
        << "Ctrl+Z did not turn stay-on-top " << (want ? "on" : "off");
  }
  ASSERT_EQ(want, c.above);

  // Another window over the dial's half of the clock, activated as a taskbar does it.
  const Rgb kBlue{0, 0, 220};
  OwnWindow other(*x_, {{150, 150, 300, 300}, kBlue, "other window"});
  ASSERT_NO_FATAL_FAILURE(ActivateOwn(other));
  // Its corner clear of the clock shows once the compositor has drawn it.
  MovePointerAway();
  ASSERT_TRUE(WaitUntil([&] { return host_->PixelAt(440, 440) == kBlue; }));
  EXPECT_EQ(StackedBelow(*x_, other.id(), window_), c.above)
      << "the clock is " << (c.above ? "not " : "") << "above the activated window";
  const Point dial = OnHost(kDial);
  const Rgb want_dial = c.above ? StillColourAt(kDial) : kBlue;
  const bool shown = WaitUntil([&] { return host_->PixelAt(dial.x, dial.y) == want_dial; });
  std::cerr << "screenshot: "
            << SaveScreenshot(host_->Grab(Grown(kDesignBounds, 16)), tag_).string()
            << "\n";
  EXPECT_TRUE(shown) << (c.above ? "the activated window hides the dial"
                                 : "the dial shows over the activated window");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StayOnTop,
    ::testing::Values(OnTopCase{"no_state_file", std::nullopt, 0, false},
                      OnTopCase{"state_file_says_1", "1\r\n16\r\n21\r\n", 0, true},
                      OnTopCase{"ctrl_z", std::nullopt, 1, true},
                      OnTopCase{"state_file_says_1_then_ctrl_z", "1\r\n16\r\n21\r\n", 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnDesktop, AboutWindowIsCentredByItsFrame) {
  constexpr std::string_view kAboutTitle = "バージョン情報";
  const ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(Launch(dir));
  ASSERT_NO_FATAL_FAILURE(WaitUntilShown());
  // The About command of the clock's menu, chosen by its underlined letter.
  const Point surface = OnHost({60, 150});
  host_->Click(surface.x, surface.y, 3);
  // The menu is the clock's, on the display the clock runs on.
  ASSERT_TRUE(WaitUntil([&] { return MenuCount(*x_) > 0; })) << "no menu at " << surface;
  host_->Type("a");
  std::optional<WindowId> about;
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& w : program_->Windows(*x_)) {
      if (w.title == kAboutTitle) about = w.id;
    }
    return about.has_value();
  })) << "the About window did not show";

  // The frame as the window manager tells it (its frame window may be larger: invisible
  // borders for resizing), else the frame window.
  const auto frame = [&] {
    const Rect client = x_->Geometry(*about).value_or(Rect{});
    if (const auto e = x_->FrameExtents(*about)) {
      return Rect{client.x - int((*e)[0]), client.y - int((*e)[2]),
                  client.width + int((*e)[0] + (*e)[1]), client.height + int((*e)[2] + (*e)[3])};
    }
    return x_->Geometry(x_->FrameOf(*about)).value_or(Rect{});
  };
  const Rect area = x_->WorkArea();
  // Twice the distance between the centres, so that half pixels count: within one pixel.
  const auto off_centre = [&] {
    const Rect f = frame();
    return Point{2 * f.x + f.width - (2 * area.x + area.width),
                 2 * f.y + f.height - (2 * area.y + area.height)};
  };
  const bool centred = WaitUntil([&] {
    const Point off = off_centre();
    return frame().height > 124 && std::abs(off.x) <= 2 && std::abs(off.y) <= 2;
  });
  MovePointerAway();
  std::cerr << "screenshot: "
            << SaveScreenshot(host_->Grab(host_->ScreenRect()), tag_).string() << "\n";
  EXPECT_TRUE(centred) << "the About window's frame is at " << frame() << " (extents "
                       << (x_->FrameExtents(*about) ? "set" : "unset") << "), its centre "
                       << off_centre().x / 2.0 << ", " << off_centre().y / 2.0
                       << " pixels off the work area's " << area << " on " << DesktopName();
}

// The compositors of these desktops draw a window by its shape: the shape stays on the
// clock through every frame, and each tick changes it once, to the new pose's.
TEST_F(OnDesktop, TheOutlineChangesOnceATickAndIsNeverTakenOff) {
  const std::string desktop = DesktopName();
  if (desktop.rfind("sway", 0) == 0) {
    GTEST_SKIP() << "sway's compositor draws an X window's whole rectangle: the clock takes "
                    "its shape off for each frame's put there";
  }
  const ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(Launch(dir));
  WindowWatch watch(*x_, window_);
  const unsigned long start = watch.ServerTime();
  watch.WaitUntilServerTime(start, Ms(2000));
  EXPECT_EQ(WrongTicks(watch.TakeOutlineChanges(), start, start + 2000), "") << "on " << desktop;
}

// Alt+Tab goes from the active window to the one active before it, passing over windows
// that are off the taskbar (KDE lists them unless told otherwise).
TEST_F(OnDesktop, AltTabPassesOverTheClock) {
  const std::string desktop = DesktopName();
  if (desktop.rfind("GNOME", 0) == 0 || desktop.rfind("X-Cinnamon", 0) == 0) {
    GTEST_SKIP() << "the window switcher of " << desktop
                 << " is its shell's (gnome-shell, cinnamon), which these tests do not start: "
                    "the window manager alone switches nothing";
  }
  const ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(Launch(dir));
  ASSERT_NO_FATAL_FAILURE(WaitUntilShown());
  OwnWindow first(*x_, {{450, 20, 200, 100}, {0, 160, 0}, "first window"});
  ASSERT_NO_FATAL_FAILURE(ActivateOwn(first));
  // Activated as a pager does, the same way as the test's own windows.
  Activate(*x_, window_);
  ASSERT_TRUE(WaitUntil([&] { return FocusedWindow(*x_) == window_; }))
      << "the clock was not activated";
  OwnWindow second(*x_, {{450, 140, 200, 100}, {0, 0, 160}, "second window"});
  ASSERT_NO_FATAL_FAILURE(ActivateOwn(second));

  // As a person does: Alt held, Tab, Alt let go once the switcher shows (kwin sets its
  // switcher up on the first use, and a quicker release finds none). A switcher drawn
  // inside a Wayland compositor is no X window: then Alt is let go after a while.
  const auto popups = [&] { return PopupWindows(*host_).size() + PopupWindows(*x_).size(); };
  const std::size_t before = popups();
  host_->KeyDown("Alt_L");
  host_->Key("Tab");
  const bool shown = WaitUntil([&] { return popups() > before; }, Ms(3000));
  host_->KeyUp("Alt_L");
  const bool switched = WaitUntil([&] { return FocusedWindow(*x_) != second.id(); });
  const WindowId focus = FocusedWindow(*x_);
  ASSERT_TRUE(switched) << "Alt+Tab switched to no other window on " << DesktopName()
                        << (shown ? "" : "; no switcher showed");
  EXPECT_NE(focus, window_) << "Alt+Tab switched to the clock on " << DesktopName();
  EXPECT_EQ(focus, first.id()) << "Alt+Tab switched to 0x" << std::hex << focus;
}

// ---------------------------------------------------------------------------------------
// An X11 compositor with shadows on

class ShadowingCompositor : public ::testing::Test {
 protected:
  static constexpr Rgb kWhite{255, 255, 255};
  static constexpr Rect kBackdropArea{0, 0, 640, 480};
  // A window of the test's own on the backdrop, away from the clock: its shadow shows
  // that the compositor draws shadows at all.
  static constexpr Rect kSample{440, 100, 100, 100};

  void SetUp() override {
    backdrop_ = std::make_unique<OwnWindow>(
        x_, OwnWindow::Options{kBackdropArea, kWhite, "backdrop", /*below=*/true});
    sample_ = std::make_unique<OwnWindow>(x_, OwnWindow::Options{kSample, {200, 0, 0}, "sample"});

    // picom's default shadows: blurred over 12 pixels, moved 15 pixels up and left.
    compositor_ = StartPicom(dir_.path(),
                             "shadow-radius = 12;\n"
                             "shadow-opacity = 0.75;\n"
                             "shadow-offset-x = -15;\n"
                             "shadow-offset-y = -15;\n");

    // The sample's shadow darkens the backdrop left of it.
    const Rect beside{kSample.x - 12, kSample.y + kSample.height / 2, 12, 1};
    ASSERT_TRUE(WaitUntil(
        [&] {
          const Image strip = x_.Grab(beside);
          for (int i = 0; i < strip.width(); ++i) {
            if (strip.at(i, 0).r < 200) return true;
          }
          return false;
        },
        kStartTimeout))
        << "no shadow beside a plain window: is picom running?\n"
        << compositor_->DescribeEnd();
  }

  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "top-level windows:\n" << x_.DescribeTopLevels();
      if (program_) std::cerr << program_->DescribeEnd();
      if (compositor_) std::cerr << "picom's log:\n" << compositor_->Stderr();
    }
    if (program_) CloseIfRunning(x_, *program_, window_);
    program_.reset();
    compositor_.reset();
  }

  XSession x_;
  ScratchDir dir_;
  std::unique_ptr<OwnWindow> backdrop_, sample_;
  std::unique_ptr<Program> compositor_;
  std::unique_ptr<Program> program_;
  WindowId window_ = 0;
};

TEST_F(ShadowingCompositor, NoShadowDarkensTheDesktopAroundTheFigure) {
  program_ = std::make_unique<Program>(PinnedLaunch());
  const auto window = program_->WaitForMainWindow(x_, kStartTimeout);
  ASSERT_TRUE(window) << "no clock window appeared";
  window_ = *window;
  ASSERT_TRUE(WaitUntil([&] { return x_.Geometry(window_) == kDesignBounds; }));
  EXPECT_TRUE(x_.Shaped(window_)) << "the window has no shape of its own";
  const Rgb head = StillColourAt(kHead);
  ASSERT_TRUE(WaitUntil([&] {
    return x_.PixelAt(kDesignBounds.x + kHead.x, kDesignBounds.y + kHead.y) == head;
  })) << "the clock does not show";

  const Rect area = Intersection(Grown(kDesignBounds, 32), kBackdropArea);
  const Image shot = x_.Grab(area);
  std::cerr << "screenshot: " << SaveScreenshot(shot).string() << "\n";
  EXPECT_EQ(CompareWithBackdrop(shot, area, kDesignBounds, kWhite), "");
}

}  // namespace
