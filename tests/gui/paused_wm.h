// The test display's window manager held still, as a busy or slow one is for a moment:
// what the program does before the window manager gets to its windows, and what it does
// when the window manager's answers come late.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace gui {

class PausedWindowManager {
 public:
  // Stops the openbox of this display ($DISPLAY in its environment); see found().
  PausedWindowManager() {
    const char* display = std::getenv("DISPLAY");
    if (!display) return;
    const std::string wanted = std::string("DISPLAY=") + display;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (Read(entry.path() / "comm") != "openbox\n") continue;
      const std::string env = Read(entry.path() / "environ");
      for (size_t at = 0; at < env.size() && pid_ < 0;) {
        const size_t end = std::min(env.find('\0', at), env.size());
        if (env.compare(at, end - at, wanted) == 0) pid_ = pid_t(std::stol(name));
        at = end + 1;
      }
      if (pid_ > 0) break;
    }
    if (pid_ > 0 && kill(pid_, SIGSTOP) != 0) pid_ = -1;
  }
  ~PausedWindowManager() { Resume(); }
  PausedWindowManager(const PausedWindowManager&) = delete;
  PausedWindowManager& operator=(const PausedWindowManager&) = delete;

  // Whether the window manager was found and stopped.
  bool found() const { return pid_ > 0; }
  void Resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  static std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  pid_t pid_ = -1;
};

}  // namespace gui
