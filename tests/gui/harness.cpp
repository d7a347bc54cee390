/*
 * Drives a program on a live X display and reads back what it shows, for the GUI tests. Program
 * forks the child with its own process group and log files, and finds its windows by matching the
 * process ids windows report against the child's process tree. XSession then fakes input through
 * XTEST and reads windows, properties, shapes and pixels over one connection. Input calls wait for
 * the X server, not for the program to react, so callers poll for the outcome with WaitUntil. X
 * errors are ignored process-wide, so a window that has gone shows up as an empty optional, an
 * empty list or false.
 */
#include "harness.h"

// gtest before the X headers: X defines None as a macro.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace gui {

namespace fs = std::filesystem;

// The condition is tested before the deadline, so a zero timeout still gives one check, and a
// change during the last sleep is still seen. The wait can run over by one 20 ms pause plus the
// time the condition itself takes.
bool WaitUntil(const std::function<bool()>& done, Ms timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Ms(20));
  }
}

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  // The channels are cast to int because a stream prints 8-bit integers as characters.
  return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

std::ostream& operator<<(std::ostream& out, const Point& p) {
  return out << "(" << p.x << ", " << p.y << ")";
}

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << " at (" << r.x << ", " << r.y << ")";
}

std::ostream& operator<<(std::ostream& out, const TopLevel& w) {
  // Hex output sticks to a stream, so it is switched back before the pid and the geometry are
  // printed.
  out << "window 0x" << std::hex << w.id << std::dec << " \"" << w.title << "\" pid " << w.pid
      << ", " << w.geometry;
  if (!w.viewable) out << ", not viewable";
  if (w.transient) out << ", transient";
  return out;
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& s) {
  // The one code field holds an exit status or a signal number, and the exited flag decides which.
  if (s.exited) return out << "exit status " << s.code;
  return out << "killed by signal " << s.code << " (" << strsignal(s.code) << ")";
}

// ---------------------------------------------------------------------------------------
// Pictures and PNG

Image::Image(int width, int height)
    : width_(width), height_(height), pixels_(std::size_t(width) * std::size_t(height)) {}

Rgb Image::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("Image::at");
  // Pixels are stored row by row: in an image 10 wide, (3, 2) is item 23. The range check above
  // matters because x = 10 would otherwise quietly read the first pixel of the next row.
  return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
}

void Image::set(int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("Image::set");
  pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)] = c;
}

// Finds the smallest box around the pixels that differ from the background. The search area is
// clipped to the image, so it may reach beyond the edges; nothing comes back when the area is
// empty or holds only background. The comparison is exact, so a pixel one shade off counts as ink.
std::optional<Rect> InkBounds(const Image& image, Rgb background, std::optional<Rect> within) {
  const Rect area = within.value_or(Rect{0, 0, image.width(), image.height()});
  const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
  const int x1 = std::min(area.x + area.width, image.width());
  const int y1 = std::min(area.y + area.height, image.height());
  // The box starts inside out, so that the first ink pixel sets all four sides. For a 10x10 image
  // that is left 10 and right -1; one ink pixel at (4, 6) makes both 4, a width of 1. With no ink,
  // right stays below left, which is the test for nothing found.
  int left = x1, top = y1, right = x0 - 1, bottom = y0 - 1;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (image.at(x, y) == background) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < left) return std::nullopt;
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

