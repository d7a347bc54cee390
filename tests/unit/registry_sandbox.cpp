/*
 * Puts test values where registry calls will read them, with one implementation for Windows and
 * one for POSIX behind the same class. The typed setters reduce a value to a type number and bytes
 * and pass them to Set, which on Windows writes to the real registry at once and on POSIX appends
 * a text line to a section and rewrites the whole store file. Text stays UTF-8 up to Set and
 * becomes UTF-16 there. The Windows part also turns two predefined roots to scratch keys, which
 * have to be turned back before they are deleted and rebuilt, and turned again afterwards.
 */
#include "registry_sandbox.h"

#include <cstdio>
#include <stdexcept>

#include "framework/core/registry.h"

#ifdef _WIN32
#include "framework/win32/os/wide.h"

#include <windows.h>
#else
#include <fstream>

#include "framework/posix/registry_store.h"
#include "test_util.h"
#endif

namespace test_util {

namespace {

// UTF-8 text (NULs kept) with the NUL the registry wants at the end.
std::string Terminated(const std::string& text) {
  // Empty text becomes a single NUL. Text that already ends in one gets no second, so the empty
  // string that closes a REG_MULTI_SZ list has to be in the caller's text.
  return !text.empty() && text.back() == '\0' ? text : text + std::string(1, '\0');
}

}  // namespace

void RegistrySandbox::String(const std::string& path, const std::string& name,
                             const std::string& text, uint32_t type) {
  const std::string t = Terminated(text);
  Set(path, name, type, std::vector<uint8_t>(t.begin(), t.end()));
}

void RegistrySandbox::Dword(const std::string& path, const std::string& name, uint32_t v) {
  // Low byte first, as the registry stores a REG_DWORD: 0x01020304 becomes 04 03 02 01.
  Set(path, name, 4 /* REG_DWORD */,
      {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

void RegistrySandbox::Binary(const std::string& path, const std::string& name,
                             const std::vector<uint8_t>& bytes) {
  Set(path, name, 3 /* REG_BINARY */, bytes);
}

#ifdef _WIN32

namespace {

std::wstring Full(const std::string& path) {
  // The empty path is handled apart so that the key name doesn't end in a backslash.
  return fw::os::win32::Widen(path.empty() ? std::string(RegistrySandbox::kBase)
                                           : std::string(RegistrySandbox::kBase) + "\\" + path);
}

// The types whose bytes Set converts from UTF-8; the bytes of other types are stored as given.
bool IsString(uint32_t type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

}  // namespace

RegistrySandbox::RegistrySandbox() {
  // Clears what a run that ended before its destructor may have left. The result is ignored, since
  // normally there is no such key.
  RegDeleteTreeW(HKEY_CURRENT_USER, Full("").c_str());
  Key("");
}

RegistrySandbox::~RegistrySandbox() {
  RegDeleteTreeW(HKEY_CURRENT_USER, Full("").c_str());
}

void RegistrySandbox::Key(const std::string& path) {
  ::HKEY k = nullptr;
  // Opens the key if it exists and makes missing parents on the way, so repeated calls and deep
  // paths both work.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, Full(path).c_str(), 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot create the sandbox key " + path);
  ::RegCloseKey(k);
}

void RegistrySandbox::Set(const std::string& path, const std::string& name, uint32_t type,
                          const std::vector<uint8_t>& bytes) {
  ::HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, Full(path).c_str(), 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot create the sandbox key " + path);
  std::vector<BYTE> data(bytes.begin(), bytes.end());
  if (IsString(type)) {  // the registry holds UTF-16
    // Built from the byte range, not from a C string, so NULs inside a REG_MULTI_SZ are passed on.
    const std::wstring w = fw::os::win32::Widen(std::string(bytes.begin(), bytes.end()));
    data.assign(reinterpret_cast<const BYTE*>(w.data()),
                reinterpret_cast<const BYTE*>(w.data() + w.size()));
  }
  // The size is in bytes and includes the NUL added by Terminated: "a" is stored as 4 bytes. An
  // empty name sets the key's default value.
  const LSTATUS r = RegSetValueExW(k, fw::os::win32::Widen(name).c_str(), 0, type,
                                   data.empty() ? nullptr : data.data(), DWORD(data.size()));
  ::RegCloseKey(k);
  // Checked only after the key is closed, so that the exception doesn't leak the handle.
  if (r != ERROR_SUCCESS) throw std::runtime_error("cannot set the sandbox value " + name);
}

// ---- the turned roots -----------------------------------------------------------------

namespace {

// Lies below kBase, so a RegistrySandbox made or destroyed while the roots are not turned deletes
// this tree too.
const wchar_t* const kRoots = L"Software\\porumin-clock-test\\roots";

::HKEY Base(void* base) { return static_cast<::HKEY>(base); }

// "HKEY_CURRENT_USER\\X" -> L"HKCU\\X" below the scratch key; empty when not one of the two.
std::wstring Scratch(const std::string& path) {
  static const std::pair<std::string, std::string> roots[] = {
      {"HKEY_CURRENT_USER", "HKCU"}, {"HKEY_CLASSES_ROOT", "HKCR"}};
  for (const auto& [name, scratch] : roots) {
    // The name must end at the end of the path or at a backslash, so "HKEY_CURRENT_USERS\X"
    // doesn't match. Case is ignored: "hkey_current_user\A" gives "HKCU\A".
    if (path.size() >= name.size() && _strnicmp(path.c_str(), name.c_str(), name.size()) == 0 &&
        (path.size() == name.size() || path[name.size()] == '\\'))
      return fw::os::win32::Widen(scratch + path.substr(name.size()));
  }
  return std::wstring();
}

std::string Trimmed(const std::string& s) {
  // The carriage return counts as blank so that text with CRLF line ends can be imported.
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// A quoted text at s[i] with "\\" and "\"" escapes; i moves past it.
bool Quoted(const std::string& s, size_t& i, std::string& out) {
  out.clear();
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    if (s[i] == '"') {
      ++i;
      return true;
    }
    // The character after a backslash is taken as it is, so an escaped quote doesn't end the text.
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return false;
}

std::vector<BYTE> HexBytes(const std::string& list) {
  std::vector<BYTE> out;
  size_t i = 0;
  while (i < list.size()) {
    const size_t comma = list.find(',', i);
    const std::string item = Trimmed(list.substr(i, comma == std::string::npos ? comma : comma - i));
    // Empty items are skipped, so "0d,,0a," gives the two bytes 0d 0a.
    if (!item.empty()) out.push_back(BYTE(std::stoul(item, nullptr, 16)));
    if (comma == std::string::npos) break;
    i = comma + 1;
  }
  return out;
}

}  // namespace

RedirectedRoots::RedirectedRoots() {
  ::HKEY base = nullptr;
  // Must come before the roots are turned: from then on HKEY_CURRENT_USER leads into the scratch
  // tree, and only base_ still reaches its top.
  RegDeleteTreeW(HKEY_CURRENT_USER, kRoots);
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRoots, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &base,
                      nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot create the scratch roots");
  base_ = base;
  // Makes both roots as empty keys for Turn to open. hkcu_ is still null here, so Import doesn't
  // call Turn itself.
  Import("");
  Turn();
}

// Wine keeps the handle given to RegOverridePredefKey rather than a copy: it stays open
// while the root is turned.
void RedirectedRoots::Turn() {
  ::HKEY hkcu = nullptr, hkcr = nullptr;
  RegOpenKeyExW(Base(base_), L"HKCU", 0, KEY_ALL_ACCESS, &hkcu);
  RegOpenKeyExW(Base(base_), L"HKCR", 0, KEY_ALL_ACCESS, &hkcr);
  // Kept for TurnBack to close. A non-null hkcu_ is also how Import knows that the roots are
  // turned.
  hkcu_ = hkcu;
  hkcr_ = hkcr;
  if (RegOverridePredefKey(HKEY_CURRENT_USER, hkcu) != ERROR_SUCCESS ||
      RegOverridePredefKey(HKEY_CLASSES_ROOT, hkcr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot turn the predefined keys");
}

void RedirectedRoots::TurnBack() {
  // A null handle restores the predefined key. This comes before the closing below, so that no
  // root is left turned to a closed handle.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  if (hkcu_) ::RegCloseKey(Base(hkcu_));
  if (hkcr_) ::RegCloseKey(Base(hkcr_));
  hkcu_ = hkcr_ = nullptr;
}

RedirectedRoots::~RedirectedRoots() {
  // Must come first: with the root still turned, the path deleted below would be looked up inside
  // the scratch HKCU.
  TurnBack();
  ::RegCloseKey(Base(base_));
  RegDeleteTreeW(HKEY_CURRENT_USER, kRoots);
}

void RedirectedRoots::Import(const std::string& text) {
  // The turned roots are deleted and made anew: their handles with them.
  const bool turned = hkcu_ != nullptr;
  if (turned) TurnBack();
  for (const wchar_t* root : {L"HKCU", L"HKCR"}) {
    RegDeleteTreeW(Base(base_), root);
    ::HKEY k = nullptr;
    RegCreateKeyExW(Base(base_), root, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    ::RegCloseKey(k);
  }
  std::vector<std::string> lines;
  // Empty text, or text ending in a newline, gives a last empty line, which the loop below skips.
  for (size_t start = 0; start <= text.size();) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  ::HKEY key = nullptr;
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string line = Trimmed(lines[n]);
    if (line.empty() || line[0] == ';' || line.rfind("Windows Registry", 0) == 0) continue;
    if (line[0] == '[') {
      if (key) ::RegCloseKey(key);
      key = nullptr;
      // Drops the two brackets. The key is made at once, so a section without values still leaves
      // a key.
      const std::wstring path = Scratch(line.substr(1, line.size() - 2));
      if (path.empty() || RegCreateKeyExW(Base(base_), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                          nullptr, &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot import " + line);
      continue;
    }
    size_t i = 0;
    std::string name;
    if (line[0] == '@')
      i = 1;
    else if (!Quoted(line, i, name))
      throw std::runtime_error("cannot import " + line);
    // The search starts behind the name, so an equals sign inside a quoted name isn't taken for
    // the separator: in "a=b"="c" it starts at index 5.
    std::string data = Trimmed(line.substr(line.find('=', i) + 1));
    // Advances n as well, so the outer loop doesn't read the joined lines again. "hex:01,\"
    // followed by "  02" becomes "hex:01,02".
    while (!data.empty() && data.back() == '\\' && n + 1 < lines.size())
      data = data.substr(0, data.size() - 1) + Trimmed(lines[++n]);
    DWORD type = REG_SZ;
    std::vector<BYTE> bytes;
    // With empty data, data[0] is the string's closing NUL, so the line falls through to the
    // exception.
    if (data[0] == '"') {
      std::string value;
      size_t q = 0;
      Quoted(data, q, value);
      const std::wstring w = fw::os::win32::Widen(value) + L'\0';
      bytes.assign(reinterpret_cast<const BYTE*>(w.data()),
                   reinterpret_cast<const BYTE*>(w.data() + w.size()));
    } else if (data.rfind("dword:", 0) == 0) {
      const DWORD v = std::stoul(data.substr(6), nullptr, 16);
      type = REG_DWORD;
      bytes = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    } else if (data.rfind("hex", 0) == 0) {
      const size_t colon = data.find(':');
      // The number in brackets is hexadecimal and ends at the bracket: "hex(b):" is type 11. Its
      // bytes are stored unconverted, so string types need UTF-16 with its NUL in the text.
      type = data[3] == '(' ? DWORD(std::stoul(data.substr(4), nullptr, 16)) : REG_BINARY;
      bytes = HexBytes(data.substr(colon + 1));
    } else {
      throw std::runtime_error("cannot import " + line);
    }
    // A value before the first section has no key and is refused as well.
    if (!key || RegSetValueExW(key, fw::os::win32::Widen(name).c_str(), 0, type,
                               bytes.empty() ? nullptr : bytes.data(), DWORD(bytes.size())) != ERROR_SUCCESS)
      throw std::runtime_error("cannot import " + line);
  }
  if (key) ::RegCloseKey(key);
  // The handles were closed by TurnBack, so this opens the new keys. During construction the
  // constructor does it instead.
  if (turned) Turn();
}

bool RedirectedRoots::KeyExists(const std::string& path) const {
  ::HKEY k = nullptr;
  // Goes through base_, so the answer is the same whether or not the roots are turned.
  if (RegOpenKeyExW(Base(base_), Scratch(path).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
    return false;
  ::RegCloseKey(k);
  return true;
}

void RedirectedRoots::SetDefault(const std::string& path, const std::string& text) {
  ::HKEY k = nullptr;
  if (RegCreateKeyExW(Base(base_), Scratch(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &k, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot create " + path);
  const std::wstring w = fw::os::win32::Widen(text) + L'\0';
  // A null name means the default value. The size counts the NUL: "ab" is 3 units, 6 bytes.
  RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(w.data()),
                 DWORD(w.size() * sizeof(wchar_t)));
  ::RegCloseKey(k);
}

#else

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    out += (out.empty() ? "" : ",") + std::string(b);
  }
  return out;
}

std::vector<uint8_t> Utf16(const std::string& utf8) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = utf8[i];
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E3 81
    // 82 gives 3, then 0xC1, then 0x3042, written as 42 30.
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    // The second bound stops a sequence cut off at the end of the text from reading past it.
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += n;
    auto unit = [&out](uint32_t u) {
      out.push_back(uint8_t(u));
      out.push_back(uint8_t(u >> 8));
    };
    if (cp >= 0x10000) {
      // Beyond 16 bits a surrogate pair is needed: 0x1F600 leaves 0xF600, which gives D83D and
      // DE00.
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

}  // namespace

RegistrySandbox::RegistrySandbox() : dir_(MakeTempDir("porumin-sandbox")) {
  Key("");
}

RegistrySandbox::~RegistrySandbox() {
  // The calls hold a plain pointer into store_, so it is withdrawn before that member is
  // destroyed.
  fw::win::SetRegistryStore(nullptr);
  RemoveTree(dir_);
}

void RegistrySandbox::Key(const std::string& path) {
  // Indexing the map makes the section if it is missing and leaves an existing one unchanged.
  sections_[path.empty() ? std::string(kBase) : std::string(kBase) + "\\" + path];
  Rewrite();
}

void RegistrySandbox::Set(const std::string& path, const std::string& name, uint32_t type,
                          const std::vector<uint8_t>& bytes) {
  const bool text = type == fw::win::REG_SZ || type == fw::win::REG_EXPAND_SZ ||
                    type == fw::win::REG_MULTI_SZ;
  std::string escaped;
  for (char c : name) escaped += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
  char kind[24];
  std::snprintf(kind, sizeof kind, "hex(%x):", unsigned(type));
  // Every type is written in the hex(N) form: a Dword "n" of 10 becomes "n"=hex(4):0a,00,00,00.
  const std::string line = (name.empty() ? std::string("@") : "\"" + escaped + "\"") + "=" + kind +
                           Hex(text ? Utf16(std::string(bytes.begin(), bytes.end())) : bytes);
  sections_[path.empty() ? std::string(kBase) : std::string(kBase) + "\\" + path].push_back(line);
  Rewrite();
}

void RegistrySandbox::Rewrite() {
  const std::string file = dir_ + "/registry.reg";
  {
    // The inner block closes the file, and so flushes it, before a store is made from it.
    std::ofstream out(file, std::ios::binary);
    out << "Windows Registry Editor Version 5.00\n";
    for (const auto& [path, lines] : sections_) {
      out << "\n[HKEY_CURRENT_USER\\" << path << "]\n";
      for (const std::string& l : lines) out << l << "\n";
    }
  }
  auto store = std::make_shared<fw::RegistryStore>(file);
  // The new store is set before the assignment to store_ releases the old one, so the calls aren't
  // left with a dangling pointer.
  fw::win::SetRegistryStore(store.get());
  store_ = store;
}

#endif

}  // namespace test_util
