// Desktop services: the display's scale, the pointer, the work area, the clipboard, the
// shell and starting programs.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/forms.h"
#include "framework/posix/registry_store.h"
#include "framework/x11/x11_backend.h"

#include <X11/Xresource.h>

extern char** environ;

namespace fw::x11 {

namespace {

int scale = 1;  // screen pixels per design pixel
const DesktopAssociations* associations = nullptr;


// The desktop's scale: GDK_SCALE where the user or the desktop set it to a whole number,
// else the desktop's font resolution (Xft.dpi), as X programs of every toolkit read it.
int DesktopScale(Display* d) {
  if (const char* gdk = std::getenv("GDK_SCALE")) {
    char* end = nullptr;
    const long k = std::strtol(gdk, &end, 10);
    if (end != gdk && *end == '\0' && k >= 1) return int(std::min<long>(k, kMaxScale));
  }
  const char* resources = XResourceManagerString(d);
  if (!resources) return 1;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(resources);
  if (!db) return 1;
  char* type = nullptr;
  XrmValue value{};
  int k = 1;
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
    k = ScaleForDpiText(std::string(value.addr, strnlen(value.addr, value.size)).c_str());
  XrmDestroyDatabase(db);
  return k;
}

// ---- processes -------------------------------------------------------------------------------

std::vector<pid_t>& Children() {
  static std::vector<pid_t> c;
  return c;
}

void ReapChildren() {
  auto& c = Children();
  for (auto it = c.begin(); it != c.end();)
    it = waitpid(*it, nullptr, WNOHANG) != 0 ? c.erase(it) : it + 1;
}

// A child's end wakes the event loop through a pipe (the signal handler may do no more
// than write to it), and the loop reaps it then: no started program stays a zombie.
int& ChildEndedPipe() {
  static int fds[2] = {-1, -1};
  return fds[1];
}

void OnChildEnded(int) {
  const int saved = errno;
  const char byte = 0;
  if (write(ChildEndedPipe(), &byte, 1) < 0) {}  // a full pipe already has a wake-up
  errno = saved;
}

void ReapOnChildEnd() {
  static const bool installed = [] {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    ChildEndedPipe() = fds[1];
    Fl::add_fd(fds[0], FL_READ, [](int fd, void*) {
      char buffer[64];
      while (read(fd, buffer, sizeof buffer) > 0) {}
      ReapChildren();
    });
    struct sigaction sa{};
    sa.sa_handler = OnChildEnded;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &sa, nullptr);
    return true;
  }();
  (void)installed;
}

pid_t Spawn(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  ReapOnChildEnd();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

}  // namespace

void ChooseScale(Display* d) { scale = DesktopScale(d); }
int Scale() { return scale; }

TPoint CursorPos() {
  int x = 0, y = 0;
  Fl::get_mouse(x, y);
  return {x, y};
}

TRect WorkArea() {
  int x, y, w, h;
  Fl::screen_work_area(x, y, w, h, 0);
  return Rect(x, y, x + w, y + h);
}

void SetClipboardText(const std::string& text) {
  Fl::copy(text.c_str(), int(text.size()), 1);
}

void SetAssociations(const DesktopAssociations* desktop) { associations = desktop; }

// The desktop opens what it has a handler for; the opener is not waited for, since it
// may run as long as the program it starts, and the clock must keep ticking meanwhile.
int ShellOpen(const std::string& target) {
  ReapChildren();
  const size_t colon = target.find(':');
  if (colon != std::string::npos && associations &&
      !associations->CommandFor("x-scheme-handler/" + target.substr(0, colon)))
    return 31;  // SE_ERR_NOASSOC
  pid_t pid = Spawn({"xdg-open", target});
  if (pid < 0) return 2;
  Children().push_back(pid);
  return 42;
}

int StartProgram(const std::vector<std::string>& argv) {
  ReapChildren();
  pid_t pid = Spawn(argv);
  if (pid < 0) return 2;
  Children().push_back(pid);
  return 33;
}

}  // namespace fw::x11
