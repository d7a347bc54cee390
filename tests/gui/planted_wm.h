// A window manager of the test's own, for a display that has none
// (scripts/with-desktop.sh openbox --no-wm): it stands in for the window managers that
// cannot run here (the X window managers of Wayland compositors, kwin) by the few traits
// the program reacts to, and writes down what the program sends it and what becomes of
// its windows.
//
// It runs on its own connection and thread from construction to destruction: it redirects
// the root's children, names itself with a check window, maps the windows asked for (in a
// frame of its own where told to), carries out or ignores their moves, and records, with
// the time since it started: client messages sent to the root, configure requests, shape
// changes of its clients and frames (SHAPE events, with the server's time) and places
// (ConfigureNotify).
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace gui {

class PlantedWm {
 public:
  struct Options {
    std::string name = "Planted WM";  // _NET_WM_NAME of its check window
    bool xwayland = false;      // makes the server look like Xwayland (_XWAYLAND_ALLOW_COMMITS)
    bool owns_cm = false;       // owns _NET_WM_CM_S0, as a compositing manager does
    bool moves_clients = true;  // carries out a client's own moves; else leaves it where it is
    Ms move_delay{0};           // ... that long after the request came
    // At each move request: a synthetic ConfigureNotify of where the window is now, before
    // the move, as a slow window manager's late notice of an earlier place.
    bool reports_place_at_request = false;
    // _NET_WM_MOVERESIZE (move): takes the pointer and moves the window (its frame) with
    // it until the button goes up, without a word to the client, as weston does.
    bool carries_out_drags = false;
    // Each window goes into a frame: one of exactly its size for a window without
    // decorations (_MOTIF_WM_HINTS), else one with `extents` around it. _NET_FRAME_EXTENTS
    // is set only once the frame shows; _NET_REQUEST_FRAME_EXTENTS is never answered (kwin).
    bool frames = false;
    std::array<long, 4> extents{5, 5, 28, 5};  // left, right, top, bottom
    bool first_at_corner = false;              // a new frame shows at the screen's corner first
    Ms extents_delay{0};  // _NET_FRAME_EXTENTS set that long after the frame shows
  };

  struct Message {  // a client message sent to the root
    Ms at{};
    WindowId window = 0;
    std::string type;
    std::array<long, 5> data{};
  };
  struct Request {  // ConfigureRequest
    Ms at{};
    WindowId window = 0;
    unsigned long mask = 0;  // CWX, CWY, CWWidth, ...
    Rect asked;
  };
  struct ShapeChange {  // the bounding shape of a client or a frame
    Ms at{};
    WindowId window = 0;
    bool shaped = false;
    unsigned long server_time = 0;
    Rect extents;
  };
  struct Place {  // a real (not synthetic) ConfigureNotify of a client
    Ms at{};
    WindowId window = 0;
    Point place;  // relative to its parent: the root, or a frame
  };

  explicit PlantedWm(Options options);
  ~PlantedWm();
  PlantedWm(const PlantedWm&) = delete;
  PlantedWm& operator=(const PlantedWm&) = delete;

  // Copies of the records so far, oldest first.
  std::vector<Message> Messages(std::string_view type = {}) const;
  std::vector<Request> Requests() const;
  std::vector<ShapeChange> ShapeChanges(WindowId window) const;
  std::vector<Place> Places(WindowId window) const;
  size_t PlacesReported() const;  // synthetic notices sent at move requests
  bool Dragging() const { return drag_window_ != 0; }
  size_t MovesWaiting() const;  // moves not yet carried out (move_delay)

 private:
  struct Client {
    unsigned long window = 0, frame = 0;
    std::array<long, 4> extents{};  // of its frame
  };
  struct Move {
    std::chrono::steady_clock::time_point due;
    unsigned long window;
    int x, y;
  };
  struct LateExtents {
    std::chrono::steady_clock::time_point due;
    unsigned long window;
  };
  void Run();
  void Handle(void* event);
  void Manage(unsigned long w);
  void Unmanage(unsigned long w);
  void Configure(const void* request);
  void MoveClient(const Client& c, int x, int y);
  void StartDrag(unsigned long w, const std::array<long, 5>& data);
  void UpdateClientList();
  void ChangeState(unsigned long w, const std::array<long, 5>& data);
  void Close(unsigned long w);
  void SetExtents(const Client& c);
  int Timeout() const;
  Client* Find(unsigned long w);
  Ms Now() const;

  Options options_;
  _XDisplay* display_ = nullptr;
  unsigned long root_ = 0, check_ = 0;
  int shape_event_ = 0;
  int wake_[2] = {-1, -1};
  std::chrono::steady_clock::time_point start_;
  std::thread thread_;
  // Only the thread touches these.
  std::vector<Client> clients_;
  std::vector<Move> moves_;
  std::vector<LateExtents> extents_;
  Point drag_from_, drag_start_;
  // Shared with the test.
  mutable std::mutex mutex_;
  std::atomic<unsigned long> drag_window_{0};
  std::vector<Message> messages_;
  std::vector<Request> requests_;
  std::vector<ShapeChange> shapes_;
  std::vector<Place> places_;
  size_t reported_ = 0;
  size_t waiting_ = 0;
};

}  // namespace gui
