// The POSIX half of the registry: the text-file store, what the Win32 calls add over it
// (their contract, the same on both platforms, is in test_registry.cpp, run over a store
// file here), the classes root answered by the desktop, and the XDG associations behind that.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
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
#include "framework/posix/xdgassoc.h"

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
    "\"Blob\"=hex:01,02,\\\r\n"
    "  ff\r\n"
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
  EXPECT_TRUE(s.Problems().empty()) << s.Problems().front();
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
      "  \"m\" = \"3\"  \n";
  fw::RegistryStore& s = Use(text);
  std::vector<std::string> expected;
  for (int line : {3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20}) {
    std::istringstream in(text);
    std::string l;
    for (int n = 0; n < line; ++n) std::getline(in, l);
    expected.push_back("line " + std::to_string(line) + ": " + l);
  }
  EXPECT_EQ(s.Problems(), expected);
  for (const char* name : {"a", "k", "m"})
    EXPECT_NE(s.FindValue("HKEY_CURRENT_USER\\Good", name), nullptr) << name;
  for (const char* name : {"b", "c", "d", "e", "f", "g", "h", "i", "j"})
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
  // No header: noted, and what follows still counts.
  fw::RegistryStore& s = Use("[HKEY_CURRENT_USER\\A]\n\"v\"=\"1\"\n");
  EXPECT_EQ(s.Problems(), std::vector<std::string>{"line 1: [HKEY_CURRENT_USER\\A]"});
  EXPECT_NE(s.FindValue("HKEY_CURRENT_USER\\A", "v"), nullptr);
}

TEST_F(Registry, DeletionLines) {
  fw::RegistryStore& s = Use(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\A\\B]\n\"v\"=\"1\"\n\"w\"=\"2\"\n"
      "[HKEY_CURRENT_USER\\C\\D]\n"
      "[HKEY_CURRENT_USER\\A\\B]\n\"v\"=-\n"
      "[-HKEY_CURRENT_USER\\C]\n");
  EXPECT_TRUE(s.Problems().empty());
  EXPECT_EQ(s.FindValue("HKEY_CURRENT_USER\\A\\B", "v"), nullptr);
  EXPECT_NE(s.FindValue("HKEY_CURRENT_USER\\A\\B", "w"), nullptr);
  EXPECT_FALSE(s.KeyExists("HKEY_CURRENT_USER\\C"));
  EXPECT_FALSE(s.KeyExists("HKEY_CURRENT_USER\\C\\D"));
}

TEST_F(Registry, CreatePersistsToANewFile) {
  fw::RegistryStore& s = Reopen();  // no file, no folder yet
  EXPECT_TRUE(s.Problems().empty());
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
  EXPECT_TRUE(after.Problems().empty());
  EXPECT_TRUE(after.KeyExists("HKEY_CURRENT_USER\\Software\\Porumin"));
  for (const auto& [name, v] : values) {
    EXPECT_EQ(Value(after, name.c_str()).type, v.type) << name;
    EXPECT_EQ(Value(after, name.c_str()).data, v.data) << name;
  }
}

