// What the shape and command tests share beyond the harness: the outlines the clock
// should take, scratch folders with state files, and windows of the test's own.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace gui {

// Start-up can take a while when the font cache is being rebuilt by another program.
inline constexpr Ms kStartTimeout{30000};

// Launch options with the local time pinned (2024-01-01 03:00:00) and the working
// directory given (empty: a fresh one). File times are left alone by the time faking:
// font folders that seem to change with the clock make every start rescan all fonts.
LaunchOptions PinnedLaunch(const std::filesystem::path& working_dir = {});

// Ends a program that still runs by closing its window, as the window manager would:
// the time-faking wrapper between the test and the program then tidies up after
// itself, which a killed one does not (it leaves its shared-memory names behind, and a
// later wrapper with the same process id fails to start).
void CloseIfRunning(XSession& x, Program& program, WindowId window);

// picom with shadows, drawn in software, as people run it, with `settings` added to its
// configuration (written into `dir`). Its caller waits for what shows that it runs.
std::unique_ptr<Program> StartPicom(const std::filesystem::path& dir, std::string_view settings = {});
// Whether a compositing manager owns the screen's compositor selection (_NET_WM_CM_Sn).
bool CompositorRuns(XSession& x);

// A window outline as the X server reports it: banded rectangles in window coordinates.
using Outline = std::vector<Rect>;

// The five pose outlines (index 0 is pose 1): each stored region with its bounding box
// moved to (1, 3), built from the region files in assets/ with the framework's own
// region operations.
const std::vector<Outline>& PoseOutlines();
bool Contains(const Outline& outline, Point p);
// The pose (1 to 5) whose outline this is, 0 for none.
int PoseOf(const Outline& outline);
// Short description for failure messages: pose, rectangle count and box.
std::string Describe(const Outline& outline);

// The clock window's client point `p` on the screen.
Point OnScreen(XSession& x, WindowId window, Point p);

// Waits until the clock window's outline has changed `ticks` times, each time to a pose's:
// the program is alive and its timer runs. Fails the test (fatally) when an outline is no
// pose's, or when kWaitTimeout passes without a change.
void WaitForTicks(XSession& x, WindowId clock, int ticks);

// What the X server tells a connection of the watch's own about one window on the way,
// not only where it ends: each change of its outline (with the server's time of it) and
// each place of the window manager's frame around it (the window itself where none is).
// The watch hears of every change from its start on, however quickly they come.
class WindowWatch {
 public:
  struct OutlineChange {
    unsigned long time = 0;  // the server's, in ms
    bool shaped = true;      // false: the shape was taken off, the whole rectangle shows
    Rect extents;            // the outline's box, in window coordinates
  };

  WindowWatch(XSession& x, WindowId window);
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  // Reports since the last call, oldest first.
  std::vector<OutlineChange> TakeOutlineChanges();
  std::vector<Point> TakePlaces();  // the frame's top left corner, root coordinates
  // The server's time now (of a change the watch makes to a window of its own).
  unsigned long ServerTime();
  // Waits until the server's time is `ms` past `from`.
  void WaitUntilServerTime(unsigned long from, Ms ms);

 private:
  void Read();
  _XDisplay* display_ = nullptr;
  WindowId window_ = 0, frame_ = 0, own_ = 0;
  int shape_event_ = 0;
  std::vector<OutlineChange> changes_;
  std::vector<Point> places_;
  std::optional<unsigned long> time_;
};

// Outline changes between server times `from` and `to` judged as the ticks of a clock of
// five frames a second, with bounds that hold on a busy machine: never unshaped, at
// least three a second (some ticks may come late, never most of them), and never four
// within 300 ms (one change a tick, and ticks that came late are not made up for with
// others at once). Empty when right, else what is wrong, with the changes' times.
std::string WrongTicks(const std::vector<WindowWatch::OutlineChange>& changes, unsigned long from,
                       unsigned long to);

// A point of the clock's dial, inside every pose's outline: a click there moves nothing.
inline constexpr Point kClockDial{200, 200};

// Gives the clock the keyboard (a click on its dial, as a person would) and presses
// Ctrl+Z, then waits until the window manager shows stay-on-top changed. The program
// answers events in order and the window manager its requests: once the change shows,
// all the program did before, and every window it asked for, is on the screen. Fails the
// test (fatally) when the change does not come.
void ToggleStayOnTop(XSession& x, WindowId clock);

// A fresh folder, removed with everything in it at destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteBytes(const std::filesystem::path& file, std::string_view bytes);
// Nothing when the file does not exist.
std::optional<std::string> ReadBytes(const std::filesystem::path& file);
// Bytes with CR, LF and other control bytes spelled out, for messages.
std::string Escaped(std::string_view bytes);
std::string EscapedFile(const std::optional<std::string>& bytes);  // "(no file)" for none

// The window that has the keyboard focus (0 for none or the root).
WindowId FocusedWindow(XSession& x);

// Viewable unmanaged windows (popup menus), bottom first.
std::vector<RootChild> PopupWindows(XSession& x);
// How many popup menus show (viewable unmanaged windows larger than a few pixels).
size_t MenuCount(XSession& x);
// Right-clicks at a screen point and waits for a popup menu to show; fails the test
// (fatally) when none does.
void OpenMenuAt(XSession& x, Point p);
// Waits for a top-level window of the program with this title and client width (a window
// of the program's opens at its full width once laid out); nothing when none shows.
std::optional<WindowId> WaitForWindow(XSession& x, const Program& program, std::string_view title,
                                      int width);

// A plain window of the test's own on its own connection: a coloured, undecorated
// rectangle that records the button presses it receives.
class OwnWindow {
 public:
  struct Options {
    Rect area;
    Rgb colour;
    std::string title = "test window";
    bool below = false;  // kept below other windows (_NET_WM_STATE_BELOW)
  };
  struct Press {
    int button = 0;
    Point at;  // root coordinates
  };

  // Maps the window and waits until the window manager has placed it.
  explicit OwnWindow(XSession& x, const Options& options);
  ~OwnWindow();
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;

  WindowId id() const { return window_; }
  // Presses received since the last call, oldest first.
  std::vector<Press> TakePresses();
  // Waits for the next press; nothing on timeout.
  std::optional<Press> WaitForPress(Ms timeout = kWaitTimeout);
  // Clicks at `at`, then at `marker` on this window (root coordinates), and waits for the
  // marker's press: the presses this window received up to it, the marker's last; nothing
  // when it never came. The program handles input in order, so by then the first click
  // has gone wherever it goes.
  std::optional<std::vector<Press>> ClickThenMarker(XSession& x, Point at, Point marker);

 private:
  _XDisplay* display_ = nullptr;
  WindowId window_ = 0;
  std::vector<Press> pending_;
};

}  // namespace gui
