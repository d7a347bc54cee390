/*
 * Plays the window manager on an X display for the tests and keeps a timed log of what it sees.
 * The constructor does all the X setup and then starts a thread; from there until the destructor
 * has joined that thread, the display connection belongs to the thread. Run feeds X events to
 * Handle, which passes them on to Manage, Configure, StartDrag and the like, and Run also carries
 * out the moves and frame extents queued for later. The logs and counters are written under
 * mutex_, and the public getters hand copies to the test's thread.
 */
#include "planted_wm.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace gui {

namespace {

Atom Intern(Display* d, const char* name) { return XInternAtom(d, name, False); }

// Whether the window asks for no decorations (_MOTIF_WM_HINTS with decorations 0).
bool Undecorated(Display* d, Window w) {
  // Format 32 properties arrive as an array of long. A zero in the third item counts only when bit
  // 2 of the first is set: {2, 0, 0} gives true, {0, 0, 0} gives false, and so does a missing or
  // short property.
  const Atom motif = Intern(d, "_MOTIF_WM_HINTS");
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  bool none = false;
  if (XGetWindowProperty(d, w, motif, 0, 5, False, AnyPropertyType, &type, &format, &n, &after,
                         &data) == Success &&
      data && format == 32 && n >= 3) {
    const long* v = reinterpret_cast<const long*>(data);
    none = (v[0] & 2) && v[2] == 0;
  }
  if (data) XFree(data);
  return none;
}

// Translates the window's own origin into root coordinates, so the answer also holds for a client
// inside a frame, whose plain geometry is relative to that frame.
Point RootPlace(Display* d, Window w) {
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y};
}

}  // namespace

PlantedWm::PlantedWm(Options options) : options_(std::move(options)) {
  display_ = XOpenDisplay(nullptr);
  if (!display_) throw std::runtime_error("PlantedWm: cannot open the display");
  Display* d = display_;
  root_ = DefaultRootWindow(d);
  int error_base = 0;
  // The server assigns extension event numbers at run time, so the base is kept for Handle to
  // compare with.
  if (!XShapeQueryExtension(d, &shape_event_, &error_base))
    throw std::runtime_error("PlantedWm: the server lacks SHAPE");
  // Redirection turns other programs' map and configure calls on the root's children into requests
  // to this connection. X grants it to one client at a time.
  XSelectInput(d, root_, SubstructureRedirectMask | SubstructureNotifyMask);

  // Lies outside the screen and is never mapped; it exists to carry properties and to own the
  // selection.
  check_ = XCreateSimpleWindow(d, root_, -10, -10, 1, 1, 0, 0, 0);
  const Window check = check_;
  // The root and the check window both name the check window, which is how a client tells a live
  // window manager from a stale property.
  for (Window on : {root_, check_})
    XChangeProperty(d, on, Intern(d, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
  XChangeProperty(d, check_, Intern(d, "_NET_WM_NAME"), Intern(d, "UTF8_STRING"), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(options_.name.data()),
                  int(options_.name.size()));
  // Interning with only_if_exists False creates the atom, and its mere existence is the sign; no
  // property is set.
  if (options_.xwayland) Intern(d, "_XWAYLAND_ALLOW_COMMITS");
  if (options_.owns_cm) {
    const std::string cm = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    XSetSelectionOwner(d, Intern(d, cm.c_str()), check_, CurrentTime);
  }
  // With no clients yet this writes an empty list, so the property exists from the start.
  UpdateClientList();
  // Waits until the server has processed the setup, so a program started after construction finds
  // this window manager in place.
  XSync(d, False);
  if (pipe(wake_) != 0) throw std::runtime_error("PlantedWm: pipe failed");
  // Must be set before the thread starts, because Now() on the thread subtracts it.
  start_ = std::chrono::steady_clock::now();
  thread_ = std::thread([this] { Run(); });
}

PlantedWm::~PlantedWm() {
  // The byte's value is never read: its arrival makes poll report the pipe, and Run returns.
  if (write(wake_[1], "q", 1) != 1) {
  }
  // After the join no other thread uses the connection, so the Xlib calls below cannot collide
  // with Run.
  thread_.join();
  // Its windows go with its connection; the names it left on the root go now.
  XDeleteProperty(display_, root_, Intern(display_, "_NET_SUPPORTING_WM_CHECK"));
  XDeleteProperty(display_, root_, Intern(display_, "_NET_CLIENT_LIST"));
  XCloseDisplay(display_);
  close(wake_[0]);
  close(wake_[1]);
}

Ms PlantedWm::Now() const {
  return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start_);
}

void PlantedWm::Run() {
  Display* d = display_;
  for (;;) {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      Handle(&ev);
    }
    // Moves that are due.
    const auto now = std::chrono::steady_clock::now();
    // Looking at the front is enough: each entry is pushed with the same move_delay added to a
    // steady clock, so the queue stays in order of due time.
    while (!moves_.empty() && moves_.front().due <= now) {
      const Move m = moves_.front();
      moves_.erase(moves_.begin());
      // The client is looked up again by id because it may have been unmanaged since the request;
      // its window is then moved directly, with no frame to account for.
      if (const Client* c = Find(m.window))
        MoveClient(*c, m.x, m.y);
      else
        XMoveWindow(d, m.window, m.x, m.y);
    }
    // An entry whose client has gone is dropped without setting anything.
    while (!extents_.empty() && extents_.front().due <= now) {
      if (const Client* c = Find(extents_.front().window)) SetExtents(*c);
      extents_.erase(extents_.begin());
    }
    {
      // Published after the due moves were issued, so MovesWaiting() does not drop before the move
      // requests are made; the flush follows.
      std::lock_guard<std::mutex> lock(mutex_);
      waiting_ = moves_.size();
    }
    XFlush(d);
    // Calls that wait for a reply, such as XSync, may have read events into Xlib's own queue. The
    // socket would then look idle, and poll could sleep on events already here.
    if (XPending(d)) continue;
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    poll(fds, 2, Timeout());
    if (fds[1].revents) return;
  }
}