TEST_F(Registry, FilesAreReadAndAppendedInKind) {
  auto utf16 = [](const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  const std::string section = "[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"";
  // The store reads 64 KiB at a time: a long file with a character, or its only line end,
  // split between two reads reads as a short one does. Here the two halves of a UTF-16
  // character fall on either side of the first read's end.
  const size_t read = 65536;
  const size_t comment = (read - 4) / 2 - header.size() - section.size() - 4;
  const std::string padded = header + "; " + std::string(comment, 'p') + "\r\n" + section;
  const std::string lineEnd = "Windows Registry Editor Version 5.00" +
                              std::string(read - 1 - 36, ' ') + "\r\n[HKEY_CURRENT_USER\\A]";
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> value;  // of "v" under A
    std::string appended;
  } cases[] = {
      {"UTF-16", "\xFF\xFE" + utf16(header + section + "x\"\r\n"), "x",
       utf16("\r\n[HKEY_CURRENT_USER\\B]\r\n")},
      {"UTF-16, a character split between reads",
       "\xFF\xFE" + utf16(padded) + "\x3D\xD8" + std::string("\x00\xDE", 2) + utf16("\"\r\n"),
       "\xF0\x9F\x98\x80", utf16("\r\n[HKEY_CURRENT_USER\\B]\r\n")},
      {"UTF-8, its only line end split between reads", lineEnd, std::nullopt,
       "\r\n\r\n[HKEY_CURRENT_USER\\B]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fw::RegistryStore& s = Use(c.text);
    EXPECT_TRUE(s.Problems().empty()) << s.Problems().front();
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

TEST_F(Registry, AStoreThatCannotBeReadIsNeverWritten) {
  fs::create_directories(file);  // a folder where the file should be
  fw::RegistryStore& s = Reopen();
  EXPECT_FALSE(s.Writable());
  EXPECT_FALSE(s.Problems().empty());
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
  const char* reason;  // as the store names it
  bool privileged;     // making it may take rights a test run does not have
};

bool MakePipe(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

std::vector<NotAFile> NotFiles() {
  return {
      {"named pipe", [](const std::string& path, const std::string&) { return MakePipe(path); },
       S_IFIFO, "it is a named pipe", false},
      {"link to a named pipe",
       [](const std::string& path, const std::string& elsewhere) {
         return MakePipe(elsewhere) && ::symlink(elsewhere.c_str(), path.c_str()) == 0;
       },
       S_IFLNK, "it is a named pipe", false},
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
       S_IFSOCK, "it is a socket", false},
      {"device",  // like /dev/null
       [](const std::string& path, const std::string&) {
         return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
       },
       S_IFCHR, "it is a device", true},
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
  EXPECT_FALSE(store->Writable());
  EXPECT_EQ(store->Problems(),
            std::vector<std::string>{std::string("the file cannot be read: ") + c.reason});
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

// A large file costs memory only for the keys asked about: those named to the store are
// read with the file; any other key is read from the file when first asked about, and
// stays as read from then on.
TEST_F(Registry, KeepsOnlyTheKeysAskedAbout) {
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
  fw::RegistryStore store(file, {settings});
  WriteFile(file, text("1,2,3", "second"));
  EXPECT_EQ(read(store, settings, "Anchor Color"), "0,128,0");
  EXPECT_EQ(read(store, "HKEY_CURRENT_USER\\Software\\Other", "v"), "second");
  EXPECT_FALSE(store.KeyExists("HKEY_CURRENT_USER\\Software\\Later"));
  WriteFile(file, text("4,5,6", "third") + "[HKEY_CURRENT_USER\\Software\\Later]\n");
  EXPECT_EQ(read(store, settings, "Anchor Color"), "0,128,0");
  EXPECT_EQ(read(store, "HKEY_CURRENT_USER\\Software\\Other", "v"), "second");
  EXPECT_FALSE(store.KeyExists("HKEY_CURRENT_USER\\Software\\Later"));
}

// The list of lines not understood stays short, however broken a large file is.
TEST_F(Registry, ListsOnlyTheFirstProblems) {
  std::string text = "Windows Registry Editor Version 5.00\n\n";
  const std::string longLine(300, 'x');
  std::string japanese;  // three bytes a character: the cut falls inside one
  for (int i = 0; i < 100; ++i) japanese += "\xE3\x81\xBD";
  text += japanese + "\n";
  for (int i = 0; i < 1000; ++i) text += longLine + "\n";
  fw::RegistryStore& s = Use(text);
  ASSERT_EQ(s.Problems().size(), fw::RegistryStore::kMaxProblems);
  EXPECT_EQ(s.Problems()[0], "line 3: " + japanese.substr(0, 198));
  EXPECT_EQ(s.Problems()[1], "line 4: " + longLine.substr(0, 200));
  EXPECT_EQ(s.Problems().back(), "line 102: " + longLine.substr(0, 200));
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

// ---- XDG associations ---------------------------------------------------------------

class Xdg : public Registry {
 protected:
  fw::XdgDirs dirs{dir / "home/config", {dir / "etc/xdg"}, dir / "home/data",
                   {dir / "usr/local/share", dir / "usr/share"}, {}};
  void App(const std::string& where, const std::string& id, const std::string& exec,
           const std::string& extra = "") {
    WriteFile(where + "/applications/" + id,
              "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec + "\n" + extra);
  }
  void List(const std::string& path, const std::string& text) { WriteFile(path, text); }
  std::string Chosen(const char* mime) {
    auto f = fw::XdgAssociations(dirs).DefaultApplication(mime);
    return f ? fs::path(*f).filename().string() : "(none)";
  }
};

TEST_F(Xdg, ExecLineToCommandLine) {
  struct Case {
    const char* exec;
    std::optional<std::string> command;
  } cases[] = {
      {"firefox %u", "firefox %1"},
      {"firefox %U", "firefox %1"},
      {"thunderbird -compose \"%u\"", "thunderbird -compose \"%1\""},
      {"/usr/bin/mail %f", "/usr/bin/mail %1"},
      {"viewer %F --flag", "viewer %1 --flag"},
      {"browser", "browser"},
      {"app --icon %i %c %k %u", "app --icon %1"},
      {"app %u %f", "app %1"},  // only the first becomes the target
      {"app --url=%u", "app --url=%1"},
      {"app 100%%", "app 100%"},
      {"app %", "app %"},
      {"\"/opt/My Browser/browser\" %u", "\"/opt/My Browser/browser\" %1"},
      {"app \"say \\\"hi\\\"\" %u", "app \"say \\\"hi\\\"\" %1"},
      {"app \"a\\\\\\\\b\" %u", "app a\\b %1"},  // key-file escape, then Exec quoting
      {"app\\sx %u", "app x %1"},  // \s is a blank, so it separates words
      {"app \"\" %u", "app \"\" %1"},
      {"sh -c \"echo \\$HOME\" %u", "sh -c \"echo $HOME\" %1"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"app \"unclosed %u", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fw::XdgAssociations::CommandFromExec(c.exec), c.command) << c.exec;
}

// Runs argv without a shell and gives back what it printed.
std::string Output(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe(out) != 0) return "(no pipe)";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(out[0]);
  if (r != 0) return "(not started)";
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

TEST_F(Xdg, MailHandlersTakingUrlsGetAMailtoUrl) {
  // What each handler is started with ("%%" is a plain "%" in an Exec line), the program's way: the association's command with
  // the bare address appended as a word of its own.
  struct Case {
    const char* exec;
    const char* address;
    const char* printed;
  } cases[] = {
      {"printf <%%s> %u", "neko@example.com", "<mailto:neko@example.com>"},
      {"printf \"<%%s>\" \"%U\"", "neko@example.com", "<mailto:neko@example.com>"},
      {"printf <%%s|%%s> --to=%u! it's", "a@b.c", "<--to=mailto:a@b.c!|it's>"},
      {"printf <%%s> %u", "$(touch x); 'q' \"d\" *", "<mailto:$(touch x); 'q' \"d\" *>"},
      {"printf <%%s> %f", "neko@example.com", "<neko@example.com>"},  // a file: no URL
  };
  for (const Case& c : cases) {
    std::optional<std::string> command = fw::XdgAssociations::MailCommandFromExec(c.exec);
    ASSERT_TRUE(command) << c.exec;
    EXPECT_EQ(Output(htlabel::BuildLinkArgv(*command, c.address)), c.printed) << c.exec;
  }
  EXPECT_EQ(fw::XdgAssociations::MailCommandFromExec("mail \"%u"), std::nullopt);

  // Only the mailto association takes this form.
  App(dir / "usr/share", "mailer.desktop", "printf <%%s> %u");
  List(dir / "home/config/mimeapps.list",
       "[Default Applications]\nx-scheme-handler/mailto=mailer.desktop\n"
       "x-scheme-handler/news=mailer.desktop\n");
  fw::XdgAssociations xdg(dirs);
  EXPECT_EQ(xdg.CommandFor("x-scheme-handler/news"), "printf <%s> %1");
  std::optional<std::string> mail = xdg.CommandFor("x-scheme-handler/mailto");
  ASSERT_TRUE(mail);
  EXPECT_EQ(Output(htlabel::BuildLinkArgv(*mail, "neko@example.com")), "<mailto:neko@example.com>");
}

TEST_F(Xdg, LookupOrderAndSections) {
  App(dir / "usr/share", "browser-a.desktop", "browser-a %u");
  App(dir / "usr/share", "browser-b.desktop", "browser-b %u");
  App(dir / "usr/share", "mailer.desktop", "mailer %u");
  List(dir / "usr/share/applications/mimeapps.list",
       "[Default Applications]\ntext/html=browser-b.desktop\n");
  EXPECT_EQ(Chosen("text/html"), "browser-b.desktop");

  // A user's list comes before the system's; an uninstalled entry is passed over.
  List(dir / "home/config/mimeapps.list",
       "[Default Applications]\ntext/html=gone.desktop;browser-a.desktop;\n"
       "[Added Associations]\nx-scheme-handler/mailto=mailer.desktop;\n");
  EXPECT_EQ(Chosen("text/html"), "browser-a.desktop");
  EXPECT_EQ(Chosen("x-scheme-handler/mailto"), "mailer.desktop");
  EXPECT_EQ(Chosen("TEXT/HTML"), "browser-a.desktop");

  // The current desktop's own list comes first.
  dirs.desktops = {"XFCE"};
  List(dir / "home/config/xfce-mimeapps.list",
       "[Default Applications]\ntext/html=browser-b.desktop\n");
  EXPECT_EQ(Chosen("text/html"), "browser-b.desktop");

  // A default anywhere beats an added association earlier on.
  List(dir / "etc/xdg/mimeapps.list",
       "[Default Applications]\nx-scheme-handler/mailto=browser-a.desktop\n");
  EXPECT_EQ(Chosen("x-scheme-handler/mailto"), "browser-a.desktop");

  EXPECT_EQ(Chosen("image/png"), "(none)");
}

TEST_F(Xdg, RemovedAssociationsAndBrokenEntries) {
  App(dir / "usr/share", "hidden.desktop", "hidden %u", "Hidden=true\n");
  App(dir / "usr/share", "link.desktop", "link %u", "");
  WriteFile(dir / "usr/share/applications/link.desktop",
            "[Desktop Entry]\nType=Link\nURL=http://example.com/\nExec=x %u\n");
  App(dir / "usr/share", "noexec.desktop", "");
  App(dir / "usr/share", "badquote.desktop", "app \"%u");
  App(dir / "usr/share", "mailer.desktop", "mailer %u");
  App(dir / "usr/share", "other.desktop", "other %u");
  List(dir / "home/config/mimeapps.list",
       "[Removed Associations]\nx-scheme-handler/mailto=mailer.desktop\n");
  List(dir / "usr/share/applications/mimeapps.list",
       "[Default Applications]\n"
       "x-scheme-handler/mailto=hidden.desktop;link.desktop;noexec.desktop;badquote.desktop\n"
       "[Added Associations]\nx-scheme-handler/mailto=mailer.desktop;other.desktop\n");
  EXPECT_EQ(Chosen("x-scheme-handler/mailto"), "other.desktop");
}

TEST_F(Xdg, DesktopFileIdsAndShadowing) {
  // "vendor-browser.desktop" may sit in a vendor/ folder; the user's copy shadows the system's.
  WriteFile(dir / "usr/share/applications/vendor/browser.desktop",
            "[Desktop Entry]\nType=Application\nExec=system-browser %u\n");
  List(dir / "home/config/mimeapps.list",
       "[Default Applications]\ntext/html=vendor-browser.desktop\n");
  fw::XdgAssociations xdg(dirs);
  EXPECT_EQ(xdg.CommandFor("text/html"), "system-browser %1");
  App(dir / "home/data", "vendor-browser.desktop", "my-browser %u");
  EXPECT_EQ(xdg.CommandFor("text/html"), "my-browser %1");
  // A hidden user copy hides the system one too.
  App(dir / "home/data", "vendor-browser.desktop", "my-browser %u", "Hidden=true\n");
  EXPECT_EQ(xdg.CommandFor("text/html"), std::nullopt);
}

TEST_F(Xdg, ClassesRootFallsBackToTheDesktop) {
  App(dir / "usr/share", "webbrowser.desktop", "webbrowser --new-tab %u");
  App(dir / "home/data", "mailclient.desktop", "\"/opt/Mail Client/mail\" -compose \"%u\"");
  List(dir / "home/config/mimeapps.list",
       "[Default Applications]\ntext/html=webbrowser.desktop\n"
       "x-scheme-handler/mailto=mailclient.desktop\n");
  fw::XdgAssociations xdg(dirs);
  SetDesktopAssociations(&xdg);
  Reopen();

  std::string cls, command, mail;
  ASSERT_EQ(DefaultValue(HKEY_CLASSES_ROOT, ".htm", cls), ERROR_SUCCESS);
  ASSERT_EQ(DefaultValue(HKEY_CLASSES_ROOT, (cls + "\\shell\\open\\command").c_str(), command),
            ERROR_SUCCESS);
  EXPECT_EQ(command, "webbrowser --new-tab %1");
  ASSERT_EQ(DefaultValue(HKEY_CLASSES_ROOT, "mailto\\shell\\open\\command", mail), ERROR_SUCCESS);
  EXPECT_EQ(mail, "/bin/sh -c \"exec '/opt/Mail Client/mail' '-compose' \\\"mailto:$1\\\"\" sh \"%1\"");

  // A user's classes-root key in the store replaces the desktop's answer.
  Use("Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CLASSES_ROOT\\mailto\\shell\\open\\command]\n@=\"mutt %1\"\n");
  ASSERT_EQ(DefaultValue(HKEY_CLASSES_ROOT, "mailto\\shell\\open\\command", mail), ERROR_SUCCESS);
  EXPECT_EQ(mail, "mutt %1");
}

}  // namespace
