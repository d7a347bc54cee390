// The native Windows program under Wine, driven from outside on the X display the way a
// person uses it. Wine turns the program's windows into X windows; these tests look only
// at what shows on the display and at the files the program leaves, never at Wine itself.
//
// Set-up comes from the environment (scripts/wine-env.sh prints it): WINEPREFIX names a
// prepared prefix, PORUMIN_WINDOWS_EXE the program (else the one configured into the build).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "clock_helpers.h"
#include "harness.h"

namespace wine {

using namespace gui;

inline constexpr std::string_view kStateFile = "Clock.in";
inline constexpr Rect kDesignBounds{16, 21, 229, 256};
inline constexpr int kWidth = 229, kHeight = 256;
// Inside every pose's outline: the drag surface, and the dial right of it.
inline constexpr Point kSurface{60, 150};
inline constexpr Point kDial{200, 200};
// Wine starts its own helper processes with the first program of a session.
inline constexpr Ms kWineStartTimeout{60000};

// Where the program and the prefix are; `problem` says what is missing.
struct WineSetup {
  std::filesystem::path exe, prefix;
  std::string loader;  // the Wine command
  std::string problem;
};
const WineSetup& GetSetup();

// Pose of frame n (from 1) over one swing of the legs.
inline constexpr int kPoseCycle[8] = {1, 2, 3, 2, 1, 4, 5, 4};

// What the portable renderer draws for a time of day: the whole 229 x 256 frame of
// pose 1 with open eyes.
Image PortableFrame(int hour, int minute, int second);

// The pose (1 to 5) whose outline, each rectangle `scale` times as large, this is; 0 for
// none.
int PoseOf(const Outline& outline, int scale);

class WineClock : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the program from now on as on a desktop of `dpi` dots per inch, a whole multiple
  // of 96: the prefix's setting, put back when the test ends. Every window then shows
  // `scale_` times its design size.
  void SetDesktopDpi(int dpi);

  // Starts the program in `dir` (a state file written first when given), with `env` on top
  // of the Wine environment, and waits for the clock window.
  void Launch(const ScratchDir& dir, std::optional<std::string_view> state = std::nullopt,
              std::vector<std::pair<std::string, std::string>> env = {});
  void FindClock();
  // Runs a Wine tool in the prefix (e.g. "reg", "add", ...) and waits for its success.
  void RunInPrefix(std::vector<std::string> args);

  std::optional<Rect> Geometry() { return x_.Geometry(window_); }
  bool Above() { return x_.HasWmState(window_, "_NET_WM_STATE_ABOVE"); }

  // The clock's client point `p`, in design pixels, on the screen.
  Point OnClock(Point p);
  // Waits until the outline has changed `ticks` times, each time to a pose's.
  void WaitForTicks(int ticks);
  // Checks the dial as it shows against the portable renderer's frame for the time on it,
  // each pixel of that frame a block of `scale_` pixels a side.
  void ExpectDialAsThePortableRendererDrawsIt();
  // Clicks the dial when needed, as a person would, until the clock has the keyboard.
  void FocusClock();
  // Right-clicks the clock at a client point and waits for the popup menu.
  std::optional<RootChild> OpenMenu(Point client = kSurface);
  // A menu item by its underlined letter, with the menu open.
  void ChooseFromMenu(std::string_view letter);

  // The area as it shows once two looks in a row agree (a window's text being drawn).
  Image GrabSettled(const Rect& area);
  void Screenshot(const Image& image, std::string_view suffix);
  std::string Diagnostics();

  XSession x_;
  ScratchDir dir_;
  std::unique_ptr<Program> program_;
  WindowId window_ = 0;
  int scale_ = 1;  // screen pixels per design pixel
  bool dpi_set_ = false;
};

}  // namespace wine