namespace {

// The checksum PNG chunks carry. The value is inverted on the way in and out, so passing an
// earlier result as `crc` continues it over further bytes, and the default 0 starts with all bits
// set.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  // The table is built once, at the first call: each entry is the effect of eight single-bit
  // steps, so the loop below can take a whole byte at a time.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// The checksum that ends a zlib stream: `a` sums the bytes and `b` sums the values of `a`. Taking
// the remainder at each byte keeps both within 16 bits, so they fit side by side in the result. A
// single byte 97 gives a = 98 and b = 98, so 0x00620062.
std::uint32_t Adler32(const std::vector<std::uint8_t>& data) {
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// Most significant byte first, as PNG and zlib want it whatever the machine's own order:
// 0x01020304 is appended as 1, 2, 3, 4.
void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// Appends one PNG chunk: length, type, body, checksum. The length counts the body alone, while the
// checksum covers type and body.
void PutChunk(std::vector<std::uint8_t>& out, const char type[4],
              const std::vector<std::uint8_t>& body) {
  PutBigEndian32(out, std::uint32_t(body.size()));
  // Kept as an index, not a pointer, because the inserts below may move the vector's storage.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  PutBigEndian32(out, Crc32(out.data() + start, out.size() - start));
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const Image& image) {
  // Rows with filter type 0 (none) in front of each.
  std::vector<std::uint8_t> raw;
  // Each row takes one filter byte and three bytes a pixel, so a 100x50 image needs 50 * 301 =
  // 15050 bytes.
  raw.reserve(std::size_t(image.height()) * (1 + 3 * std::size_t(image.width())));
  for (int y = 0; y < image.height(); ++y) {
    raw.push_back(0);
    for (int x = 0; x < image.width(); ++x) {
      const Rgb c = image.at(x, y);
      raw.insert(raw.end(), {c.r, c.g, c.b});
    }
  }

  // zlib stream of stored deflate blocks: nothing to compress, nothing to get wrong.
  std::vector<std::uint8_t> z{0x78, 0x01};
  std::size_t offset = 0;
  // The body runs at least once, so an image without pixels still gets the final block a deflate
  // stream must have.
  do {
    // A stored block gives its length in 16 bits, so 65535 bytes is the most it holds. 70000 bytes
    // become a block of 65535 and a last one of 4465.
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - offset);
    const bool last = offset + n == raw.size();
    // The block header: the lowest bit marks the last block, and the type bits beside it stay 0
    // for stored. Decoders stop at the marked block, so exactly one may carry it.
    z.push_back(last ? 1 : 0);
    // The length goes low byte first, unlike the PNG fields around it, and is followed by its
    // bitwise complement, which decoders check.
    z.push_back(std::uint8_t(n));
    z.push_back(std::uint8_t(n >> 8));
    z.push_back(std::uint8_t(~n));
    z.push_back(std::uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + std::ptrdiff_t(offset), raw.begin() + std::ptrdiff_t(offset + n));
    offset += n;
  } while (offset < raw.size());
  // Taken over the rows as they were before being cut into blocks; the block headers do not count.
  PutBigEndian32(z, Adler32(raw));

  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutBigEndian32(header, std::uint32_t(image.width()));
  PutBigEndian32(header, std::uint32_t(image.height()));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", z);
  PutChunk(png, "IEND", {});
  return png;
}

void WritePng(const Image& image, const fs::path& file) {
  const auto bytes = EncodePng(image);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Names the picture after the running test, or plainly "screenshot" outside of one, and returns
// where it was written. A second picture of the same test replaces the first unless the suffix
// differs.
fs::path SaveScreenshot(const Image& image, std::string_view suffix) {
  std::string name = "screenshot";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name = std::string(info->test_suite_name()) + "." + info->name();
  }
  if (!suffix.empty()) name += "-" + std::string(suffix);
  // Parameterized tests have slashes in their names, which would be read as folders. Suite
  // "Menu/Clock", test "Opens" and suffix "after menu" give "Menu_Clock.Opens-after_menu.png".
  std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == ' '; }, '_');
  const fs::path dir = PORUMIN_SCREENSHOTS;
  fs::create_directories(dir);
  const fs::path file = dir / (name + ".png");
  WritePng(image, file);
  return file;
}

// ---------------------------------------------------------------------------------------
// X connection

namespace {

// Windows come and go under the tests' feet (a closed program, a dismissed box):
// a failed request must not end the test process the way Xlib's default handler does.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Lets a unique_ptr own memory that Xlib handed out, which has to go back through XFree, not
// delete.
struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};

// A property as a list of 32-bit items (longs in Xlib's format).
std::vector<unsigned long> Property32(Display* d, Window w, ::Atom property, ::Atom type) {
  ::Atom actual_type = 0;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length limit counts 32-bit units, so up to 16384 bytes are read and a longer property is
  // cut off there. Such a property of format 32 yields its first 4096 items.
  if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actual_type, &actual_format,
                         &count, &after, &data) != Success) {
    return {};
  }
  // Owned before the format check, so that the early return below frees it too.
  std::unique_ptr<unsigned char, XFreeDeleter> hold(data);
  if (!data || actual_format != 32) return {};
  // Format 32 describes the data on the wire; in memory each item is an unsigned long, eight bytes
  // on 64-bit Linux. Reading it as 32-bit integers would give a zero after each value.
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  return {items, items + count};
}

// Reads a property of 8-bit text. Nothing means that it is absent or in another format, while a
// property that is there but empty gives an empty string, so callers can tell the two apart.
std::optional<std::string> PropertyText(Display* d, Window w, ::Atom property, ::Atom type) {
  ::Atom actual_type = 0;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actual_type, &actual_format,
                         &count, &after, &data) != Success) {
    return std::nullopt;
  }
  std::unique_ptr<unsigned char, XFreeDeleter> hold(data);
  if (!data || actual_format != 8) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(data), count);
}

}  // namespace

