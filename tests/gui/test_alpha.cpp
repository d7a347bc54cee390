// The clock's window has an alpha channel where a compositing manager draws the screen:
// its own pixels are clear outside the pose's outline and opaque inside, frame after
// frame, so that a compositor that draws the whole window whatever its shape shows the
// figure alone. Without a compositor the window is as before, of the screen's depth.
// picom runs on the display of the other GUI tests, started and stopped by each test;
// GNOME on Wayland (scripts/with-desktop.sh gnome) on a private screen of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clock_helpers.h"
#include "framework/core/bitmap.h"
#include "harness.h"

// After the project's headers: Xlib's macros clash with ordinary code.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace {

using namespace gui;
namespace fs = std::filesystem;

constexpr int kWidth = 229, kHeight = 256;
// Above this row a frame is the pose picture alone (the legs and hands lie lower), left of
// the eyes' box too.
constexpr int kHeadBottom = 120;
constexpr int kEyesLeft = 16, kEyesTop = 32, kEyesRight = 66, kEyesBottom = 55;

Rgb RgbOf(const fw::Bitmap& b, int x, int y) {
  const fw::TColor c = b.Pixel(x, y);
  return {fw::GetRValue(c), fw::GetGValue(c), fw::GetBValue(c)};
}

fw::Bitmap Artwork(const std::string& name) {
  return fw::LoadBMPFile((fs::path(PORUMIN_SOURCE_DIR) / "assets" / name).string());
}

struct Visual {
  int depth = 0;
  unsigned long alpha_mask = 0;  // the bits of a pixel that no colour uses
};

Visual VisualOf(XSession& x, WindowId w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(x.display(), w, &a)) return {};
  const unsigned long colours = a.visual->red_mask | a.visual->green_mask | a.visual->blue_mask;
  const unsigned long all = a.depth >= 32 ? 0xFFFFFFFFul : (1ul << a.depth) - 1;
  return {a.depth, all & ~colours};
}

class Alpha : public ::testing::Test {
 protected:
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

  // picom with shadows, as people run it; ready once it owns the compositor's selection.
  void StartCompositor() {
    compositor_ = StartPicom(dir_.path());
    ASSERT_TRUE(WaitUntil([&] { return CompositorRuns(x_); }, kStartTimeout))
        << "picom did not take the compositor's selection\n"
        << compositor_->DescribeEnd();
  }

  void Launch() {
    program_ = std::make_unique<Program>(PinnedLaunch());
    const auto window = program_->WaitForMainWindow(x_, kStartTimeout);
    ASSERT_TRUE(window) << "no clock window appeared";
    window_ = *window;
  }

  XSession x_;
  ScratchDir dir_;
  std::unique_ptr<Program> compositor_;
  std::unique_ptr<Program> program_;
  WindowId window_ = 0;
};

struct VisualCase {
  const char* name;
  bool compositor;
  int depth;  // 0: the screen's
  bool alpha;
};

void PrintTo(const VisualCase& c, std::ostream* out) { *out << c.name; }

class AlphaVisual : public Alpha, public ::testing::WithParamInterface<VisualCase> {};

TEST_P(AlphaVisual, WindowHasAnAlphaChannelOnlyWhereACompositorRuns) {
  const VisualCase& c = GetParam();
  if (c.compositor) {
    ASSERT_NO_FATAL_FAILURE(StartCompositor());
  }
  ASSERT_NO_FATAL_FAILURE(Launch());
  const Visual v = VisualOf(x_, window_);
  EXPECT_EQ(v.depth, c.depth ? c.depth : DefaultDepth(x_.display(), DefaultScreen(x_.display())));
  EXPECT_EQ(v.alpha_mask, c.alpha ? 0xFF000000ul : 0ul);
  // The shape is kept either way: the input outline, and all there is without a compositor.
  EXPECT_TRUE(x_.Shaped(window_));
}

