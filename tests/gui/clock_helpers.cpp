/*
 * Helpers for driving the clock in a real X session: they launch programs, recognise the clock's
 * shape, follow its changes and place windows of their own around it. The pose outlines read from
 * the assets are the yardstick: shapes read from the server are compared with them to tell which
 * pose is showing. Two classes open their own display connection, so their events stay apart from
 * those of the session passed in, and they queue what arrives until a caller takes it. Steps that
 * depend on the server or the window manager poll with a timeout instead of assuming an immediate
 * effect.
 */
#include "clock_helpers.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "framework/core/region.h"

namespace gui {

namespace fs = std::filesystem;

LaunchOptions PinnedLaunch(const fs::path& working_dir) {
  LaunchOptions options;
  options.start_time = "2024-01-01 03:00:00";
  options.env.push_back({"NO_FAKE_STAT", "1"});
  options.working_dir = working_dir;
  return options;
}

// The caller's settings come after the fixed ones in the file. The configuration is written before
// the program starts, since its path is passed on the command line.
std::unique_ptr<Program> StartPicom(const std::filesystem::path& dir, std::string_view settings) {
  WriteBytes(dir / "picom.conf",
             "backend = \"xrender\";\n"
             "shadow = true;\n"
             "fading = false;\n"
             "vsync = false;\n" + std::string(settings));
  LaunchOptions picom;
  picom.program = "picom";
  picom.args = {"--config", (dir / "picom.conf").string()};
  picom.working_dir = dir;
  return std::make_unique<Program>(picom);
}

// A compositing manager announces itself by owning a selection named after its screen, so screen 0
// is asked about through _NET_WM_CM_S0. No owner means no compositor.
bool CompositorRuns(XSession& x) {
  const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(x.display()));
  return XGetSelectionOwner(x.display(), x.Intern(selection.c_str())) != 0;
}

// Does nothing for a program that has ended, a zero id or a window that is not viewable, so it can
// be called whatever state a test ended in. A program that stays is recorded as a non-fatal
// failure, and the caller's remaining steps still run.
void CloseIfRunning(XSession& x, Program& program, WindowId window) {
  if (!program.Running() || !window || !x.Viewable(window)) return;
  x.RequestClose(window);
  if (!program.WaitForExit()) ADD_FAILURE() << "the program did not end when its window was closed";
}

// ---------------------------------------------------------------------------------------
// Pose outlines

namespace {

Outline LoadOutline(const char* file) {
  const fs::path path = fs::path(PORUMIN_SOURCE_DIR) / "assets" / file;
  const auto bytes = ReadBytes(path);
  if (!bytes) throw std::runtime_error("cannot read " + path.string());
  using namespace fw::win;
  HRGN rgn = ExtCreateRegion(nullptr, uint32_t(bytes->size()), bytes->data());
  if (!rgn) throw std::runtime_error("not a region image: " + path.string());
  RECT box{};
  GetRgnBox(rgn, &box);
  // Moves the region so that its bounding box starts at (1, 3), wherever the file put it: a box
  // starting at (10, 20) is shifted by (-9, -17). PoseOf compares coordinates exactly, so another
  // offset would make it match nothing.
  OffsetRgn(rgn, 1 - box.Left, 3 - box.Top);
  Outline outline;
  // Regions hold edges, outlines hold sizes: edges 1, 3, 7, 5 become x 1, y 3, width 6, height 2.
  for (const RECT& r : RegionRects(rgn)) outline.push_back({r.Left, r.Top, r.Width(), r.Height()});
  DeleteObject(rgn);
  return outline;
}

}  // namespace

const std::vector<Outline>& PoseOutlines() {
  // Loaded on the first call and kept. The order matters: PoseOf turns the index into the pose
  // number, so the first file is pose 1.
  static const std::vector<Outline> outlines = {LoadOutline("mdef1.RG"), LoadOutline("mdef2.rg"),
                                                LoadOutline("mdef3.rg"), LoadOutline("mdef4.rg"),
                                                LoadOutline("mdef5.rg")};
  return outlines;
}

