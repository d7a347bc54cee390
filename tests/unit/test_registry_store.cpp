// The POSIX half of the registry: the text-file store, what the Win32 calls add over it
// (their contract, the same on both platforms, is in test_registry.cpp, run over a store
// file here), and the classes root answered by the desktop through xdg-utils.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "components/LinkCommand.h"
#include "framework/core/errors.h"
#include "framework/core/registry.h"
#include "framework/posix/registry_store.h"

namespace {

namespace fs = std::filesystem;
using namespace fw::win;

class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "porumin-reg-XXXXXX").string();
    path_ = ::mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Answers from a table, counting the questions.
class FakeAssociations : public fw::DesktopAssociations {
 public:
  std::map<std::string, std::string> commands;
  mutable int asked = 0;
  std::optional<std::string> CommandFor(const std::string& mime) const override {
    ++asked;
    auto it = commands.find(mime);
    if (it == commands.end()) return std::nullopt;
    return it->second;
  }
};

const char* const kIE = "Software\\Microsoft\\Internet Explorer";

class Registry : public ::testing::Test {
 protected:
  void TearDown() override {
    SetRegistryStore(nullptr);
    SetDesktopAssociations(nullptr);
    EXPECT_EQ(OpenKeyCount(), openBefore_) << "a key handle was not closed";
  }
  // Uses a store file with the given text.
  fw::RegistryStore& Use(const std::string& text) {
    WriteFile(file, text);
    return Reopen();
  }
  fw::RegistryStore& Reopen() {
    store_ = std::make_unique<fw::RegistryStore>(file);
    SetRegistryStore(store_.get());
    return *store_;
  }
  // The default value of a key as RegQueryValueA reads it into 260 bytes.
  int32_t DefaultValue(HKEY root, const char* path, std::string& out) {
    char buf[260];
    std::memset(buf, 'X', sizeof buf);
    int32_t size = sizeof buf;
    int32_t r = RegQueryValueA(root, path, buf, &size);
    out = r == ERROR_SUCCESS ? std::string(buf) : std::string();
    return r;
  }

  TempDir dir;
  std::string file = dir / "config/porumin-clock/registry.reg";

 private:
  std::unique_ptr<fw::RegistryStore> store_;
  size_t openBefore_ = OpenKeyCount();
};

const char* const kAllForms =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; the browser's link colours\r\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Settings]\r\n"
    "\"Anchor Color\"=\"0,128,0\"\r\n"
    "\"Quoted\"=\"say \\\"hi\\\" to C:\\\\temp\"\r\n"
    "@=\"the default\"\r\n"
    "\"Count\"=dword:0000000a\r\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,00,00,62,00,00,00\r\n"
    "\"Blob\"=hex:01,02,ff\r\n"
    "\"Empty\"=hex:\r\n"
    "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    "\"Japanese\"=\"\xE3\x81\xBD\xE3\x82\x8B\xE3\x81\xBF\xE3\x82\x93\"\r\n"
    "\r\n"
    "[HKEY_CLASSES_ROOT\\mailto\\shell\\open\\command]\r\n"
    "@=\"mail.exe /m:%1\"\r\n";

