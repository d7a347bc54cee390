// The registry calls' contract (framework/core/registry.h) and the framework's wrappers
// over them, the same on both platforms: on POSIX against a store file, on Windows against
// the real registry, in a scratch key either way (RegistrySandbox).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/core/errors.h"
#include "framework/core/registry.h"
#include "registry_sandbox.h"

namespace {

using namespace fw::win;
using test_util::RegistrySandbox;

const std::string kBase = RegistrySandbox::kBase;
// Tests pass full paths like this one to the registry calls, while the sandbox's own methods take
// paths relative to kBase.
const std::string kSettings = kBase + "\\Internet Explorer\\Settings";
const std::string kJapanese = "\xE3\x81\xBD\xE3\x82\x8B\xE3\x81\xBF\xE3\x82\x93";  // ぽるみん

class RegistryApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // The browser's link settings in every form a value takes.
    const std::string s = "Internet Explorer\\Settings";
    box.String(s, "Anchor Color", "0,128,0");
    box.String(s, "Quoted", "say \"hi\" to C:\\temp");
    box.String(s, "", "the default");
    box.Dword(s, "Count", 10);
    // The explicit length carries the text past its inner NUL; built from the bare literal, the
    // string would end after "%A%". The REG_MULTI_SZ value below needs its length for the same
    // reason.
    box.String(s, "Expand", std::string("%A%\0b", 5), REG_EXPAND_SZ);
    box.Binary(s, "Blob", {1, 2, 0xff});
    box.Binary(s, "Empty", {});
    box.String(s, "Multi", std::string("a\0b\0\0", 5), REG_MULTI_SZ);
    box.String(s, "Japanese", kJapanese);
    box.String(s, kJapanese, "named in Japanese");
  }
  // Runs after each test body, when the test's local wrappers are already destroyed, so a wrapper
  // that fails to release its key is caught here. A test that leaves early through a failed ASSERT
  // may report a second failure here for a key it had no chance to close.
  void TearDown() override { EXPECT_EQ(OpenKeyCount(), openBefore) << "a key handle was not closed"; }

  // The default value of a key as RegQueryValueA reads it into 260 bytes.
  static int32_t DefaultValue(HKEY root, const std::string& path, std::string& out) {
    char buf[260];
    // With the buffer full of 'X', an empty result can only come from a NUL that the call wrote,
    // not from memory that happened to be zero.
    std::memset(buf, 'X', sizeof buf);
    int32_t size = sizeof buf;
    int32_t r = RegQueryValueA(root, path.c_str(), buf, &size);
    out = r == ERROR_SUCCESS ? std::string(buf) : std::string();
    return r;
  }

  // A value as RegQueryValueExA hands it out.
  static int32_t Query(HKEY key, const char* name, uint32_t& type, std::string& data) {
    // The first call passes no buffer and learns only the size; the second fetches the data into a
    // string of that size. On a failed first call the data is left as the caller had it.
    uint32_t size = 0;
    int32_t r = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (r != ERROR_SUCCESS) return r;
    // The filler makes bytes that the second call reports but does not write show up as a
    // mismatch.
    data.assign(size, '\xEE');
    r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(data.data()), &size);
    data.resize(size);
    return r;
  }

  // Members are initialised in declaration order, so this count is taken before the sandbox
  // exists. The check in TearDown therefore spans the sandbox's set-up as well as the test body.
  size_t openBefore = OpenKeyCount();
  RegistrySandbox box;
};

