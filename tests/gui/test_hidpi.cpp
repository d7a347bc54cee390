// The clock on a high-resolution screen: the desktop says 192 or 288 dots per inch
// (Xft.dpi) and everything shows two or three times as large, each design pixel a block
// of screen pixels, while places on the screen stay screen pixels. Run on a display whose
// server and desktop both say 192 dpi (scripts/with-desktop.sh openbox --dpi 192).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "clock_helpers.h"
#include "framework/core/bitmap.h"
#include "harness.h"

// After the project's headers: Xlib's macros clash with ordinary code.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

using namespace gui;

constexpr int kWidth = 229, kHeight = 256;
constexpr Point kDesignPlace{16, 21};
constexpr Point kClockCenter{150, 198};
constexpr Rgb kCenterMark{255, 0, 0};
constexpr Rgb kHourHand{42, 64, 32};
constexpr Point kDragSurface{60, 150};
constexpr std::string_view kAboutTitle = "バージョン情報";
constexpr Point kWebLink{138, 78};
constexpr Point kCloseButton{286, 110};
// The eyes' overlay and the reach of the hands, in design pixels.
constexpr fw::TRect kEyeRect{16, 32, 66, 55};
bool UnderTheHands(int x, int y) {
  const int dx = x - 150, dy = y - 198;
  return dx * dx + dy * dy <= 46 * 46;
}

Rgb RgbOf(const fw::Bitmap& b, int x, int y) {
  const fw::TColor c = b.Pixel(x, y);
  return {fw::GetRValue(c), fw::GetGValue(c), fw::GetBValue(c)};
}

fw::Bitmap Artwork(const char* name) {
  return fw::LoadBMPFile((std::filesystem::path(PORUMIN_SOURCE_DIR) / "assets" / name).string());
}

// The window's outline, its client area as it shows, and its outline again: a tick that
// came in between leaves the readings different. The picture is read through shared
// memory and converted after the second reading: at three times the size a grab over the
// connection takes about as long as a tick on a busy machine under the sanitizers, and a
// tick would nearly always come in between.
struct Sight {
  Outline before, after;
  Image picture;
};
Sight Look(XSession& x, WindowId w) {
  Display* d = x.display();
  const auto slowly = [&] {
    Sight s;
    s.before = x.ShapeRectangles(w);
    s.picture = x.GrabWindow(w);
    s.after = x.ShapeRectangles(w);
    return s;
  };
  const auto g = x.Geometry(w);
  const Rect screen = x.ScreenRect();
  if (!g || g->x < 0 || g->y < 0 || g->x + g->width > screen.width ||
      g->y + g->height > screen.height || !XShmQueryExtension(d))
    return slowly();
  const int s = DefaultScreen(d);
  XShmSegmentInfo shm{};
  XImage* xi = XShmCreateImage(d, DefaultVisual(d, s), unsigned(DefaultDepth(d, s)), ZPixmap,
                               nullptr, &shm, unsigned(g->width), unsigned(g->height));
  if (!xi) return slowly();
  shm.shmid = shmget(IPC_PRIVATE, std::size_t(xi->bytes_per_line) * std::size_t(xi->height),
                     IPC_CREAT | 0600);
  void* const none = reinterpret_cast<void*>(-1);
  void* memory = shm.shmid < 0 ? none : shmat(shm.shmid, nullptr, 0);
  Sight sight;
  bool got = false;
  if (memory != none) {
    shm.shmaddr = xi->data = static_cast<char*>(memory);
    shm.readOnly = False;
    if (XShmAttach(d, &shm)) {
      sight.before = x.ShapeRectangles(w);
      got = XShmGetImage(d, x.root(), xi, g->x, g->y, AllPlanes);
      sight.after = x.ShapeRectangles(w);
      XShmDetach(d, &shm);
      XSync(d, False);
    }
  }
  const bool plain = got && xi->bits_per_pixel == 32 && xi->byte_order == LSBFirst &&
                     xi->red_mask == 0xFF0000 && xi->green_mask == 0xFF00 && xi->blue_mask == 0xFF;
  if (plain) {
    sight.picture = Image(g->width, g->height);
    for (int y = 0; y < g->height; ++y) {
      const auto* row = reinterpret_cast<const unsigned char*>(xi->data) +
                        std::ptrdiff_t(y) * xi->bytes_per_line;
      for (int x0 = 0; x0 < g->width; ++x0) {
        const unsigned char* p = row + 4 * x0;  // blue, green, red, unused
        sight.picture.set(x0, y, {p[2], p[1], p[0]});
      }
    }
  }
  xi->data = nullptr;  // the shared memory is not the image's to free
  XDestroyImage(xi);
  if (memory != none) shmdt(memory);
  if (shm.shmid >= 0) shmctl(shm.shmid, IPC_RMID, nullptr);
  return plain ? sight : slowly();
}