INSTANTIATE_TEST_SUITE_P(Cases, AlphaVisual,
                         ::testing::Values(VisualCase{"openbox_alone", false, 0, false},
                                           VisualCase{"picom", true, 32, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the window holds, read from the server together with its outline.
struct Reading {
  Outline outline;
  std::vector<uint32_t> words;  // kWidth x kHeight, 0xAARRGGBB
};

// The picture that the compositor is given of the top-level window holding `w` (the
// Composite extension's NameWindowPixmap), and where `w` lies in it. Unlike the window,
// it is not clipped to the window's shape: what lies outside the outline shows too.
Pixmap NamedPixmap(Display* d, Window w, Point& at) {
  int major = 0, event = 0, error = 0;
  if (!XQueryExtension(d, "Composite", &major, &event, &error)) return 0;
  Window top = w;
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, top, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root) break;
    top = parent;
  }
  Window child = 0;
  XTranslateCoordinates(d, w, top, 0, 0, &at.x, &at.y, &child);
  // The request as the protocol lays it out: no library of the extension is needed.
  struct NameWindowPixmapRequest {
    CARD8 major, minor;
    CARD16 length;
    CARD32 window, pixmap;
  };
  const Pixmap pixmap = XAllocID(d);
  LockDisplay(d);
  auto* req = static_cast<NameWindowPixmapRequest*>(_XGetRequest(d, 0, sizeof(NameWindowPixmapRequest)));
  req->major = CARD8(major);
  req->minor = 6;
  req->window = CARD32(top);
  req->pixmap = CARD32(pixmap);
  UnlockDisplay(d);
  return pixmap;
}

// From the window itself, or (`named`) from the picture the compositor is given of it.
Reading Read(XSession& x, WindowId w, bool named = false) {
  Reading r;
  Display* d = x.display();
  XGrabServer(d);
  r.outline = x.ShapeRectangles(w);
  Point at{0, 0};
  const Pixmap pixmap = named ? NamedPixmap(d, w, at) : 0;
  XImage* img = named && !pixmap ? nullptr
                                 : XGetImage(d, named ? pixmap : w, at.x, at.y, kWidth, kHeight,
                                             AllPlanes, ZPixmap);
  XUngrabServer(d);
  if (pixmap) XFreePixmap(d, pixmap);
  x.Sync();
  if (!img) return r;
  r.words.resize(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int i = 0; i < kWidth; ++i) r.words[size_t(y) * kWidth + i] = uint32_t(XGetPixel(img, i, y));
  XDestroyImage(img);
  return r;
}

// Empty when every pixel is opaque inside the outline, with the pose picture's colours in
// the head (which no eye, leg or hand reaches), and (`outside`) clear outside it; else
// what is wrong.
std::string Wrong(const Reading& r, const fw::Bitmap (&poses)[5], bool outside) {
  if (r.words.empty()) return "the window could not be read";
  const int pose = PoseOf(r.outline);
  if (!pose) return "the outline is no pose's: " + Describe(r.outline);
  int clear_inside = 0, opaque_outside = 0, colours = 0;
  Point first{-1, -1};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t word = r.words[size_t(y) * kWidth + x];
      const uint32_t alpha = word >> 24;
      const bool inside = Contains(r.outline, {x, y});
      bool bad = inside ? alpha != 0xFF : outside && word != 0;
      if (inside && alpha != 0xFF) ++clear_inside;
      if (!inside && outside && word != 0) ++opaque_outside;
      const bool eyes = x >= kEyesLeft && x < kEyesRight && y >= kEyesTop && y < kEyesBottom;
      if (inside && y < kHeadBottom && !eyes) {
        const Rgb want = RgbOf(poses[pose - 1], x, y);
        const Rgb seen{uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
        if (seen != want) ++colours, bad = true;
      }
      if (bad && first.x < 0) first = {x, y};
    }
  }
  if (!clear_inside && !opaque_outside && !colours) return "";
  std::ostringstream out;
  out << "pose " << pose << ": " << clear_inside << " pixels not opaque inside the outline, "
      << opaque_outside << " not clear (0) outside it, " << colours
      << " of the head with other colours; the first at " << first << ": 0x" << std::hex
      << r.words[size_t(first.y) * kWidth + size_t(first.x)];
  return out.str();
}

// Waits until every pose of the swing has been read right from the window (or from the
// compositor's picture of it); a reading that falls between a tick's new outline and its
// frame is not judged. Each pose's legs must leave nothing behind in the next one's.
void ExpectEveryPoseRight(XSession& x, WindowId window, bool named, bool outside = true) {
  const fw::Bitmap poses[5] = {Artwork("img1.bmp"), Artwork("img2.bmp"), Artwork("img3.bmp"),
                               Artwork("img4.bmp"), Artwork("img5.bmp")};
  std::set<int> right;
  std::string wrong;
  const bool all = WaitUntil(
      [&] {
        const Reading r = Read(x, window, named);
        const std::string w = Wrong(r, poses, outside);
        if (w.empty()) {
          right.insert(PoseOf(r.outline));
        } else {
          wrong = w;
        }
        return right.size() == 5;
      },
      Ms(30000));
  EXPECT_TRUE(all) << "poses seen right: " << right.size() << " of 5; the last wrong reading: "
                   << wrong;
}

// Inside the outline, read from the window; outside it the window reads clear by X alone
// (see ARepaintPutsClearPixelsOutsideTheOutline for what the program puts there).
TEST_F(Alpha, PixelsAreOpaqueExactlyInsideTheOutlineFrameAfterFrame) {
  ASSERT_NO_FATAL_FAILURE(StartCompositor());
  ASSERT_NO_FATAL_FAILURE(Launch());
  ExpectEveryPoseRight(x_, window_, false);
}