// Until the next thing due, in ms; -1 for nothing.
int PlantedWm::Timeout() const {
  std::optional<std::chrono::steady_clock::time_point> next;
  if (!moves_.empty()) next = moves_.front().due;
  if (!extents_.empty() && (!next || extents_.front().due < *next)) next = extents_.front().due;
  if (!next) return -1;
  const auto left =
      std::chrono::duration_cast<Ms>(*next - std::chrono::steady_clock::now()).count();
  // The cast drops fractions, so 0.4 ms left counts as 0; adding 1 makes poll sleep 1 ms instead
  // of spinning. Something 3 ms overdue gives -2, which is raised to 0, since a negative timeout
  // would block for good.
  return int(std::max<long>(0, left + 1));
}

// Matches client windows, not frames. The pointer goes into clients_, so it is invalid once a
// client is added or removed.
PlantedWm::Client* PlantedWm::Find(unsigned long w) {
  for (Client& c : clients_)
    if (c.window == w) return &c;
  return nullptr;
}

void PlantedWm::Handle(void* event) {
  Display* d = display_;
  XEvent& ev = *static_cast<XEvent*>(event);
  // Tested before the switch because this event number is not a compile-time constant. Both client
  // and frame windows arrive here, as Manage selects shape events on both.
  if (ev.type == shape_event_ + ShapeNotify) {
    const auto& s = reinterpret_cast<const XShapeEvent&>(ev);
    if (s.kind != ShapeBounding) return;
    std::lock_guard<std::mutex> lock(mutex_);
    shapes_.push_back(
        {Now(), s.window, s.shaped != 0, s.time, {s.x, s.y, int(s.width), int(s.height)}});
    return;
  }
  switch (ev.type) {
    case MapRequest:
      Manage(ev.xmaprequest.window);
      break;
    case UnmapNotify:
      // The same unmapping is reported through the client window and again through the root's
      // selection. Only the first has event equal to window, and sent copies are skipped.
      if (ev.xunmap.event == ev.xunmap.window && !ev.xunmap.send_event) Unmanage(ev.xunmap.window);
      break;
    case DestroyNotify:
      // A mapped window is unmapped before it is destroyed, so Unmanage has usually run already;
      // the second call finds no client and returns.
      if (ev.xdestroywindow.event == ev.xdestroywindow.window) Unmanage(ev.xdestroywindow.window);
      break;
    case ConfigureRequest:
      Configure(&ev.xconfigurerequest);
      break;
    // The send_event test also keeps out the synthetic notices sent by Configure and MoveClient,
    // which come back here because Manage selects StructureNotifyMask on the client.
    case ConfigureNotify:
      // Only the clients' own notices: those of the root's children come as well.
      if (ev.xconfigure.event == ev.xconfigure.window && !ev.xconfigure.send_event &&
          Find(ev.xconfigure.window)) {
        std::lock_guard<std::mutex> lock(mutex_);
        places_.push_back({Now(), ev.xconfigure.window, {ev.xconfigure.x, ev.xconfigure.y}});
      }
      break;
    case ClientMessage: {
      Message m{Now(), ev.xclient.window, {}, {}};
      if (char* name = XGetAtomName(d, ev.xclient.message_type)) {
        m.type = name;
        XFree(name);
      }
      for (int i = 0; i < 5; ++i) m.data[size_t(i)] = ev.xclient.data.l[i];
      {
        // Logged before it is acted on, so a message seen by the test does not prove that its
        // effect has happened yet.
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(m);
      }
      if (m.type == "_NET_WM_MOVERESIZE" && m.data[2] == 8 && options_.carries_out_drags)
        StartDrag(m.window, m.data);
      else if (m.type == "_NET_WM_STATE")
        ChangeState(m.window, m.data);
      else if (m.type == "_NET_ACTIVE_WINDOW" && Find(m.window))
        XSetInputFocus(d, m.window, RevertToPointerRoot, CurrentTime);
      else if (m.type == "_NET_CLOSE_WINDOW")
        Close(m.window);
      break;
    }
    case MotionNotify:
    case ButtonRelease: {
      // With no drag under way drag_window_ is 0, which matches no client, and the event is
      // ignored.
      const Client* c = Find(drag_window_);
      if (!c) break;
      const int x = ev.type == MotionNotify ? ev.xmotion.x_root : ev.xbutton.x_root;
      const int y = ev.type == MotionNotify ? ev.xmotion.y_root : ev.xbutton.y_root;
      const Window moved = c->frame ? c->frame : c->window;
      // Start place plus pointer travel: a window at (50, 40) grabbed at (200, 100) goes to (80,
      // 30) when the pointer reaches (230, 90). A release makes this last move too, before the
      // drag ends.
      XMoveWindow(d, moved, drag_start_.x + x - drag_from_.x, drag_start_.y + y - drag_from_.y);
      if (ev.type == ButtonRelease) {
        XUngrabPointer(d, CurrentTime);
        drag_window_ = 0;
      }
      break;
    }
    default:
      break;
  }
}

