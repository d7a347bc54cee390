// What the Windows half of the operating-system layer does of its own: replacing an
// existing "Clock.in" (the C run time's rename() cannot), Windows' error codes and their
// messages, Japanese (UTF-8) file names through the wide calls, and local time.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/core/errors.h"
#include "framework/core/os.h"
#include "framework/core/stream.h"
#include "framework/core/textfile.h"
#include "test_util.h"

#include <windows.h>
#undef ReplaceFile  // ReplaceFileA/W: the name is the framework's here

namespace {

namespace fs = std::filesystem;
using fw::EInOutError;
using fw::TextFile;

const std::string kJapaneseName = "\xE6\x99\x82\xE8\xA8\x88.in";  // 時計.in
const std::wstring kJapaneseWide = L"\u6642\u8A08.in";

class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::testing::ResetFileFaults();
    dir_ = test_util::MakeTempDir("win32-files");
  }
  void TearDown() override {
    fw::testing::ResetFileFaults();
    test_util::RemoveTree(dir_);
  }

  // Names are UTF-8, as the program has them.
  std::string Path(const std::string& name) const { return dir_ + "\\" + name; }
  static fs::path Native(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
  }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(Native(Path(name)), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(Native(Path(name)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Every name in the folder, as Windows has it.
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> out;
    for (const auto& e : fs::directory_iterator(Native(dir_))) out.push_back(e.path().filename().wstring());
    return out;
  }

  std::string dir_;
};

// The error an action raises: code and message; code 0 when it raises none.
template <typename F>
std::pair<int, std::string> ErrorOf(F&& action) {
  try {
    action();
  } catch (const EInOutError& e) {
    return {e.ErrorCode, e.Message()};
  }
  return {0, ""};
}

TEST_F(Win32Files, SavingReplacesAnExistingClockIn) {
  Put("Clock.in", "1\r\n300\r\n40\r\n");
  // What the C run time's rename() does here, and why the layer does not use it.
  Put("other.in", "x");
  EXPECT_NE(std::rename(Path("other.in").c_str(), Path("Clock.in").c_str()), 0);
  fs::remove(Native(Path("other.in")));

  for (const char* content : {"0\r\n-12\r\n-3\r\n", "1\r\n7\r\n8\r\n"}) {
    TextFile f;
    f.Assign(Path("Clock.in"));
    f.RewriteAtomic();
    f.Write(content);
    EXPECT_EQ(Get("Clock.in"), content == std::string("0\r\n-12\r\n-3\r\n") ? "1\r\n300\r\n40\r\n"
                                                                            : "0\r\n-12\r\n-3\r\n");
    f.Close();
    EXPECT_EQ(Get("Clock.in"), content);
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"Clock.in"});  // no temporary left
  }
}

TEST_F(Win32Files, TheLayerReplacesThroughMoveFileEx) {
  Put("Clock.in", "old");
  fw::os::File file = fw::os::kNoFile;
  std::string temp;
  ASSERT_EQ(fw::os::CreateTempBeside(Path("Clock.in"), file, temp), 0);
  EXPECT_EQ(temp.rfind(dir_ + "\\.Clock.in.", 0), 0u) << temp;
  size_t written = 0;
  ASSERT_EQ(fw::os::Write(file, "new", 3, written), 0);
  EXPECT_EQ(written, 3u);
  ASSERT_EQ(fw::os::Flush(file), 0);
  ASSERT_EQ(fw::os::Close(file), 0);
  ASSERT_EQ(fw::os::ReplaceFile(temp, Path("Clock.in")), 0);
  EXPECT_EQ(Get("Clock.in"), "new");
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"Clock.in"});
  // (Whether MoveFileExW itself refuses a read-only target differs between Windows and
  // Wine; TextFile checks the attribute just before the replace, see ErrorCodesAndMessages.)
}

