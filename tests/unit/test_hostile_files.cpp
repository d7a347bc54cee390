// A state file that is not a plain file of this program's own: a named pipe, a socket or
// a device of its name, and files that others share (other hard links, another owner or
// group, a folder this program cannot add files to). Reading never waits on what is no
// file; saving refuses it untouched, and writes a shared file in place so that it stays
// the file the others know.
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "framework/core/errors.h"
#include "framework/core/textfile.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using fw::EInOutError;
using fw::TextFile;

constexpr uid_t kOtherUser = 65534;  // "nobody"
constexpr gid_t kOtherGroup = 65534;
// How long a child may take for what is a few system calls.
constexpr unsigned kChildDeadlineSeconds = 10;

template <typename F>
int CodeOf(F&& action) {
  try {
    action();
  } catch (const EInOutError& e) {
    return e.ErrorCode;
  }
  return 0;
}

// Runs `action` in a child process and gives what it returned; nothing when the child
// did not get that far: an alarm ends it after the deadline, so that a call that blocks
// fails the test instead of hanging it.
std::optional<int> InChild(const std::function<int()>& action) {
  int channel[2];
  if (::pipe(channel) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    ::alarm(kChildDeadlineSeconds);
    const int result = action();
    (void)!::write(channel[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(channel[1]);
  int result = 0;
  const bool got = pid > 0 && ::read(channel[0], &result, sizeof result) == sizeof result;
  ::close(channel[0]);
  if (pid > 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  return got ? std::optional<int>(result) : std::nullopt;
}

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::testing::ResetFileFaults();
    dir_ = test_util::MakeTempDir("hostile");
  }
  void TearDown() override {
    fw::testing::ResetFileFaults();
    test_util::RemoveTree(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) const {
    test_util::WriteFile(Path(name), bytes);
  }
  std::string Get(const std::string& name) const { return test_util::ReadFile(Path(name)); }
  std::vector<std::string> Names() const { return test_util::SortedNames(dir_); }
  struct stat LinkStatus(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(::lstat(Path(name).c_str(), &st), 0) << name;
    return st;
  }

  // Saves as the clock's menu command does.
  void Save(const std::string& name, const std::string& bytes) const {
    TextFile f;
    f.Assign(Path(name));
    f.RewriteAtomic();
    f.Write(bytes);
    f.Close();
  }

  std::string dir_;
};

// ---- no file at all: pipes, sockets, devices ----------------------------------------

bool MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);  // the name stays
  return bound;
}

struct NoFile {
  const char* name;
  std::function<bool(const std::string& path)> make;
  int readCode;  // what opening it for reading raises
};

std::vector<NoFile> NoFiles() {
  return {
      {"a named pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }, 5},
      {"a socket", MakeSocket, 20},
      // The zero device: endless bytes and never a line end.
      {"a device",
       [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0; },
       5},
      {"a link to a named pipe",
       [](const std::string& p) {
         return ::mkfifo((p + ".pipe").c_str(), 0644) == 0 &&
                ::symlink((p + ".pipe").c_str(), p.c_str()) == 0;
       },
       5},
  };
}

TEST_F(HostileFiles, WhatIsNoFileReadsAsNoStateFileWithoutWaiting) {
  for (const NoFile& c : NoFiles()) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    const std::string path = Path("Clock.in");
    if (!c.make(path)) {
      ASSERT_EQ(errno, EPERM) << std::strerror(errno);
      continue;  // a device node takes privileges
    }
    EXPECT_EQ(InChild([&] { return int(StateFileExists(path)); }), 0)
        << "the existence test said yes, or did not come back";
    EXPECT_EQ(InChild([&] {
                TextFile f;
                f.Assign(path);
                return CodeOf([&] { f.Reset(); });
              }),
              c.readCode);
  }
}

TEST_F(HostileFiles, SavingOverWhatIsNoFileIsRefusedAndLeavesItAlone) {
  for (const NoFile& c : NoFiles()) {
    for (const bool atomic : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (atomic ? ", atomic" : ", plain"));
      for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
      const std::string path = Path("Clock.in");
      if (!c.make(path)) {
        ASSERT_EQ(errno, EPERM) << std::strerror(errno);
        continue;  // a device node takes privileges
      }
      const auto names = Names();
      const struct stat before = LinkStatus("Clock.in");
      // A reader at a pipe, so that an open for writing would not wait and any byte
      // written would show here.
      struct stat target {};
      const int reader = ::stat(path.c_str(), &target) == 0 && S_ISFIFO(target.st_mode)
                             ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK)
                             : -1;
      const std::optional<int> code = InChild([&] {
        TextFile f;
        f.Assign(path);
        return CodeOf([&] {
          atomic ? f.RewriteAtomic() : f.Rewrite();
          f.WriteLn("0");
          f.Close();
        });
      });
      EXPECT_EQ(code, 5);
      if (reader >= 0) {
        char byte = 0;
        EXPECT_LE(::read(reader, &byte, 1), 0) << "bytes went into the pipe";
        ::close(reader);
      }
      const struct stat after = LinkStatus("Clock.in");
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(Names(), names);
    }
  }
}

// ---- files that others share: written in place ----------------------------------------

