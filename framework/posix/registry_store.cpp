// The POSIX half of the registry: the text-file store and the Win32 registry calls over it.
#include "framework/posix/registry_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "framework/core/os.h"
#include "framework/core/registry_common.h"

namespace fw {

namespace {

const char* const kHeader = "Windows Registry Editor Version 5.00";
const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                  "HKEY_USERS", "HKEY_CURRENT_CONFIG"};

// Win32 folds names by case; ASCII folding covers every name this program uses.
std::string Fold(std::string_view s) {
  std::string folded(s);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return folded;
}

std::string_view Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// A key path without its one allowed trailing "\"; nullopt when a name in it is empty
// (a leading "\", or two together).
std::optional<std::string_view> CheckedPath(std::string_view path) {
  if (path.empty()) return path;
  if (path.ends_with('\\')) path.remove_suffix(1);
  if (path.empty() || path.starts_with('\\') || path.ends_with('\\') ||
      path.find("\\\\") != std::string_view::npos)
    return std::nullopt;
  return path;
}

// A full key path, folded; empty when it is no path below or at a known root.
std::string FoldedKey(std::string_view path) {
  const std::optional<std::string_view> checked = CheckedPath(path);
  const std::string folded = checked ? Fold(*checked) : "";
  for (const char* root : kRootNames)
    if (!folded.empty() && folded.substr(0, folded.find('\\')) == Fold(root)) return folded;
  return "";
}

// The file's bytes; "" when it is missing (`exists` false), nullopt when it cannot be
// read. Only a regular file is opened, without waiting on a pipe (os::OpenForReading).
std::optional<std::string> ReadStoreFile(const std::string& path, bool& exists) {
  exists = false;
  os::File file = os::kNoFile;
  if (const int e = os::OpenForReading(path, file))
    return e == ENOENT || e == ENOTDIR ? std::optional<std::string>("") : std::nullopt;
  exists = true;
  std::string bytes;
  char buffer[65536];
  size_t got = 0;
  bool ok;
  while ((ok = os::Read(file, buffer, sizeof buffer, got) == 0) && got > 0 &&
         bytes.size() <= RegistryStore::kMaxFileSize)
    bytes.append(buffer, got);
  os::Close(file);
  // A UTF-16 file (an export of the Windows registry editor) is not this reader's.
  if (!ok || bytes.size() > RegistryStore::kMaxFileSize || bytes.starts_with("\xFF\xFE"))
    return std::nullopt;
  return bytes;
}

bool WriteAll(os::File file, std::string_view data) {
  while (!data.empty()) {
    size_t written = 0;
    if (os::Write(file, data.data(), data.size(), written) != 0 || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

// Puts `text` in the place of the file in one step (a temporary file beside it, flushed,
// then renamed), so a reader sees either the old or the new file, never a part. The
// temporary has the file's permissions; a new file is the user's alone, as the settings
// in it are.
bool ReplaceWith(const std::string& target, bool isNew, std::string_view text) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(target).parent_path();
  if (!parent.empty() && (std::filesystem::create_directories(parent, ec), ec)) return false;
  os::File out = os::kNoFile;
  std::string temp;
  if (os::CreateTempBeside(target, out, temp) != 0) return false;
  bool ok = (!isNew || ::fchmod(int(out), 0600) == 0) && WriteAll(out, text) && os::Flush(out) == 0;
  ok = os::Close(out) == 0 && ok;
  if (ok) ok = os::ReplaceFile(temp, target) == 0;
  if (!ok) os::RemoveFile(temp);
  return ok;
}

// Writes the file anew: what it holds now, then a section header line in the file's own
// line ends, after a blank line. A file of nothing but blanks is started afresh.
bool AppendSection(const std::string& target, const std::string& header) {
  bool exists = false;
  std::optional<std::string> text = ReadStoreFile(target, exists);
  if (!text) return false;
  const std::string nl =
      text->find('\n') == std::string::npos || text->find("\r\n") != std::string::npos ? "\r\n"
                                                                                       : "\n";
  const size_t start = text->starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (text->find_first_not_of(" \t", start) == std::string::npos) {
    *text = kHeader + nl + nl;
  } else {
    if (!text->ends_with(nl)) *text += nl;
    if (!text->ends_with(nl + nl)) *text += nl;  // a blank line before each section
  }
  return ReplaceWith(target, !exists, *text + header + nl);
}

// A quoted name or text at s[i] ('"'), with "\\" and "\"" escapes; i moves past it.
bool ParseQuoted(std::string_view s, size_t& i, std::string& out) {
  out.clear();
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') return ++i, true;
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
      c = s[++i];
    }
    out += c;
  }
  return false;
}

bool ParseHexNumber(std::string_view s, size_t maxDigits, uint32_t& v) {
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  return !s.empty() && s.size() <= maxDigits && error == std::errc() && end == s.data() + s.size();
}

// "01,ab, 2" -> bytes; an empty list is no bytes, one trailing comma is allowed.
bool ParseHexBytes(std::string_view list, std::vector<uint8_t>& out) {
  list = Trim(list);
  if (!list.empty() && list.back() == ',') list.remove_suffix(1);
  for (size_t start = 0; !list.empty();) {
    const size_t end = list.find(',', start);
    uint32_t v;
    if (!ParseHexNumber(Trim(list.substr(start, end == std::string_view::npos ? end : end - start)),
                        2, v))
      return false;
    out.push_back(uint8_t(v));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

// UTF-16LE bytes to UTF-8; a lone surrogate becomes U+FFFD, an odd last byte is dropped.
std::vector<uint8_t> Utf8FromUtf16(const std::vector<uint8_t>& b) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    uint32_t c = b[i] | uint32_t(b[i + 1]) << 8;
    const uint32_t next = i + 3 < b.size() ? b[i + 2] | uint32_t(b[i + 3]) << 8 : 0;
    if (c >= 0xD800 && c < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    const int extra = c < 0x80 ? 0 : c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    const uint8_t lead[] = {0, 0xC0, 0xE0, 0xF0};
    out.push_back(uint8_t(lead[extra] | (c >> (6 * extra))));
    for (int k = extra - 1; k >= 0; --k) out.push_back(uint8_t(0x80 | ((c >> (6 * k)) & 0x3F)));
  }
  return out;
}

// The data of a value line: "text", dword:, hex: or hex(N):. False when not understood.
bool ParseValue(std::string_view data, RegValue& value) {
  std::string text;
  size_t end = 0;
  if (ParseQuoted(data, end, text)) {
    value = {win::REG_SZ, std::vector<uint8_t>(text.begin(), text.end())};
    value.data.push_back(0);
    return end == data.size();
  }
  const std::string kind = Fold(data.substr(0, data.find(':')));
  if (kind.size() == data.size()) return false;
  const std::string_view rest = data.substr(kind.size() + 1);
  uint32_t v = 0;
  if (kind == "dword") {
    if (!ParseHexNumber(rest, 8, v)) return false;
    value = {win::REG_DWORD, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
    return true;
  }
  value.type = win::REG_BINARY;
  if (kind != "hex" &&
      !(kind.size() > 5 && kind.starts_with("hex(") && kind.back() == ')' &&
        ParseHexNumber(std::string_view(kind).substr(4, kind.size() - 5), 8, value.type)))
    return false;
  if (!ParseHexBytes(rest, value.data)) return false;
  const uint32_t t = value.type;
  if (t == win::REG_SZ || t == win::REG_EXPAND_SZ || t == win::REG_MULTI_SZ) {
    value.data = Utf8FromUtf16(value.data);
    if (value.data.empty() || value.data.back() != 0) value.data.push_back(0);
  }
  return true;
}

}  // namespace

// ---- the store ------------------------------------------------------------------------

RegistryStore::RegistryStore(std::string path) : path_(std::move(path)) {
  bool exists = false;
  const std::optional<std::string> text = ReadStoreFile(path_, exists);
  readable_ = text.has_value();
  if (!text) return;
  std::string_view rest = *text;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  std::map<std::string, RegValue>* key = nullptr;  // the section the lines are in
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.starts_with('[')) {
      const std::string folded =
          line.ends_with(']') ? FoldedKey(line.substr(1, line.size() - 2)) : "";
      key = folded.empty() ? nullptr : &values_[folded];
      if (key) keys_.insert(folded);
      continue;
    }
    // A value line: "name"=data or @=data.
    if (!key) continue;
    std::string name;
    size_t pos = 0;
    if (line.starts_with('@'))
      pos = 1;
    else if (!ParseQuoted(line, pos, name))
      continue;
    const std::string_view afterName = Trim(line.substr(pos));
    RegValue value;
    if (afterName.starts_with('=') && ParseValue(Trim(afterName.substr(1)), value))
      (*key)[Fold(name)] = std::move(value);
  }
}