void PlantedWm::Manage(unsigned long w) {
  Display* d = display_;
  // A client that asks again, for instance from inside its frame, is just mapped; a second frame
  // or list entry would break the one entry per window.
  if (Find(w)) {
    XMapWindow(d, w);
    return;
  }
  XSelectInput(d, w, StructureNotifyMask | PropertyChangeMask);
  XShapeSelectInput(d, w, ShapeNotifyMask);
  // If this connection closes while the client sits in a frame, the server moves the window back
  // to the root instead of destroying it with the frame.
  XAddToSaveSet(d, w);
  Client c{w, 0, {}};
  if (options_.frames) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    if (!Undecorated(d, w)) c.extents = options_.extents;
    const auto& e = c.extents;
    // With extents {5, 5, 28, 5} a 300 x 200 window at (100, 100) gets a 310 x 233 frame at (95,
    // 72), and the client goes in at (5, 28), so it stays where it was on screen. An undecorated
    // one keeps zero extents and is wrapped exactly.
    const unsigned fw = unsigned(a.width + e[0] + e[1]), fh = unsigned(a.height + e[2] + e[3]);
    // The window's place is its client area's (static gravity), unless shown at the corner.
    const int fx = options_.first_at_corner ? 0 : a.x - int(e[0]);
    const int fy = options_.first_at_corner ? 0 : a.y - int(e[2]);
    c.frame = XCreateSimpleWindow(d, root_, fx, fy, fw, fh, 0, 0, 0x808080);
    // The client's own requests inside the frame come here too, and the shapes it gives
    // a frame that wraps it exactly.
    XSelectInput(d, c.frame, SubstructureRedirectMask);
    XShapeSelectInput(d, c.frame, ShapeNotifyMask);
    XReparentWindow(d, w, c.frame, int(e[0]), int(e[2]));
  }
  clients_.push_back(c);
  const long normal[2] = {NormalState, 0};
  XChangeProperty(d, w, Intern(d, "WM_STATE"), Intern(d, "WM_STATE"), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(normal), 2);
  XMapWindow(d, w);
  if (c.frame) XMapWindow(d, c.frame);
  // Has to follow both mappings: X refuses the focus to a window that is not viewable.
  XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
  UpdateClientList();
  if (c.frame) {
    // Set as it shows (or later), after the client has stopped waiting for an answer.
    XSync(d, False);
    if (options_.extents_delay.count() > 0)
      extents_.push_back({std::chrono::steady_clock::now() + options_.extents_delay, w});
    else
      SetExtents(c);
  }
}