TEST_F(RegistryApi, ValuesComeAsTheAnsiCallsHandThemOut) {
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSettings.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  // The lengths are spelled out so that the terminating NUL is part of the expected data:
  // "0,128,0" is 7 characters and comes back as 8 bytes. REG_MULTI_SZ data gets no further NUL and
  // stays at 5 bytes.
  const struct {
    std::string name;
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
      // Text in UTF-8, its size in UTF-8 bytes: 12 and the NUL.
      {"Japanese", REG_SZ, kJapanese + std::string(1, '\0')},
      {kJapanese, REG_SZ, std::string("named in Japanese\0", 18)},
  };
  for (const auto& e : table) {
    SCOPED_TRACE(e.name);
    // Starts at a type that no row expects, so a call that leaves the type unset cannot pass.
    uint32_t type = 0xFFFF;
    std::string data;
    EXPECT_EQ(Query(k, e.name.c_str(), type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, e.type);
    EXPECT_EQ(data, e.data);
  }
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

TEST_F(RegistryApi, NamesIgnoreCase) {
  HKEY k = nullptr;
  // The case differs from the stored path in both directions, upper for lower and lower for upper,
  // and the value name below differs too.
  const std::string upper = "SOFTWARE\\PORUMIN-CLOCK-TEST\\internet EXPLORER\\settings";
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, upper.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  char buf[32];
  uint32_t size = sizeof buf, type = 0;
  EXPECT_EQ(RegQueryValueExA(k, "ANCHOR COLOR", nullptr, &type, reinterpret_cast<uint8_t*>(buf),
                             &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(buf, "0,128,0");
  EXPECT_EQ(size, 8u);
  RegCloseKey(k);
}

TEST_F(RegistryApi, OpenNeverCreates) {
  const std::string missing = kBase + "\\Missing";
  // The second pass is the real check: had the first open created the key, this one would succeed.
  // Asking for full access shows that the rights requested make no difference.
  for (int i = 0; i < 2; ++i) {
    // A non-null dummy, so that finding null afterwards proves the failed call cleared it.
    HKEY k = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, missing.c_str(), 0, KEY_ALL_ACCESS, &k),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k, nullptr);
  }
}

TEST_F(RegistryApi, KeyPathsAndHandles) {
  // One trailing backslash is accepted, a leading or doubled one is a bad path, and an empty path
  // opens the root itself. The last row is a prefix of an existing name and must not match it.
  const struct {
    std::string path;
    int32_t result;
  } cases[] = {
      {kBase + "\\Internet Explorer", ERROR_SUCCESS},
      {kBase + "\\Internet Explorer\\", ERROR_SUCCESS},
      {"", ERROR_SUCCESS},
      {"\\" + kBase, ERROR_BAD_PATHNAME},
      {kBase + "\\\\Internet Explorer", ERROR_BAD_PATHNAME},
      {kBase + "\\Internet Explore", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, c.path.c_str(), 0, KEY_READ, &k), c.result) << c.path;
    if (k) {
      EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    }
  }
  // Relative to an opened key, and a null subkey opens the key again.
  HKEY sw = nullptr, ie = nullptr, again = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &sw), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(sw, "porumin-clock-test\\Internet Explorer", 0, KEY_READ, &ie),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(ie, nullptr, 0, KEY_READ, &again), ERROR_SUCCESS);
  // Opening the same key again gives a separate handle, so each of the two must be closed on its
  // own.
  EXPECT_NE(again, ie);
  std::string text;
  // Finding Settings beneath this handle shows that the null subkey led back to the Internet
  // Explorer key and not to the root.
  EXPECT_EQ(DefaultValue(again, "Settings", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "the default");
  for (HKEY h : {sw, ie, again}) EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(sw), ERROR_INVALID_HANDLE);  // closed already
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  // Closing a predefined root reports success, unlike closing a null handle or one that is already
  // closed.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(nullptr, "Software", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryApi, QueryValueExContracts) {
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSettings.c_str(), 0, KEY_QUERY_VALUE, &k),
            ERROR_SUCCESS);
  uint32_t type = 0, size = 0;
  // Size only.
  EXPECT_EQ(RegQueryValueExA(k, "Anchor Color", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(type, REG_SZ);
  // Too small: the size needed, the buffer untouched.
  uint8_t buf[16];
  std::memset(buf, 'X', sizeof buf);
  // One byte short: there is room for the 7 characters but not for the NUL, and that must already
  // count as too small.
  size = 7;
  EXPECT_EQ(RegQueryValueExA(k, "Anchor Color", nullptr, &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(buf[0], 'X');
  // The exact size is enough. This call also passes a null type pointer, which is allowed when the
  // caller does not need the type.
  size = 8;
  EXPECT_EQ(RegQueryValueExA(k, "Anchor Color", nullptr, nullptr, buf, &size), ERROR_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "0,128,0");
  // Japanese text: 12 UTF-8 bytes and the NUL (the registry holds 4 UTF-16 units).
  size = 12;
  EXPECT_EQ(RegQueryValueExA(k, "Japanese", nullptr, &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 13u);
  EXPECT_EQ(buf[0], '0');  // untouched since the read above
  // The size is not set again here: the failed call left 13 in it, and that is the room this retry
  // announces. The 16-byte buffer really has it.
  EXPECT_EQ(RegQueryValueExA(k, "Japanese", nullptr, &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), kJapanese);
  // The default value by null or empty name.
  size = 0;
  EXPECT_EQ(RegQueryValueExA(k, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(RegQueryValueExA(k, "", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  // Failures.
  EXPECT_EQ(RegQueryValueExA(k, "Nope", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A buffer without a size is refused, since the call could not know how much it may write.
  EXPECT_EQ(RegQueryValueExA(k, "Count", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(nullptr, "Count", nullptr, nullptr, nullptr, &size),
            ERROR_INVALID_HANDLE);
  RegCloseKey(k);
  // This handle may write values but not query them, so even a request for the size alone is
  // denied.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSettings.c_str(), 0, KEY_SET_VALUE, &k),
            ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(k, "Count", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  RegCloseKey(k);
}

TEST_F(RegistryApi, QueryValueInto260Bytes) {
  // One byte decides the outcome: 259 characters and the NUL fill the 260-byte buffer exactly,
  // while 260 characters need 261.
  const std::string long260(260, 'a');
  const std::string long259(259, 'b');
  // 86 Japanese characters are 258 UTF-8 bytes: with the NUL they fit; one more does not.
  std::string japanese86, japanese87;
  for (int i = 0; i < 86; ++i) japanese86 += "\xE3\x81\xBD";
  japanese87 = japanese86 + "\xE3\x81\xBD";
  // Each key below sets up one row of the table. "unset" exists but has only a named value, so its
  // default reads as empty with success, whereas the key "missing" is not made at all and gives
  // ERROR_FILE_NOT_FOUND.
  box.String("set", "", "mail.exe /m:%1");
  box.String("unset", "other", "x");
  box.String("expand", "", "%1", REG_EXPAND_SZ);
  box.Dword("dword", "", 1);
  box.String("fits", "", long259);
  box.String("toolong", "", long260);
  box.String("japanese", "", japanese86);
  box.String("japanese-toolong", "", japanese87);
  const struct {
    const char* key;
    int32_t result;
    std::string text;
  } cases[] = {
      {"set", ERROR_SUCCESS, "mail.exe /m:%1"},
      {"unset", ERROR_SUCCESS, ""},
      {"expand", ERROR_SUCCESS, "%1"},
      {"dword", ERROR_INVALID_DATA, ""},
      {"fits", ERROR_SUCCESS, long259},
      {"toolong", ERROR_MORE_DATA, ""},
      {"japanese", ERROR_SUCCESS, japanese86},
      {"japanese-toolong", ERROR_MORE_DATA, ""},
      {"missing", ERROR_FILE_NOT_FOUND, ""},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, kBase + "\\" + c.key, text), c.result) << c.key;
    EXPECT_EQ(text, c.text) << c.key;
  }
  // The size reported: with the NUL, and what a longer value needs, in UTF-8 bytes.
  char buf[260];
  int32_t size = sizeof buf;
  ASSERT_EQ(RegQueryValueA(HKEY_CURRENT_USER, (kBase + "\\unset").c_str(), buf, &size),
            ERROR_SUCCESS);
  // The empty text of an unset default still counts its NUL.
  EXPECT_EQ(size, 1);
  // The size is both input and output, so it must go back to the buffer's size before the next
  // call; the 1 left by the last one would otherwise be taken as the room available.
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueA(HKEY_CURRENT_USER, (kBase + "\\toolong").c_str(), buf, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 261);
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueA(HKEY_CURRENT_USER, (kBase + "\\japanese-toolong").c_str(), buf, &size),
            ERROR_MORE_DATA);
  // 87 characters of 3 bytes make 261, and the NUL makes 262.
  EXPECT_EQ(size, 262);
  // With a null buffer the call succeeds and reports the size needed, here 258 bytes and the NUL,
  // even though the size passed in is 0.
  size = 0;
  ASSERT_EQ(RegQueryValueA(HKEY_CURRENT_USER, (kBase + "\\japanese").c_str(), nullptr, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 259);
  // Through an opened key, with no subkey name.
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (kBase + "\\set").c_str(), 0, KEY_QUERY_VALUE, &k),
            ERROR_SUCCESS);
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueA(k, nullptr, buf, &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "mail.exe /m:%1");
  RegCloseKey(k);
}

TEST_F(RegistryApi, CreateKeyOpensOrCreates) {
  // Neither level exists yet, so a single call has to make both "New" and "Deeper".
  const std::string path = kBase + "\\New\\Deeper";
  HKEY k = nullptr;
  uint32_t disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &k, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(k);
  // The same call once more: only the disposition tells the caller that the key was already there.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &k, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (kBase + "\\New").c_str(), 0, KEY_READ, &k),
            ERROR_SUCCESS);  // with its parent
  RegCloseKey(k);
  // A Japanese key name, made and found again.
  const std::string japanese = kBase + "\\" + kJapanese;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, japanese.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &k, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, japanese.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
  // Misuse.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, ("\\" + kBase).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_BAD_PATHNAME);
  // Before the misuse calls k still held the value of a handle already closed, so null shows that
  // a failed create clears it too.
  EXPECT_EQ(k, nullptr);
  EXPECT_EQ(RegCreateKeyExA(nullptr, "x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_INVALID_HANDLE);
}

TEST_F(RegistryApi, ReadStringTypes) {
  // The test never closes this object's key by hand, so its destructor has to do it before
  // TearDown counts the open handles.
  fw::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kSettings, false));
  EXPECT_EQ(reg.ReadString("Anchor Color"), "0,128,0");
  EXPECT_EQ(reg.ReadString("Expand"), "%A%");  // up to the first NUL, not expanded
  EXPECT_EQ(reg.ReadString("Japanese"), kJapanese);
  EXPECT_EQ(reg.ReadString(kJapanese), "named in Japanese");
  // A missing value reads as empty text without an error; ValueExists below is what tells it apart
  // from a value that is empty.
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_EQ(reg.ReadString("Empty"), "");  // binary, but no data
  EXPECT_EQ(reg.ReadString(""), "the default");
  EXPECT_TRUE(reg.ValueExists("count"));
  EXPECT_FALSE(reg.ValueExists("Missing"));
  // A number, binary data and a string list are all refused, the list even though it holds text.
  // Reaching ADD_FAILURE means that no exception came.
  for (const char* name : {"Count", "Blob", "Multi"}) {
    try {
      reg.ReadString(name);
      ADD_FAILURE() << name << ": no error";
    } catch (const fw::ERegistryException& e) {
      // The whole message is compared, value name included, so a change to its wording must be
      // made here as well.
      EXPECT_EQ(e.Message(), std::string("'") + name + "' のデータ型が不正です");
    }
  }
}

TEST_F(RegistryApi, OpenKeyRelativeAbsoluteAndFailure) {
  fw::TRegistry reg;
  EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
  EXPECT_EQ(reg.Access(), KEY_ALL_ACCESS);
  EXPECT_EQ(reg.CurrentKey(), nullptr);
  ASSERT_TRUE(reg.OpenKey(kBase, false));
  ASSERT_TRUE(reg.OpenKey("Internet Explorer", false));  // relative to the current key
  EXPECT_EQ(reg.CurrentPath(), kBase + "\\Internet Explorer");
  HKEY before = reg.CurrentKey();
  EXPECT_FALSE(reg.OpenKey("Nope", false));
  EXPECT_EQ(reg.CurrentKey(), before);  // a failed open keeps the current key
  // The wrapper takes a leading backslash to mean the root key, while RegOpenKeyExA rejects such a
  // path, so the wrapper cannot pass it on unchanged.
  ASSERT_TRUE(reg.OpenKey("\\" + kBase, false));  // from the root
  EXPECT_EQ(reg.CurrentPath(), kBase);
  reg.CloseKey();
  EXPECT_EQ(reg.CurrentKey(), nullptr);
  EXPECT_EQ(reg.ReadString("Anchor Color"), "");  // no current key
  EXPECT_FALSE(reg.ValueExists("Nope"));

  // GetKey hands its handle to the caller, who must close it; otherwise the count in TearDown
  // would be off.
  HKEY k = reg.GetKey(kSettings);
  ASSERT_NE(k, nullptr);
  RegCloseKey(k);
  EXPECT_EQ(reg.GetKey(kBase + "\\Nope"), nullptr);
}

TEST_F(RegistryApi, LinkSettingsThroughTheIniWrapper) {
  box.String("IE\\Settings", "Anchor Color", "0,128,0");
  box.String("IE\\Settings", "Anchor Color Hover", "1,2,3", REG_EXPAND_SZ);
  box.Dword("IE\\Settings", "Use Anchor Hover Color", 1);
  fw::TRegIniFile ini(kBase + "\\IE");
  ASSERT_NE(ini.CurrentKey(), nullptr);
  // The defaults passed here differ from the stored texts, so the result shows whether the value
  // was really read. A missing value or a missing section gives the default back.
  EXPECT_EQ(ini.ReadString("Settings", "Anchor Color", "0,0,255"), "0,128,0");
  EXPECT_EQ(ini.ReadString("Settings", "Anchor Color Hover", "255,0,0"), "1,2,3");
  EXPECT_EQ(ini.ReadString("Settings", "Anchor Color Visited", "255,0,255"), "255,0,255");
  EXPECT_EQ(ini.ReadString("Missing", "Anchor Color", "0,0,255"), "0,0,255");
  HKEY current = ini.CurrentKey();
  // The default stands in only for something missing. A value of the wrong type throws instead, as
  // it does in TRegistry.
  EXPECT_THROW(ini.ReadString("Settings", "Use Anchor Hover Color", "no"), fw::ERegistryException);
  EXPECT_EQ(ini.CurrentKey(), current);  // put back after the error, section key closed
}

TEST_F(RegistryApi, IniWrapperCreatesAMissingKey) {
  const std::string path = kBase + "\\Made by the wrapper";
  HKEY k = nullptr;
  // Proves that the key is absent first, so that finding it later can only be the wrapper's doing.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  {
    // The inner scope destroys the wrapper before the key is looked up again, so the check below
    // shows that the key outlives the object that made it.
    fw::TRegIniFile ini(path);
    EXPECT_NE(ini.CurrentKey(), nullptr);
    EXPECT_EQ(ini.ReadString("Settings", "Anchor Color", "0,0,255"), "0,0,255");
  }
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
  fw::TRegIniFile again(path);  // opened, not made again
  EXPECT_NE(again.CurrentKey(), nullptr);
}

}  // namespace