fw::RegValue Value(const fw::RegistryStore& s, const char* name) {
  const fw::RegValue* v =
      s.FindValue("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Settings", name);
  return v ? *v : fw::RegValue{0xFFFF, {}};
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST_F(Registry, ParsesEveryValueForm) {
  fw::RegistryStore& s = Use(kAllForms);
  struct Expect {
    const char* name;
    uint32_t type;
    std::string data;
  } table[] = {
      {"Anchor Color", REG_SZ, std::string("0,128,0\0", 8)},
      {"Quoted", REG_SZ, std::string("say \"hi\" to C:\\temp\0", 20)},
      {"", REG_SZ, std::string("the default\0", 12)},
      {"Count", REG_DWORD, std::string("\x0a\0\0\0", 4)},
      {"Expand", REG_EXPAND_SZ, std::string("%A%\0b\0", 6)},  // not expanded, both NULs kept
      {"Blob", REG_BINARY, "\x01\x02\xff"},
      {"Empty", REG_BINARY, ""},
      {"Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
      {"Japanese", REG_SZ,
       "\xE3\x81\xBD\xE3\x82\x8B\xE3\x81\xBF\xE3\x82\x93" + std::string(1, '\0')},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(e.name);
    fw::RegValue v = Value(s, e.name);
    EXPECT_EQ(v.type, e.type);
    EXPECT_EQ(v.data, Bytes(e.data));
  }
  EXPECT_TRUE(s.KeyExists("HKEY_CLASSES_ROOT\\mailto\\shell"));  // parents exist
  EXPECT_FALSE(s.KeyExists("HKEY_CLASSES_ROOT\\mailto\\shell\\print"));
}

// Names ignore case in the calls (test_registry.cpp); in the file as well.
TEST_F(Registry, OneKeyInTwoSpellingsIsOneKey) {
  fw::RegistryStore& s = Use(
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n\n"
      "[hkey_current_user\\a]\n\"X\"=\"2\"\n\"y\"=\"3\"\n");
  EXPECT_EQ(s.FindValue("HKEY_CURRENT_USER\\A", "x")->data, Bytes(std::string("2\0", 2)));
  EXPECT_NE(s.FindValue("Hkey_Current_User\\a", "Y"), nullptr);
}

TEST_F(Registry, SkipsMalformedLinesAndKeepsTheRest) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "\"orphan\"=\"before any key\"\n"           // 3
      "[HKEY_CURRENT_USER\\Good]\n"
      "\"a\"=\"1\"\n"
      "\"b\"=\"unterminated\n"                     // 6
      "\"c\"=dword:123456789\n"                    // 7: nine digits
      "\"d\"=dword:xyz\n"                          // 8
      "\"e\"=hex:01,zz\n"                          // 9
      "\"f\"=hex(q):00\n"                          // 10
      "\"g\"=\"bad \\n escape\"\n"                 // 11
      "\"h\"\"no equals\"\n"                       // 12
      "\"i\"=\"trailing\" junk\n"                  // 13
      "no quotes=\"x\"\n"                          // 14
      "\"j\"=what\n"                               // 15
      "\"k\"=\"2\"\n"
      "[HKEY_NOWHERE\\X]\n"                        // 17
      "\"l\"=\"lost with its key\"\n"              // 18
      "[HKEY_CURRENT_USER\\Good\n"                 // 19
      "[HKEY_CURRENT_USER\\\\Empty\\Name]\n"       // 20
      "[HKEY_CURRENT_USER\\Good]\n"
      "  \"m\" = \"3\"  \n"
      // Deletions and continued hex data are lines this reader does not understand.
      "[-HKEY_CURRENT_USER\\Good]\n"
      "\"n\"=\"lost with its line above\"\n"
      "[HKEY_CURRENT_USER\\Good]\n"
      "\"a\"=-\n"
      "\"o\"=hex:01,\\\n"
      "  02\n";
  fw::RegistryStore& s = Use(text);
  for (const char* name : {"a", "k", "m"})
    EXPECT_NE(s.FindValue("HKEY_CURRENT_USER\\Good", name), nullptr) << name;
  EXPECT_EQ(s.FindValue("HKEY_CURRENT_USER\\Good", "a")->data, Bytes(std::string("1\0", 2)));
  for (const char* name : {"b", "c", "d", "e", "f", "g", "h", "i", "j", "l", "n", "o"})
    EXPECT_EQ(s.FindValue("HKEY_CURRENT_USER\\Good", name), nullptr) << name;

  // Creating a key keeps every byte that was there, understood or not.
  ASSERT_TRUE(s.CreateKey("HKEY_CURRENT_USER\\New", true));
  std::string after = ReadFile(file);
  EXPECT_EQ(after, text + "\n[HKEY_CURRENT_USER\\New]\n");
}

TEST_F(Registry, MissingHeaderOrGarbageNeverCrashes) {
  const std::string cases[] = {
      "",
      "\xFF\xFE",
      "\xFF\xFE\x41",
      "[",
      "]",
      "[]",
      "[-]",
      "@",
      "@=",
      "\"",
      "\"\\",
      "hex:",
      "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:01,\\",
      "[HKEY_CURRENT_USER\\A]\n\"v\"=hex(7):41",
      std::string("[HKEY_CURRENT_USER\\A]\n\"v\"=\"a\0b\"", 27),
      "\x01\x02\x03\n\n\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    fw::RegistryStore& s = Use(text);
    EXPECT_TRUE(s.KeyExists("HKEY_CURRENT_USER"));
  }
  // No header: what follows still counts.
  fw::RegistryStore& s = Use("[HKEY_CURRENT_USER\\A]\n\"v\"=\"1\"\n");
  EXPECT_NE(s.FindValue("HKEY_CURRENT_USER\\A", "v"), nullptr);
}

TEST_F(Registry, CreatePersistsToANewFile) {
  Reopen();  // no file, no folder yet
  HKEY k = nullptr;
  uint32_t disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kIE, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &k, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(k);
  const std::string written = ReadFile(file);
  EXPECT_EQ(written,
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer]\r\n");

  // A second store sees it, with its parents; creating it again writes nothing.
  Reopen();
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\microsoft", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(k);
  EXPECT_EQ(ReadFile(file), written);

  // A second new key is appended after a blank line.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Other", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(ReadFile(file), written + "\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(file).parent_path()), {}), 1);
}

TEST_F(Registry, WriteRoundTripKeepsTheFileAndItsValues) {
  // LF line ends, no final newline: both kept, the new section follows the file's style.
  std::string text = kAllForms;
  for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 1);
  text.pop_back();
  fw::RegistryStore& before = Use(text);
  std::map<std::string, fw::RegValue> values;
  for (const char* n : {"Anchor Color", "Quoted", "", "Count", "Expand", "Blob", "Empty", "Multi"})
    values[n] = Value(before, n);
  ::chmod(file.c_str(), 0640);

  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Porumin", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(ReadFile(file), text + "\n\n[HKEY_CURRENT_USER\\Software\\Porumin]\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  fw::RegistryStore& after = Reopen();
  EXPECT_TRUE(after.KeyExists("HKEY_CURRENT_USER\\Software\\Porumin"));
  for (const auto& [name, v] : values) {
    EXPECT_EQ(Value(after, name.c_str()).type, v.type) << name;
    EXPECT_EQ(Value(after, name.c_str()).data, v.data) << name;
  }
}