// Connects to the display named by DISPLAY and throws when it, or an extension the tests depend
// on, is not there. The variable is read here only for the message.
XSession::XSession() {
  const char* name = std::getenv("DISPLAY");
  display_ = XOpenDisplay(nullptr);
  if (!display_) {
    throw std::runtime_error(std::string("cannot open X display '") + (name ? name : "") +
                             "'; run the GUI tests through scripts/with-desktop.sh openbox");
  }
  // The handler belongs to the whole process, so it also covers connections opened elsewhere in
  // the tests. A failed request then shows only in what the Xlib call returns, which is why the
  // queries below check it.
  XSetErrorHandler(IgnoreXError);
  root_ = DefaultRootWindow(display_);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
    throw std::runtime_error("the X server lacks the XTEST extension");
  }
  if (!XShapeQueryExtension(display_, &event_base, &error_base)) {
    throw std::runtime_error("the X server lacks the SHAPE extension");
  }
}

XSession::~XSession() {
  if (display_) XCloseDisplay(display_);
}

Rect XSession::ScreenRect() const {
  const int screen = DefaultScreen(display_);
  return {0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
}

// The property lists x, y, width and height for each desktop in turn; the first four, for the
// first desktop, are used. Without a window manager that sets it, the whole screen counts as free.
Rect XSession::WorkArea() {
  const auto v = Property32(display_, root_, Intern("_NET_WORKAREA"), XA_CARDINAL);
  if (v.size() < 4) return ScreenRect();
  return {int(long(v[0])), int(long(v[1])), int(long(v[2])), int(long(v[3]))};
}

// The False creates an atom that does not exist yet, so asking for a property nobody has set
// simply finds it absent.
unsigned long XSession::Intern(const char* name) { return XInternAtom(display_, name, False); }

// Returns once the server has handled the requests sent so far; False keeps the events already
// queued.
void XSession::Sync() { XSync(display_, False); }

// The client area in root coordinates. The attributes give a position relative to the parent,
// which is the frame once a window manager has put one around, so the window's own origin is
// translated to the root instead.
std::optional<Rect> XSession::Geometry(WindowId w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display_, w, &a)) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display_, w, root_, 0, 0, &x, &y, &child)) return std::nullopt;
  return Rect{x, y, a.width, a.height};
}

bool XSession::Viewable(WindowId w) {
  XWindowAttributes a;
  // IsViewable asks for every ancestor to be mapped too: a mapped window inside an unmapped frame
  // does not count.
  return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
}

// Climbs the window tree to the ancestor that sits directly under the root. A window without a
// frame is its own answer, and so is one that can no longer be queried.
WindowId XSession::FrameOf(WindowId w) {
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return w;
    // Only the parent is of interest, but Xlib allocates the child list on each step and leaves
    // freeing it to the caller.
    if (children) XFree(children);
    if (parent == 0 || parent == root_) return w;
    w = parent;
  }
}

std::optional<std::vector<long>> XSession::FrameExtents(WindowId w) {
  const auto items = Property32(display_, w, Intern("_NET_FRAME_EXTENTS"), XA_CARDINAL);
  if (items.size() != 4) return std::nullopt;
  return std::vector<long>(items.begin(), items.end());
}

// Asks two sources, since either alone can miss a decoration: the outermost window must cover
// exactly the client's rectangle, and the announced extents must be zero or absent. A window that
// has gone is not frameless.
bool XSession::Frameless(WindowId w) {
  const auto client = Geometry(w);
  const auto frame = Geometry(FrameOf(w));
  if (!client || !frame || *client != *frame) return false;
  const auto extents = FrameExtents(w);
  return !extents || std::all_of(extents->begin(), extents->end(), [](long v) { return v == 0; });
}

