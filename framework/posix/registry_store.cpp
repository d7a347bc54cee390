// The POSIX half of the registry: the text-file store and the Win32 registry calls over it.
#include "framework/posix/registry_store.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "framework/core/errors.h"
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

bool StartsWithFolded(std::string_view s, const char* prefix) {
  size_t n = std::strlen(prefix);
  return s.size() >= n && Fold(s.substr(0, n)) == prefix;
}

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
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

// ---- reading and writing the file, a piece at a time ----------------------------------

constexpr size_t kPiece = 65536;

// Turns the file's bytes, fed in pieces, into UTF-8 text without a byte-order mark:
// UTF-8 as it is, UTF-16LE when the file starts with its byte-order mark. A character
// split between two pieces waits for the rest.
class TextDecoder {
 public:
  // Appends the text of the next bytes to `out`; `last` with the final bytes (or none).
  void Feed(std::string_view bytes, bool last, std::string& out) {
    if (kind_ == Kind::Unknown) {
      held_.append(bytes);
      if (held_.size() < 3 && !last) return;
      std::string_view start = held_;
      if (start.starts_with("\xFF\xFE")) {
        kind_ = Kind::Utf16;
        start.remove_prefix(2);
      } else {
        kind_ = Kind::Utf8;
        if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
      }
      const std::string first(start);
      held_.clear();
      Feed(first, last, out);
      return;
    }
    if (kind_ == Kind::Utf8) {
      out.append(bytes);
      return;
    }
    // Whole units only; a high surrogate at the end waits for its low half. An odd last
    // byte is dropped.
    held_.append(bytes);
    size_t n = held_.size() - held_.size() % 2;
    if (!last && n >= 2) {
      const uint32_t u = uint8_t(held_[n - 2]) | (uint32_t(uint8_t(held_[n - 1])) << 8);
      if (u >= 0xD800 && u < 0xDC00) n -= 2;
    }
    out += Utf16ToUtf8(reinterpret_cast<const uint8_t*>(held_.data()), n);
    held_.erase(0, last ? held_.size() : n);
  }
  bool Utf16() const { return kind_ == Kind::Utf16; }

 private:
  enum class Kind { Unknown, Utf8, Utf16 };
  Kind kind_ = Kind::Unknown;
  std::string held_;
};

// Cuts text, fed in pieces, into lines: at each "\n", without it and without a "\r"
// before it. What follows the last "\n" is a line too, even when empty.
class LineSplitter {
 public:
  template <class OnLine>
  void Feed(std::string_view text, OnLine&& onLine) {
    for (size_t end; (end = text.find('\n')) != std::string_view::npos;) {
      line_.append(text.substr(0, end));
      Emit(onLine);
      text.remove_prefix(end + 1);
    }
    line_.append(text);
  }
  template <class OnLine>
  void Finish(OnLine&& onLine) {
    Emit(onLine);
  }

 private:
  template <class OnLine>
  void Emit(OnLine& onLine) {
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    onLine(line_);
    line_.clear();
  }
  std::string line_;
};

enum class Opened { Ok, Missing, Failed };

std::string NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(mode)) return "it is a named pipe";
  if (S_ISSOCK(mode)) return "it is a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
  return "it is not a regular file";
}

