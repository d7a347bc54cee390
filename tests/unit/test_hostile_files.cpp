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
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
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
  int readCode;     // what opening it for reading raises
  bool privileged;  // making it may take rights a test run does not have
};

std::vector<NoFile> NoFiles() {
  return {
      {"a named pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }, 5,
       false},
      {"a socket", MakeSocket, 20, false},
      // The zero device: endless bytes and never a line end.
      {"a device",
       [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0; },
       5, true},
      {"a link to a named pipe",
       [](const std::string& p) {
         return ::mkfifo((p + ".pipe").c_str(), 0644) == 0 &&
                ::symlink((p + ".pipe").c_str(), p.c_str()) == 0;
       },
       5, false},
  };
}

void PrintTo(const NoFile& c, std::ostream* os) { *os << c.name; }

// A case's description as a test name: "a named pipe" -> "a_named_pipe".
std::string TestName(std::string text) {
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

// Each kind of no-file made as "Clock.in" before the test; where this run may not make it
// the test is reported skipped.
class NoFileFixture : public HostileFiles {
 protected:
  void Make(const NoFile& c) {
    if (c.make(Path("Clock.in"))) return;
    const int error = errno;
    if (c.privileged && error == EPERM)
      GTEST_SKIP() << "making " << c.name << " takes rights this run does not have";
    FAIL() << "cannot make " << c.name << ": " << std::strerror(error);
  }
};

class NoFileAsStateFile : public NoFileFixture, public ::testing::WithParamInterface<NoFile> {
 protected:
  void SetUp() override {
    NoFileFixture::SetUp();
    Make(GetParam());
  }
};

// Each kind of no-file, saved over plainly or by the atomic replace.
class SavingOverNoFile : public NoFileFixture,
                         public ::testing::WithParamInterface<std::tuple<NoFile, bool>> {
 protected:
  void SetUp() override {
    NoFileFixture::SetUp();
    Make(std::get<0>(GetParam()));
  }
};

TEST_P(NoFileAsStateFile, ReadsAsNoStateFileWithoutWaiting) {
  const std::string path = Path("Clock.in");
  EXPECT_EQ(InChild([&] { return int(StateFileExists(path)); }), 0)
      << "the existence test said yes, or did not come back";
  EXPECT_EQ(InChild([&] {
              TextFile f;
              f.Assign(path);
              return CodeOf([&] { f.Reset(); });
            }),
            GetParam().readCode);
}

INSTANTIATE_TEST_SUITE_P(HostileFiles, NoFileAsStateFile, ::testing::ValuesIn(NoFiles()),
                         [](const ::testing::TestParamInfo<NoFile>& info) {
                           return TestName(info.param.name);
                         });

TEST_P(SavingOverNoFile, IsRefusedAndLeavesItAlone) {
  const bool atomic = std::get<1>(GetParam());
  const std::string path = Path("Clock.in");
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

INSTANTIATE_TEST_SUITE_P(HostileFiles, SavingOverNoFile,
                         ::testing::Combine(::testing::ValuesIn(NoFiles()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<NoFile, bool>>& info) {
                           return TestName(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_atomic" : "_plain");
                         });

// ---- files that others share: written in place ----------------------------------------

void GiveAway(const std::string& path, uid_t user, gid_t group) {
  ASSERT_EQ(::chown(path.c_str(), user, group), 0) << std::strerror(errno);
}

struct SharedFile {
  const char* name;
  bool givesAway;  // hands a file to another user: root only
  std::function<void(const std::string& dir)> arrange;  // "Clock.in" made already, mode 0604
  const char* file;                                     // the file that gets the bytes
};

std::vector<SharedFile> SharedFiles() {
  return {
      {"another hard link", false,
       [](const std::string& dir) {
         ASSERT_EQ(::link((dir + "/Clock.in").c_str(), (dir + "/other.in").c_str()), 0);
       },
       "Clock.in"},
      {"another owner", true,
       [](const std::string& dir) { GiveAway(dir + "/Clock.in", kOtherUser, gid_t(-1)); },
       "Clock.in"},
      {"another group", true,
       [](const std::string& dir) { GiveAway(dir + "/Clock.in", uid_t(-1), kOtherGroup); },
       "Clock.in"},
      {"a link to a file of another owner", true,
       [](const std::string& dir) {
         ASSERT_EQ(::rename((dir + "/Clock.in").c_str(), (dir + "/real.in").c_str()), 0);
         GiveAway(dir + "/real.in", kOtherUser, kOtherGroup);
         ASSERT_EQ(::symlink("real.in", (dir + "/Clock.in").c_str()), 0);
       },
       "real.in"},
  };
}

void PrintTo(const SharedFile& c, std::ostream* os) { *os << c.name; }

class SharedStateFile : public HostileFiles, public ::testing::WithParamInterface<SharedFile> {
 protected:
  void SetUp() override {
    HostileFiles::SetUp();
    if (GetParam().givesAway && ::geteuid() != 0) GTEST_SKIP() << "giving a file away takes root";
  }
};

TEST_P(SharedStateFile, IsSavedInPlaceAndKeepsWhatOthersKnowOfIt) {
  const std::string old = "1\r\n300\r\n40\r\n", fresh = "0\r\n-5\r\n10\r\n";
  const SharedFile& c = GetParam();
  Put("Clock.in", old);
  ASSERT_EQ(::chmod(Path("Clock.in").c_str(), 0604), 0);
  ASSERT_NO_FATAL_FAILURE(c.arrange(dir_));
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

INSTANTIATE_TEST_SUITE_P(HostileFiles, SharedStateFile, ::testing::ValuesIn(SharedFiles()),
                         [](const ::testing::TestParamInfo<SharedFile>& info) {
                           return TestName(info.param.name);
                         });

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