bool RegistryStore::KeyExists(const std::string& path) const {
  const std::string folded = FoldedKey(path);
  if (folded.empty()) return false;
  if (folded.find('\\') == std::string::npos || keys_.count(folded)) return true;  // a root
  const auto below = keys_.lower_bound(folded + "\\");  // a key below it makes it exist
  return below != keys_.end() && below->starts_with(folded + "\\");
}

const RegValue* RegistryStore::FindValue(const std::string& keyPath,
                                         const std::string& name) const {
  const auto key = values_.find(FoldedKey(keyPath));
  if (key == values_.end()) return nullptr;
  const auto value = key->second.find(Fold(name));
  return value == key->second.end() ? nullptr : &value->second;
}

bool RegistryStore::CreateKey(const std::string& path, bool persistent, bool* created) {
  if (created) *created = false;
  const std::string folded = FoldedKey(path);
  if (folded.empty()) return false;
  for (char c : path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  if (KeyExists(path)) return true;
  // Append to what is on disk now, so another writer's keys are not lost; write through
  // a symbolic link rather than replacing it.
  if (persistent && (!readable_ || !AppendSection(os::ResolveLink(path_), "[" + path + "]")))
    return false;
  keys_.insert(folded);
  if (created) *created = true;
  return true;
}

// ---- xdg-utils ------------------------------------------------------------------------

std::optional<std::string> XdgUtils::CommandFor(const std::string& mimeType) const {
  const std::string tool = Fold(mimeType) == "x-scheme-handler/mailto" ? "xdg-email" : "xdg-open";
  for (size_t start = 0; start < searchPath_.size();) {
    const size_t end = std::min(searchPath_.find(':', start), searchPath_.size());
    const std::string file = searchPath_.substr(start, end - start) + "/" + tool;
    struct stat st {};
    // An empty entry would name the working folder: left out.
    if (end > start && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(file.c_str(), X_OK) == 0)
      return tool + " \"%1\"";
    start = end + 1;
  }
  return std::nullopt;
}

const DesktopAssociations& OpenUserRegistry(const std::string& programName) {
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string folder = config && config[0] == '/' ? config
                             : home && home[0] == '/'   ? std::string(home) + "/.config"
                                                        : "";
  if (!folder.empty()) {
    static RegistryStore store(folder + "/" + programName + "/registry.reg");
    win::SetRegistryStore(&store);
  }
  const char* path = std::getenv("PATH");
  static const XdgUtils desktop(path ? path : "/bin:/usr/bin");
  win::SetDesktopAssociations(&desktop);
  return desktop;
}

}  // namespace fw