void PlantedWm::SetExtents(const Client& c) {
  XChangeProperty(display_, c.window, Intern(display_, "_NET_FRAME_EXTENTS"), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(c.extents.data()), 4);
}

void PlantedWm::Unmanage(unsigned long w) {
  auto it = std::find_if(clients_.begin(), clients_.end(),
                         [&](const Client& c) { return c.window == w; });
  if (it == clients_.end()) return;
  // The client goes back to the root, at the place it showed, before the frame is destroyed, since
  // destroying a window destroys its children.
  if (it->frame) {
    const Point at = RootPlace(display_, w);
    XReparentWindow(display_, w, root_, at.x, at.y);
    XDestroyWindow(display_, it->frame);
  }
  if (drag_window_ == w) {
    XUngrabPointer(display_, CurrentTime);
    drag_window_ = 0;
  }
  clients_.erase(it);
  UpdateClientList();
}

void PlantedWm::Configure(const void* request) {
  Display* d = display_;
  const auto& r = *static_cast<const XConfigureRequestEvent*>(request);
  {
    // Requests from windows not managed yet are logged too. The mask tells which of the four
    // values the client really asked for.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back({Now(), r.window, r.value_mask, {r.x, r.y, r.width, r.height}});
  }
  Client* c = Find(r.window);
  if (!c) {  // not mapped yet: as asked
    XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
    XConfigureWindow(d, r.window, unsigned(r.value_mask), &changes);
    return;
  }
  // The server fills fields left out of the mask with the current geometry, so a request for the
  // width alone keeps the height.
  if (r.value_mask & (CWWidth | CWHeight)) {
    XResizeWindow(d, r.window, unsigned(r.width), unsigned(r.height));
    if (c->frame)
      XResizeWindow(d, c->frame, unsigned(r.width + c->extents[0] + c->extents[1]),
                    unsigned(r.height + c->extents[2] + c->extents[3]));
  }
  if (!(r.value_mask & (CWX | CWY))) return;
  const Point now = RootPlace(d, r.window);
  // A coordinate not asked for comes from the root position, not from the request: in a frame with
  // a 28 pixel top, r.y would be 28, relative to the frame.
  const int x = (r.value_mask & CWX) ? r.x : now.x, y = (r.value_mask & CWY) ? r.y : now.y;
  if (options_.reports_place_at_request || !options_.moves_clients) {
    // Where it is now, in root coordinates, as ICCCM has a window manager tell a client.
    XEvent notice{};
    notice.xconfigure.type = ConfigureNotify;
    notice.xconfigure.event = notice.xconfigure.window = r.window;
    notice.xconfigure.x = now.x;
    notice.xconfigure.y = now.y;
    XWindowAttributes a;
    XGetWindowAttributes(d, r.window, &a);
    notice.xconfigure.width = a.width;
    notice.xconfigure.height = a.height;
    XSendEvent(d, r.window, False, StructureNotifyMask, &notice);
    XSync(d, False);  // on its way before the test goes on
    // Counted after the XSync, so once PlacesReported() rises the server already has the notice.
    std::lock_guard<std::mutex> lock(mutex_);
    ++reported_;
  }
  if (!options_.moves_clients) return;
  if (options_.move_delay.count() > 0) {
    // Both coordinates are fixed now: one that was not asked for keeps its value from the time of
    // the request, even if the window moves before the delay ends.
    moves_.push_back({std::chrono::steady_clock::now() + options_.move_delay, r.window, x, y});
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = moves_.size();
    return;
  }
  MoveClient(*c, x, y);
}

void PlantedWm::MoveClient(const Client& c, int x, int y) {
  // Without a frame the server itself sends the client a real ConfigureNotify, so no synthetic one
  // is needed.
  if (!c.frame) {
    XMoveWindow(display_, c.window, x, y);
    return;
  }
  // x and y are where the client area should be in root coordinates, so the frame goes up and left
  // by its extents: (100, 100) with 5 and 28 gives (95, 72).
  XMoveWindow(display_, c.frame, x - int(c.extents[0]), y - int(c.extents[2]));
  // A client in a frame hears of its new place only from the window manager (ICCCM).
  XEvent notice{};
  notice.xconfigure.type = ConfigureNotify;
  notice.xconfigure.event = notice.xconfigure.window = c.window;
  notice.xconfigure.x = x;
  notice.xconfigure.y = y;
  XWindowAttributes a;
  XGetWindowAttributes(display_, c.window, &a);
  notice.xconfigure.width = a.width;
  notice.xconfigure.height = a.height;
  XSendEvent(display_, c.window, False, StructureNotifyMask, &notice);
}

