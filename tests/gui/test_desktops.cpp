// The clock on the desktops people run today rather than a bare X server: GNOME on
// Wayland, where X11 programs run through Xwayland under GNOME's compositor (mutter),
// and an X11 compositor that draws shadows (picom). On both the figure must show with
// the desktop around it, no shadow darkening it; on GNOME it must also take the clicks
// on it and let the others through, and stay above other windows when asked to.
//
// GNOME runs nested in a window on a private Xvfb screen (scripts/with-mutter.sh), a
// fresh one for each test: the clock and the test's own windows are X clients of its
// Xwayland display, while screen grabs, pointer and keys go through the Xvfb screen and
// so through the compositor, as a person's would. picom runs on the display of the other
// GUI tests, started and stopped by each test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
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

bool OutsideEveryPose(Point p) {
  const auto& poses = PoseOutlines();
  return std::none_of(poses.begin(), poses.end(), [&](const Outline& o) { return Contains(o, p); });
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

// Environment variables changed for a while, then put back.
class EnvChange {
 public:
  EnvChange() = default;
  EnvChange(const EnvChange&) = delete;
  EnvChange& operator=(const EnvChange&) = delete;
  ~EnvChange() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// ---------------------------------------------------------------------------------------
// GNOME on Wayland

class GnomeOnWayland : public ::testing::Test {
 protected:
  static constexpr Rgb kBackdrop{0, 200, 0};
  static constexpr Rect kBackdropArea{0, 0, 400, 400};

  void SetUp() override {
    // The desktop's command writes down where it runs, then waits until it is ended.
    LaunchOptions desktop;
    desktop.program = fs::path(PORUMIN_SOURCE_DIR) / "scripts" / "with-mutter.sh";
    desktop.args = {"sh", "-c",
                    "printf '%s\\n%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" \"$HOST_DISPLAY\" "
                    ">desktop.new && mv desktop.new desktop && exec sleep 2147483647"};
    desktop_ = std::make_unique<Program>(desktop);
    const fs::path ready = desktop_->working_dir() / "desktop";
    std::optional<std::string> where;
    WaitUntil([&] { return (where = ReadBytes(ready)).has_value() || !desktop_->Running(); },
              kStartTimeout);
    ASSERT_TRUE(where) << "GNOME did not start\n" << desktop_->DescribeEnd();
    std::istringstream lines(*where);
    std::string display, authority, host;
    std::getline(lines, display);
    std::getline(lines, authority);
    std::getline(lines, host);

    // The host screen first, with the caller's environment; then the test, the clock and
    // the test's windows all go to Xwayland.
    env_.Set("DISPLAY", host);
    host_ = std::make_unique<XSession>();
    env_.Set("DISPLAY", display);
    env_.Set("XAUTHORITY", authority);
    x_ = std::make_unique<XSession>();
    // The desktop fills the host screen, so a point has the same coordinates on both.
    ASSERT_EQ(host_->ScreenRect(), x_->ScreenRect());
  }

  void TearDown() override {
    if (HasFailure()) {
      if (x_) std::cerr << "windows on the Xwayland display:\n" << x_->DescribeTopLevels();
      if (program_) std::cerr << program_->DescribeEnd();
      if (desktop_) std::cerr << "the desktop's log:\n" << desktop_->Stderr();
    }
    if (program_) CloseIfRunning(*x_, *program_, window_);
    program_.reset();
    x_.reset();
    host_.reset();
    desktop_.reset();
  }

  void Launch(const ScratchDir& dir) {
    program_ = std::make_unique<Program>(PinnedLaunch(dir.path()));
    const auto window = program_->WaitForMainWindow(*x_, kStartTimeout);
    ASSERT_TRUE(window) << "no clock window appeared";
    window_ = *window;
    ASSERT_TRUE(WaitUntil([&] { return x_->Geometry(window_) == kDesignBounds; }))
        << "the clock is at " << x_->Geometry(window_).value_or(Rect{});
  }

  // What the person sees of the client point `p`.
  Rgb Seen(Point p) { return host_->PixelAt(kDesignBounds.x + p.x, kDesignBounds.y + p.y); }

  // Waits until the compositor shows the clock over the backdrop, with the pointer (which
  // mutter draws into the picture) out of the way.
  void WaitUntilShown() {
    host_->MovePointer(host_->ScreenRect().width - 1, host_->ScreenRect().height - 1);
    const Rgb head = StillColourAt(kHead);
    ASSERT_TRUE(WaitUntil([&] { return Seen(kHead) == head; }))
        << "the screen shows " << Seen(kHead) << " at the head, want " << head;
  }

  std::unique_ptr<Program> desktop_;
  EnvChange env_;
  std::unique_ptr<XSession> host_;  // the screen mutter draws on
  std::unique_ptr<XSession> x_;     // Xwayland, where the clock runs
  std::unique_ptr<Program> program_;
  WindowId window_ = 0;
};

TEST_F(GnomeOnWayland, OnlyTheFigureShowsOverTheDesktop) {
  OwnWindow backdrop(*x_, {kBackdropArea, kBackdrop, "backdrop", /*below=*/true});
  const ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(Launch(dir));

  // Xwayland's windows have the shape the program gave them: the pose's outline.
  EXPECT_TRUE(x_->Shaped(window_)) << "the window has no shape of its own";
  const Outline outline = x_->ShapeRectangles(window_);
  EXPECT_NE(PoseOf(outline), 0) << "the window carries " << Describe(outline);

  // And the compositor shows only that: the backdrop all around the figure.
  ASSERT_NO_FATAL_FAILURE(WaitUntilShown());
  const Rect area = Intersection(Grown(kDesignBounds, 32), kBackdropArea);
  const Image shot = host_->Grab(area);
  std::cerr << "screenshot: " << SaveScreenshot(shot).string() << "\n";
  EXPECT_EQ(CompareWithBackdrop(shot, area, kDesignBounds, kBackdrop), "");
}

TEST_F(GnomeOnWayland, ClicksOutsideTheOutlineReachTheWindowBelow) {
  OwnWindow backdrop(*x_, {kBackdropArea, kBackdrop, "backdrop", /*below=*/true});
  const ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(Launch(dir));
  ASSERT_NO_FATAL_FAILURE(WaitUntilShown());

  // A press on the backdrop away from the clock marks the end of what came before it.
  const Point marker{380, 380};
  for (const Point p : kInside) {
    const auto presses = backdrop.ClickThenMarker(
        *host_, Point{kDesignBounds.x + p.x, kDesignBounds.y + p.y}, marker);
    ASSERT_TRUE(presses) << "the click at " << marker << " did not reach the backdrop";
    EXPECT_EQ(presses->size(), 1u)
        << "a click at client point " << p << ", inside the outline, reached the backdrop";
  }
  for (const Point p : kOutside) {
    const Point at{kDesignBounds.x + p.x, kDesignBounds.y + p.y};
    host_->Click(at.x, at.y);
    const auto press = backdrop.WaitForPress();
    ASSERT_TRUE(press) << "a click at client point " << p << " did not reach the backdrop";
    EXPECT_EQ(press->at, at) << "client point " << p;
  }
  EXPECT_TRUE(program_->Running());
}

struct OnTopCase {
  const char* name;
  std::optional<std::string_view> state_file;  // Clock.in, if any
  bool press_ctrl_z;
  bool above;  // the clock stays above a window that is activated later
};

void PrintTo(const OnTopCase& c, std::ostream* out) { *out << c.name; }

class GnomeStayOnTop : public GnomeOnWayland, public ::testing::WithParamInterface<OnTopCase> {};

TEST_P(GnomeStayOnTop, ActivatedWindowStaysBelowOnlyAClockKeptOnTop) {
  const OnTopCase& c = GetParam();
  const ScratchDir dir;
  if (c.state_file) WriteBytes(dir / kStateFile, *c.state_file);
  ASSERT_NO_FATAL_FAILURE(Launch(dir));
  ASSERT_NO_FATAL_FAILURE(WaitUntilShown());
  if (c.press_ctrl_z) {
    // A click on the dial gives the clock the keyboard, as it would a person.
    host_->Click(kDesignBounds.x + kDial.x, kDesignBounds.y + kDial.y);
    ASSERT_TRUE(WaitUntil([&] { return FocusedWindow(*x_) == window_; }))
        << "the clock did not take the keyboard focus";
    host_->Key("z", kCtrl);
  }
  const auto above = [&] { return x_->HasWmState(window_, "_NET_WM_STATE_ABOVE"); };
  if (c.above) {
    EXPECT_TRUE(WaitUntil(above)) << "the clock is not kept on top";
  } else {
    EXPECT_FALSE(above()) << "the clock is kept on top";
  }

  // Another window over the dial's half of the clock, activated as a taskbar does it.
  const Rgb kBlue{0, 0, 220};
  OwnWindow other(*x_, {{150, 150, 300, 300}, kBlue, "other window"});
  Activate(*x_, other.id());
  ASSERT_TRUE(WaitUntil([&] { return FocusedWindow(*x_) == other.id(); }))
      << "the other window was not activated";
  // Its corner clear of the clock shows once the compositor has drawn it (and the
  // pointer, which it draws too, is out of the way).
  host_->MovePointer(host_->ScreenRect().width - 1, host_->ScreenRect().height - 1);
  ASSERT_TRUE(WaitUntil([&] { return host_->PixelAt(440, 440) == kBlue; }));
  EXPECT_EQ(StackedBelow(*x_, other.id(), window_), c.above)
      << "the clock is " << (c.above ? "not " : "") << "above the activated window";
  const Rgb dial = Seen(kDial);
  std::cerr << "screenshot: "
            << SaveScreenshot(host_->Grab(Grown(kDesignBounds, 16)), c.name).string() << "\n";
  if (c.above) {
    EXPECT_EQ(dial, StillColourAt(kDial)) << "the activated window hides the dial";
  } else {
    EXPECT_EQ(dial, kBlue) << "the dial shows over the activated window";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GnomeStayOnTop,
                         ::testing::Values(OnTopCase{"no_state_file", std::nullopt, false, false},
                                           OnTopCase{"state_file_says_1", "1\r\n16\r\n21\r\n",
                                                     false, true},
                                           OnTopCase{"ctrl_z", std::nullopt, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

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
    WriteBytes(dir_ / "picom.conf",
               "backend = \"xrender\";\n"
               "shadow = true;\n"
               "shadow-radius = 12;\n"
               "shadow-opacity = 0.75;\n"
               "shadow-offset-x = -15;\n"
               "shadow-offset-y = -15;\n"
               "fading = false;\n"
               "vsync = false;\n");
    LaunchOptions picom;
    picom.program = "picom";
    picom.args = {"--config", (dir_ / "picom.conf").string()};
    picom.working_dir = dir_.path();
    compositor_ = std::make_unique<Program>(picom);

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