Outline Scaled(const Outline& outline, int k) {
  Outline out;
  for (const Rect& r : outline) out.push_back({r.x * k, r.y * k, r.width * k, r.height * k});
  return out;
}

// The desktop's resource database (the root window's RESOURCE_MANAGER text), set for a
// test and put back afterwards.
class DesktopResources {
 public:
  explicit DesktopResources(XSession& x) : x_(x) { saved_ = Read(); }
  ~DesktopResources() { Write(saved_); }
  std::string Read() {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(x_.display(), x_.root(), XA_RESOURCE_MANAGER, 0, 1 << 16, False,
                           XA_STRING, &type, &format, &n, &after, &data) == Success &&
        data) {
      text.assign(reinterpret_cast<char*>(data), n);
      XFree(data);
    }
    return text;
  }
  void Write(const std::string& text) {
    XChangeProperty(x_.display(), x_.root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    x_.Sync();
  }

 private:
  XSession& x_;
  std::string saved_;
};

struct Scale {
  int dpi;
  int k;
};
std::ostream& operator<<(std::ostream& out, const Scale& s) {
  return out << s.dpi << " dpi, x" << s.k;
}

class HiDpi : public ::testing::TestWithParam<Scale> {
 protected:
  void SetUp() override {
    // The display is meant to say 192 dpi already; other resolutions are set for the test.
    if (GetParam().dpi != 192) resources_.Write("Xft.dpi:\t" + std::to_string(GetParam().dpi) + "\n");
    ASSERT_NE(resources_.Read().find("Xft.dpi:\t" + std::to_string(GetParam().dpi)),
              std::string::npos)
        << "the desktop does not say " << GetParam().dpi << " dpi: run on a display started "
        << "by scripts/with-desktop.sh openbox --dpi 192; its resources: '" << resources_.Read()
        << "'";
  }

  void Launch() {
    program_ = std::make_unique<Program>(PinnedLaunch(dir_.path()));
    const auto window = program_->WaitForMainWindow(x_, kStartTimeout);
    ASSERT_TRUE(window) << "no clock window appeared";
    window_ = *window;
  }

  Point Client(WindowId w, Point design) {
    const auto g = x_.Geometry(w);
    const int k = GetParam().k;
    return g ? Point{g->x + design.x * k + k / 2, g->y + design.y * k + k / 2} : Point{};
  }

  size_t PopupCount() { return MenuCount(x_); }
  void OpenMenuAt(Point p) { gui::OpenMenuAt(x_, p); }

  std::optional<WindowId> FindAbout() {
    for (const auto& w : program_->Windows(x_))
      if (w.title == kAboutTitle) return w.id;
    return std::nullopt;
  }

  void TearDown() override {
    if (HasFailure() && program_)
      std::cerr << "top-level windows:\n" << x_.DescribeTopLevels() << program_->DescribeEnd();
    if (program_) CloseIfRunning(x_, *program_, window_);
  }

  XSession x_;
  DesktopResources resources_{x_};
  ScratchDir dir_;
  std::unique_ptr<Program> program_;
  WindowId window_ = 0;
};