TEST_F(Registry, FilesAreReadAndAppendedInKind) {
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  const std::string section = "[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"";
  // A long file whose only line end lies past the first 64 KiB reads as a short one does.
  const size_t read = 65536;
  const std::string lineEnd = "Windows Registry Editor Version 5.00" +
                              std::string(read - 1 - 36, ' ') + "\r\n[HKEY_CURRENT_USER\\A]";
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> value;  // of "v" under A
    std::string appended;
  } cases[] = {
      {"UTF-8, its only line end past the first 64 KiB", lineEnd, std::nullopt,
       "\r\n\r\n[HKEY_CURRENT_USER\\B]\r\n"},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + header + section + "x\"\r\n", "x",
       "\r\n[HKEY_CURRENT_USER\\B]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fw::RegistryStore& s = Use(c.text);
    EXPECT_TRUE(s.KeyExists("HKEY_CURRENT_USER\\A"));
    const fw::RegValue* v = s.FindValue("HKEY_CURRENT_USER\\A", "v");
    EXPECT_EQ(v ? std::optional<std::string>(std::string(v->data.begin(), v->data.end() - 1))
                : std::nullopt,
              c.value);
    ASSERT_TRUE(s.CreateKey("HKEY_CURRENT_USER\\B", true));
    const std::string after = ReadFile(file);
    EXPECT_TRUE(after.starts_with(c.text));
    EXPECT_EQ(after.substr(std::min(after.size(), c.text.size())), c.appended);
  }
}