TEST_F(Win32Files, ErrorCodesAndMessages) {
  {
    TextFile f;
    f.Assign(Path("missing.in"));
    EXPECT_EQ(ErrorOf([&] { f.Reset(); }), std::make_pair(2, std::string("ファイルが見つかりません")));
  }
  {
    TextFile f;
    f.Assign(Path("nodir\\Clock.in"));
    EXPECT_EQ(ErrorOf([&] { f.Reset(); }), std::make_pair(3, std::string("不正なファイル名です")));
  }
  Put("Clock.in", "1\r\n2\r\n3\r\n");
  test_util::SetReadOnly(Path("Clock.in"), true);
  for (bool atomic : {false, true}) {
    TextFile f;
    f.Assign(Path("Clock.in"));
    EXPECT_EQ(ErrorOf([&] { atomic ? f.RewriteAtomic() : f.Rewrite(); }),
              std::make_pair(5, std::string("ファイルへのアクセスが拒否されました")))
        << atomic;
    EXPECT_EQ(Get("Clock.in"), "1\r\n2\r\n3\r\n");
  }
  test_util::SetReadOnly(Path("Clock.in"), false);
  // Another program holds the file without sharing it: Windows' own code, as the run
  // time there reports it.
  const HANDLE held = CreateFileW(Native(Path("Clock.in")).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  {
    TextFile f;
    f.Assign(Path("Clock.in"));
    EXPECT_EQ(ErrorOf([&] { f.Reset(); }), std::make_pair(32, std::string("I/O エラー (32)")));
    EXPECT_FALSE(f.IsOpen());
  }
  CloseHandle(held);
  // A full disk at the write, as Windows reports it.
  {
    TextFile f;
    f.Assign(Path("Clock.in"));
    f.RewriteAtomic();
    fw::testing::FailWritesWith(ERROR_DISK_FULL);
    EXPECT_EQ(ErrorOf([&] { f.WriteLn("0"); }), std::make_pair(101, std::string("ディスクがいっぱいです")));
    EXPECT_NO_THROW(f.Close());
    EXPECT_EQ(Get("Clock.in"), "1\r\n2\r\n3\r\n");
  }
}

TEST(Win32Errors, CodesFromWindows) {
  const struct {
    int error, code;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_INVALID_NAME, 3},
      {ERROR_BAD_PATHNAME, 3},
      {ERROR_FILENAME_EXCED_RANGE, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      {ERROR_DISK_FULL, 101},
      {ERROR_HANDLE_DISK_FULL, 101},
      {ERROR_SHARING_VIOLATION, 32},
      {ERROR_LOCK_VIOLATION, 33},
      {ERROR_WRITE_PROTECT, 19},
      {ERROR_IO_DEVICE, 1117},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::InOutErrorCode(c.error), c.code) << c.error;
}

TEST_F(Win32Files, JapaneseFileNames) {
  // Written and read through the layer by their UTF-8 names...
  for (bool atomic : {false, true}) {
    TextFile f;
    f.Assign(Path(kJapaneseName));
    atomic ? f.RewriteAtomic() : f.Rewrite();
    f.WriteLn(atomic ? "atomic" : "plain");
    f.Close();
    TextFile in;
    in.Assign(Path(kJapaneseName));
    in.Reset();
    EXPECT_EQ(in.ReadLn(), atomic ? "atomic" : "plain");
    in.Close();
  }
  // ...they are the same names to Windows, whatever its code page.
  EXPECT_EQ(Names(), std::vector<std::wstring>{kJapaneseWide});
  const std::wstring wide = Native(dir_).wstring() + L"\\" + kJapaneseWide;
  EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
  fw::TMemoryStream s;
  s.LoadFromFile(Path(kJapaneseName));
  EXPECT_EQ(std::string(s.Bytes().begin(), s.Bytes().end()), "atomic\r\n");
  // A Japanese folder name too.
  const std::string folder = Path("\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80");  // フォルダ
  fs::create_directory(Native(folder));
  TextFile f;
  f.Assign(folder + "\\Clock.in");
  f.RewriteAtomic();
  f.WriteLn("1");
  f.Close();
  EXPECT_EQ(Get("\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80\\Clock.in"), "1\r\n");
}

TEST_F(Win32Files, LoadFromFileTakesOnlyAFile) {
  Put("data.bin", std::string("\x00\x01\xff", 3));
  fw::TMemoryStream s;
  s.LoadFromFile(Path("data.bin"));
  EXPECT_EQ(s.Size(), 3);
  for (const std::string& name : {Path("missing.bin"), dir_, std::string("NUL")}) {
    try {
      s.LoadFromFile(name);
      ADD_FAILURE() << name << ": no error";
    } catch (const fw::EStreamError& e) {
      EXPECT_EQ(e.Message(), "ファイル " + name + " を開けません");
    }
  }
}

TEST(Win32Clock, LocalTimeIsWindowsLocalTime) {
  SYSTEMTIME before{}, after{};
  GetLocalTime(&before);
  const fw::os::LocalTime t = fw::os::LocalTimeNow();
  GetLocalTime(&after);
  // Same day and minute as one of the two readings around it (a minute may turn between).
  const auto same = [&t](const SYSTEMTIME& s) {
    return t.year == s.wYear && t.month == s.wMonth && t.day == s.wDay && t.hour == s.wHour &&
           t.minute == s.wMinute;
  };
  EXPECT_TRUE(same(before) || same(after));
  EXPECT_GE(t.millisecond, 0);
  EXPECT_LE(t.millisecond, 999);
  EXPECT_LE(t.second, 59);
}

}  // namespace
#endif