// Every frame for a dozen ticks: the window's outline is a pose's outline at the design
// scale made k times as large, and the picture is the design-scale frame with each pixel
// a k x k block: the pose's picture, its eyes open or in one of the blink pictures, and
// the hands of three o'clock.
TEST_P(HiDpi, TheClockIsTheDesignFrameWithEachPixelABlock) {
  const int k = GetParam().k;
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(WaitUntil([&] {
    return x_.Geometry(window_) == Rect{kDesignPlace.x * k, kDesignPlace.y * k, kWidth * k, kHeight * k};
  })) << "the window is at " << x_.Geometry(window_).value_or(Rect{});

  const fw::Bitmap poses[5] = {Artwork("img1.bmp"), Artwork("img2.bmp"), Artwork("img3.bmp"),
                               Artwork("img4.bmp"), Artwork("img5.bmp")};
  const fw::Bitmap eyes[2] = {Artwork("imgme1.bmp"), Artwork("imgme2.bmp")};

  const auto inEyes = [](int x, int y) {
    return x >= kEyeRect.Left && x < kEyeRect.Right && y >= kEyeRect.Top && y < kEyeRect.Bottom;
  };
  // For each pose, the design pixels of its picture away from the hands and the eyes.
  std::vector<bool> judged[5];
  for (int p = 0; p < 5; ++p) {
    judged[p].resize(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        judged[p][y * kWidth + x] =
            Contains(PoseOutlines()[p], {x, y}) && !UnderTheHands(x, y) && !inEyes(x, y);
  }

  int framesJudged = 0;
  std::set<int> posesSeen;
  Outline previous;
  std::ostringstream faults;
  const auto deadline = std::chrono::steady_clock::now() + Ms(12 * 200) + kWaitTimeout;
  while (framesJudged < 12 && std::chrono::steady_clock::now() < deadline && faults.tellp() == 0) {
    const Sight sight = Look(x_, window_);
    const Outline& before = sight.before;
    const Outline& after = sight.after;
    const Image& shot = sight.picture;
    // Judged only when no tick came between the two readings, and once per outline.
    if (before != after || after == previous) continue;
    int pose = 0;
    for (int p = 1; p <= 5 && !pose; ++p)
      if (after == Scaled(PoseOutlines()[p - 1], k)) pose = p;
    if (!pose) {
      faults << "an outline that is no pose's doubled: " << Describe(after) << "\n";
      break;
    }
    const Outline& design = PoseOutlines()[pose - 1];
    // Whether the shot shows pose p's picture wherever both p and this pose have theirs.
    const auto showsPose = [&](int p) {
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          if (judged[pose - 1][y * kWidth + x] && judged[p - 1][y * kWidth + x] &&
              shot.at(x * k, y * k) != RgbOf(poses[p - 1], x, y))
            return false;
      return true;
    };
    // A tick gives the window its new outline and copies its frame in two steps: a shot
    // between them shows another pose's picture in this outline, and waits for the frame.
    bool between = false;
    if (!showsPose(pose))
      for (int p = 1; p <= 5 && !between; ++p) between = p != pose && showsPose(p);
    if (between) continue;
    previous = after;
    // The centre mark is drawn last: without it the frame of this tick is not all there yet.
    if (shot.at(kClockCenter.x * k, kClockCenter.y * k) != kCenterMark) continue;
    posesSeen.insert(pose);
    ++framesJudged;
    // The eyes: the pose's own (0) or one of the blink pictures, whichever they all match.
    int eyesShown = 0;
    for (int e = 0; e < 3; ++e) {
      bool all = true;
      for (int y = kEyeRect.Top; y < kEyeRect.Bottom && all; ++y)
        for (int x = kEyeRect.Left; x < kEyeRect.Right && all; ++x)
          all = !Contains(design, {x, y}) ||
                shot.at(x * k, y * k) == (e ? RgbOf(eyes[e - 1], x, y) : RgbOf(poses[pose - 1], x, y));
      if (all) {
        eyesShown = e;
        break;
      }
    }
    for (int y = 0; y < kHeight && faults.tellp() == 0; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (!Contains(design, {x, y})) continue;
        const Rgb c = shot.at(x * k, y * k);
        for (int dy = 0; dy < k; ++dy)
          for (int dx = 0; dx < k; ++dx)
            if (shot.at(x * k + dx, y * k + dy) != c)
              faults << "pose " << pose << ": design pixel (" << x << ", " << y << ") is no block: "
                     << c << " and " << shot.at(x * k + dx, y * k + dy) << "\n";
        if (UnderTheHands(x, y)) continue;
        const Rgb want = inEyes(x, y) && eyesShown > 0 ? RgbOf(eyes[eyesShown - 1], x, y)
                                                       : RgbOf(poses[pose - 1], x, y);
        if (c != want) {
          faults << "pose " << pose << ": design pixel (" << x << ", " << y << ") shows " << c
                 << ", the design frame has " << want << "\n";
          break;
        }
      }
    }
    if (shot.at(160 * k, 198 * k) != kHourHand)
      faults << "the hour hand of three o'clock is not at (160, 198) times " << k << "\n";
    if (faults.tellp() != 0) std::cerr << "screenshot: " << SaveScreenshot(shot).string() << "\n";
  }
  std::cerr << "screenshot: " << SaveScreenshot(x_.GrabWindow(window_), "last").string() << "\n";
  EXPECT_EQ(faults.str(), "");
  EXPECT_EQ(framesJudged, 12);
  EXPECT_GE(posesSeen.size(), 4u) << "the legs did not swing";
}