// A file this reader cannot take whole has no keys and is left as it is: one in UTF-16
// (as the Windows registry editor exports), and one larger than the store reads.
TEST_F(Registry, FilesNotReadAreNeverWritten) {
  const std::string section = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : section) utf16 += std::string{c, '\0'};
  const std::string atLimit =
      section + "; " + std::string(fw::RegistryStore::kMaxFileSize - section.size() - 3, 'x') + "\n";
  const std::string large = atLimit + "\n";
  for (const std::string& text : {utf16, large}) {
    SCOPED_TRACE(text.substr(0, 8));
    fw::RegistryStore& s = Use(text);
    EXPECT_FALSE(s.KeyExists("HKEY_CURRENT_USER\\A"));
    EXPECT_FALSE(s.CreateKey("HKEY_CURRENT_USER\\B", true));
    EXPECT_EQ(ReadFile(file), text);
  }
  // At the size limit the file is read.
  EXPECT_TRUE(Use(atLimit).KeyExists("HKEY_CURRENT_USER\\A"));
}

TEST_F(Registry, AStoreThatCannotBeReadIsNeverWritten) {
  fs::create_directories(file);  // a folder where the file should be
  fw::RegistryStore& s = Reopen();
  HKEY k = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kIE, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(k, nullptr);
  EXPECT_TRUE(fs::is_directory(file));
  // Volatile keys need no file.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Volatile", 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_TRUE(s.KeyExists("HKEY_CURRENT_USER\\Volatile"));
}

// Lets a reader blocked on opening a named pipe go on, so that a store that waits on one
// fails the test instead of hanging it: now and then opens the pipe's writing end, which
// succeeds only while someone waits to read, and closes it again.
class PipeReleaser {
 public:
  explicit PipeReleaser(const std::string& pipe)
      : thread_([this, pipe] {
          std::unique_lock<std::mutex> lock(mutex_);
          while (!stopped_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) {
            int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
              ++released_;
              ::close(fd);
            }
          }
        }) {}
  // How often a reader was found waiting.
  int Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
    return released_;
  }
  ~PipeReleaser() {
    if (thread_.joinable()) Stop();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  int released_ = 0;
  std::thread thread_;
};

struct NotAFile {
  const char* name;
  // Makes it at `path` (`elsewhere` is free for a link's target); false: not made.
  std::function<bool(const std::string& path, const std::string& elsewhere)> make;
  mode_t kind;         // what the file's place holds
  bool privileged;     // making it may take rights a test run does not have
};