void PlantedWm::StartDrag(unsigned long w, const std::array<long, 5>& data) {
  const Client* c = Find(w);
  if (!c) return;
  Display* d = display_;
  // Grabbing on the root with owner_events False brings all motion to this connection, whatever
  // window is under the pointer. If another client still holds the pointer the grab fails and no
  // drag starts.
  const int grabbed = XGrabPointer(d, root_, False, PointerMotionMask | ButtonReleaseMask,
                                   GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  if (grabbed != GrabSuccess) return;
  XWindowAttributes a;
  XGetWindowAttributes(d, c->frame ? c->frame : c->window, &a);
  drag_from_ = {int(data[0]), int(data[1])};
  drag_start_ = {a.x, a.y};
  // Set last, so when Dragging() turns true for the test the grab is held and both starting points
  // are stored.
  drag_window_ = w;
}

// Edits the property and nothing more: the window is not raised, resized or otherwise changed to
// match. A missing property counts as an empty list.
void PlantedWm::ChangeState(unsigned long w, const std::array<long, 5>& data) {
  Display* d = display_;
  const Atom state = Intern(d, "_NET_WM_STATE");
  std::vector<Atom> atoms;
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(d, w, state, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &raw) ==
          Success &&
      raw && format == 32) {
    const long* v = reinterpret_cast<const long*>(raw);
    atoms.assign(v, v + n);
  }
  if (raw) XFree(raw);
  // One message can carry two states; a zero atom means the slot is unused.
  for (int i = 1; i <= 2; ++i) {
    const Atom a = Atom(data[size_t(i)]);
    if (!a) continue;
    const auto it = std::find(atoms.begin(), atoms.end(), a);
    const bool has = it != atoms.end();
    // 1 adds, 2 toggles, and other values remove. Toggling a state that is present makes want
    // false, so it is erased. The iterator is used only when nothing was pushed, so it is still
    // valid.
    const bool want = data[0] == 1 || (data[0] == 2 && !has);
    if (want && !has) atoms.push_back(a);
    if (!want && has) atoms.erase(it);
  }
  std::vector<long> values(atoms.begin(), atoms.end());
  XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
}

// Asks the client to close the window (WM_DELETE_WINDOW), as a close button does.
void PlantedWm::Close(unsigned long w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = Intern(display_, "WM_PROTOCOLS");
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(Intern(display_, "WM_DELETE_WINDOW"));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the message goes to the client that created the window. The window
  // stays managed until it is unmapped or destroyed.
  XSendEvent(display_, w, False, NoEventMask, &e);
}

// Rewrites the whole list from clients_, in the order the windows were first managed; call it
// after each change to clients_.
void PlantedWm::UpdateClientList() {
  std::vector<long> ids;
  for (const Client& c : clients_) ids.push_back(long(c.window));
  XChangeProperty(display_, root_, Intern(display_, "_NET_CLIENT_LIST"), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(ids.data()),
                  int(ids.size()));
}

// An empty type matches every message.
std::vector<PlantedWm::Message> PlantedWm::Messages(std::string_view type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Message> found;
  for (const Message& m : messages_)
    if (type.empty() || m.type == type) found.push_back(m);
  return found;
}

std::vector<PlantedWm::Request> PlantedWm::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Accepts a frame's id as well as a client's, since shape events of both are logged.
std::vector<PlantedWm::ShapeChange> PlantedWm::ShapeChanges(WindowId window) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ShapeChange> found;
  for (const ShapeChange& s : shapes_)
    if (s.window == window) found.push_back(s);
  return found;
}

std::vector<PlantedWm::Place> PlantedWm::Places(WindowId window) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Place> found;
  for (const Place& p : places_)
    if (p.window == window) found.push_back(p);
  return found;
}

size_t PlantedWm::PlacesReported() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reported_;
}

// Reads the published count because moves_ itself belongs to the thread and is not guarded by the
// mutex.
size_t PlantedWm::MovesWaiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

}  // namespace gui