// The UTF-8 title comes first and the older WM_NAME, of whatever text type, stands in for it. A
// window with neither has an empty title.
std::string XSession::Title(WindowId w) {
  if (auto t = PropertyText(display_, w, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"))) return *t;
  if (auto t = PropertyText(display_, w, XA_WM_NAME, AnyPropertyType)) return *t;
  return {};
}

// The id is what the window's program wrote there itself; 0 stands for a window that does not say.
long XSession::Pid(WindowId w) {
  const auto items = Property32(display_, w, Intern("_NET_WM_PID"), XA_CARDINAL);
  return items.empty() ? 0 : long(items[0]);
}

std::vector<std::string> XSession::WmState(WindowId w) {
  std::vector<std::string> names;
  for (unsigned long atom : Property32(display_, w, Intern("_NET_WM_STATE"), XA_ATOM)) {
    std::unique_ptr<char, XFreeDeleter> name(XGetAtomName(display_, atom));
    // An atom the server cannot name becomes "?", so the list keeps its length.
    names.emplace_back(name ? name.get() : "?");
  }
  return names;
}

bool XSession::HasWmState(WindowId w, std::string_view state) {
  const auto names = WmState(w);
  return std::find(names.begin(), names.end(), state) != names.end();
}

std::vector<unsigned long> XSession::Cardinals(WindowId w, const char* property) {
  return Property32(display_, w, Intern(property), XA_CARDINAL);
}

bool XSession::Transient(WindowId w) {
  Window owner = 0;
  return XGetTransientForHint(display_, w, &owner) && owner != 0;
}

std::vector<WindowId> XSession::ClientList() {
  const auto items = Property32(display_, root_, Intern("_NET_CLIENT_LIST"), XA_WINDOW);
  return {items.begin(), items.end()};
}

// The same windows as in ClientList, but ordered bottom to top.
std::vector<WindowId> XSession::StackingOrder() {
  const auto items = Property32(display_, root_, Intern("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
  return {items.begin(), items.end()};
}

// The list and the details come from separate requests, so a window may close in between. One that
// is already gone is dropped; one that goes a moment later can still appear, with an empty title
// or pid 0.
std::vector<TopLevel> XSession::TopLevels() {
  std::vector<TopLevel> result;
  for (WindowId id : ClientList()) {
    const auto geometry = Geometry(id);
    if (!geometry) continue;  // gone meanwhile
    result.push_back({id, Title(id), Pid(id), *geometry, Viewable(id), Transient(id)});
  }
  return result;
}

// Direct children of the root, bottom first: window manager frames and unmanaged windows such as
// menus, where ClientList names the clients inside the frames. Their positions need no
// translation, as the parent is the root.
std::vector<RootChild> XSession::RootChildren() {
  std::vector<RootChild> result;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, root_, &root, &parent, &children, &count)) return result;
  std::unique_ptr<Window, XFreeDeleter> hold(children);
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, children[i], &a)) continue;
    result.push_back({children[i], {a.x, a.y, a.width, a.height}, a.map_state == IsViewable,
                      a.override_redirect != 0});
  }
  return result;
}

// Text for failure messages: the managed windows, then the viewable unmanaged ones, since an open
// menu is missing from the window manager's list.
std::string XSession::DescribeTopLevels() {
  std::ostringstream out;
  const auto windows = TopLevels();
  if (windows.empty()) out << "  (no managed windows)\n";
  for (const auto& w : windows) out << "  " << w << "\n";
  for (const auto& c : RootChildren()) {
    if (!c.viewable || !c.override_redirect) continue;
    out << "  unmanaged window 0x" << std::hex << c.id << std::dec << ", " << c.geometry << "\n";
  }
  return out.str();
}

