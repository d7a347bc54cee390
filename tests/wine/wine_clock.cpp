#include "wine_clock.h"

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "components/FormRgn.h"
#include "components/fileIN.h"
#include "framework/core/bitmap.h"
#include "framework/core/sysutils.h"
#include "render/ClockFace.h"

namespace wine {

namespace fs = std::filesystem;

const WineSetup& GetSetup() {
  static const WineSetup setup = [] {
    WineSetup s;
    const char* exe = std::getenv("PORUMIN_WINDOWS_EXE");
    s.exe = exe && *exe ? exe : PORUMIN_WINDOWS_EXE_DEFAULT;
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix) s.prefix = prefix;
    const char* loader = std::getenv("PORUMIN_WINE");
    s.loader = loader && *loader ? loader : "wine-stable";
    if (s.exe.empty()) {
      s.problem =
          "no Windows program given: set PORUMIN_WINDOWS_EXE (or configure with "
          "-DPORUMIN_WINDOWS_EXE=...) to the cross-built porumin-clock.exe";
    } else if (!fs::is_regular_file(s.exe)) {
      s.problem = "the Windows program " + s.exe.string() +
                  " does not exist: build it with the mingw-w64 toolchain first";
    } else if (s.prefix.empty() || !fs::is_directory(s.prefix)) {
      s.problem =
          "no prepared Wine prefix: run scripts/wine-env.sh <prefix> and source the "
          "environment it prints (WINEPREFIX='" + s.prefix.string() + "')";
    } else if (!std::getenv("DISPLAY")) {
      s.problem = "no X display: run the tests through scripts/with-desktop.sh openbox";
    }
    return s;
  }();
  return setup;
}

// ---------------------------------------------------------------------------------------
// The portable rendering

namespace {

fs::path Asset(const char* name) { return fs::path(PORUMIN_SOURCE_DIR) / "assets" / name; }

// Pictures and region holders for the renderer, as the clock window provides them,
// made once: pose 1 stands for every pose, the eyes stay open.
struct RendererParts {
  fw::TImage pose{nullptr}, eyes{nullptr};
  TfileIN region{nullptr};
  TFormRgn holder{nullptr};
  RendererParts() {
    pose.SetPicture(fw::LoadBMPFile(Asset("img1.bmp").string()));
    eyes.SetPicture(fw::LoadBMPFile(Asset("imgme1.bmp").string()));
    region.Stream->LoadFromFile(Asset("mdef1.RG").string());
  }
};

}  // namespace

Image PortableFrame(int hour, int minute, int second) {
  static RendererParts parts;
  using namespace Unit1;
  ClockParts = {{&parts.pose, &parts.pose, &parts.pose, &parts.pose, &parts.pose},
                {&parts.eyes, &parts.eyes},
                {&parts.region, &parts.region, &parts.region, &parts.region, &parts.region},
                &parts.holder};
  ClockCenterX = 150;
  ClockCenterY = 198;
  ClockRadius = 43;
  EyeRect = fw::Rect(16, 32, 66, 55);
  FrameRect = fw::Rect(0, 0, kWidth, kHeight);
  PoseStep = 0;
  BlinkStep = 0;

  fw::TImage target(nullptr);
  target.SetBounds(0, 0, kWidth, kHeight);
  fw::SetTimeSource([&] {
    fw::TDateTime t;
    t.Year = 2024;
    t.Month = 1;
    t.Day = 1;
    t.Hour = uint16_t(hour);
    t.Min = uint16_t(minute);
    t.Sec = uint16_t(second);
    return t;
  });
  DrawClockFace(&target);
  fw::SetTimeSource(nullptr);

  const fw::Bitmap& picture = target.Picture();
  Image frame(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const fw::TColor c = picture.Pixel(x, y);
      frame.set(x, y, {fw::GetRValue(c), fw::GetGValue(c), fw::GetBValue(c)});
    }
  }
  return frame;
}

int PoseOf(const Outline& outline, int scale) {
  Outline design;
  for (const Rect& r : outline) {
    if (r.x % scale || r.y % scale || r.width % scale || r.height % scale) return 0;
    design.push_back({r.x / scale, r.y / scale, r.width / scale, r.height / scale});
  }
  return gui::PoseOf(design);
}