// ---- the Win32 calls ------------------------------------------------------------------

struct fw::win::HKEY__ {
  std::string path;  // full: the root's name, then the subkeys
  uint32_t access;
  bool desktop;  // answered by the desktop associations, not the store
  std::optional<std::string> desktopDefault;
};

namespace fw::win {

namespace {

fw::RegistryStore* g_store = nullptr;
const fw::DesktopAssociations* g_associations = nullptr;
// The predefined roots this half knows: HKEY_CLASSES_ROOT to HKEY_USERS.
KeyHandles<HKEY__> g_keys(4);

// A copy of what a handle stands for; nullopt for a bad handle.
std::optional<HKEY__> Resolve(HKEY key) {
  if (const int root = g_keys.RootIndex(key); root >= 0)
    return HKEY__{kRootNames[root], KEY_ALL_ACCESS, false, {}};
  if (const HKEY__* open = g_keys.Find(key)) return *open;
  return std::nullopt;
}

// A classes-root key the desktop answers: false when there is none. Only ".htm" and the
// two command keys have a default value.
bool DesktopClassKey(const std::string& path, std::optional<std::string>& defaultValue) {
  const std::string folded = Fold(path);
  const std::string root = "hkey_classes_root\\";
  const char* mime = folded == root + ".htm" ? "text/html" : nullptr;
  for (const char* below : {"", "\\shell", "\\shell\\open", "\\shell\\open\\command"}) {
    if (folded == root + Fold(kDesktopHtmlClass) + below) mime = "text/html";
    if (folded == root + "mailto" + below) mime = "x-scheme-handler/mailto";
  }
  std::optional<std::string> command;
  if (!mime || !g_associations || !(command = g_associations->CommandFor(mime))) return false;
  if (folded == root + ".htm") defaultValue = kDesktopHtmlClass;
  if (folded.ends_with("\\command")) defaultValue = command;
  return true;
}

// Opens `subKey` of `key`, or creates it (with `options`) when `create` and it is missing.
int32_t OpenKey(HKEY key, const char* subKey, bool create, uint32_t options, uint32_t samDesired,
                HKEY* result, uint32_t* disposition) {
  if (!result || (create && !subKey)) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const std::optional<HKEY__> base = Resolve(key);
  if (!base) return ERROR_INVALID_HANDLE;
  const std::optional<std::string_view> sub = CheckedPath(subKey ? subKey : "");
  if (!sub) return ERROR_BAD_PATHNAME;
  HKEY__ k{
      sub->empty() ? base->path : base->path + "\\" + std::string(*sub), samDesired, false, {}};
  // The roots always exist; under the classes root the desktop answers what the store lacks.
  bool exists = k.path.find('\\') == std::string::npos || (g_store && g_store->KeyExists(k.path));
  if (!exists && DesktopClassKey(k.path, k.desktopDefault)) exists = k.desktop = true;
  if (!exists && !create) return ERROR_FILE_NOT_FOUND;
  if (!exists && (!(base->access & KEY_CREATE_SUB_KEY) || !g_store ||
                  !g_store->CreateKey(k.path, !(options & REG_OPTION_VOLATILE))))
    return ERROR_ACCESS_DENIED;
  if (disposition) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = g_keys.Open(std::move(k));
  return ERROR_SUCCESS;
}

}  // namespace

void SetRegistryStore(fw::RegistryStore* store) { g_store = store; }
void SetDesktopAssociations(const fw::DesktopAssociations* associations) {
  g_associations = associations;
}

int32_t RegOpenKeyExA(HKEY key, const char* subKey, uint32_t /*options*/, uint32_t samDesired,
                      HKEY* result) {
  return OpenKey(key, subKey, false, 0, samDesired, result, nullptr);
}

int32_t RegCreateKeyExA(HKEY key, const char* subKey, uint32_t /*reserved*/, char* /*keyClass*/,
                        uint32_t options, uint32_t samDesired, const void* /*security*/,
                        HKEY* result, uint32_t* disposition) {
  return OpenKey(key, subKey, true, options, samDesired, result, disposition);
}

int32_t RegQueryValueExA(HKEY key, const char* valueName, uint32_t* reserved, uint32_t* type,
                         uint8_t* data, uint32_t* size) {
  const std::optional<HKEY__> k = Resolve(key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  if (!(k->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  const std::string name = valueName ? valueName : "";
  RegValue answered{REG_SZ, {}};
  const RegValue* v = nullptr;
  if (k->desktop && name.empty() && k->desktopDefault) {
    answered.data.assign(k->desktopDefault->begin(), k->desktopDefault->end());
    answered.data.push_back(0);
    v = &answered;
  } else if (!k->desktop && g_store) {
    v = g_store->FindValue(k->path, name);
  }
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  return CopyValueOut(v->data, data, size);
}

int32_t RegCloseKey(HKEY key) { return g_keys.Close(key); }

size_t OpenKeyCount() { return g_keys.Count(); }

}  // namespace fw::win