// The title must match as a whole and the window must be viewable. `except` skips one window, so a
// second one with the same title can be waited for.
std::optional<WindowId> XSession::WaitForTitle(std::string_view title, Ms timeout,
                                               WindowId except) {
  std::optional<WindowId> found;
  WaitUntil(
      [&] {
        for (const auto& w : TopLevels()) {
          if (w.id != except && w.viewable && w.title == title) {
            found = w.id;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

// Looks at the bounding shape alone; a window with just a clip or input shape counts as unshaped,
// and so does one that has gone.
bool XSession::Shaped(WindowId w) {
  Bool bounding = False, clip = False;
  int xb = 0, yb = 0, xc = 0, yc = 0;
  unsigned wb = 0, hb = 0, wc = 0, hc = 0;
  if (!XShapeQueryExtents(display_, w, &bounding, &xb, &yb, &wb, &hb, &clip, &xc, &yc, &wc, &hc)) {
    return false;
  }
  return bounding;
}

std::vector<Rect> XSession::ShapeRectangles(WindowId w, ShapeKind kind) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(
      display_, w, kind == ShapeKind::kBounding ? ShapeBounding : ShapeInput, &count, &ordering);
  std::unique_ptr<XRectangle, XFreeDeleter> hold(rects);
  std::vector<Rect> result;
  for (int i = 0; rects && i < count; ++i) {
    result.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
  }
  return result;
}

// Reads screen pixels into an image of the size asked for. It shows what is on the screen, so a
// window lying over the area is in the picture.
Image XSession::Grab(Rect area) {
  // Only the part on screen can be read; the rest stays black.
  const Rect screen = ScreenRect();
  const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
  const int x1 = std::min(area.x + area.width, screen.width);
  const int y1 = std::min(area.y + area.height, screen.height);
  // The image keeps the full size asked for, so that its coordinates stay relative to the area. An
  // area 50 wide at x = -10 reads screen columns 0 to 39 into image columns 10 to 49.
  Image image(std::max(area.width, 0), std::max(area.height, 0));
  // The server refuses an image of zero size, so an area wholly off the screen returns here,
  // black.
  if (x1 <= x0 || y1 <= y0) return image;
  XImage* xi = XGetImage(display_, root_, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes,
                         ZPixmap);
  if (!xi) throw std::runtime_error("XGetImage failed on the root window");
  // Stretches one colour channel to 0 to 255, wherever the visual keeps it. With the 5-bit mask
  // 0xF800 the shift is 11 and max is 31, so a raw 31 becomes 255 and a raw 16 becomes 131.
  auto channel = [](unsigned long pixel, unsigned long mask) {
    // Without any bit set in the mask, the search for the lowest one below would not end.
    if (mask == 0) return std::uint8_t(0);
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return std::uint8_t(((pixel & mask) >> shift) * 255 / max);
  };
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const unsigned long p = XGetPixel(xi, x - x0, y - y0);
      image.set(x - area.x, y - area.y,
                {channel(p, xi->red_mask), channel(p, xi->green_mask), channel(p, xi->blue_mask)});
    }
  }
  XDestroyImage(xi);
  return image;
}

// A point off the screen reads as black. Each call asks the server anew, so for many pixels one
// Grab is quicker and shows them all at one moment.
Rgb XSession::PixelAt(int x, int y) { return Grab({x, y, 1, 1}).at(0, 0); }

// Grabs the screen where the window is, not the window's own contents: parts that are covered show
// what covers them.
Image XSession::GrabWindow(WindowId w) {
  const auto g = Geometry(w);
  if (!g) throw std::runtime_error("GrabWindow: the window is gone");
  return Grab(*g);
}

// ---------------------------------------------------------------------------------------
// Driving

void XSession::MovePointer(int x, int y) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  XSync(display_, False);
}

Point XSession::PointerPosition() {
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(display_, root_, &root, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

namespace {

// The window manager grabs button presses on client windows and replays them, which
// freezes the pointer for a moment while keys go on: wait until the server has the
// button where we put it, so that later keys and moves come after it.
bool WaitForButton(Display* d, Window root, int button, bool down) {
  static constexpr unsigned kMasks[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask,
                                        Button5Mask};
  // The pointer state has mask bits for buttons 1 to 5 only, so for others there is nothing to
  // wait on.
  if (button < 1 || button > 5) return true;
  return WaitUntil([&] {
    Window r = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, root, &r, &child, &rx, &ry, &wx, &wy, &mask);
    return bool(mask & kMasks[button - 1]) == down;
  });
}

}  // namespace

void XSession::ButtonDown(int button) {
  XTestFakeButtonEvent(display_, unsigned(button), True, CurrentTime);
  XSync(display_, False);
  // A button that does not arrive is reported without ending the test, and the calls after it
  // still run.
  if (!WaitForButton(display_, root_, button, true)) {
    ADD_FAILURE() << "the X server never had button " << button << " down after pressing it at "
                  << PointerPosition() << ": is the pointer frozen by a grab?";
  }
}

void XSession::ButtonUp(int button) {
  XTestFakeButtonEvent(display_, unsigned(button), False, CurrentTime);
  XSync(display_, False);
  if (!WaitForButton(display_, root_, button, false)) {
    ADD_FAILURE() << "the X server still had button " << button << " down after releasing it at "
                  << PointerPosition() << ": is the pointer frozen by a grab?";
  }
}

void XSession::Click(int x, int y, int button) {
  MovePointer(x, y);
  ButtonDown(button);
  ButtonUp(button);
}

void XSession::Drag(Point from, Point to, int button, int steps) {
  // At least one step, as the count divides below and the last step is the one that reaches `to`.
  steps = std::max(steps, 1);
  MovePointer(from.x, from.y);
  ButtonDown(button);
  for (int i = 1; i <= steps; ++i) {
    // Small pauses let the program see the moves one by one, as from a hand.
    std::this_thread::sleep_for(Ms(10));
    // Each point is computed from the start, not from the point before, so rounding does not add
    // up and the last one is exactly `to`. From x = 100 to 110 in 4 steps gives 102, 105, 107 and
    // 110.
    MovePointer(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
  }
  std::this_thread::sleep_for(Ms(10));
  ButtonUp(button);
  // A window manager moving a window by its title bar holds the pointer until it has
  // seen the release; a click sent before it lets go would reach the window manager
  // instead of the window under the pointer. A hand is never that quick. A popup menu
  // that the release opened holds the pointer too, and rightly: its clicks go to it.
  const bool free = WaitUntil([&] {
    // Whether somebody holds the pointer cannot be asked directly, so a grab is tried: it fails
    // with AlreadyGrabbed or GrabFrozen while another client has it. One that succeeds is given
    // back at once, and the sync sees to it that it is gone before the next click.
    const int r = XGrabPointer(display_, root_, False, ButtonPressMask, GrabModeAsync,
                               GrabModeAsync, None, None, CurrentTime);
    if (r == GrabSuccess) XUngrabPointer(display_, CurrentTime);
    XSync(display_, False);
    if (r != AlreadyGrabbed && r != GrabFrozen) return true;
    const auto children = RootChildren();
    return std::any_of(children.begin(), children.end(), [](const RootChild& c) {
      // The size limit leaves out tiny unmanaged windows, which are no menus.
      return c.viewable && c.override_redirect && c.geometry.width > 8 && c.geometry.height > 8;
    });
  });
  if (!free) {
    ADD_FAILURE() << "the pointer was still held by a grab " << kWaitTimeout.count()
                  << " ms after a drag from " << from << " to " << to << " released button "
                  << button << ", and no popup menu showed";
  }
}

// Only queues the key events; KeyStroke syncs after the whole chord, so that it goes out together.
void XSession::Modifiers(unsigned modifiers, bool down) {
  const std::pair<Modifier, KeySym> keys[] = {
      {kCtrl, XK_Control_L}, {kShift, XK_Shift_L}, {kAlt, XK_Alt_L}};
  for (const auto& [bit, keysym] : keys) {
    if (modifiers & bit) {
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down, CurrentTime);
    }
  }
}

// Presses and releases the key that carries a keysym. "A" sits on the second level of the key
// whose first level is "a", so it is sent as Shift with that key. Throws when the keyboard has no
// such key.
void XSession::KeyStroke(unsigned long keysym, unsigned modifiers) {
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  if (code == 0) throw std::runtime_error("no key for keysym " + std::to_string(keysym));
  // A keysym reached only on the shifted level needs Shift.
  if (XkbKeycodeToKeysym(display_, code, 0, 0) != keysym &&
      XkbKeycodeToKeysym(display_, code, 0, 1) == keysym) {
    modifiers |= kShift;
  }
  // The modifiers go down before the key and come up after it, because a program reads them from
  // the state at the moment of the key press.
  Modifiers(modifiers, true);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  Modifiers(modifiers, false);
  XSync(display_, False);
}

// Takes X keysym names without their XK_ prefix, such as "Return" or "Escape".
void XSession::Key(std::string_view keysym, unsigned modifiers) {
  const KeySym sym = XStringToKeysym(std::string(keysym).c_str());
  if (sym == NoSymbol) throw std::runtime_error("unknown keysym " + std::string(keysym));
  KeyStroke(sym, modifiers);
}

// Presses a key, then presses the button at the first point, drags through the others and
// releases, all queued without waiting in between. Pointer events thus follow the key as closely
// as possible, where Key and Drag would leave pauses. The keysym is sent without modifiers, so it
// must be on its key's unshifted level.
void XSession::KeyThenPointer(std::string_view keysym, const std::vector<Point>& path, int button) {
  const KeySym sym = XStringToKeysym(std::string(keysym).c_str());
  if (sym == NoSymbol) throw std::runtime_error("unknown keysym " + std::string(keysym));
  if (path.empty()) throw std::runtime_error("KeyThenPointer: no point to press at");
  const KeyCode code = XKeysymToKeycode(display_, sym);
  const int screen = DefaultScreen(display_);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XTestFakeMotionEvent(display_, screen, path.front().x, path.front().y, CurrentTime);
  XTestFakeButtonEvent(display_, unsigned(button), True, CurrentTime);
  for (std::size_t i = 1; i < path.size(); ++i)
    XTestFakeMotionEvent(display_, screen, path[i].x, path[i].y, CurrentTime);
  XTestFakeButtonEvent(display_, unsigned(button), False, CurrentTime);
  XSync(display_, False);
  // Only the release is waited for: checking the press would have broken the sequence up.
  if (!WaitForButton(display_, root_, button, false)) {
    ADD_FAILURE() << "the X server still had button " << button << " down after releasing it at "
                  << PointerPosition() << ": is the pointer frozen by a grab?";
  }
}

// The server keeps the key down after this returns, until KeyUp is called with the same keysym.
void XSession::KeyDown(std::string_view keysym) {
  const KeySym sym = XStringToKeysym(std::string(keysym).c_str());
  if (sym == NoSymbol) throw std::runtime_error("unknown keysym " + std::string(keysym));
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), True, CurrentTime);
  XSync(display_, False);
}