// ---------------------------------------------------------------------------------------
// The fixture

void WineClock::SetUp() {
  const WineSetup& setup = GetSetup();
  ASSERT_TRUE(setup.problem.empty()) << setup.problem;
  // The program runs in UTC (the environment says so); the expected hands are UTC too.
  setenv("TZ", "UTC", 1);
  tzset();
}

void WineClock::TearDown() {
  if (HasFailure()) std::cerr << Diagnostics();
  if (program_) CloseIfRunning(x_, *program_, window_);
  program_.reset();  // before the folders go
  // Back to the prefix's own setting, 96 dpi.
  if (dpi_set_)
    RunInPrefix({"reg", "delete", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/f"});
}

// Wine takes the desktop's DPI from where Windows keeps the user's choice; each program
// reads it as it starts.
void WineClock::SetDesktopDpi(int dpi) {
  dpi_set_ = true;
  ASSERT_NO_FATAL_FAILURE(
      RunInPrefix({"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                   "REG_DWORD", "/d", std::to_string(dpi), "/f"}));
  scale_ = dpi / 96;
}

void WineClock::Launch(const ScratchDir& dir, std::optional<std::string_view> state,
                       std::vector<std::pair<std::string, std::string>> env) {
  if (state) WriteBytes(dir / kStateFile, *state);
  LaunchOptions options;
  options.program = GetSetup().loader;
  options.args = {GetSetup().exe.string()};
  options.working_dir = dir.path();
  options.env = std::move(env);
  program_ = std::make_unique<Program>(options);
  ASSERT_NO_FATAL_FAILURE(FindClock());
}

// The clock is the program's window of the clock's size: a message box shares its title.
void WineClock::FindClock() {
  std::optional<WindowId> found;
  WaitUntil(
      [&] {
        for (const auto& w : program_->Windows(x_)) {
          if (w.title == kClockTitle && w.geometry.width == kWidth * scale_ &&
              w.geometry.height == kHeight * scale_) {
            found = w.id;
            return true;
          }
        }
        return !program_->Running();
      },
      kWineStartTimeout);
  ASSERT_TRUE(found) << "no clock window appeared";
  window_ = *found;
}

void WineClock::RunInPrefix(std::vector<std::string> args) {
  LaunchOptions options;
  options.program = GetSetup().loader;
  options.args = std::move(args);
  options.working_dir = dir_.path();
  Program tool(options);
  const auto status = tool.WaitForExit(kWineStartTimeout);
  ASSERT_TRUE(status) << options.args.front() << " did not finish";
  // Wine's console tools say why they failed on their standard output.
  ASSERT_TRUE(status->exited && status->code == 0)
      << options.args.front() << ": " << *status << "\n" << tool.Stdout() << tool.Stderr();
}

Point WineClock::OnClock(Point p) { return OnScreen(x_, window_, {p.x * scale_, p.y * scale_}); }

void WineClock::WaitForTicks(int ticks) {
  Outline last = x_.ShapeRectangles(window_);
  int seen = 0;
  std::string odd;
  const bool done = WaitUntil(
      [&] {
        Outline now = x_.ShapeRectangles(window_);
        if (now != last) {
          ++seen;
          if (!PoseOf(now, scale_)) odd = Describe(now);
          last = std::move(now);
        }
        return seen >= ticks || !odd.empty();
      },
      Ms(400) * ticks + Ms(3000));
  ASSERT_TRUE(odd.empty()) << "the window took " << odd;
  ASSERT_TRUE(done) << "the outline changed " << seen << " times, want " << ticks;
}

void WineClock::FocusClock() {
  // Wine may hand the focus to a window inside the clock's; what counts is that the keys
  // go to the clock's top-level window.
  const auto focused = [&] {
    const WindowId f = FocusedWindow(x_);
    return f && x_.FrameOf(f) == x_.FrameOf(window_);
  };
  if (focused()) return;
  const Point p = OnClock(kDial);
  x_.Click(p.x, p.y);
  ASSERT_TRUE(WaitUntil(focused)) << "the clock did not take the keyboard focus";
}

std::optional<RootChild> WineClock::OpenMenu(Point client) {
  std::set<WindowId> before;
  for (const auto& p : PopupWindows(x_)) before.insert(p.id);
  const Point at = OnClock(client);
  x_.Click(at.x, at.y, 3);
  std::optional<RootChild> menu;
  WaitUntil([&] {
    for (const auto& p : PopupWindows(x_)) {
      if (!before.count(p.id)) menu = p;
    }
    return menu.has_value();
  });
  return menu;
}

void WineClock::ChooseFromMenu(std::string_view letter) {
  ASSERT_NO_FATAL_FAILURE(FocusClock());
  const auto menu = OpenMenu();
  ASSERT_TRUE(menu) << "no menu opened";
  x_.Type(letter);
  ASSERT_TRUE(WaitUntil([&] { return !x_.Viewable(menu->id); }))
      << "the menu stayed open after " << letter;
}

namespace {

using Clock = std::chrono::system_clock;

// The dial: right of column 119 every pose picture is the same and the eyes are far away,
// so there the frame depends on the time alone.
constexpr int kDialLeft = 119;

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0;
};

TimeOfDay Utc(Clock::time_point t) {
  const std::time_t s = Clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  return {tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

void WineClock::ExpectDialAsThePortableRendererDrawsIt() {
  // What shows was drawn at the last tick, up to a tick period (200 ms) and the time to
  // reach the screen before the grab. Only a grab whose whole span, that lead included,
  // lies in one second is judged, and only one of a whole frame: a window uncovered after
  // the tick shows the form's own background and pictures until the next one (Wine hears
  // of the parts a new outline uncovers from the X server, late on a busy machine). The
  // centre mark is what a tick draws last.
  const auto lead = std::chrono::milliseconds(600);
  Image shot;
  TimeOfDay at;
  ASSERT_TRUE(WaitUntil([&] {
    const auto before = Clock::now() - lead;
    shot = x_.GrabWindow(window_);
    const auto after = Clock::now();
    if (Clock::to_time_t(before) != Clock::to_time_t(after)) return false;
    if (shot.at(150 * scale_, 198 * scale_) != Rgb{255, 0, 0}) return false;
    at = Utc(after);
    return true;
  })) << "no grab of a whole frame fell within one second";
  ASSERT_EQ(shot.width(), kWidth * scale_);
  ASSERT_EQ(shot.height(), kHeight * scale_);

  const Image want = PortableFrame(at.hour, at.minute, at.second);
  std::ostringstream diff;
  int differing = 0, compared = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = kDialLeft; x < kWidth; ++x) {
      const bool everywhere =
          std::all_of(PoseOutlines().begin(), PoseOutlines().end(), [&](const Outline& o) {
            return Contains(o, {x, y});
          });
      if (!everywhere) continue;
      ++compared;
      for (int i = 0; i < scale_ * scale_; ++i) {
        const Point p{x * scale_ + i % scale_, y * scale_ + i / scale_};
        if (shot.at(p.x, p.y) == want.at(x, y)) continue;
        if (++differing <= 10) {
          diff << "  at (" << p.x << ", " << p.y << "): " << shot.at(p.x, p.y) << ", want "
               << want.at(x, y) << "\n";
        }
      }
    }
  }
  Screenshot(shot, "hands");
  if (differing) Screenshot(want, "expected");
  EXPECT_GT(compared, 5000);
  EXPECT_EQ(differing, 0) << "the dial differs from the portable rendering of " << at.hour << ":"
                          << at.minute << ":" << at.second << " UTC in " << differing
                          << " pixels, first ones:\n"
                          << diff.str();
}

Image WineClock::GrabSettled(const Rect& area) {
  Image shot = x_.Grab(area);
  WaitUntil([&] {
    Image again = x_.Grab(area);
    bool same = true;
    for (int y = 0; y < shot.height() && same; ++y)
      for (int x = 0; x < shot.width() && same; ++x) same = again.at(x, y) == shot.at(x, y);
    shot = std::move(again);
    return same;
  });
  return shot;
}

void WineClock::Screenshot(const Image& image, std::string_view suffix) {
  std::cerr << "screenshot: " << SaveScreenshot(image, suffix).string() << "\n";
}

std::string WineClock::Diagnostics() {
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

}  // namespace wine
