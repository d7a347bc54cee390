// The POSIX half of the registry: the text-file store and the Win32 registry calls over it.
#include "framework/posix/registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_set>

#include "framework/core/errors.h"

namespace fw {

namespace {

const char* const kHeader = "Windows Registry Editor Version 5.00";
const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                  "HKEY_USERS", "HKEY_CURRENT_CONFIG"};

// Win32 folds names by case; ASCII folding covers every name this program uses.
std::string Fold(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool StartsWithFolded(const std::string& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  return s.size() >= n && Fold(s.substr(0, n)) == prefix;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Splits a key path into names. A trailing "\" is allowed; a leading one, or an empty
// name between two, is not.
bool SplitKeyPath(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  if (path.empty()) return true;
  std::string p = path;
  if (p.back() == '\\') p.pop_back();
  size_t start = 0;
  while (true) {
    size_t end = p.find('\\', start);
    std::string name = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (name.empty()) return false;
    names.push_back(name);
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool KnownRoot(const std::string& name) {
  for (const char* root : kRootNames)
    if (Fold(name) == Fold(root)) return true;
  return false;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// UTF-16LE bytes to UTF-8; an odd last byte is dropped, a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const uint8_t* p, size_t n) {
  std::string out;
  size_t units = n / 2;
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = p[2 * i] | (uint32_t(p[2 * i + 1]) << 8);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
      uint32_t v = p[2 * i + 2] | (uint32_t(p[2 * i + 3]) << 8);
      if (v >= 0xDC00 && v < 0xE000) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
  }
  return out;
}

// UTF-8 to UTF-16LE bytes; a malformed sequence becomes U+FFFD.
std::string Utf8ToUtf16(const std::string& s) {
  std::string out;
  auto unit = [&out](uint32_t u) {
    out += char(u & 0xFF);
    out += char(u >> 8);
  };
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    const size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2
                       : (c & 0xF8) == 0xF0 ? 3 : 4;
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = extra < 4 && i + extra < s.size();
    for (size_t k = 1; ok && k <= extra; ++k) {
      const unsigned char t = s[i + k];
      ok = (t & 0xC0) == 0x80;
      cp = (cp << 6) | (t & 0x3F);
    }
    if (!ok) {
      unit(0xFFFD);
      ++i;
      continue;
    }
    i += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

bool IsUtf16(const std::string& bytes) {
  return bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE;
}

// The file's text as UTF-8, without a byte-order mark.
std::string DecodeText(const std::string& bytes) {
  if (IsUtf16(bytes))
    return Utf16ToUtf8(reinterpret_cast<const uint8_t*>(bytes.data()) + 2, bytes.size() - 2);
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  return bytes;
}

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return (errno == ENOENT || errno == ENOTDIR) ? ReadResult::Missing : ReadResult::Failed;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      errno = e;
      return ReadResult::Failed;
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return ReadResult::Ok;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Replaces the file with `data`: a temporary file beside it, flushed, then renamed over
// it, so a reader sees either the old or the new file, never a part.
bool ReplaceFile(const std::string& target, const std::string& data, mode_t mode) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path parent = fs::path(target).parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return false;
  }
  std::string tmp = target + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// A quoted name or text at s[i] ('"'), with "\\" and "\"" escapes; i moves past it.
bool ParseQuoted(const std::string& s, size_t& i, std::string& out) {
  out.clear();
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
      c = s[++i];
    }
    out += c;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHexNumber(const std::string& s, size_t maxDigits, uint32_t& v) {
  if (s.empty() || s.size() > maxDigits) return false;
  v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = (v << 4) | uint32_t(d);
  }
  return true;
}

// "01,ab, 2" -> bytes; an empty list is no bytes, one trailing comma is allowed.
bool ParseHexBytes(const std::string& s, std::vector<uint8_t>& out) {
  out.clear();
  std::string list = Trim(s);
  if (list.empty()) return true;
  if (list.back() == ',') list.pop_back();
  size_t start = 0;
  while (true) {
    size_t end = list.find(',', start);
    std::string item = Trim(list.substr(start, end == std::string::npos ? end : end - start));
    uint32_t v;
    if (!ParseHexNumber(item, 2, v)) return false;
    out.push_back(uint8_t(v));
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool IsStringType(uint32_t type) {
  return type == win::REG_SZ || type == win::REG_EXPAND_SZ || type == win::REG_MULTI_SZ;
}

void EnsureNul(std::vector<uint8_t>& data) {
  if (data.empty() || data.back() != 0) data.push_back(0);
}

}  // namespace

// ---- the store ------------------------------------------------------------------

RegistryStore::RegistryStore(std::string path) : path_(std::move(path)) {
  std::string bytes;
  switch (ReadWholeFile(path_, bytes)) {
    case ReadResult::Missing:
      break;
    case ReadResult::Failed:
      writable_ = false;
      problems_.push_back("the file cannot be read: " + std::string(std::strerror(errno)));
      break;
    case ReadResult::Ok:
      Parse(DecodeText(bytes));
      break;
  }
}

void RegistryStore::AddKey(const std::string& path) {
  std::vector<std::string> names;
  SplitKeyPath(path, names);
  std::string prefix;
  for (const std::string& name : names) {
    prefix += (prefix.empty() ? "" : "\\") + Fold(name);
    keys_[prefix];
  }
}

void RegistryStore::Parse(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }

  bool sawFirst = false;
  Key* section = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t lineNo = i + 1;
    std::string line = Trim(lines[i]);
    auto problem = [&] {
      problems_.push_back("line " + std::to_string(lineNo) + ": " + lines[lineNo - 1]);
    };
    if (line.empty()) continue;
    if (!sawFirst) {
      sawFirst = true;
      if (line == kHeader || line == "REGEDIT4") continue;
      problem();  // no header: still take what follows
    }
    if (line[0] == ';') continue;

    if (line[0] == '[') {
      section = nullptr;
      if (line.back() != ']') {
        problem();
        continue;
      }
      std::string inner = line.substr(1, line.size() - 2);
      bool remove = !inner.empty() && inner[0] == '-';
      if (remove) inner.erase(0, 1);
      std::vector<std::string> names;
      if (inner.empty() || !SplitKeyPath(inner, names) || !KnownRoot(names[0])) {
        problem();
        continue;
      }
      std::string folded;
      for (const std::string& n : names) folded += (folded.empty() ? "" : "\\") + Fold(n);
      if (remove) {
        std::erase_if(keys_, [&](const auto& kv) {
          return kv.first == folded || kv.first.starts_with(folded + "\\");
        });
        continue;
      }
      AddKey(inner);
      section = &keys_[folded];
      continue;
    }

    // A value line: "name"=data or @=data.
    if (!section) {
      problem();
      continue;
    }
    size_t pos = 0;
    std::string name;
    if (line[0] == '@') {
      pos = 1;
    } else if (!ParseQuoted(line, pos, name)) {
      problem();
      continue;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') {
      problem();
      continue;
    }
    std::string data = Trim(line.substr(pos + 1));

    RegValue value;
    if (data == "-") {
      section->values.erase(Fold(name));
      continue;
    }
    if (!data.empty() && data[0] == '"') {
      size_t q = 0;
      std::string textValue;
      if (!ParseQuoted(data, q, textValue) || q != data.size()) {
        problem();
        continue;
      }
      value.type = win::REG_SZ;
      value.data.assign(textValue.begin(), textValue.end());
      value.data.push_back(0);
    } else if (StartsWithFolded(data, "dword:")) {
      uint32_t v;
      if (!ParseHexNumber(data.substr(6), 8, v)) {
        problem();
        continue;
      }
      value.type = win::REG_DWORD;
      value.data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    } else if (StartsWithFolded(data, "hex")) {
      // Long hex data continues on the following lines after a trailing "\", as long as
      // each line taken in ends so itself: a blank line always ends the value.
      bool continued = !data.empty() && data.back() == '\\';
      while (continued && i + 1 < lines.size()) {
        data.pop_back();
        const std::string next = Trim(lines[++i]);
        data += next;
        continued = !next.empty() && next.back() == '\\';
      }
      size_t colon = data.find(':');
      std::string kind = colon == std::string::npos ? "" : Fold(data.substr(0, colon));
      uint32_t type = win::REG_BINARY;
      bool ok = colon != std::string::npos;
      if (ok && kind != "hex") {
        ok = kind.size() > 5 && kind.starts_with("hex(") && kind.back() == ')' &&
             ParseHexNumber(kind.substr(4, kind.size() - 5), 8, type);
      }
      if (!ok || !ParseHexBytes(data.substr(colon + 1), value.data)) {
        problem();
        continue;
      }
      value.type = type;
      if (IsStringType(type)) {
        std::string utf8 = Utf16ToUtf8(value.data.data(), value.data.size());
        value.data.assign(utf8.begin(), utf8.end());
        EnsureNul(value.data);
      }
    } else {
      problem();
      continue;
    }
    section->values[Fold(name)] = std::move(value);
  }
}

bool RegistryStore::KeyExists(const std::string& path) const {
  std::vector<std::string> names;
  if (!SplitKeyPath(path, names) || names.empty() || !KnownRoot(names[0])) return false;
  if (names.size() == 1) return true;  // the roots always exist
  std::string folded;
  for (const std::string& n : names) folded += (folded.empty() ? "" : "\\") + Fold(n);
  return keys_.count(folded) != 0;
}

const RegValue* RegistryStore::FindValue(const std::string& keyPath,
                                         const std::string& name) const {
  std::vector<std::string> names;
  if (!SplitKeyPath(keyPath, names) || names.empty()) return nullptr;
  std::string folded;
  for (const std::string& n : names) folded += (folded.empty() ? "" : "\\") + Fold(n);
  auto key = keys_.find(folded);
  if (key == keys_.end()) return nullptr;
  auto value = key->second.values.find(Fold(name));
  return value == key->second.values.end() ? nullptr : &value->second;
}

bool RegistryStore::CreateKey(const std::string& path, bool persistent, bool* created) {
  if (created) *created = false;
  std::vector<std::string> names;
  if (!SplitKeyPath(path, names) || names.empty() || !KnownRoot(names[0])) return false;
  for (const std::string& n : names)
    for (char c : n)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  if (KeyExists(path)) return true;

  if (persistent) {
    if (!writable_) return false;
    // Append to what is on disk now, so another writer's keys are not lost; write
    // through a symbolic link rather than replacing it.
    std::string target = path_;
    if (char* real = ::realpath(path_.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
    std::string bytes;
    ReadResult r = ReadWholeFile(target, bytes);
    if (r == ReadResult::Failed) return false;
    bool utf16 = IsUtf16(bytes);
    if (utf16 && bytes.size() % 2 != 0) return false;  // damaged: appending would garble it
    std::string text = DecodeText(bytes);
    std::string nl = text.find("\r\n") != std::string::npos ? "\r\n"
                     : text.find('\n') != std::string::npos ? "\n"
                                                            : "\r\n";
    std::string add;
    if (Trim(text).empty()) {  // no file yet, or nothing in it: start one
      bytes.clear();
      utf16 = false;
      add = std::string(kHeader) + nl + nl;
    } else {
      if (!text.ends_with(nl)) add += nl;
      if (!(text + add).ends_with(nl + nl)) add += nl;  // a blank line before each section
    }
    add += "[" + path + "]" + nl;
    bytes += utf16 ? Utf8ToUtf16(add) : add;

    struct stat st {};
    const mode_t mode =
        (r == ReadResult::Ok && ::stat(target.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0600;
    if (!ReplaceFile(target, bytes, mode)) return false;
  }
  AddKey(path);
  if (created) *created = true;
  return true;
}

}  // namespace fw

// ---- the Win32 calls ------------------------------------------------------------------

struct fw::win::HKEY__ {
  int root;          // index into kRootNames
  std::string path;  // below the root, no leading "\"
  uint32_t access;
  bool desktop;      // answered by the desktop associations, not the store
  std::optional<std::string> desktopDefault;
};

namespace fw::win {

namespace {

fw::RegistryStore* g_store = nullptr;
const fw::DesktopAssociations* g_associations = nullptr;
std::unordered_set<HKEY> g_open;

constexpr uintptr_t kPredefinedBase = 0x80000000u;
constexpr int kRootCount = 4;  // the predefined handles this layer knows

bool IsPredefined(HKEY key) {
  uintptr_t v = reinterpret_cast<uintptr_t>(key);
  return v >= kPredefinedBase && v < kPredefinedBase + kRootCount;
}

// A copy of what a handle stands for; false for a bad handle.
bool Resolve(HKEY key, HKEY__& out) {
  if (IsPredefined(key)) {
    out = HKEY__{int(reinterpret_cast<uintptr_t>(key) - kPredefinedBase), "", KEY_ALL_ACCESS,
                 false, std::nullopt};
    return true;
  }
  if (!key || !g_open.count(key)) return false;
  out = *key;
  return true;
}

std::string FullPath(int root, const std::string& path) {
  return path.empty() ? std::string(kRootNames[root]) : std::string(kRootNames[root]) + "\\" + path;
}

// path + "\" + subKey, checked; 0 or an error code.
int32_t JoinPath(const std::string& base, const char* subKey, std::string& out) {
  std::string sub = subKey ? subKey : "";
  std::vector<std::string> names;
  if (!SplitKeyPath(sub, names)) return ERROR_BAD_PATHNAME;
  out = base;
  for (const std::string& n : names) out += (out.empty() ? "" : "\\") + n;
  return ERROR_SUCCESS;
}

// A classes-root key the desktop answers: whether it exists and its default value.
bool DesktopClassKey(const std::string& path, std::optional<std::string>& defaultValue) {
  defaultValue.reset();
  if (!g_associations) return false;
  const std::string folded = Fold(path);
  const std::string htmlClass = Fold(kDesktopHtmlClass);
  const char* mime = nullptr;
  bool classNameValue = false;
  bool commandValue = false;
  if (folded == ".htm") {
    mime = "text/html";
    classNameValue = true;
  } else if (folded == htmlClass || folded == htmlClass + "\\shell" ||
             folded == htmlClass + "\\shell\\open" ||
             folded == htmlClass + "\\shell\\open\\command") {
    mime = "text/html";
    commandValue = folded.ends_with("\\command");
  } else if (folded == "mailto" || folded == "mailto\\shell" || folded == "mailto\\shell\\open" ||
             folded == "mailto\\shell\\open\\command") {
    mime = "x-scheme-handler/mailto";
    commandValue = folded.ends_with("\\command");
  } else {
    return false;
  }
  std::optional<std::string> command = g_associations->CommandFor(mime);
  if (!command) return false;
  if (classNameValue) defaultValue = kDesktopHtmlClass;
  if (commandValue) defaultValue = *command;
  return true;
}

// Looks the key up; fills the handle's desktop fields. False when it does not exist.
bool Locate(HKEY__& key) {
  key.desktop = false;
  key.desktopDefault.reset();
  if (key.path.empty()) return true;
  if (g_store && g_store->KeyExists(FullPath(key.root, key.path))) return true;
  if (key.root == 0 && DesktopClassKey(key.path, key.desktopDefault)) {
    key.desktop = true;
    return true;
  }
  return false;
}

HKEY NewHandle(const HKEY__& k) {
  HKEY h = new HKEY__(k);
  g_open.insert(h);
  return h;
}

}  // namespace

void SetRegistryStore(fw::RegistryStore* store) { g_store = store; }
fw::RegistryStore* GetRegistryStore() { return g_store; }
void SetDesktopAssociations(const fw::DesktopAssociations* associations) {
  g_associations = associations;
}

int32_t RegOpenKeyExA(HKEY key, const char* subKey, uint32_t /*options*/, uint32_t samDesired,
                      HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  HKEY__ base;
  if (!Resolve(key, base)) return ERROR_INVALID_HANDLE;
  HKEY__ k{base.root, "", samDesired, false, std::nullopt};
  if (int32_t r = JoinPath(base.path, subKey, k.path)) return r;
  if (!Locate(k)) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(k);
  return ERROR_SUCCESS;
}

int32_t RegCreateKeyExA(HKEY key, const char* subKey, uint32_t /*reserved*/, char* /*keyClass*/,
                        uint32_t options, uint32_t samDesired, const void* /*security*/,
                        HKEY* result, uint32_t* disposition) {
  if (!result || !subKey) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  HKEY__ base;
  if (!Resolve(key, base)) return ERROR_INVALID_HANDLE;
  HKEY__ k{base.root, "", samDesired, false, std::nullopt};
  if (int32_t r = JoinPath(base.path, subKey, k.path)) return r;
  if (Locate(k)) {
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    *result = NewHandle(k);
    return ERROR_SUCCESS;
  }
  if (!(base.access & KEY_CREATE_SUB_KEY) || !g_store) return ERROR_ACCESS_DENIED;
  if (!g_store->CreateKey(FullPath(k.root, k.path), !(options & REG_OPTION_VOLATILE)))
    return ERROR_ACCESS_DENIED;
  if (disposition) *disposition = REG_CREATED_NEW_KEY;
  *result = NewHandle(k);
  return ERROR_SUCCESS;
}

int32_t RegQueryValueExA(HKEY key, const char* valueName, uint32_t* reserved, uint32_t* type,
                         uint8_t* data, uint32_t* size) {
  HKEY__ k;
  if (!Resolve(key, k)) return ERROR_INVALID_HANDLE;
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  const std::string name = valueName ? valueName : "";

  RegValue desktopValue;
  const RegValue* v = nullptr;
  if (k.desktop) {
    if (name.empty() && k.desktopDefault) {
      desktopValue.type = REG_SZ;
      desktopValue.data.assign(k.desktopDefault->begin(), k.desktopDefault->end());
      desktopValue.data.push_back(0);
      v = &desktopValue;
    }
  } else if (g_store) {
    v = g_store->FindValue(FullPath(k.root, k.path), name);
  }
  if (!v) return ERROR_FILE_NOT_FOUND;

  if (type) *type = v->type;
  const uint32_t needed = uint32_t(v->data.size());
  if (data) {
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    std::copy(v->data.begin(), v->data.end(), data);
  }
  if (size) *size = needed;
  return ERROR_SUCCESS;
}

int32_t RegCloseKey(HKEY key) {
  if (IsPredefined(key)) return ERROR_SUCCESS;
  if (!key || !g_open.erase(key)) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}

size_t OpenKeyCount() { return g_open.size(); }

}  // namespace fw::win

