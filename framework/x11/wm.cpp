// The window manager's traits (see wm.h) and the requests the program talks with it by.
#include <cstring>
#include <string>

#include "framework/x11/x11_backend.h"

#include <X11/Xatom.h>

namespace fw::x11 {

namespace {

// Xwayland offers an X extension of its name (newer ones; SDL asks it so: 22.1, Debian
// 12's, has none) and names the atom _XWAYLAND_ALLOW_COMMITS for its compositor from its
// start; no other server does either. The atom also stands for Xwayland in the tests, whose
// stand-in window managers cannot add an extension to the test's server
// (tests/gui/planted_wm.h).
bool ServerIsXwayland() {
  int opcode = 0, event = 0, error = 0;
  if (XQueryExtension(fl_display, "XWAYLAND", &opcode, &event, &error)) return true;
  return XInternAtom(fl_display, "_XWAYLAND_ALLOW_COMMITS", True) != 0;
}

// The name the window manager gives itself (EWMH: on the window the root names).
std::string WmName() {
  IgnoringXErrors ignoring;
  const std::vector<long> check =
      ReadLongs(RootWindow(fl_display, fl_screen), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
  if (check.size() != 1 || !check[0]) return {};
  return ReadBytes(Window(check[0]), "_NET_WM_NAME", XAtom("UTF8_STRING"), 256);
}

WmTraits Tell() {
  WmTraits t;
  const std::string name = WmName();
  // Finding out from a first move that was not carried out would hang on how soon a busy
  // window manager answers: the names are the surer sign.
  const bool ofWaylandCompositor = name == "wlroots wm" || name == "Weston WM";
  t.onXwayland = ServerIsXwayland();
  t.movesWindowsOnlyItself = ofWaylandCompositor;
  t.drawsWindowsUnshaped = ofWaylandCompositor && t.onXwayland;
  return t;
}

// One read: the items and their format, or nothing.
std::vector<unsigned char> Read(Window window, const char* name, Atom type, int format,
                                long maxLongs, unsigned long& items) {
  Atom actualType = 0;
  int actualFormat = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned char> bytes;
  items = 0;
  if (XGetWindowProperty(fl_display, window, XAtom(name), 0, maxLongs, False, type, &actualType,
                         &actualFormat, &items, &after, &data) == Success &&
      data && actualFormat == format) {
    // Xlib hands 32-bit items over as longs.
    const size_t size = format == 32 ? items * sizeof(long) : items;
    bytes.assign(data, data + size);
  } else {
    items = 0;
  }
  if (data) XFree(data);
  return bytes;
}

}  // namespace

const WmTraits& Wm() {
  static const WmTraits traits = Tell();
  return traits;
}

void SendToWm(Window window, const char* type, const std::array<long, 5>& data) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XAtom(type);
  e.xclient.format = 32;
  for (size_t i = 0; i < data.size(); ++i) e.xclient.data.l[i] = data[i];
  XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(fl_display);
}

std::vector<long> ReadLongs(Window window, const char* name, Atom type, long maxItems) {
  unsigned long n = 0;
  const std::vector<unsigned char> bytes = Read(window, name, type, 32, maxItems, n);
  std::vector<long> items(n);
  if (n) std::memcpy(items.data(), bytes.data(), n * sizeof(long));
  return items;
}

std::string ReadBytes(Window window, const char* name, Atom type, long maxBytes) {
  unsigned long n = 0;
  const std::vector<unsigned char> bytes = Read(window, name, type, 8, (maxBytes + 3) / 4, n);
  return std::string(bytes.begin(), bytes.end());
}

IgnoringXErrors::IgnoringXErrors() {
  XSync(fl_display, False);
  before_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

IgnoringXErrors::~IgnoringXErrors() {
  XSync(fl_display, False);
  XSetErrorHandler(before_);
}

}  // namespace fw::x11