void XSession::KeyUp(std::string_view keysym) {
  const KeySym sym = XStringToKeysym(std::string(keysym).c_str());
  if (sym == NoSymbol) throw std::runtime_error("unknown keysym " + std::string(keysym));
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), False, CurrentTime);
  XSync(display_, False);
}

void XSession::Type(std::string_view text) {
  for (char c : text) {
    // Checked character by character, so the text before an unsuitable one has been typed by the
    // time this throws. Bytes above 0x7E are refused whether char is signed or not.
    if (c < 0x20 || c > 0x7E) throw std::runtime_error("Type: printable ASCII only");
    KeyStroke(KeySym(c), 0);  // Latin-1 keysyms equal their character codes
  }
}

// Asks the window manager to close the window, as a click in a taskbar would, and returns without
// waiting for it to happen.
void XSession::RequestClose(WindowId w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = Intern("_NET_CLOSE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2;  // source: a pager or taskbar, i.e. the user
  // Window manager requests go to the root window with these two masks: the manager is the client
  // that selects substructure redirection there, so it receives the message.
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(display_, False);
}

// The older ICCCM request to iconify, sent to the root in the same way; the window manager decides
// and acts later.
void XSession::RequestMinimise(WindowId w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = Intern("WM_CHANGE_STATE");
  e.xclient.format = 32;
  e.xclient.data.l[0] = IconicState;
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(display_, False);
}

// ---------------------------------------------------------------------------------------
// The program under test

namespace {

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  // Read to the end of the stream, not by file size, because files in /proc report a size of 0. A
  // file that cannot be opened gives an empty string, which is how a process that has just ended
  // looks.
  text << in.rdbuf();
  return text.str();
}

// Every process with its parent.
std::vector<std::pair<long, long>> ProcessLinks() {
  std::vector<std::pair<long, long>> links;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string stat = ReadFile(entry.path() / "stat");
    // The second field is the program's name in parentheses, and it may itself hold spaces and
    // parentheses, so the fields are counted from the last one. "42 (a) b) S 7" leaves "S 7":
    // state S, parent 7.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    if (rest >> state >> parent) links.emplace_back(std::stol(name), parent);
  }
  return links;
}

}  // namespace