bool MakePipe(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

std::vector<NotAFile> NotFiles() {
  return {
      {"named pipe", [](const std::string& path, const std::string&) { return MakePipe(path); },
       S_IFIFO, false},
      {"link to a named pipe",
       [](const std::string& path, const std::string& elsewhere) {
         return MakePipe(elsewhere) && ::symlink(elsewhere.c_str(), path.c_str()) == 0;
       },
       S_IFLNK, false},
      {"socket",
       [](const std::string& path, const std::string&) {
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
         ::close(fd);
         return ok;
       },
       S_IFSOCK, false},
      {"device",  // like /dev/null
       [](const std::string& path, const std::string&) {
         return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
       },
       S_IFCHR, true},
  };
}

void PrintTo(const NotAFile& c, std::ostream* os) { *os << c.name; }

// Each kind made where the store file should be; where this run may not make it, the
// test is reported skipped.
class StoreOnNoFile : public Registry, public ::testing::WithParamInterface<NotAFile> {
 protected:
  void SetUp() override {
    Registry::SetUp();
    fs::create_directories(fs::path(file).parent_path());
    if (GetParam().make(file, elsewhere)) return;
    const int error = errno;
    if (GetParam().privileged && error == EPERM)
      GTEST_SKIP() << "making a " << GetParam().name << " takes rights this run does not have";
    FAIL() << "cannot make a " << GetParam().name << ": " << std::strerror(error);
  }
  const std::string elsewhere = dir / "elsewhere";
};

TEST_P(StoreOnNoFile, IsNeitherWaitedOnNorWritten) {
  const NotAFile& c = GetParam();
  std::optional<PipeReleaser> releaser;
  if (c.kind == S_IFIFO) releaser.emplace(file);
  if (c.kind == S_IFLNK) releaser.emplace(elsewhere);
  auto store = std::make_unique<fw::RegistryStore>(file);
  SetRegistryStore(store.get());
  // The program starts without settings from it, and never writes to it.
  {
    fw::TRegIniFile ini(kIE);
    EXPECT_EQ(ini.CurrentKey(), nullptr);
    EXPECT_EQ(ini.ReadString("Settings", "Anchor Color", "0,0,255"), "0,0,255");
  }
  EXPECT_FALSE(store->CreateKey("HKEY_CURRENT_USER\\Software\\Porumin", true));
  if (releaser) {
    EXPECT_EQ(releaser->Stop(), 0) << "opening it waited for a writer";
  }
  SetRegistryStore(nullptr);
  struct stat st {};
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
  if (c.kind == S_IFLNK) {
    ASSERT_EQ(::lstat(elsewhere.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(file).parent_path()), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(Registry, StoreOnNoFile, ::testing::ValuesIn(NotFiles()),
                         [](const ::testing::TestParamInfo<NotAFile>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The file is read once, when the store is made; a key created later is appended to what
// the file holds then, another writer's lines included.
TEST_F(Registry, ReadsTheFileOnceAndAppendsToItsLatestContents) {
  const std::string settings =
      "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Settings";
  auto text = [](const char* colour, const char* other) {
    return std::string("Windows Registry Editor Version 5.00\n\n") +
           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Settings]\n" +
           "\"Anchor Color\"=\"" + colour + "\"\n\n" +
           "[HKEY_CURRENT_USER\\Software\\Other]\n\"v\"=\"" + other + "\"\n";
  };
  auto read = [](const fw::RegistryStore& s, const std::string& key, const char* name) {
    const fw::RegValue* v = s.FindValue(key, name);
    return v ? std::string(v->data.begin(), v->data.end() - 1) : std::string("(missing)");
  };
  WriteFile(file, text("0,128,0", "first"));
  fw::RegistryStore store(file);
  const std::string later = text("1,2,3", "second") + "[HKEY_CURRENT_USER\\Software\\Later]\n";
  WriteFile(file, later);
  EXPECT_EQ(read(store, settings, "Anchor Color"), "0,128,0");
  EXPECT_EQ(read(store, "HKEY_CURRENT_USER\\Software\\Other", "v"), "first");
  EXPECT_FALSE(store.KeyExists("HKEY_CURRENT_USER\\Software\\Later"));
  ASSERT_TRUE(store.CreateKey("HKEY_CURRENT_USER\\Software\\New", true));
  EXPECT_EQ(ReadFile(file), later + "\n[HKEY_CURRENT_USER\\Software\\New]\n");
}

// Lines of any size or content cost no more than the file's bytes, and the lines around
// them read as they would without them.
TEST_F(Registry, HostileLinesAreSkippedAndTheRestRead) {
  std::string deep = "[HKEY_CURRENT_USER";
  for (int i = 0; i < 100000; ++i) deep += "\\a";
  const struct {
    const char* name;
    std::string lines;
  } cases[] = {
      {"a line of 900 000 bytes", std::string(900000, 'x')},
      {"an unclosed name of 500 000 bytes", "[HKEY_CURRENT_USER\\Good]\n\"" + std::string(500000, 'y')},
      {"a key 100 000 levels deep", deep + "]\n\"w\"=dword:1"},
      {"NULs and binary bytes", std::string("\0\xFF\x01[\0]\n\"\0\"=\0\n@=hex:\xC3\x28\n\x7F\x80\xFE", 25)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "Windows Registry Editor Version 5.00\n\n" + c.lines +
                             "\n[HKEY_CURRENT_USER\\Good]\n\"v\"=\"1\"\n";
    fw::RegistryStore& s = Use(text);
    const fw::RegValue* v = s.FindValue("HKEY_CURRENT_USER\\Good", "v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->data, Bytes(std::string("1\0", 2)));
    ASSERT_TRUE(s.CreateKey("HKEY_CURRENT_USER\\New", true));
    EXPECT_EQ(ReadFile(file), text + "\n[HKEY_CURRENT_USER\\New]\n");
  }
  // The deep key exists with its parents.
  EXPECT_TRUE(Use(deep + "]\n").KeyExists("HKEY_CURRENT_USER\\a\\a\\a"));
}

TEST_F(Registry, CreateRefusesNamesTheFileCannotHold) {
  fw::RegistryStore& s = Reopen();
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A\nB", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(s.KeyExists("HKEY_CURRENT_USER\\A\nB"));
}

// The calls' contract itself (test_registry.cpp) runs over a store file on POSIX; what
// follows is what only the store adds.

TEST_F(Registry, OpeningAMissingKeyWritesNothing) {
  Use(kAllForms);
  HKEY k = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_ALL_ACCESS, &k),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadFile(file), kAllForms);
  EXPECT_FALSE(Reopen().KeyExists("HKEY_CURRENT_USER\\Software\\Missing"));
}

TEST_F(Registry, TheWrapperReadsTheClassesRootFromTheFile) {
  Use(kAllForms);
  fw::TRegistry reg;
  EXPECT_FALSE(reg.ValueExists(""));  // no current key
  reg.SetRootKey(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(reg.OpenKey("mailto\\shell\\open\\command", false));
  EXPECT_EQ(reg.ReadString(""), "mail.exe /m:%1");
}

TEST_F(Registry, IniWrapperCreatesTheKeyOnce) {
  Reopen();
  { fw::TRegIniFile ini(kIE); }
  const std::string written = ReadFile(file);
  EXPECT_NE(written.find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer]"),
            std::string::npos);
  Reopen();
  { fw::TRegIniFile ini(kIE); }
  EXPECT_EQ(ReadFile(file), written);
}

TEST_F(Registry, WithoutTheKeySectionsComeFromTheRoot) {
  // The key cannot be created (the store is unreadable): no current key, and "Settings"
  // is looked up directly under the root.
  fs::create_directories(file);
  Reopen();
  fw::TRegIniFile ini(kIE);
  EXPECT_EQ(ini.CurrentKey(), nullptr);
  EXPECT_EQ(ini.ReadString("Settings", "Anchor Color", "0,0,255"), "0,0,255");
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Settings", 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(ini.ReadString("Settings", "Anchor Color", "0,0,255"), "0,0,255");
  fw::TRegIniFile again(kIE);
  EXPECT_EQ(again.CurrentKey(), nullptr);
}

TEST_F(Registry, WithoutAStoreNothingExists) {
  SetRegistryStore(nullptr);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kIE, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kIE, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_ACCESS_DENIED);
  fw::TRegIniFile ini(kIE);
  EXPECT_EQ(ini.ReadString("Settings", "Anchor Color", "0,0,255"), "0,0,255");
}

// ---- classes root answered by the desktop ---------------------------------------------

TEST_F(Registry, ClassesRootAsksTheDesktopForMissingKeys) {
  Reopen();
  FakeAssociations desk;
  desk.commands["text/html"] = "browser --new-window %1";
  desk.commands["x-scheme-handler/mailto"] = "mailer \"%1\"";
  SetDesktopAssociations(&desk);

  std::string text;
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, ".htm", text), ERROR_SUCCESS);
  EXPECT_EQ(text, kDesktopHtmlClass);
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, (text + "\\shell\\open\\command").c_str(), text),
            ERROR_SUCCESS);
  EXPECT_EQ(text, "browser --new-window %1");
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, "MAILTO\\Shell\\Open\\Command", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "mailer \"%1\"");
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, "mailto\\shell", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "");  // parents exist, with no value
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, "mailto\\shell\\print", text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, ".html", text), ERROR_FILE_NOT_FOUND);
  // Only the classes root is answered.
  EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, ".htm", text), ERROR_FILE_NOT_FOUND);

  // No handler on the desktop: the key is missing.
  desk.commands.erase("x-scheme-handler/mailto");
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, "mailto\\shell\\open\\command", text),
            ERROR_FILE_NOT_FOUND);
  // Nothing is written for answered keys.
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(Registry, ClassesRootKeysInTheFileWin) {
  Use("Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CLASSES_ROOT\\.htm]\n@=\"htmlfile\"\n"
      "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\n@=\"iexplore.exe \\\"%1\\\"\"\n"
      "[HKEY_CLASSES_ROOT\\mailto\\shell\\open\\command]\n");
  FakeAssociations desk;
  desk.commands["text/html"] = "browser %1";
  desk.commands["x-scheme-handler/mailto"] = "mailer %1";
  SetDesktopAssociations(&desk);
  std::string text;
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, ".htm", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "htmlfile");
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "iexplore.exe \"%1\"");
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, "mailto\\shell\\open\\command", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "");  // the file's key, even without a value
  EXPECT_EQ(desk.asked, 0);
}

