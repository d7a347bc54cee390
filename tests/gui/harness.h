// A small harness for black-box tests of the clock on a real X server: it starts
// the program, finds its windows, reads what is on screen and drives pointer and
// keyboard through XTest. Run the tests through scripts/with-desktop.sh openbox.
//
// X11 headers stay out of this file: their macros (None, Bool, Status, ...) clash
// with ordinary C++ code, so windows are plain XIDs here.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _XDisplay;

namespace gui {

using Ms = std::chrono::milliseconds;
inline constexpr Ms kWaitTimeout{10000};

// The clock's window title, also the caption of its message boxes.
inline constexpr std::string_view kClockTitle = "ぽるみん時計";

// Polls `done` every 20 ms until it holds or `timeout` has passed; true when it held.
bool WaitUntil(const std::function<bool()>& done, Ms timeout = kWaitTimeout);

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c);

struct Point {
  int x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
std::ostream& operator<<(std::ostream& out, const Point& p);

// Left, top, width, height (X's convention, unlike the program's right/bottom rectangles).
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r);

class Image {
 public:
  Image() = default;
  Image(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const;
  void set(int x, int y, Rgb c);

 private:
  int width_ = 0, height_ = 0;
  std::vector<Rgb> pixels_;
};

// The smallest rectangle around every pixel that differs from `background`, searched
// inside `within` (else the whole image): where a text or a mark was drawn. Nothing
// when every pixel is background.
std::optional<Rect> InkBounds(const Image& image, Rgb background, std::optional<Rect> within = {});

// PNG file bytes: 8-bit RGB, unfiltered rows in stored (uncompressed) deflate blocks.
std::vector<std::uint8_t> EncodePng(const Image& image);
void WritePng(const Image& image, const std::filesystem::path& file);

// Saves into the build's screenshot folder as "<Suite>.<Test>[-suffix].png",
// named after the running test; returns the file written.
std::filesystem::path SaveScreenshot(const Image& image, std::string_view suffix = {});

using WindowId = unsigned long;

enum Modifier : unsigned { kShift = 1, kCtrl = 2, kAlt = 4 };
enum class ShapeKind { kBounding, kInput };

// A window managed by the window manager (listed in _NET_CLIENT_LIST).
struct TopLevel {
  WindowId id = 0;
  std::string title;
  long pid = 0;  // _NET_WM_PID, 0 when unset
  Rect geometry;  // client area in root coordinates
  bool viewable = false;
  bool transient = false;  // has WM_TRANSIENT_FOR: a dialog of another window
};
std::ostream& operator<<(std::ostream& out, const TopLevel& w);

// A direct child of the root: window-manager frames and override-redirect
// windows such as popup menus.
struct RootChild {
  WindowId id = 0;
  Rect geometry;
  bool viewable = false;
  bool override_redirect = false;
};

// One connection to the display named by $DISPLAY.
class XSession {
 public:
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  _XDisplay* display() const { return display_; }
  WindowId root() const { return root_; }
  Rect ScreenRect() const;
  // _NET_WORKAREA of the first desktop, else the screen.
  Rect WorkArea();
  unsigned long Intern(const char* name);  // an atom by name
  void Sync();

  // --- reading windows ---
  // Client area in root coordinates; nothing when the window is gone.
  std::optional<Rect> Geometry(WindowId w);
  bool Viewable(WindowId w);
  // The ancestor just below the root: the window manager's frame, or the window itself.
  WindowId FrameOf(WindowId w);
  // _NET_FRAME_EXTENTS as left, right, top, bottom; nothing when unset.
  std::optional<std::vector<long>> FrameExtents(WindowId w);
  // No decoration: the frame covers exactly the client area and the extents, if set, are zero.
  bool Frameless(WindowId w);
  std::string Title(WindowId w);  // _NET_WM_NAME, else WM_NAME
  long Pid(WindowId w);
  std::vector<std::string> WmState(WindowId w);  // atom names of _NET_WM_STATE
  bool HasWmState(WindowId w, std::string_view state);  // e.g. "_NET_WM_STATE_SKIP_TASKBAR"
  bool Transient(WindowId w);
  // A CARDINAL property's values (such as _NET_WM_ICON's); empty when unset.
  std::vector<unsigned long> Cardinals(WindowId w, const char* property);
  std::vector<WindowId> ClientList();      // _NET_CLIENT_LIST, in mapping order
  std::vector<WindowId> StackingOrder();   // _NET_CLIENT_LIST_STACKING, bottom first
  std::vector<TopLevel> TopLevels();
  std::vector<RootChild> RootChildren();   // bottom first
  // Managed windows and the other visible windows, for failure messages.
  std::string DescribeTopLevels();
  // The first viewable top-level window with this title (and not `except`).
  std::optional<WindowId> WaitForTitle(std::string_view title, Ms timeout = kWaitTimeout,
                                       WindowId except = 0);