// Starts the program in a process group of its own, with its output going to files in a fresh
// temporary folder. It returns right after the fork, so a program that cannot be started shows up
// later as exit status 127, with the reason in its stderr.
Program::Program(LaunchOptions options) {
  std::string pattern = (fs::temp_directory_path() / "porumin-gui-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  temp_root_ = pattern;
  if (options.working_dir.empty()) {
    working_dir_ = temp_root_ / "work";
    fs::create_directory(working_dir_);
  } else {
    // The destructor removes only the temporary folder, so a folder given by the caller outlives
    // the program and can carry its files to the next start.
    working_dir_ = options.working_dir;
  }
  const std::string out_log = (temp_root_ / "stdout").string();
  const std::string err_log = (temp_root_ / "stderr").string();

  // Everything the child needs is prepared before fork.
  std::vector<std::string> args;
  // When wrapped, pid_ is the time-faking wrapper and the program is its child, which Kill and
  // Pids have to allow for.
  wrapped_ = !options.start_time.empty();
  if (wrapped_) {
    args = {"faketime", "-f", "@" + options.start_time};
    // Put in front of the caller's variables: they are set in order and later ones overwrite, so
    // the caller can still choose another TZ. With UTC the start time given is also the local
    // time.
    options.env.insert(options.env.begin(), {"TZ", "UTC"});
    // Faked file times would make fontconfig think its caches are stale and rescan every
    // font at each start.
    options.env.insert(options.env.begin(), {"NO_FAKE_STAT", "1"});
  }
  args.push_back(options.program.string());
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must not change from here until the
  // child has called execvp.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    // The child leads its own group, so that Kill can reach whatever it starts by signalling the
    // group.
    setpgid(0, 0);
    const int out = open(out_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    // _exit leaves at once, without running the exit handlers and destructors the child inherited
    // from the test process.
    if (out < 0 || err < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close_range(3, ~0U, 0);  // not the test's X connection
    if (chdir(working_dir_.c_str()) != 0) {
      dprintf(2, "cannot enter %s: %s\n", working_dir_.c_str(), std::strerror(errno));
      _exit(127);
    }
    // Set in the child, so the test's own environment stays as it was.
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    execvp(argv[0], argv.data());
    // Descriptor 2 is the log file by now, so the message can be read through Stderr and
    // DescribeEnd.
    dprintf(2, "cannot start %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  setpgid(pid_, pid_);  // also from here, so the group exists whoever runs first
}

// The program is ended before its folder goes, as it could still write there. Errors from the
// removal are dropped because a destructor must not throw.
Program::~Program() {
  Kill();
  std::error_code ignored;
  fs::remove_all(temp_root_, ignored);
}

std::vector<std::string> Program::WorkingDirEntries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(working_dir_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Program::Stderr() const { return ReadFile(temp_root_ / "stderr"); }

std::string Program::DescribeEnd() {
  std::ostringstream out;
  // Once Running has returned false the status is stored, so the wait returns at once and has a
  // value to dereference.
  if (!Running()) out << "program ended: " << *WaitForExit(Ms(0)) << "\n";
  const std::string err = Stderr();
  out << "program stderr:" << (err.empty() ? " (empty)\n" : "\n" + err);
  return out.str();
}
std::string Program::Stdout() const { return ReadFile(temp_root_ / "stdout"); }

// Exit is noticed without reaping (WNOWAIT): until Kill reaps it, the leader's id
// cannot go to another process, so signalling the group stays safe.
bool Program::Running() {
  if (status_) return false;
  siginfo_t info{};
  // With WNOHANG, waitid also returns 0 when nothing has ended, leaving the pid field at 0; hence
  // the comparison with pid_.
  if (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
    // For a normal exit si_status is the exit code, otherwise it is the signal's number, matching
    // the two readings of ExitStatus.
    status_ = ExitStatus{info.si_code == CLD_EXITED, info.si_status};
    return false;
  }
  return true;
}

// Gives nothing if the program still runs at the timeout. Later calls return the stored status,
// even after Kill has reaped the process.
std::optional<ExitStatus> Program::WaitForExit(Ms timeout) {
  WaitUntil([&] { return !Running(); }, timeout);
  return status_;
}

// Asks the program to end, gives it two seconds, then kills the group by force and reaps the
// leader. Calling it again does nothing.
void Program::Kill() {
  if (reaped_) return;
  if (Running()) {
    // faketime cleans up its shared memory when its child ends, not when it is
    // killed itself; left behind, it makes a later wrapper with the same id fail.
    bool signalled = false;
    if (wrapped_) {
      for (const auto& [pid, parent] : ProcessLinks()) {
        // Each direct child of the wrapper gets the signal, and one success is enough for the
        // wrapper itself to be spared.
        if (parent == pid_) signalled = kill(pid_t(pid), SIGTERM) == 0 || signalled;
      }
    }
    // Reached when there is no wrapper, or when it has no child that could be signalled, for
    // instance because it has not started one yet.
    if (!signalled) kill(pid_, SIGTERM);
    if (!WaitForExit(Ms(2000))) {
      kill(-pid_, SIGKILL);
      siginfo_t info{};
      // Blocks until the forced kill has taken effect and stores how it ended, still without
      // reaping, since the group is signalled once more below.
      if (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT) == 0) {
        status_ = ExitStatus{info.si_code == CLD_EXITED, info.si_status};
      }
    }
  }
  // Must come before waitpid: once the leader is reaped its id may be given to another process,
  // and a signal to the group could then hit a stranger.
  kill(-pid_, SIGKILL);  // whatever it started and left behind
  waitpid(pid_, nullptr, 0);
  reaped_ = true;
}

// The program's process and its descendants, from one reading of /proc. A process whose parent has
// ended hangs under another one and is no longer found.
std::set<long> Program::Pids() const {
  const auto links = ProcessLinks();
  std::set<long> tree{pid_};
  // Passes repeat until one adds nothing, as a child may be listed before its parent. From 50 with
  // links 10 under 60 and 60 under 50, the first pass adds 60, the second 10, and the third ends
  // the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : links) {
      if (tree.count(parent) && tree.insert(pid).second) grew = true;
    }
  }
  return tree;
}

// For messages about a program that hangs: each process with its name, state and the kernel
// function it sleeps in, as far as /proc tells.
std::string Program::DescribeProcesses() const {
  std::ostringstream out;
  for (long pid : Pids()) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::string name, state;
    std::istringstream status(ReadFile(proc / "status"));
    for (std::string line; std::getline(status, line);) {
      // The text after the colon starts with a tab, which then separates the fields in the output
      // below.
      if (line.rfind("Name:", 0) == 0) name = line.substr(5);
      if (line.rfind("State:", 0) == 0) state = line.substr(6);
    }
    out << "  " << pid << name << ", state" << state << ", waiting in " << ReadFile(proc / "wchan")
        << "\n";
  }
  return out.str();
}

// The viewable managed windows whose reported pid is in the program's process tree. The whole tree
// is needed because under the wrapper the windows belong to a child of pid_. Windows that report
// no pid are left out.
std::vector<TopLevel> Program::Windows(XSession& x) const {
  const auto pids = Pids();
  std::vector<TopLevel> mine;
  for (auto& w : x.TopLevels()) {
    if (w.viewable && pids.count(w.pid)) mine.push_back(std::move(w));
  }
  return mine;
}

// Waits for a window with the clock's title that is not transient, so a dialog of the same title
// is passed over. Nothing comes back both on timeout and when the program ends early; Running or
// DescribeEnd tells which.
std::optional<WindowId> Program::WaitForMainWindow(XSession& x, Ms timeout) {
  std::optional<WindowId> found;
  WaitUntil(
      [&] {
        for (const auto& w : Windows(x)) {
          if (!w.transient && w.title == kClockTitle) {
            found = w.id;
            return true;
          }
        }
        return !Running();  // no use waiting for a program that has ended
      },
      timeout);
  return found;
}

}  // namespace gui
