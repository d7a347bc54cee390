// The event loop, ProcessMessages and what it draws, and the timers.
#include <errno.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "framework/core/forms.h"
#include "framework/posix/process.h"
#include "framework/x11/x11_backend.h"

namespace fw::x11 {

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

// A timer is a timer descriptor on the kernel's steady clock, watched by the loop. FLTK's
// own timeouts run on the wall clock: a clock set back (by hand, or by a time service)
// would put them behind the schedule for good, and every tick would then count as a
// late one. Each tick sets the descriptor to the time the schedule says (TTickSchedule:
// the periods the loop was too busy for are left out, as a system timer's are). Whether
// a tick runs inside another one is the framework's rule (TTimer).
struct Timer {
  Timer(uint32_t intervalMs, std::function<void()> fn)
      : schedule(Clock::now(), std::chrono::milliseconds(intervalMs)), tick(std::move(fn)) {}
  ~Timer() {
    if (fd >= 0) close(fd);
  }
  int fd = -1;
  TTickSchedule schedule;
  std::function<void()> tick;
};

int lastId = 0;
std::map<int, std::unique_ptr<Timer>> timers;
// Stopped timers: one may be stopped from its own tick, which still runs.
std::vector<std::unique_ptr<Timer>> retired;

// Set for the time from `now` until the schedule's due time, by the steady clock as the
// program reads it (relative, so that the kernel's own reading of the clock needs to
// agree only on how fast time goes).
bool Arm(const Timer& t, Clock::time_point now) {
  const auto ns = std::max<int64_t>(
      1, std::chrono::duration_cast<std::chrono::nanoseconds>(t.schedule.Due() - now)
             .count());  // 0 would stop the timer
  itimerspec when{};
  when.it_value.tv_sec = time_t(ns / 1000000000);
  when.it_value.tv_nsec = long(ns % 1000000000);
  return timerfd_settime(t.fd, 0, &when, nullptr) == 0;
}

void OnDue(int fd, void* p) {
  auto* t = static_cast<Timer*>(p);
  uint64_t expired = 0;
  if (read(fd, &expired, sizeof expired) != ssize_t(sizeof expired)) return;  // not due yet
  const Clock::time_point now = Clock::now();
  t->schedule.Ticked(now);
  Arm(*t, now);
  t->tick();
}

}  // namespace

int StartTimer(uint32_t intervalMs, std::function<void()> tick) {
  auto t = std::make_unique<Timer>(intervalMs, std::move(tick));
  t->fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (t->fd < 0 || !Arm(*t, Clock::now())) return 0;  // no timer, as SetTimer fails
  Fl::add_fd(t->fd, FL_READ, &OnDue, t.get());
  const int id = ++lastId;
  timers[id] = std::move(t);
  return id;
}

void StopTimer(int id) {
  auto it = timers.find(id);
  if (it == timers.end()) return;
  Fl::remove_fd(it->second->fd);
  close(it->second->fd);
  it->second->fd = -1;
  retired.push_back(std::move(it->second));
  timers.erase(it);
}

}  // namespace fw::x11
