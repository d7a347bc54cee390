/*
 * Checks the text file class against real files in a temporary directory: how bytes split into
 * lines, which error code each failure raises, and what is left on disk after a write. Tests put
 * raw bytes in place, drive a TextFile through Assign, then Reset, Rewrite or RewriteAtomic, then
 * Close, and compare bytes, names and permission bits. Write tests that hold for both modes run
 * twice through a bool parameter; the rest pin where plain and atomic writing differ. Injected
 * write and sync faults stand in for a failing disk. The last tests cover the mapping from system
 * errors to codes and messages.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/core/errors.h"
#include "framework/core/textfile.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using fw::EInOutError;
using fw::TextFile;

// Gives each test its own directory and clears the injected faults on both sides of it. The faults
// are set through free functions, not on a TextFile, so one left over could fail an unrelated
// test.
class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::testing::ResetFileFaults();
    dir_ = test_util::MakeTempDir("textfile");
  }
  void TearDown() override {
    fw::testing::ResetFileFaults();
    test_util::RemoveTree(dir_.string());
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Goes around TextFile, so that what a test sets up or checks does not depend on the class under
  // test.
  void Put(const std::string& name, const std::string& bytes) const {
    test_util::WriteFile(Path(name), bytes);
  }
  std::string Get(const std::string& name) const { return test_util::ReadFile(Path(name)); }
  // Every name in the directory, to catch temporaries left behind.
  std::vector<std::string> Names() const { return test_util::SortedNames(dir_.string()); }
#ifndef _WIN32
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits. stat
  // follows symbolic links, so a link reports its target's mode.
  mode_t Mode(const std::string& name) const {
    struct stat st {};
    ::stat(Path(name).c_str(), &st);
    return st.st_mode & 07777;
  }
#endif

  fs::path dir_;
};

// The error code an action raises, or 0 when it raises none.
template <typename F>
int CodeOf(F&& action) {
  // Only EInOutError is turned into a code. An exception of another type passes through and fails
  // the test instead of looking like a result.
  try {
    action();
  } catch (const EInOutError& e) {
    return e.ErrorCode;
  }
  return 0;
}

// ---- reading -------------------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // read in turn; the rest must be empty as well
};

// Literals are split after \x1a because a hex escape takes in all hex digits that follow it, so
// "\x1a" "00" must stay two pieces. The last case gives explicit lengths, 7 and 5, because a
// string built from the bare literal would stop at the embedded zero byte.
std::vector<ReadCase> ReadCases() {
  const std::string x255(255, 'x');
  return {
      {"CR LF lines", "1\r\n300\r\n40\r\n", {"1", "300", "40", "", ""}},
      {"bare CR ends a line", "a\rb\rc", {"a", "b", "c", ""}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b", ""}},
      {"bare LF is part of the line", "1\n300\n40\n", {"1\n300\n40\n", ""}},
      {"LF before CR", "a\n\rb", {"a\n", "b", ""}},
      {"only one LF goes with the CR", "a\r\n\nb\r", {"a", "\nb", ""}},
      {"last line without CR", "1\r\n300", {"1", "300", ""}},
      {"Ctrl+Z ends the text",
       "1\r\n3\x1a"
       "00\r\n40\r\n",
       {"1", "3", "", ""}},
      {"Ctrl+Z first",
       "\x1a"
       "1\r\n",
       {"", ""}},
      {"Ctrl+Z after CR", "1\r\x1a\n2\r\n", {"1", "", ""}},
      {"empty file", "", {"", "", ""}},
      {"single CR LF", "\r\n", {"", ""}},
      {"255 characters kept", x255 + "\r\nnext", {x255, "next", ""}},
      {"longer line cut at 255", x255 + "yyyy\r\nnext\r\n", {x255, "next", ""}},
      {"cut line ending in Ctrl+Z", x255 + "yy\x1azz", {x255, ""}},
      {"bytes kept as they are",
       std::string("\x82\xa0\0\t \r\n", 7),
       {std::string("\x82\xa0\0\t ", 5), ""}},
  };
}

// The trailing empty strings in the cases show that ReadLn at the end of the text returns "" again
// and again instead of raising an error.
TEST_F(TextFileTest, ReadLnFollowsTheLineRules) {
  for (const auto& c : ReadCases()) {
    Put("in.txt", c.bytes);
    TextFile f;
    f.Assign(Path("in.txt"));
    f.Reset();
    for (size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(f.ReadLn(), c.lines[i]) << c.name << ", line " << i + 1;
    f.Close();
  }
}

// Lines crossing the read buffer's edge, with CR and LF split across it.
TEST_F(TextFileTest, ReadLnAcrossLongContent) {
  // For blocks of 4096 bytes, 4095 puts CR last in the first block and LF first in the second,
  // 4096 starts the second block with CR, and 8191 splits the pair at the next edge. The first
  // line is cut to 255 characters, and the rest must be skipped up to its CR for "b" to come next.
  for (size_t before : {4095u, 4096u, 8191u}) {
    Put("in.txt", std::string(before, 'a') + "\r\nb\r\n");
    TextFile f;
    f.Assign(Path("in.txt"));
    f.Reset();
    EXPECT_EQ(f.ReadLn(), std::string(255, 'a')) << before;
    EXPECT_EQ(f.ReadLn(), "b") << before;
    EXPECT_EQ(f.ReadLn(), "") << before;
  }
}

TEST_F(TextFileTest, ResetReportsWhyTheFileCannotBeRead) {
  fs::create_directory(dir_ / "adir");
  Put("plain", "x");
  // On POSIX, a read-only open of a directory succeeds, so code 5 for "adir" has to come from a
  // further check. "plain/file" uses a file as a folder and gives 3, as does a name of 300
  // characters.
  const struct {
    std::string name;
    int code;
  } cases[] = {
#ifdef _WIN32
      // Windows tells a missing folder (3) from a missing file (2), and "" names no path.
      // (An over-long name is 3 on Windows, 2 under Wine: not pinned here.)
      {Path("missing"), 2},    {"", 3},
      {Path("nodir/file"), 3}, {Path("adir"), 5},
      {Path("plain/file"), 3},
#else
      {Path("missing"), 2},    {"", 2},
      {Path("nodir/file"), 2}, {Path("adir"), 5},
      {Path("plain/file"), 3}, {Path(std::string(300, 'n')), 3},
#endif
  };
  for (const auto& c : cases) {
    TextFile f;
    f.Assign(c.name);
    EXPECT_EQ(CodeOf([&] { f.Reset(); }), c.code) << c.name;
    // A failed Reset leaves the file closed, not half open.
    EXPECT_FALSE(f.IsOpen());
  }
}

// The codes depend on the state: no name assigned, named but not open, or open in the other
// direction. Having no name is reported ahead of not being open, as the ReadLn on the unnamed file
// shows.
TEST_F(TextFileTest, MisuseRaisesTheRunTimesCodes) {
  Put("in.txt", "1\r\n");
  TextFile unnamed;
  EXPECT_EQ(CodeOf([&] { unnamed.Reset(); }), fw::ioNotAssigned);
  EXPECT_EQ(CodeOf([&] { unnamed.ReadLn(); }), fw::ioNotAssigned);

  TextFile f;
  f.Assign(Path("in.txt"));
  EXPECT_EQ(CodeOf([&] { f.ReadLn(); }), fw::ioNotOpen);
  EXPECT_EQ(CodeOf([&] { f.Close(); }), fw::ioNotOpen);
  f.Reset();
  EXPECT_EQ(CodeOf([&] { f.Write("x"); }), fw::ioNotOpenForOutput);
  f.Close();

  TextFile out;
  out.Assign(Path("out.txt"));
  out.Rewrite();
  EXPECT_EQ(CodeOf([&] { out.ReadLn(); }), fw::ioNotOpenForInput);
  out.Close();
}

// ---- writing -------------------------------------------------------------------------

class WriteModes : public TextFileTest, public ::testing::WithParamInterface<bool> {
 protected:
  // For tests that expect opening to succeed. Those that expect an error call the rewrite inside
  // CodeOf, to catch what it raises.
  void Open(TextFile& f, const std::string& name) {
    f.Assign(Path(name));
    if (GetParam())
      f.RewriteAtomic();
    else
      f.Rewrite();
  }
};

// Write adds no line end, so "-4" followed by WriteLn("0") makes the single line "-40". The old
// content is longer than the new, so a missing truncation would leave its tail behind.
TEST_P(WriteModes, WritesLinesWithCrLfAndEmptiesTheOldFile) {
  Put("Clock.in", "old content that is longer than the new one\r\n");
  TextFile f;
  Open(f, "Clock.in");
  f.Write("1");
  f.WriteLn();
  f.WriteLn("300");
  f.Write("-4");
  f.WriteLn("0");
  f.Close();
  EXPECT_EQ(Get("Clock.in"), "1\r\n300\r\n-40\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"Clock.in"});

  TextFile again;  // an empty write leaves an empty file
  Open(again, "Clock.in");
  again.Close();
  EXPECT_EQ(Get("Clock.in"), "");
}

#ifndef _WIN32
TEST_P(WriteModes, CreatesAMissingFileWithTheUsualPermissions) {
  // With the mask fixed at 022, the usual 0666 for new files becomes 0644 whatever the caller's
  // own mask is. Atomic mode must arrive at the same bits, and the old mask is put back because it
  // belongs to the whole process.
  const mode_t mask = ::umask(022);
  TextFile f;
  Open(f, "new.txt");
  f.WriteLn("0");
  f.Close();
  ::umask(mask);
  EXPECT_EQ(Get("new.txt"), "0\r\n");
  EXPECT_EQ(Mode("new.txt"), 0644u);
}
#endif

TEST_P(WriteModes, KeepsAReadOnlyFileAsItWas) {
  Put("Clock.in", "1\r\n2\r\n3\r\n");
  test_util::SetReadOnly(Path("Clock.in"), true);
  TextFile f;
  f.Assign(Path("Clock.in"));
  int code = CodeOf([&] { GetParam() ? f.RewriteAtomic() : f.Rewrite(); });
  EXPECT_EQ(code, 5);
  EXPECT_EQ(Get("Clock.in"), "1\r\n2\r\n3\r\n");
#ifndef _WIN32
  EXPECT_EQ(Mode("Clock.in"), 0444u);
#endif
  EXPECT_EQ(Names(), std::vector<std::string>{"Clock.in"});
  // The refused rewrite left the file closed, so a later write reports that and cannot reach the
  // old content.
  EXPECT_EQ(CodeOf([&] { f.Write("x"); }), fw::ioNotOpen);
}

// The file inside shows that the directory was neither replaced nor emptied.
TEST_P(WriteModes, RefusesADirectoryOfThatName) {
  fs::create_directory(dir_ / "Clock.in");
  Put("Clock.in/inside", "keep");
  TextFile f;
  f.Assign(Path("Clock.in"));
  EXPECT_EQ(CodeOf([&] { GetParam() ? f.RewriteAtomic() : f.Rewrite(); }), 5);
  EXPECT_TRUE(fs::is_directory(dir_ / "Clock.in"));
  EXPECT_EQ(Get("Clock.in/inside"), "keep");
  EXPECT_EQ(Names(), std::vector<std::string>{"Clock.in"});
}

TEST_P(WriteModes, MissingDirectoryIsFileNotFound) {
  TextFile f;
  f.Assign(Path("nodir/Clock.in"));
#ifdef _WIN32
  const int code = 3;  // Windows says the path, not the file, is missing
#else
  const int code = 2;
#endif
  EXPECT_EQ(CodeOf([&] { GetParam() ? f.RewriteAtomic() : f.Rewrite(); }), code);
}

// Bool() yields false and true, and the lambda names the runs Plain and Atomic in the test output.
INSTANTIATE_TEST_SUITE_P(PlainAndAtomic, WriteModes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Atomic" : "Plain"; });

// The fault is set after the first line, and the error comes from WriteLn itself, so a plain file
// does not hold its output back until Close. "1" is therefore already on disk and stays there,
// while "300" and "40" are lost.
TEST_F(TextFileTest, PlainRewriteKeepsWhatReachedTheFileBeforeAFullDisk) {
  TextFile f;
  f.Assign(Path("Clock.in"));
  f.Rewrite();
  f.WriteLn("1");
  fw::testing::FailWritesWith(test_util::kErrDiskFull);
  try {
    f.WriteLn("300");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 101);
    EXPECT_EQ(e.Message(), "ディスクがいっぱいです");
  }
  EXPECT_EQ(CodeOf([&] { f.WriteLn("40"); }), 101);  // the failure sticks until Close
  EXPECT_NO_THROW(f.Close());
  EXPECT_EQ(Get("Clock.in"), "1\r\n");
}

TEST_F(TextFileTest, AtomicReplaceShowsNothingBeforeClose) {
  Put("Clock.in", "old\r\n");
  TextFile f;
  f.Assign(Path("Clock.in"));
  f.RewriteAtomic();
  f.WriteLn("new");
  EXPECT_EQ(Get("Clock.in"), "old\r\n");
  f.Close();
  EXPECT_EQ(Get("Clock.in"), "new\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"Clock.in"});
}

TEST_F(TextFileTest, AtomicReplaceKeepsTheOldFileOnAnyFailure) {
  // An errno of 0 means that no fault is injected at that point. Sync faults are listed apart
  // because the data may be accepted by write and still fail to reach the disk.
  const struct {
    const char* name;
    int write_errno, sync_errno, code;
  } cases[] = {
      {"disk full while writing", test_util::kErrDiskFull, 0, 101},
      {"quota while writing", test_util::kErrQuota, 0, 101},
      {"device error while writing", test_util::kErrIo, 0, 1117},
      {"disk full while flushing", 0, test_util::kErrDiskFull, 101},
  };
  for (const auto& c : cases) {
    Put("Clock.in", "1\r\n300\r\n40\r\n");
#ifndef _WIN32
    ::chmod(Path("Clock.in").c_str(), 0640);
#endif
    TextFile f;
    f.Assign(Path("Clock.in"));
    f.RewriteAtomic();
    f.WriteLn("0");
    if (c.write_errno) fw::testing::FailWritesWith(c.write_errno);
    if (c.sync_errno) fw::testing::FailSyncWith(c.sync_errno);
    // Writes and Close share one action because the test does not fix which of them reports the
    // error, only that its code comes out.
    const int code = CodeOf([&] {
      f.WriteLn("-5");
      f.WriteLn("10");
      f.Close();
    });
    EXPECT_EQ(code, c.code) << c.name;
    // Close after a failure must be quiet, even if the failure came from Close itself, so that
    // callers can clean up without a second error.
    EXPECT_NO_THROW(f.Close()) << c.name;
    EXPECT_EQ(Get("Clock.in"), "1\r\n300\r\n40\r\n") << c.name;
#ifndef _WIN32
    // 0640 differs from the 0644 a new file gets under the common mask 022, so a replaced file
    // would show here.
    EXPECT_EQ(Mode("Clock.in"), 0640u) << c.name;
#endif
    EXPECT_EQ(Names(), std::vector<std::string>{"Clock.in"}) << c.name;
  }
}

TEST_F(TextFileTest, AtomicReplaceNeverClosedLeavesTheFileAlone) {
  Put("Clock.in", "old\r\n");
  {
    // The inner block destroys f without Close. Destruction must discard the new content and its
    // temporary file, since only Close puts the content in place.
    TextFile f;
    f.Assign(Path("Clock.in"));
    f.RewriteAtomic();
    f.WriteLn("new");
  }
  EXPECT_EQ(Get("Clock.in"), "old\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"Clock.in"});
}

#ifndef _WIN32
// Replacing the name itself would turn the link into a plain file, so the write has to go to the
// link's target. The unusual mode 0604 shows that the bits are carried over, not set afresh.
TEST_F(TextFileTest, AtomicReplaceKeepsPermissionBitsAndLinks) {
  Put("real.txt", "old");
  ::chmod(Path("real.txt").c_str(), 0604);
  fs::create_symlink("real.txt", dir_ / "Clock.in");
  TextFile f;
  f.Assign(Path("Clock.in"));
  f.RewriteAtomic();
  f.WriteLn("1");
  f.Close();
  EXPECT_TRUE(fs::is_symlink(dir_ / "Clock.in"));
  EXPECT_EQ(Get("real.txt"), "1\r\n");
  EXPECT_EQ(Mode("real.txt"), 0604u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Clock.in", "real.txt"}));
}
#endif

// The file is still writable at RewriteAtomic, so Close must check again. A POSIX rename asks for
// rights on the directory, not on the file it replaces, and would not stop this by itself.
TEST_F(TextFileTest, AtomicReplaceRefusesAFileMadeReadOnlyMeanwhile) {
  Put("Clock.in", "old\r\n");
  TextFile f;
  f.Assign(Path("Clock.in"));
  f.RewriteAtomic();
  f.WriteLn("new");
  test_util::SetReadOnly(Path("Clock.in"), true);
  EXPECT_EQ(CodeOf([&] { f.Close(); }), 5);
  EXPECT_EQ(Get("Clock.in"), "old\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"Clock.in"});
}

// ---- error texts -----------------------------------------------------------------------

TEST(InOutErrors, MessagesByCode) {
  // Codes without a text of their own show the bare number, including 0 and negatives.
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {2, "ファイルが見つかりません"},
      {3, "不正なファイル名です"},
      {4, "オープンしたファイルが多すぎます"},
      {5, "ファイルへのアクセスが拒否されました"},
      {100, "ファイルの末尾以降を読み込みました"},
      {101, "ディスクがいっぱいです"},
      {106, "入力値が数値ではありません"},
      {0, "I/O エラー (0)"},
      {1, "I/O エラー (1)"},
      {32, "I/O エラー (32)"},
      {1117, "I/O エラー (1117)"},
      {103, "I/O エラー (103)"},
      {-7, "I/O エラー (-7)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fw::InOutErrorMessage(c.code), c.text) << c.code;
    try {
      fw::RaiseInOutError(c.code);
      ADD_FAILURE() << c.code << ": nothing was raised";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, c.code);
      EXPECT_EQ(e.Message(), c.text);
    }
  }
}

#ifndef _WIN32
// By meaning: the run time's codes where it has one, else the Windows error of the same
// meaning, as the program shows them on Windows.
TEST(InOutErrors, CodesFromErrno) {
  // On Linux, ESRCH is 3, EINTR is 4 and EISCONN is 106. Passed on unchanged they would read as a
  // bad file name, too many open files and bad numeric input, so they become 31.
  const struct {
    int err, code;
  } cases[] = {
      {ENOENT, 2},        {ENOTDIR, 3},       {ENAMETOOLONG, 3},     {EINVAL, 3},
      {EMFILE, 4},        {ENFILE, 4},        {EACCES, 5},           {EPERM, 5},
      {EROFS, 5},         {EISDIR, 5},        {ENOSPC, 101},         {EDQUOT, 101},
      {EFBIG, 101},       {EIO, 1117},        {ENXIO, 20},           {ENODEV, 20},
      {EBUSY, 32},        {ETXTBSY, 32},      {EAGAIN, 33},          {EEXIST, 80},
      {EXDEV, 17},        {ENOMEM, 8},        {EBADF, 6},            {ELOOP, 1921},
      {ETIMEDOUT, 1460},  {EPIPE, 109},       {ENOTEMPTY, 145},      {EOPNOTSUPP, 50},
      {ENOSYS, 1},        {ENETDOWN, 1231},   {ENETUNREACH, 1231},
      // No Windows twin: the number itself, unless it is one of the run time's codes.
      {ENOMSG, ENOMSG},   {ESTALE, ESTALE},   {ESRCH, 31},           {EINTR, 31},
      {EISCONN, 31},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::InOutErrorCode(c.err), c.code) << c.err;
}
#endif

// Only an error of that meaning shows a message of the run time's own: no other system
// error, whatever its number, passes for "file not found", "disk full" and the like.
TEST(InOutErrors, NoOtherErrorPassesForTheRunTimesOwnCodes) {
#ifdef _WIN32
  // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_TOO_MANY_OPEN_FILES,
  // ERROR_ACCESS_DENIED, ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL, ERROR_BAD_PATHNAME,
  // ERROR_INVALID_NAME, ERROR_FILENAME_EXCED_RANGE
  const std::vector<int> own = {2, 3, 4, 5, 39, 112, 161, 123, 206};
#else
  // These errors may map to the codes with a text of their own, so the loop skips them.
  const std::vector<int> own = {ENOENT, ENOTDIR, ENAMETOOLONG, EINVAL, EMFILE, ENFILE, EACCES,
                                EPERM,  EROFS,   EISDIR,       ENOSPC, EDQUOT, EFBIG};
#endif
  const std::vector<int> listed = {2, 3, 4, 5, 100, 101, 106};
  // The range takes in numbers that equal a listed code by accident. On Linux, 5 is EIO, which
  // must come out as 1117 and not as the 5 that means access denied.
  for (int e = 1; e < 2000; ++e) {
    if (std::find(own.begin(), own.end(), e) != own.end()) continue;
    const int code = fw::InOutErrorCode(e);
    EXPECT_EQ(std::find(listed.begin(), listed.end(), code), listed.end())
        << "system error " << e << " shows as " << code;
  }
}

}  // namespace