bool Contains(const Outline& outline, Point p) {
  return std::any_of(outline.begin(), outline.end(), [&](const Rect& r) {
    // The right and bottom edges are outside: x 1 with width 6 covers 1 to 6, not 7.
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
  });
}

int PoseOf(const Outline& outline) {
  const auto& poses = PoseOutlines();
  // Equality needs the same rectangles in the same order; covering the same area with a different
  // split is not a match. The result is 1 to 5, or 0 for no pose, which callers test as false.
  const auto it = std::find(poses.begin(), poses.end(), outline);
  return it == poses.end() ? 0 : int(it - poses.begin()) + 1;
}

std::string Describe(const Outline& outline) {
  std::ostringstream out;
  if (const int pose = PoseOf(outline)) {
    out << "pose " << pose << "'s outline";
  } else {
    out << "an outline of no pose";
  }
  out << ", " << outline.size() << " rectangles";
  // The bounding box is grown from the first rectangle's corner, so an empty outline has none and
  // only its count is printed.
  if (!outline.empty()) {
    int left = outline[0].x, top = outline[0].y, right = left, bottom = top;
    for (const Rect& r : outline) {
      left = std::min(left, r.x);
      top = std::min(top, r.y);
      right = std::max(right, r.x + r.width);
      bottom = std::max(bottom, r.y + r.height);
    }
    out << " in (" << left << ", " << top << ")-(" << right << ", " << bottom << ")";
  }
  return out.str();
}

Point OnScreen(XSession& x, WindowId window, Point p) {
  const auto g = x.Geometry(window);
  if (!g) throw std::runtime_error("OnScreen: the window is gone");
  return {g->x + p.x, g->y + p.y};
}

// Counts the changes it sees by polling, each against the outline before it, so two changes
// between polls count as one. The assertions end only this function; a caller that must stop as
// well has to check for a fatal failure.
void WaitForTicks(XSession& x, WindowId clock, int ticks) {
  Outline last = x.ShapeRectangles(clock);
  for (int seen = 0; seen < ticks; ++seen) {
    Outline now;
    const bool changed = WaitUntil([&] {
      now = x.ShapeRectangles(clock);
      return now != last;
    });
    ASSERT_TRUE(changed) << "the clock's outline changed " << seen << " times, want " << ticks
                         << "; it stayed " << Describe(last) << " for " << kWaitTimeout.count()
                         << " ms";
    ASSERT_NE(PoseOf(now), 0) << "the clock took " << Describe(now);
    last = std::move(now);
  }
}

// ---------------------------------------------------------------------------------------
// Watching a window on the way

WindowWatch::WindowWatch(XSession& x, WindowId window) : window_(window) {
  display_ = XOpenDisplay(nullptr);
  if (!display_) throw std::runtime_error("WindowWatch: cannot open the display");
  int error_base = 0;
  if (!XShapeQueryExtension(display_, &shape_event_, &error_base))
    throw std::runtime_error("WindowWatch: the X server lacks the SHAPE extension");
  XShapeSelectInput(display_, window_, ShapeNotifyMask);
  // Moves are watched on the frame, while shape changes are watched on the window itself.
  frame_ = x.FrameOf(window_);
  XSelectInput(display_, frame_, StructureNotifyMask);
  XSetWindowAttributes attr{};
  attr.event_mask = PropertyChangeMask;
  // This window is never mapped. It exists so that ServerTime can change a property on it and
  // receive the notice without touching the watched window.
  own_ = XCreateWindow(display_, DefaultRootWindow(display_), -1, -1, 1, 1, 0, CopyFromParent,
                       InputOnly, CopyFromParent, CWEventMask, &attr);
  // Makes sure the server has handled the event selections before the constructor returns, so
  // changes from then on are reported.
  XSync(display_, False);
}

WindowWatch::~WindowWatch() {
  XDestroyWindow(display_, own_);
  XCloseDisplay(display_);
}

