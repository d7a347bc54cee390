// The POSIX half of starting programs (framework/core/os.h, framework/posix/process.h).
#include "framework/posix/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/core/os.h"

extern char** environ;

namespace fw::os {

namespace {

// Pids started here and not yet reaped. StartProcess adds to the list and ReapChildren takes away.
std::vector<pid_t>& Children() {
  static std::vector<pid_t> c;
  return c;
}

// Asks about each listed pid by itself, so children started by other code keep their exit status.
// With WNOHANG, 0 means still running; the pid or -1 drops the entry.
void ReapChildren() {
  auto& c = Children();
  for (auto it = c.begin(); it != c.end();)
    it = waitpid(*it, nullptr, WNOHANG) != 0 ? c.erase(it) : it + 1;
}

int endedPipe[2] = {-1, -1};

void OnChildEnded(int) {
  // The signal may land between a failed call and its reading of errno.
  const int saved = errno;
  const char byte = 0;
  if (write(endedPipe[1], &byte, 1) < 0) {}  // a full pipe already has a wake-up
  errno = saved;
}

}  // namespace

int ProcessEndedDescriptor() {
  static const bool installed = [] {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // Both ends are stored before the handler goes in, because the handler writes to endedPipe[1].
    endedPipe[0] = fds[0];
    endedPipe[1] = fds[1];
    struct sigaction sa{};
    sa.sa_handler = OnChildEnded;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &sa, nullptr);
    return true;
  }();
  return installed ? endedPipe[0] : -1;
}

void ReapEndedProcesses() {
  if (endedPipe[0] >= 0) {
    char buffer[64];
    // Emptied before reaping: a program that ends in between writes a new byte, so its wake-up is
    // not lost.
    while (read(endedPipe[0], buffer, sizeof buffer) > 0) {}
  }
  ReapChildren();
}

int StartProcess(const std::vector<std::string>& argv) {
  ReapChildren();
  if (argv.empty()) return EINVAL;
  // Comes before the spawn, so that even a program that ends at once finds the handler installed.
  ProcessEndedDescriptor();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (const int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ))
    return error;
  Children().push_back(pid);
  return 0;
}

}  // namespace fw::os