  bool Shaped(WindowId w);  // has a bounding shape of its own
  // Rectangles in the window's own coordinates; an unshaped window gives its full rectangle.
  std::vector<Rect> ShapeRectangles(WindowId w, ShapeKind kind = ShapeKind::kBounding);

  // --- reading the screen (what a person sees, in root coordinates) ---
  Image Grab(Rect area);
  Rgb PixelAt(int x, int y);
  Image GrabWindow(WindowId w);  // the window's client area as it shows on screen

  // --- driving, as a person would ---
  void MovePointer(int x, int y);
  Point PointerPosition();
  // Each returns once the server has the button where it was put (1 left, 2 middle,
  // 3 right); a test failure when it has not within kWaitTimeout.
  void ButtonDown(int button);
  void ButtonUp(int button);
  void Click(int x, int y, int button = 1);
  // Press at `from`, move in `steps` small steps to `to`, release there; then wait until
  // nothing holds the pointer any more, or a popup menu does (one the release opened): a
  // test failure when it stays held.
  void Drag(Point from, Point to, int button = 1, int steps = 12);
  // One key stroke by keysym name ("z", "Escape", "Return", "F1"), modifiers held around it.
  void Key(std::string_view keysym, unsigned modifiers = 0);
  // One key pressed or released by keysym name, for keys held across other input
  // (Alt through Alt+Tab).
  void KeyDown(std::string_view keysym);
  void KeyUp(std::string_view keysym);
  // A key stroke, then the pointer put at the first point of `path`, `button` pressed,
  // moved through the other points and let go there: all sent in one write, with no wait
  // between, so that the program reads them together as it does a quick hand's on a busy
  // machine (a click right after the key that closes a menu). Returns once the server has
  // handled them.
  void KeyThenPointer(std::string_view keysym, const std::vector<Point>& path, int button = 1);
  // Types printable ASCII text, Shift added where the keyboard needs it.
  void Type(std::string_view text);
  // Asks the window manager to close the window (_NET_CLOSE_WINDOW), as a taskbar or Alt+F4 does.
  void RequestClose(WindowId w);
  // Asks the window manager to minimise the window (WM_CHANGE_STATE), as a title-bar
  // button, a taskbar or a pager does.
  void RequestMinimise(WindowId w);

 private:
  void KeyStroke(unsigned long keysym, unsigned modifiers);
  void Modifiers(unsigned modifiers, bool down);
  _XDisplay* display_ = nullptr;
  WindowId root_ = 0;
};

struct LaunchOptions {
  // Local time the program starts at, "YYYY-MM-DD hh:mm:ss" in UTC (TZ=UTC); it keeps
  // running from there. Empty: the real time.
  std::string start_time;
  std::vector<std::pair<std::string, std::string>> env;  // set on top of ours
  // Working directory; empty: a fresh temporary one, removed afterwards.
  std::filesystem::path working_dir;
  std::filesystem::path program = PORUMIN_CLOCK;
  // Arguments after the program's name: e.g. the program is a loader, its first
  // argument the executable it runs.
  std::vector<std::string> args;
};

struct ExitStatus {
  bool exited = false;  // ended by exit (else by a signal)
  int code = 0;         // exit code, or the signal number
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& s);

// The program under test, running in its own process group; killed at destruction.
class Program {
 public:
  explicit Program(LaunchOptions options = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  const std::filesystem::path& working_dir() const { return working_dir_; }
  // Names in the working directory, sorted.
  std::vector<std::string> WorkingDirEntries() const;
  std::string Stderr() const;
  std::string Stdout() const;

  bool Running();
  std::optional<ExitStatus> WaitForExit(Ms timeout = kWaitTimeout);
  // Ends the program (SIGTERM, SIGKILL if it lingers) and whatever it started.
  void Kill();

  // The process and its descendants (a time-faking wrapper sits in between).
  std::set<long> Pids() const;
  // Each of those with its state and what it waits in, for hang reports.
  std::string DescribeProcesses() const;
  // For failure reports: how it ended, if it has, and what it wrote to stderr.
  std::string DescribeEnd();
  // Its viewable top-level windows, in mapping order.
  std::vector<TopLevel> Windows(XSession& x) const;
  // Its main window: the first viewable, non-transient top-level titled "ぽるみん時計".
  std::optional<WindowId> WaitForMainWindow(XSession& x, Ms timeout = kWaitTimeout);

 private:
  pid_t pid_ = -1;  // leader of the group; left unreaped until Kill, so its id stays ours
  bool wrapped_ = false;  // pid_ is the time-faking wrapper, the program its child
  bool reaped_ = false;
  std::optional<ExitStatus> status_;
  std::filesystem::path temp_root_;  // holds the logs and, unless given, the working dir
  std::filesystem::path working_dir_;
};

// Environment variables changed for a while, then put back.
class EnvChange {
 public:
  EnvChange() = default;
  EnvChange(const EnvChange&) = delete;
  EnvChange& operator=(const EnvChange&) = delete;
  ~EnvChange() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace gui