void WindowWatch::Read() {
  // The round trip brings in the events the server sent before its reply; the loop then sorts them
  // without blocking.
  XSync(display_, False);
  while (XPending(display_)) {
    XEvent e;
    XNextEvent(display_, &e);
    // Extension events have no fixed number: the server assigns the base that the constructor
    // asked for.
    if (e.type == shape_event_ + ShapeNotify) {
      XShapeEvent shape;
      std::memcpy(&shape, &e, sizeof shape);
      // Clip and input shapes send the same event type; only the bounding shape is the outline.
      if (shape.window == window_ && shape.kind == ShapeBounding)
        changes_.push_back({shape.time, shape.shaped != 0,
                            {shape.x, shape.y, int(shape.width), int(shape.height)}});
    } else if (e.type == ConfigureNotify && e.xconfigure.window == frame_) {
      places_.push_back({e.xconfigure.x, e.xconfigure.y});
    } else if (e.type == PropertyNotify && e.xproperty.window == own_) {
      time_ = e.xproperty.time;
    }
  }
}

std::vector<WindowWatch::OutlineChange> WindowWatch::TakeOutlineChanges() {
  Read();
  // Hands over the list and leaves an empty one, so each change is returned once.
  return std::exchange(changes_, {});
}

std::vector<Point> WindowWatch::TakePlaces() {
  Read();
  return std::exchange(places_, {});
}

unsigned long WindowWatch::ServerTime() {
  // Cleared first, or a time from an earlier call would end the loop at once. Outline changes and
  // moves read while waiting stay queued for their own Take calls.
  time_.reset();
  // An empty append changes nothing, yet the server reports it with its time.
  XChangeProperty(display_, own_, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
  while (!time_) Read();
  return *time_;
}

void WindowWatch::WaitUntilServerTime(unsigned long from, Ms ms) {
  const unsigned long until = from + static_cast<unsigned long>(ms.count());
  for (;;) {
    const unsigned long now = ServerTime();
    if (now >= until) return;
    // Sleeps at most 50 ms before asking the server again, as its clock decides and not the local
    // one: 120 ms left gives about 50, 50 and 20.
    std::this_thread::sleep_for(Ms(std::min<unsigned long>(until - now, 50)));
  }
}

// Returns an empty text when the ticks are right, otherwise every complaint followed by all the
// times. Changes count from `from` up to but not including `to`, and must be in time order for the
// differences below to hold.
std::string WrongTicks(const std::vector<WindowWatch::OutlineChange>& changes, unsigned long from,
                       unsigned long to) {
  std::vector<unsigned long> times;
  std::vector<unsigned long> unshaped;
  std::ostringstream wrong;
  for (const auto& c : changes) {
    if (c.time < from || c.time >= to) continue;
    times.push_back(c.time);
    if (!c.shaped) unshaped.push_back(c.time - from);
  }
  if (!unshaped.empty())
    wrong << "the shape was taken off " << unshaped.size() << " times, first at " << unshaped[0]
          << " ms; ";
  const unsigned long span = to - from;
  // At least three changes a second, rounded down: 10000 ms wants 30, 1500 ms wants 4, and under
  // 334 ms wants none.
  const size_t least = size_t(span * 3 / 1000);
  if (times.size() < least)
    wrong << times.size() << " outline changes in " << span << " ms, want at least " << least
          << "; ";
  // Looks at each run of four changes: 0, 90, 180, 270 is too fast, while 0, 100, 200, 300 just
  // passes. Measuring over three gaps lets a single late tick be followed by a quick one. Only the
  // first such run is reported.
  for (size_t i = 3; i < times.size(); ++i) {
    if (times[i] - times[i - 3] < 300) {
      wrong << "four outline changes within " << times[i] - times[i - 3] << " ms, from "
            << times[i - 3] - from << " ms on; ";
      break;
    }
  }
  if (wrong.tellp() == 0) return "";
  wrong << "the changes, in ms from the watch's start:";
  for (const unsigned long t : times) wrong << " " << t - from;
  return wrong.str();
}

void ToggleStayOnTop(XSession& x, WindowId clock) {
  const bool was_above = x.HasWmState(clock, "_NET_WM_STATE_ABOVE");
  // The shortcut goes to whichever window has the keyboard focus, so the clock is clicked first if
  // it lacks it.
  if (FocusedWindow(x) != clock) {
    const Point dial = OnScreen(x, clock, kClockDial);
    x.Click(dial.x, dial.y);
    ASSERT_TRUE(WaitUntil([&] { return FocusedWindow(x) == clock; }))
        << "the clock did not take the keyboard focus; it is with 0x" << std::hex
        << FocusedWindow(x) << std::dec << ":\n"
        << x.DescribeTopLevels();
  }
  x.Key("z", kCtrl);
  ASSERT_TRUE(WaitUntil([&] { return x.HasWmState(clock, "_NET_WM_STATE_ABOVE") != was_above; }))
      << "Ctrl+Z did not turn stay-on-top " << (was_above ? "off" : "on");
}

// ---------------------------------------------------------------------------------------
// Files

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "porumin-dir-XXXXXX").string();
  // mkdtemp writes the chosen name into the string it is given, hence the modifiable pattern.
  if (!mkdtemp(pattern.data())) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // A destructor must not throw, so a folder that cannot be removed is left behind silently.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void WriteBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::optional<std::string> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives nullopt, which keeps it distinct from an empty file, an
  // empty string.
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Escaped(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(static_cast<unsigned char>(c)));
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string EscapedFile(const std::optional<std::string>& bytes) {
  // A missing file is shown without quotes, so it cannot be confused with a file holding that
  // text.
  return bytes ? Escaped(*bytes) : "(no file)";
}