TEST_F(HostileFiles, ASharedFileIsSavedInPlaceAndKeepsWhatOthersKnowOfIt) {
  const std::string old = "1\r\n300\r\n40\r\n", fresh = "0\r\n-5\r\n10\r\n";
  struct Case {
    const char* name;
    bool givesAway;                 // hands a file to another user: root only
    std::function<void()> arrange;  // with "Clock.in" already made, mode 0604
    const char* file;               // the file that gets the bytes
  };
  const auto giveAway = [&](const char* name, uid_t user, gid_t group) {
    ASSERT_EQ(::chown(Path(name).c_str(), user, group), 0) << std::strerror(errno);
  };
  const Case cases[] = {
      {"another hard link", false,
       [&] { ASSERT_EQ(::link(Path("Clock.in").c_str(), Path("other.in").c_str()), 0); },
       "Clock.in"},
      {"another owner", true, [&] { giveAway("Clock.in", kOtherUser, gid_t(-1)); }, "Clock.in"},
      {"another group", true, [&] { giveAway("Clock.in", uid_t(-1), kOtherGroup); }, "Clock.in"},
      {"a link to a file of another owner", true,
       [&] {
         ASSERT_EQ(::rename(Path("Clock.in").c_str(), Path("real.in").c_str()), 0);
         giveAway("real.in", kOtherUser, kOtherGroup);
         ASSERT_EQ(::symlink("real.in", Path("Clock.in").c_str()), 0);
       },
       "real.in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.givesAway && ::geteuid() != 0) continue;
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    Put("Clock.in", old);
    ASSERT_EQ(::chmod(Path("Clock.in").c_str(), 0604), 0);
    ASSERT_NO_FATAL_FAILURE(c.arrange());
    const auto names = Names();
    const struct stat link = LinkStatus("Clock.in");
    const struct stat before = LinkStatus(c.file);

    ASSERT_EQ(CodeOf([&] { Save("Clock.in", fresh); }), 0);

    EXPECT_EQ(Get(c.file), fresh);
    const struct stat after = LinkStatus(c.file);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a new file took the old one's place";
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(LinkStatus("Clock.in").st_mode, link.st_mode);  // a link stays a link
    EXPECT_EQ(Names(), names);                                // no temporary left
    if (before.st_nlink > 1) {
      EXPECT_EQ(Get("other.in"), fresh);
    }
  }
}

TEST_F(HostileFiles, ALinkToNoFileYetStaysALinkAndItsTargetIsMade) {
  ASSERT_EQ(::symlink("real.in", Path("Clock.in").c_str()), 0);
  ASSERT_EQ(CodeOf([&] { Save("Clock.in", "1\r\n2\r\n3\r\n"); }), 0);
  EXPECT_TRUE(S_ISLNK(LinkStatus("Clock.in").st_mode));
  EXPECT_EQ(Get("real.in"), "1\r\n2\r\n3\r\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Clock.in", "real.in"}));
}

TEST_F(HostileFiles, AWritableFileInAFolderThatTakesNoNewFileIsSaved) {
  const std::string old = "1\r\n300\r\n40\r\n", fresh = "0\r\n-5\r\n10\r\n";
  Put("Clock.in", old);
  const bool root = ::geteuid() == 0;
  // Root may write in any folder: the save runs as another user then, whose file it is
  // in a folder of root's. Anyone else takes the folder's write permission away.
  if (root) {
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::chown(Path("Clock.in").c_str(), kOtherUser, kOtherGroup), 0);
  } else {
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  }
  const ino_t inode = LinkStatus("Clock.in").st_ino;
  const auto asTheUser = [&](const std::function<int()>& action) {
    return InChild([&] {
      if (root &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0))
        return -1;
      return action();
    });
  };

  EXPECT_EQ(asTheUser([&] { return CodeOf([&] { Save("Clock.in", fresh); }); }), 0);
  EXPECT_EQ(Get("Clock.in"), fresh);
  EXPECT_EQ(LinkStatus("Clock.in").st_ino, inode);
  // A file that is not there yet cannot be made in that folder, of course.
  EXPECT_EQ(asTheUser([&] { return CodeOf([&] { Save("new.in", fresh); }); }), 5);
  EXPECT_EQ(Names(), std::vector<std::string>{"Clock.in"});
  ::chmod(dir_.c_str(), 0755);
}

TEST_F(HostileFiles, AReadOnlySharedFileIsStillRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away takes root";
  const std::string old = "1\r\n300\r\n40\r\n";
  Put("Clock.in", old);
  ASSERT_EQ(::chown(Path("Clock.in").c_str(), kOtherUser, kOtherGroup), 0);
  test_util::SetReadOnly(Path("Clock.in"), true);
  EXPECT_EQ(CodeOf([&] { Save("Clock.in", "0\r\n1\r\n2\r\n"); }), 5);
  EXPECT_EQ(Get("Clock.in"), old);
  EXPECT_EQ(LinkStatus("Clock.in").st_mode & 07777, 0444u);
}

TEST_F(HostileFiles, InPlaceSavingPutsTheBytesOnDiskAtCloseAndReportsAFailure) {
  Put("Clock.in", "1\r\n300\r\n40\r\n");
  ASSERT_EQ(::link(Path("Clock.in").c_str(), Path("other.in").c_str()), 0);
  TextFile f;
  f.Assign(Path("Clock.in"));
  f.RewriteAtomic();
  f.WriteLn("0");
  fw::testing::FailSyncWith(EIO);
  EXPECT_EQ(CodeOf([&] { f.Close(); }), 1117);
  EXPECT_FALSE(f.IsOpen());
  // Written in place: what reached the file stays, under both names.
  EXPECT_EQ(Get("Clock.in"), "0\r\n");
  EXPECT_EQ(Get("other.in"), "0\r\n");
}

}  // namespace
#endif
