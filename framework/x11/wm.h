// What the program knows of the window manager and the X server it runs under, and the
// two ways it talks with the window manager: client messages and window properties.
// Private to framework/x11/; included by x11_backend.h.
//
// Each trait that the program acts on is one flag, told once from what the server and the
// window manager say of themselves; the code asks the flag, never a name. Two more traits
// are learned per window from how the window manager answers (see the end of this section).
#pragma once
#include <X11/Xlib.h>

#include <array>
#include <string>
#include <vector>

namespace fw::x11 {

struct WmTraits {
  // The server is Xwayland: a Wayland compositor draws the screen, whatever the X side
  // says of compositing (paint.cpp, CompositorRuns). Shown by AlphaOnXwayland.* (GNOME's
  // Xwayland, test_alpha.cpp) and by the xwayland_without_compositing_manager case of
  // EveryWm.* (test_window_managers.cpp).
  bool onXwayland = false;
  // The window manager leaves a window where it is when the program asks for a move,
  // moves it only in a move of its own (_NET_WM_MOVERESIZE), and may report the place in
  // its frame rather than on the screen: a drag is handed over to it, the program's moves
  // are dropped and the window's place is read from the server (placement.cpp, input.cpp).
  // wlroots' X window manager (sway and the other wlroots compositors: "wlroots wm") and
  // weston's ("Weston WM"). Shown by WmMovingItself.* in
  // tests/gui/test_window_managers.cpp.
  bool movesWindowsOnlyItself = false;
  // The compositor draws an X window's whole rectangle, whatever its shape: the window's
  // pixels outside its outline are written clear at each whole frame, the outline taken
  // off for it and set again after it (paint.cpp, Putter::ClearsWhole). The compositors
  // behind wlroots' and weston's X window managers, so only on Xwayland (seen on sway's
  // screen by hand). Shown by the wlroots and weston cases of
  // EveryWm.VisualHintsAndOutlineAtEveryFrame (test_window_managers.cpp); GNOME's keeps
  // the shape on, AlphaOnXwayland.* (test_alpha.cpp).
  bool drawsWindowsUnshaped = false;
};

// Told on first use (by then the window manager has named itself); the same for the
// program's whole life.
const WmTraits& Wm();

// Learned per window from the window manager's answers rather than told by a name, since
// a window manager the program does not know may do the same:
// - The frame extents come late: kwin (KDE Plasma on X11 and on Wayland) never answers
//   _NET_REQUEST_FRAME_EXTENTS and sets them only as it frames the window; xfwm4, marco,
//   muffin and mutter answer within 30 ms. A window centred by its frame whose extents did
//   not come within 200 ms is centred again when they do (placement.cpp, CentreAgain).
//   Shown by KwinFraming.* (test_window_managers.cpp) and, on the KDE desktops,
//   OnDesktop.AboutWindowIsCentredByItsFrame (test_desktops.cpp).
// - The frame takes the window's new shape a moment after it: a frame larger than the
//   window is shaped by its window manager when it hears of the change, and the program
//   waits for that briefly, no more once three waits in a row went unanswered (shape.cpp,
//   WmFrame::WaitForShape). No desktop of the tests needs it for the clock: openbox,
//   xfwm4 and kwin put a borderless window into a frame of exactly its size, which the
//   program shapes itself (Outline::Set), and marco, muffin and mutter put it into none.

// Sends the window manager a client message about `window` (EWMH: to the root, to be
// redirected to the window manager), with five 32-bit items.
void SendToWm(Window window, const char* type, const std::array<long, 5>& data);

// Reads up to `maxItems` 32-bit items of a window's property of the given type; none when
// it is unset or of another type or format.
std::vector<long> ReadLongs(Window window, const char* name, Atom type, long maxItems);
// Reads up to `maxBytes` of a window's 8-bit property of the given type.
std::string ReadBytes(Window window, const char* name, Atom type, long maxBytes);

// While one lives, X errors are ignored: for reading a window that may be gone (a stale id
// left by an earlier window manager is no error of the program's). Syncs at both ends.
class IgnoringXErrors {
 public:
  IgnoringXErrors();
  ~IgnoringXErrors();
  IgnoringXErrors(const IgnoringXErrors&) = delete;
  IgnoringXErrors& operator=(const IgnoringXErrors&) = delete;

 private:
  XErrorHandler before_;
};

}  // namespace fw::x11