// Opens the file for reading. Anything but a regular file is refused without being
// opened: a named pipe may wait for a writer, a device may never end or may act on being
// opened. The name is looked at first; the open itself never waits, and checks again
// what it opened in case the name changed between (os::OpenForReading).
Opened OpenRegular(const std::string& path, os::File& file, std::string* why) {
  file = os::kNoFile;
  auto failed = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return Opened::Failed;
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? Opened::Missing : failed(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return failed(NotAFile(st.st_mode));
  if (const int e = os::OpenForReading(path, file)) {
    if (e == ENOENT || e == ENOTDIR) return Opened::Missing;
    const bool changed = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    return failed(changed ? NotAFile(st.st_mode) : std::strerror(e));
  }
  return Opened::Ok;
}

// Reads the open file to its end, handing each piece to `onPiece` and then an empty one
// for the end, and closes it. False when reading fails (with the reason) or `onPiece`
// gives up.
template <class OnPiece>
bool ReadPieces(os::File file, OnPiece&& onPiece, std::string* why) {
  char buf[kPiece];
  bool ok = true;
  while (ok) {
    size_t got = 0;
    if (const int e = os::Read(file, buf, sizeof buf, got)) {
      if (why) *why = std::strerror(e);
      ok = false;
      break;
    }
    ok = onPiece(std::string_view(buf, got));
    if (got == 0) break;
  }
  os::Close(file);
  return ok;
}

bool WriteAll(os::File file, std::string_view data) {
  while (!data.empty()) {
    size_t written = 0;
    if (os::Write(file, data.data(), data.size(), written) != 0 || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

// Replaces the file with what `fill` writes to the file it is given: a temporary file
// beside it, flushed, then put in its place in one step, so a reader sees either the old
// or the new file, never a part. The temporary has the file's permissions; a new file is
// the user's alone, as the settings in it are.
template <class Fill>
bool ReplaceWith(const std::string& target, bool isNew, Fill&& fill) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path parent = fs::path(target).parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return false;
  }
  os::File out = os::kNoFile;
  std::string temp;
  if (os::CreateTempBeside(target, out, temp) != 0) return false;
  bool ok = (!isNew || ::fchmod(int(out), 0600) == 0) && fill(out) && os::Flush(out) == 0;
  ok = os::Close(out) == 0 && ok;
  if (ok) ok = os::ReplaceFile(temp, target) == 0;
  if (!ok) os::RemoveFile(temp);
  return ok;
}

// Writes the file anew: what it holds now (nothing when missing), then a section header
// line, in the file's own encoding and line ends, after a blank line. Only the last few
// characters and the kind of line end are remembered while the file is copied.
bool AppendSection(const std::string& target, const std::string& header) {
  os::File in = os::kNoFile;
  const Opened opened = OpenRegular(target, in, nullptr);
  if (opened == Opened::Failed) return false;
  const bool written = ReplaceWith(target, opened == Opened::Missing, [&](os::File out) {
    TextDecoder decoder;
    std::string text;
    std::string tail;  // the text's last four characters
    bool crlf = false, lf = false, blank = true;
    char previous = 0;
    uint64_t size = 0;
    if (in != os::kNoFile) {
      auto copy = [&](std::string_view bytes) {
        size += bytes.size();
        if (!WriteAll(out, bytes)) return false;
        text.clear();
        decoder.Feed(bytes, bytes.empty(), text);
        for (char c : text) {
          if (c == '\n') {
            lf = true;
            crlf = crlf || previous == '\r';
          }
          blank = blank && (c == ' ' || c == '\t');
          previous = c;
        }
        tail += text.size() > 4 ? std::string_view(text).substr(text.size() - 4) : text;
        if (tail.size() > 4) tail.erase(0, tail.size() - 4);
        return true;
      };
      if (!ReadPieces(std::exchange(in, os::kNoFile), copy, nullptr)) return false;
    }
    bool utf16 = decoder.Utf16();
    if (utf16 && size % 2 != 0) return false;  // damaged: appending would garble it
    const std::string nl = crlf ? "\r\n" : lf ? "\n" : "\r\n";
    std::string add;
    if (blank) {  // no file yet, or nothing in it: start one
      if (::ftruncate(int(out), 0) != 0 || ::lseek(int(out), 0, SEEK_SET) != 0) return false;
      utf16 = false;
      add = std::string(kHeader) + nl + nl;
    } else {
      if (!tail.ends_with(nl)) add += nl;
      if (!(tail + add).ends_with(nl + nl)) add += nl;  // a blank line before each section
    }
    add += header + nl;
    return WriteAll(out, utf16 ? Utf8ToUtf16(add) : add);
  });
  if (in != os::kNoFile) os::Close(in);
  return written;
}

// What reading the file allocated and freed goes back to the system at once instead of
// waiting in the allocator: the clock runs for days on little.
void ReturnFreedMemory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

// A quoted name or text at s[i] ('"'), with "\\" and "\"" escapes; i moves past it.
// Without `out` it is only checked.
bool ParseQuoted(std::string_view s, size_t& i, std::string* out) {
  if (out) out->clear();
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
    if (out) *out += c;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHexNumber(std::string_view s, size_t maxDigits, uint32_t& v) {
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
// Without `out` it is only checked.
bool ParseHexBytes(std::string_view s, std::vector<uint8_t>* out) {
  if (out) out->clear();
  std::string_view list = Trim(s);
  if (list.empty()) return true;
  if (list.back() == ',') list.remove_suffix(1);
  size_t start = 0;
  while (true) {
    size_t end = list.find(',', start);
    std::string_view item =
        Trim(list.substr(start, end == std::string_view::npos ? end : end - start));
    uint32_t v;
    if (!ParseHexNumber(item, 2, v)) return false;
    if (out) out->push_back(uint8_t(v));
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool IsStringType(uint32_t type) {
  return type == win::REG_SZ || type == win::REG_EXPAND_SZ || type == win::REG_MULTI_SZ;
}

void EnsureNul(std::vector<uint8_t>& data) {
  if (data.empty() || data.back() != 0) data.push_back(0);
}

// Key names joined by "\", folded.
std::string JoinFolded(const std::vector<std::string>& names) {
  std::string folded;
  for (const std::string& n : names) folded += (folded.empty() ? "" : "\\") + Fold(n);
  return folded;
}

// Whether the folded key path `outer` is `inner` or one of its parents.
bool Covers(const std::string& outer, const std::string& inner) {
  if (inner.size() == outer.size()) return inner == outer;
  return inner.size() > outer.size() && inner[outer.size()] == '\\' &&
         inner.compare(0, outer.size(), outer) == 0;
}

// The text of a problem line, cut short on a character boundary.
std::string ProblemText(const std::string& raw, size_t max) {
  if (raw.size() <= max) return raw;
  size_t n = max;
  while (n > 0 && (uint8_t(raw[n]) & 0xC0) == 0x80) --n;
  return raw.substr(0, n);
}

}  // namespace

// ---- the store ------------------------------------------------------------------

// Reads the file's lines in order and follows a few keys through them: whether each
// exists and its values, as they stand after the last line. Everything else is checked
// only as far as needed to name the lines that are not understood, and then forgotten.
class RegistryStore::Scanner {
 public:
  Scanner(Keys& keys, std::vector<std::string>* problems) : keys_(keys), problems_(problems) {}

  // The next line of the file, without its end.
  void Line(const std::string& raw) {
    ++lineNo_;
    if (hex_) {
      // Long hex data continues on the following lines after a trailing "\", as long as
      // each line taken in ends so itself: a blank line always ends the value.
      hex_->data.pop_back();
      const std::string_view next = Trim(raw);
      hex_->data += next;
      if (next.empty() || next.back() != '\\') EndHex();
      return;
    }
    Statement(raw);
  }

  // After the last line: hex data still waiting for more ends as it is.
  void Finish() {
    if (hex_) EndHex();
  }

 private:
  struct HexValue {
    size_t lineNo;
    std::string raw;  // its first line
    std::string name;
    std::string data;
  };

  // Whether what a value line holds matters: it belongs to a followed key, or its line is
  // still to be listed when not understood.
  bool Wanted() const { return current_ || (problems_ && problems_->size() < kMaxProblems); }

  void Problem(size_t lineNo, const std::string& raw) {
    if (!problems_ || problems_->size() >= kMaxProblems) return;
    problems_->push_back("line " + std::to_string(lineNo) + ": " +
                         ProblemText(raw, kMaxProblemText));
  }

  void Statement(const std::string& raw) {
    const std::string_view line = Trim(raw);
    if (line.empty()) return;
    if (!sawFirst_) {
      sawFirst_ = true;
      if (line == kHeader || line == "REGEDIT4") return;
      Problem(lineNo_, raw);  // no header: still take what follows
    }
    if (line[0] == ';') return;
    if (line[0] == '[') {
      Section(line, raw);
      return;
    }

    // A value line: "name"=data or @=data.
    if (!inSection_) {
      Problem(lineNo_, raw);
      return;
    }
    size_t pos = 0;
    std::string name;
    if (line[0] == '@') {
      pos = 1;
    } else if (!ParseQuoted(line, pos, &name)) {
      Problem(lineNo_, raw);
      return;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') {
      Problem(lineNo_, raw);
      return;
    }
    const std::string_view data = Trim(line.substr(pos + 1));
    if (data == "-") {
      if (current_) current_->values.erase(Fold(name));
      return;
    }
    if (StartsWithFolded(data, "hex") && data.back() == '\\') {
      hex_ = HexValue{lineNo_, raw, std::move(name), std::string(data)};
      return;
    }
    Value(name, data, lineNo_, raw);
  }

  void Section(std::string_view line, const std::string& raw) {
    inSection_ = false;
    current_ = nullptr;
    if (line.back() != ']') {
      Problem(lineNo_, raw);
      return;
    }
    std::string inner(line.substr(1, line.size() - 2));
    const bool remove = !inner.empty() && inner[0] == '-';
    if (remove) inner.erase(0, 1);
    std::vector<std::string> names;
    if (inner.empty() || !SplitKeyPath(inner, names) || !KnownRoot(names[0])) {
      Problem(lineNo_, raw);
      return;
    }
    const std::string folded = JoinFolded(names);
    if (remove) {  // the key and everything below it
      for (auto& [path, key] : keys_)
        if (Covers(folded, path)) key = Key{};
      return;
    }
    for (auto& [path, key] : keys_)  // the key and its parents exist
      if (Covers(path, folded)) key.exists = true;
    inSection_ = true;
    auto it = keys_.find(folded);
    if (it != keys_.end()) current_ = &it->second;
  }

  void EndHex() {
    HexValue hex = std::move(*hex_);
    hex_.reset();
    Value(hex.name, hex.data, hex.lineNo, hex.raw);
  }

  // Values of keys not followed are only checked, never built.
  void Value(const std::string& name, std::string_view data, size_t lineNo,
             const std::string& raw) {
    if (!Wanted()) return;
    const bool keep = current_ != nullptr;
    RegValue value;
    if (!data.empty() && data[0] == '"') {
      size_t q = 0;
      std::string textValue;
      if (!ParseQuoted(data, q, keep ? &textValue : nullptr) || q != data.size()) {
        Problem(lineNo, raw);
        return;
      }
      value.type = win::REG_SZ;
      value.data.assign(textValue.begin(), textValue.end());
      value.data.push_back(0);
    } else if (StartsWithFolded(data, "dword:")) {
      uint32_t v;
      if (!ParseHexNumber(data.substr(6), 8, v)) {
        Problem(lineNo, raw);
        return;
      }
      value.type = win::REG_DWORD;
      value.data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    } else if (StartsWithFolded(data, "hex")) {
      const size_t colon = data.find(':');
      const std::string kind = colon == std::string_view::npos ? "" : Fold(data.substr(0, colon));
      uint32_t type = win::REG_BINARY;
      bool ok = colon != std::string_view::npos;
      if (ok && kind != "hex") {
        ok = kind.size() > 5 && kind.starts_with("hex(") && kind.back() == ')' &&
             ParseHexNumber(kind.substr(4, kind.size() - 5), 8, type);
      }
      if (!ok || !ParseHexBytes(data.substr(colon + 1), keep ? &value.data : nullptr)) {
        Problem(lineNo, raw);
        return;
      }
      value.type = type;
      if (IsStringType(type)) {
        std::string utf8 = Utf16ToUtf8(value.data.data(), value.data.size());
        value.data.assign(utf8.begin(), utf8.end());
        EnsureNul(value.data);
      }
    } else {
      Problem(lineNo, raw);
      return;
    }
    if (current_) current_->values[Fold(name)] = std::move(value);
  }

  Keys& keys_;
  std::vector<std::string>* problems_;
  size_t lineNo_ = 0;
  bool sawFirst_ = false;
  bool inSection_ = false;       // a valid section header stands above
  Key* current_ = nullptr;       // that section's key, when followed
  std::optional<HexValue> hex_;  // hex data continued on the next line
};

RegistryStore::RegistryStore(std::string path, const std::vector<std::string>& readNow)
    : path_(std::move(path)) {
  Keys keys;
  for (const std::string& p : readNow) {
    std::vector<std::string> names;
    if (SplitKeyPath(p, names) && !names.empty()) keys[JoinFolded(names)];
  }
  std::string why;
  if (!Scan(keys, &problems_, &why)) {
    writable_ = false;
    problems_ = {"the file cannot be read: " + why};
  }
  keys_ = std::move(keys);
}

bool RegistryStore::Scan(Keys& keys, std::vector<std::string>* problems, std::string* why) const {
  os::File file = os::kNoFile;
  switch (OpenRegular(path_, file, why)) {
    case Opened::Missing:
      return true;
    case Opened::Failed:
      return false;
    case Opened::Ok:
      break;
  }
  bool ok = false;
  {
    Scanner scanner(keys, problems);
    TextDecoder decoder;
    LineSplitter lines;
    std::string text;
    auto onLine = [&scanner](const std::string& line) { scanner.Line(line); };
    auto scan = [&](std::string_view bytes) {
      text.clear();
      decoder.Feed(bytes, bytes.empty(), text);
      lines.Feed(text, onLine);
      return true;
    };
    ok = ReadPieces(file, scan, why);
    if (ok) {
      lines.Finish(onLine);
      scanner.Finish();
    }
  }
  if (!ok)
    for (auto& [path, key] : keys) key = Key{};
  ReturnFreedMemory();
  return ok;
}

const RegistryStore::Key& RegistryStore::Read(const std::string& foldedPath) const {
  auto it = keys_.find(foldedPath);
  if (it != keys_.end()) return it->second;
  Keys one;
  one[foldedPath];
  if (writable_) Scan(one, nullptr, nullptr);  // an unreadable file has no keys
  return keys_.emplace(foldedPath, std::move(one.begin()->second)).first->second;
}

bool RegistryStore::KeyExists(const std::string& path) const {
  std::vector<std::string> names;
  if (!SplitKeyPath(path, names) || names.empty() || !KnownRoot(names[0])) return false;
  if (names.size() == 1) return true;  // the roots always exist
  const std::string folded = JoinFolded(names);
  for (const std::string& made : made_)
    if (Covers(folded, made)) return true;
  return Read(folded).exists;
}

const RegValue* RegistryStore::FindValue(const std::string& keyPath,
                                         const std::string& name) const {
  std::vector<std::string> names;
  if (!SplitKeyPath(keyPath, names) || names.empty()) return nullptr;
  const Key& key = Read(JoinFolded(names));
  auto value = key.values.find(Fold(name));
  return value == key.values.end() ? nullptr : &value->second;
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
    if (!AppendSection(os::ResolveLink(path_), "[" + path + "]")) return false;
  }
  made_.push_back(JoinFolded(names));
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
// The predefined roots this half knows: HKEY_CLASSES_ROOT to HKEY_USERS.
KeyHandles<HKEY__> g_keys(4);

// A copy of what a handle stands for; false for a bad handle.
bool Resolve(HKEY key, HKEY__& out) {
  if (const int root = g_keys.RootIndex(key); root >= 0) {
    out = HKEY__{root, "", KEY_ALL_ACCESS, false, std::nullopt};
    return true;
  }
  const HKEY__* open = g_keys.Find(key);
  if (!open) return false;
  out = *open;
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
  *result = g_keys.Open(k);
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
    *result = g_keys.Open(k);
    return ERROR_SUCCESS;
  }
  if (!(base.access & KEY_CREATE_SUB_KEY) || !g_store) return ERROR_ACCESS_DENIED;
  if (!g_store->CreateKey(FullPath(k.root, k.path), !(options & REG_OPTION_VOLATILE)))
    return ERROR_ACCESS_DENIED;
  if (disposition) *disposition = REG_CREATED_NEW_KEY;
  *result = g_keys.Open(k);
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
  return CopyValueOut(v->data, data, size);
}

int32_t RegCloseKey(HKEY key) { return g_keys.Close(key); }

size_t OpenKeyCount() { return g_keys.Count(); }

}  // namespace fw::win