// ---- xdg-utils ------------------------------------------------------------------------

// PATH folders holding (or not) the tools of xdg-utils.
class XdgTools : public Registry {
 protected:
  std::string Folder(const std::string& name, std::initializer_list<const char*> tools,
                     fs::perms perms = fs::perms::owner_all) {
    const std::string folder = dir / name;
    fs::create_directories(folder);
    for (const char* tool : tools) {
      WriteFile(folder + "/" + tool, "#!/bin/sh\n");
      fs::permissions(folder + "/" + tool, perms);
    }
    return folder;
  }
};

TEST_F(XdgTools, AnswerOnlyWhereTheToolIsInstalled) {
  const std::string both = Folder("both", {"xdg-open", "xdg-email"});
  const std::string open = Folder("open", {"xdg-open"});
  const std::string email = Folder("email", {"xdg-email"});
  const std::string unrunnable = Folder("unrunnable", {"xdg-open", "xdg-email"},
                                        fs::perms::owner_read | fs::perms::owner_write);
  const std::string folders = Folder("folders", {});
  fs::create_directories(folders + "/xdg-open");
  fs::create_directories(folders + "/xdg-email");
  const std::optional<std::string> none, web = "xdg-open \"%1\"", mail = "xdg-email \"%1\"";
  const struct {
    std::string path;
    std::optional<std::string> html, mailto;
  } cases[] = {
      {both, web, mail},
      {open, web, none},
      {email, none, mail},
      {unrunnable + ":" + folders, none, none},
      {"::" + unrunnable + "::" + open + ":" + email + ":", web, mail},
      {"", none, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const fw::XdgUtils xdg(c.path);
    EXPECT_EQ(xdg.CommandFor("text/html"), c.html);
    EXPECT_EQ(xdg.CommandFor("x-scheme-handler/http"), c.html);  // what ShellOpen asks
    EXPECT_EQ(xdg.CommandFor("x-scheme-handler/mailto"), c.mailto);
  }
}

TEST_F(XdgTools, ClassesRootFallsBackToThemAndTheTargetStaysOneWord) {
  const fw::XdgUtils xdg(Folder("bin", {"xdg-open", "xdg-email"}));
  SetDesktopAssociations(&xdg);
  Reopen();
  std::string cls, web, mail;
  ASSERT_EQ(DefaultValue(HKEY_CLASSES_ROOT, ".htm", cls), ERROR_SUCCESS);
  ASSERT_EQ(DefaultValue(HKEY_CLASSES_ROOT, (cls + "\\shell\\open\\command").c_str(), web),
            ERROR_SUCCESS);
  ASSERT_EQ(DefaultValue(HKEY_CLASSES_ROOT, "mailto\\shell\\open\\command", mail), ERROR_SUCCESS);
  // Whatever the target holds, it reaches the tool as one argument, never through a shell.
  for (const std::string target :
       {"neko@example.com", "-x", "--attach=/etc/passwd", "a b\t\"c\" 'd'", "$(touch x); `y` | z *",
        "%1 \\\"%1\\\""}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(htlabel::BuildLinkArgv(web, target), (std::vector<std::string>{"xdg-open", target}));
    EXPECT_EQ(htlabel::BuildLinkArgv(mail, target), (std::vector<std::string>{"xdg-email", target}));
  }

  // A user's classes-root key in the store replaces the desktop's answer.
  Use("Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CLASSES_ROOT\\mailto\\shell\\open\\command]\n@=\"mutt %1\"\n");
  ASSERT_EQ(DefaultValue(HKEY_CLASSES_ROOT, "mailto\\shell\\open\\command", mail), ERROR_SUCCESS);
  EXPECT_EQ(mail, "mutt %1");
}

}  // namespace