// Outside its shape X reads a window as clear (0) whatever was put there (a window filled
// while unshaped and shaped again reads so): in the test above that half of a reading
// holds by X alone. To see what the program puts outside its outline, the test takes the shape off (window and frame) a
// while after a tick, with the window's background made opaque magenta: the server fills
// the part uncovered with it, and the program's repaint must put it back to clear. It is
// read from the compositor's picture, which no shape clips, until the repaint has come.
TEST_F(Alpha, ARepaintPutsClearPixelsOutsideTheOutline) {
  ASSERT_NO_FATAL_FAILURE(StartCompositor());
  ASSERT_NO_FATAL_FAILURE(Launch());
  Display* d = x_.display();
  WindowWatch watch(x_, window_);
  std::vector<WindowWatch::OutlineChange> ticks;
  ASSERT_TRUE(WaitUntil([&] { return !(ticks = watch.TakeOutlineChanges()).empty(); }))
      << "no tick";
  // Well between two ticks, so that the repaint is the program's next work.
  const unsigned long tick = ticks.back().time;
  while ((watch.ServerTime() - tick) % 200 < 40) std::this_thread::sleep_for(Ms(2));
  XSetWindowBackground(d, window_, 0xFFFF00FFul);
  XGrabServer(d);
  const Outline before = x_.ShapeRectangles(window_);
  XShapeCombineMask(d, window_, ShapeBounding, 0, 0, 0, ShapeSet);
  const WindowId frame = x_.FrameOf(window_);
  if (frame != window_) XShapeCombineMask(d, frame, ShapeBounding, 0, 0, 0, ShapeSet);
  XUngrabServer(d);
  x_.Sync();
  ASSERT_NE(PoseOf(before), 0) << "the outline was " << Describe(before);

  std::string wrong;
  const bool clear = WaitUntil([&] {
    const Reading r = Read(x_, window_, /*named=*/true);
    if (r.words.empty()) {
      wrong = "the compositor's picture could not be read";
      return false;
    }
    // A tick since then has put its pose inside its own outline.
    const bool posed = PoseOf(r.outline) != 0;
    int left = 0;
    Point first{-1, -1};
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (Contains(before, {x, y}) || (posed && Contains(r.outline, {x, y}))) continue;
        if (r.words[size_t(y) * kWidth + x] == 0) continue;
        if (!left++) first = {x, y};
      }
    }
    std::ostringstream out;
    if (left)
      out << left << " pixels outside the outline are not clear, the first at " << first << ": 0x"
          << std::hex << r.words[size_t(first.y) * kWidth + size_t(first.x)];
    wrong = out.str();
    return left == 0;
  });
  EXPECT_TRUE(clear) << wrong << "; the outline taken off was " << Describe(before);
}

// picom draws a window by its shape: the shape stays on the window through every frame,
// and each tick changes it once, to the new pose's.
TEST_F(Alpha, UnderPicomTheOutlineChangesOnceATickAndIsNeverTakenOff) {
  ASSERT_NO_FATAL_FAILURE(StartCompositor());
  ASSERT_NO_FATAL_FAILURE(Launch());
  WindowWatch watch(x_, window_);
  const unsigned long start = watch.ServerTime();
  watch.WaitUntilServerTime(start, Ms(2000));
  EXPECT_EQ(WrongTicks(watch.TakeOutlineChanges(), start, start + 2000), "");
}

// ---------------------------------------------------------------------------------------
// Under Xwayland the Wayland compositor draws the screen: the window has alpha there too.
// GNOME clips an X window to its shape, so what lies outside the outline in its picture
// is not seen; the compositors that draw the whole window (wlroots', weston's) get every
// pixel written at each frame (seen on sway's screen by hand: the desktop tests cannot
// click there).
// Outside the outline the picture cannot be judged on GNOME: there the shape stays on
// through each frame's put, which X clips to it, so the legs an earlier pose put where
// the present one has no outline stay in the picture (1112 opaque pixels in one reading
// of pose 4). That they are never seen is what the shape is for; what the program puts
// outside its outline is judged under picom above.

TEST(AlphaOnXwayland, TheCompositorsPictureIsOpaqueInsideTheOutlineWithThePosesColours) {
  // GNOME's command writes down where it runs, then waits until it is ended.
  LaunchOptions desktop;
  desktop.program = fs::path(PORUMIN_SOURCE_DIR) / "scripts" / "with-desktop.sh";
  desktop.args = {"gnome", "sh", "-c",
                  "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" >desktop.new && "
                  "mv desktop.new desktop && exec sleep 2147483647"};
  Program gnome(desktop);
  std::optional<std::string> where;
  WaitUntil([&] { return (where = ReadBytes(gnome.working_dir() / "desktop")).has_value() || !gnome.Running(); },
            kStartTimeout);
  ASSERT_TRUE(where) << "GNOME did not start\n" << gnome.DescribeEnd();
  std::istringstream lines(*where);
  std::string display, authority;
  std::getline(lines, display);
  std::getline(lines, authority);
  EnvChange env;
  env.Set("DISPLAY", display);
  env.Set("XAUTHORITY", authority);
  XSession x;

  Program clock(PinnedLaunch());
  const auto window = clock.WaitForMainWindow(x, kStartTimeout);
  ASSERT_TRUE(window) << "no clock window appeared\n" << clock.DescribeEnd();
  EXPECT_EQ(VisualOf(x, *window).alpha_mask, 0xFF000000ul);
  ExpectEveryPoseRight(x, *window, true, /*outside=*/false);
  if (::testing::Test::HasFailure()) std::cerr << clock.DescribeEnd() << gnome.Stderr();
  CloseIfRunning(x, clock, *window);
}

}  // namespace