// A drag moves the window as far as the pointer went, a saved place is the window's
// place in screen pixels, and a place read from "Clock.in" is taken as it stands.
TEST_P(HiDpi, DragsAndSavedPlacesAreInScreenPixels) {
  const int k = GetParam().k;
  WriteBytes(dir_ / "Clock.in", "0\r\n300\r\n150\r\n");
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(WaitUntil([&] { return x_.Geometry(window_) == Rect{300, 150, kWidth * k, kHeight * k}; }))
      << "the window is at " << x_.Geometry(window_).value_or(Rect{});

  const Point from = Client(window_, kDragSurface);
  x_.Drag(from, {from.x + 101, from.y + 57});
  Rect moved;
  WaitUntil([&] {
    moved = x_.Geometry(window_).value_or(Rect{});
    return std::abs(moved.x - 401) < k && std::abs(moved.y - 207) < k;
  });
  EXPECT_LT(std::abs(moved.x - 401), k) << "dragged 101 to the right, the window went to " << moved;
  EXPECT_LT(std::abs(moved.y - 207), k) << "dragged 57 down, the window went to " << moved;

  x_.Key("s", kCtrl);
  const std::string want = "0\r\n" + std::to_string(moved.x) + "\r\n" + std::to_string(moved.y) + "\r\n";
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(dir_ / "Clock.in") == want; }))
      << "saved: " << EscapedFile(ReadBytes(dir_ / "Clock.in")) << ", want " << Escaped(want);
}

// The About window: its design size made k times as large, its links and its Close
// button where they show.
TEST_P(HiDpi, TheAboutWindowIsLaidOutAtTheScale) {
  const int k = GetParam().k;
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(OpenMenuAt(Client(window_, kDragSurface)));
  x_.Type("a");
  std::optional<WindowId> about;
  ASSERT_TRUE(WaitUntil([&] { return (about = FindAbout()) && x_.Geometry(*about); }))
      << "the About window did not show";
  EXPECT_TRUE(WaitUntil([&] {
    const auto g = x_.Geometry(*about);
    return g && g->width == 325 * k && g->height == 124 * k;
  })) << "the About window is " << x_.Geometry(*about).value_or(Rect{});
  std::cerr << "screenshot: " << SaveScreenshot(x_.GrabWindow(*about)).string() << "\n";

  // The web link takes a right click where it shows: its own menu comes up.
  ASSERT_NO_FATAL_FAILURE(OpenMenuAt(Client(*about, kWebLink)));
  x_.Key("Escape");
  ASSERT_TRUE(WaitUntil([&] { return PopupCount() == 0; }));
  const Point close = Client(*about, kCloseButton);
  x_.Click(close.x, close.y);
  EXPECT_TRUE(WaitUntil([&] { return !FindAbout(); })) << "Close did not hide it";
}

// A click made as soon as a dismissed menu has gone from the screen acts: here a right
// click that brings the menu up again, round after round. The large frames of a scaled
// clock keep the program busy, which is when a menu that has gone could still take the
// click.
TEST_P(HiDpi, AClickRightAfterAMenuIsDismissedActs) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  const Point surface = Client(window_, kDragSurface);
  ASSERT_NO_FATAL_FAILURE(OpenMenuAt(surface));
  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    x_.Key("Escape");
    ASSERT_TRUE(WaitUntil([&] { return PopupCount() == 0; })) << "Escape did not close the menu";
    ASSERT_NO_FATAL_FAILURE(OpenMenuAt(surface));
  }
  x_.Key("Escape");
  EXPECT_TRUE(WaitUntil([&] { return PopupCount() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Scales, HiDpi, ::testing::Values(Scale{192, 2}, Scale{288, 3}),
                         [](const auto& info) { return "x" + std::to_string(info.param.k); });

}  // namespace