// ---------------------------------------------------------------------------------------
// Windows

WindowId FocusedWindow(XSession& x) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x.display(), &focus, &revert);
  // Focus on the root or following the pointer belongs to no particular window and is reported as
  // 0, like no focus at all.
  return focus == PointerRoot || focus == x.root() ? 0 : focus;
}

std::vector<RootChild> PopupWindows(XSession& x) {
  std::vector<RootChild> popups;
  for (const auto& c : x.RootChildren()) {
    if (c.viewable && c.override_redirect) popups.push_back(c);
  }
  return popups;
}

size_t MenuCount(XSession& x) {
  size_t n = 0;
  // Each comparison adds 0 or 1. Popups of 8 pixels or less in either direction are not counted as
  // menus.
  for (const auto& c : PopupWindows(x)) n += c.geometry.width > 8 && c.geometry.height > 8;
  return n;
}

void OpenMenuAt(XSession& x, Point p) {
  // Counted before the click, so a menu that is already open is not taken for the new one.
  const size_t before = MenuCount(x);
  x.Click(p.x, p.y, 3);
  ASSERT_TRUE(WaitUntil([&] { return MenuCount(x) > before; })) << "no menu at " << p;
}

OwnWindow::OwnWindow(XSession& x, const Options& options) {
  display_ = XOpenDisplay(nullptr);
  if (!display_) throw std::runtime_error("OwnWindow: cannot open the display");
  const int screen = DefaultScreen(display_);
  Visual* visual = DefaultVisual(display_, screen);
  auto channel = [](std::uint8_t value, unsigned long mask) {
    int shift = 0;
    while (mask && !((mask >> shift) & 1)) ++shift;
    // Scales 0-255 to the width of the channel and moves it into place: with mask 0xF800 the shift
    // is 11 and the maximum 31, so 128 becomes 15 << 11. A zero mask gives 0.
    return ((unsigned long)value * (mask >> shift) / 255) << shift;
  };
  XSetWindowAttributes attr{};
  attr.background_pixel = channel(options.colour.r, visual->red_mask) |
                          channel(options.colour.g, visual->green_mask) |
                          channel(options.colour.b, visual->blue_mask);
  attr.event_mask = ButtonPressMask;
  const Rect& a = options.area;
  window_ = XCreateWindow(display_, RootWindow(display_, screen), a.x, a.y, unsigned(a.width),
                          unsigned(a.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWBackPixel | CWEventMask, &attr);

  auto atom = [&](const char* name) { return XInternAtom(display_, name, False); };
  XStoreName(display_, window_, options.title.c_str());
  XChangeProperty(display_, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(options.title.data()),
                  int(options.title.size()));
  XSizeHints* hints = XAllocSizeHints();
  // Marks position and size as chosen by the user, which asks the window manager to keep them
  // instead of placing the window itself.
  hints->flags = USPosition | USSize;
  hints->x = a.x;
  hints->y = a.y;
  hints->width = a.width;
  hints->height = a.height;
  XSetWMNormalHints(display_, window_, hints);
  XFree(hints);
  // Xlib takes format 32 properties as an array of long, even where long has 64 bits; a uint32_t
  // array would be misread there.
  const unsigned long motif[5] = {2, 0, 0, 0, 0};  // decorations: none
  XChangeProperty(display_, window_, atom("_MOTIF_WM_HINTS"), atom("_MOTIF_WM_HINTS"), 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
  // The state is set before mapping, when the window manager reads it as the initial one. On a
  // mapped window it would have to be requested by a message.
  if (options.below) {
    const Atom below = atom("_NET_WM_STATE_BELOW");
    XChangeProperty(display_, window_, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&below), 1);
  }
  XMapWindow(display_, window_);
  // The checks below go through another connection, so the requests made on this one must have
  // reached the server first.
  XSync(display_, False);

  // Ready only when the window manager lists the window, it is viewable and its area is exactly
  // the one requested; tests rely on these coordinates for their clicks.
  const bool placed = WaitUntil([&] {
    const auto clients = x.ClientList();
    return std::find(clients.begin(), clients.end(), window_) != clients.end() &&
           x.Viewable(window_) && x.Geometry(window_) == options.area;
  });
  if (!placed) {
    std::ostringstream out;
    out << "OwnWindow: the window manager did not place \"" << options.title << "\" at "
        << options.area << "; it is at " << x.Geometry(window_).value_or(Rect{});
    throw std::runtime_error(out.str());
  }
}

OwnWindow::~OwnWindow() {
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

std::vector<OwnWindow::Press> OwnWindow::TakePresses() {
  XSync(display_, False);
  XEvent e;
  while (XCheckTypedWindowEvent(display_, window_, ButtonPress, &e)) {
    // Positions are relative to the root, so they compare directly with the points given to Click.
    pending_.push_back({int(e.xbutton.button), {e.xbutton.x_root, e.xbutton.y_root}});
  }
  return std::exchange(pending_, {});
}

std::optional<OwnWindow::Press> OwnWindow::WaitForPress(Ms timeout) {
  std::optional<Press> press;
  WaitUntil(
      [&] {
        // TakePresses empties the queue and returns its content, which is put back here; only the
        // first press is then removed, and the others wait for the next call.
        if (pending_.empty()) pending_ = TakePresses();
        if (pending_.empty()) return false;
        press = pending_.front();
        pending_.erase(pending_.begin());
        return true;
      },
      timeout);
  return press;
}

// The marker must be a point where this window gets the click. Presses arrive in order, so once
// the marker's is in, the first click has either arrived before it or gone to another window, and
// no guessed delay is needed. The marker stays last in the result: a lone entry means the first
// click did not land here. Presses still queued from earlier are included too.
std::optional<std::vector<OwnWindow::Press>> OwnWindow::ClickThenMarker(XSession& x, Point at,
                                                                        Point marker) {
  x.Click(at.x, at.y);
  x.Click(marker.x, marker.y);
  std::vector<Press> presses;
  const bool marked = WaitUntil([&] {
    for (const Press& press : TakePresses()) presses.push_back(press);
    return !presses.empty() && presses.back().at == marker;
  });
  if (!marked) return std::nullopt;
  return presses;
}

// Title and width must both match, which separates windows of the same title. If several match,
// the last one listed wins; nullopt means none appeared in time.
std::optional<WindowId> WaitForWindow(XSession& x, const Program& program, std::string_view title,
                                      int width) {
  std::optional<WindowId> found;
  WaitUntil([&] {
    for (const auto& w : program.Windows(x))
      if (w.title == title && w.geometry.width == width) found = w.id;
    return found.has_value();
  });
  return found;
}

}  // namespace gui
