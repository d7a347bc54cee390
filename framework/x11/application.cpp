// The event loop, ProcessMessages and what it draws, and the timers.
#include <errno.h>
#include <poll.h>

#include <map>
#include <memory>
#include <vector>

#include "framework/core/forms.h"
#include "framework/posix/process.h"
#include "framework/x11/x11_backend.h"

namespace fw::x11 {

void Guarded(const std::function<void()>& fn) {
  if (Application) Application->Guard(fn);
  else fn();
}

// ---- handling events ------------------------------------------------------------------------

namespace {

// Events read already, or bytes from the server not yet read: one system call at most.
bool EventsWaiting() {
  if (XQLength(fl_display) > 0) return true;
  pollfd pfd{ConnectionNumber(fl_display), POLLIN, 0};
  return poll(&pfd, 1, 0) > 0;
}

// Fl::flush() without the XFlush at its end.
void DrawDamaged() {
  if (!Fl::damage()) return;
  Fl::damage(0);
  for (Fl_X* i = Fl_X::first; i; i = i->next) {
    Fl_Window* win = i->w;
    if (!win->visible_r()) continue;
    if (i->wait_for_expose) {
      Fl::damage(FL_DAMAGE_CHILD);  // drawn once it shows
      continue;
    }
    if (win->damage()) {
      i->flush();
      win->clear_damage();
    }
    if (i->region) {
      XDestroyRegion(i->region);
      i->region = 0;
    }
  }
}

}  // namespace

// Fl::check() draws what was damaged before it reads the waiting events; the flush
// after it draws what those events (exposures above all) damaged, so that nothing is
// left to repaint over the frame that the tick copies next.
void ProcessWaitingEvents() {
  // Nothing arrived: one look at the connection is all it takes, and what is left to
  // repaint is drawn without a flush of its own; it leaves with the requests that
  // follow it (the tick's frame above all), in one write when the loop next waits.
  if (!EventsWaiting()) {
    DrawDamaged();
    return;
  }
  Fl::check();
  Fl::flush();
}

void WatchEndedPrograms() {
  static const bool watching = [] {
    const int fd = os::ProcessEndedDescriptor();
    if (fd >= 0) Fl::add_fd(fd, FL_READ, [](int, void*) { os::ReapEndedProcesses(); });
    return true;
  }();
  (void)watching;
}

void RunEventLoop(const std::function<bool()>& terminated) {
  while (!terminated()) {
    // A child's end interrupts the wait; that is no reason to stop.
    if (Fl::wait(1e20) < 0 && errno != EINTR) break;
  }
}

// ---- timers ---------------------------------------------------------------------------------

namespace {

struct Timer {
  Timer(uint32_t intervalMs, std::function<void()> fn)
      : seconds(intervalMs / 1000.0),
        schedule(Clock::now(), std::chrono::milliseconds(intervalMs)),
        tick(std::move(fn)) {}
  double seconds;
  TTickSchedule schedule;
  std::function<void()> tick;
  bool stopped = false;
};

int lastId = 0;
std::map<int, std::unique_ptr<Timer>> timers;
std::vector<std::unique_ptr<Timer>> retired;

// A timeout is a system timer's tick (see TTickSchedule: FLTK itself would make up for
// timeouts that came late with one at once). FLTK reckons a repeated timeout from when
// this one was due, as the schedule does. Whether a tick runs inside another one is the
// framework's rule (TTimer).
void OnTimeout(void* p) {
  auto* t = static_cast<Timer*>(p);
  const int periods = t->schedule.Ticked(Clock::now());
  Fl::repeat_timeout(t->seconds * periods, &OnTimeout, t);
  t->tick();
}

}  // namespace

int StartTimer(uint32_t intervalMs, std::function<void()> tick) {
  int id = ++lastId;
  auto t = std::make_unique<Timer>(intervalMs, std::move(tick));
  Fl::add_timeout(t->seconds, &OnTimeout, t.get());
  timers[id] = std::move(t);
  return id;
}

void StopTimer(int id) {
  auto it = timers.find(id);
  if (it == timers.end()) return;
  Fl::remove_timeout(&OnTimeout, it->second.get());
  it->second->stopped = true;
  retired.push_back(std::move(it->second));
  timers.erase(it);
}

}  // namespace fw::x11
