// Programs started on POSIX: the words reach the program as they are, a program that
// cannot be started says why, and one that ended is reaped once its end is signalled.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "framework/core/os.h"
#include "framework/posix/process.h"
#include "test_util.h"

namespace {

// Waits (up to ten seconds) until the descriptor says that a started program has ended.
// The end's own signal may cut the wait short.
bool WaitForAnEnd() {
  pollfd pfd{fw::os::ProcessEndedDescriptor(), POLLIN, 0};
  if (pfd.fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int r = poll(&pfd, 1, int(left.count()));
    if (r == 1) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

TEST(PosixProcess, WordsReachTheProgramAsTheyAreAndTheEndedProgramIsReaped) {
  const std::string dir = test_util::MakeTempDir("process");
  const std::string out = dir + "/args";
  // Words a shell would take apart or expand, handed on by the program itself.
  const std::string word = "a  \"b\" $HOME;`x` *|'c'";
  ASSERT_EQ(fw::os::StartProcess({"sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", word, out}), 0);
  ASSERT_TRUE(WaitForAnEnd());
  fw::os::ReapEndedProcesses();
  EXPECT_EQ(test_util::ReadFile(out), word);
  // Nothing is left of it: no child of this process, not even a zombie.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  test_util::RemoveTree(dir);
}

TEST(PosixProcess, WhatCannotStartSaysWhy) {
  const struct {
    std::vector<std::string> argv;
    int error;
  } cases[] = {
      {{"porumin-no-such-program"}, ENOENT},
      {{"/nonexistent/porumin-program", "x"}, ENOENT},
      {{}, EINVAL},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fw::os::StartProcess(c.argv), c.error) << (c.argv.empty() ? "" : c.argv[0]);
}

}  // namespace
#endif
