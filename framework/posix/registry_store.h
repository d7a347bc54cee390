// The POSIX half of the registry (framework/core/registry.h): a per-user store of keys
// and typed values, and the Win32 registry calls over it.
//
// On this desktop the store is a text file in the registry-export format:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Microsoft\Internet Explorer\Settings]
//   "Anchor Color"="0,128,0"
//   @="default value"
//   "Count"=dword:0000000a
//   "Path"=hex(2):25,00,41,00,00,00        (REG_EXPAND_SZ as UTF-16LE bytes)
//   "Blob"=hex:01,02,ff                    (REG_BINARY; hex(N): gives type N)
//
// Strings escape "\" and '"' with a backslash; hex data may continue on the next line
// after a trailing "\"; lines starting with ";" are comments. "[-key]" and "name"=-
// delete what earlier lines made. Text is UTF-8 (a UTF-16LE file with its byte-order
// mark is read too). Key and value names compare without regard to ASCII case.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/registry.h"

namespace fw {

// One value as the ANSI calls hand it out: string types (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ) hold UTF-8 bytes and always end with a NUL byte.
struct RegValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

// The keys and values of one store file.
//
// The store keeps in memory only the keys it is asked about, never the whole file: the
// keys named to the constructor are read along with the file, any other key when it is
// first asked about (by reading the file again from its start, a piece at a time). From
// then on a key stays as it was read. Problems are gathered from the constructor's
// reading. The file must be a regular file: a named pipe, socket or device in its place
// is never read from nor waited on, and counts as a file that cannot be read.
//
// It is written only when a key is created persistently, and then only by appending that
// key's section to the file's current contents (copied to a temporary file, which then
// replaces it), so comments, odd formatting and lines this reader did not understand all
// survive byte for byte. A file that exists but cannot be read is never written.
class RegistryStore {
 public:
  // `readNow`: full key paths to read along with the file (those asked about at start-up,
  // so that the file is read once for them all).
  explicit RegistryStore(std::string path, const std::vector<std::string>& readNow = {});

  const std::string& Path() const { return path_; }
  // Lines that were skipped as not understood, as "line N: text" (N counts from 1), or
  // why the file could not be read. Only the first kMaxProblems lines are listed, each
  // cut to kMaxProblemText bytes of its text.
  const std::vector<std::string>& Problems() const { return problems_; }
  static constexpr size_t kMaxProblems = 100;
  static constexpr size_t kMaxProblemText = 200;
  // False when the file exists but could not be read; creating keys then fails, and no
  // key of the file exists.
  bool Writable() const { return writable_; }

  // Paths are full: root name, then the subkeys, separated by "\", e.g.
  // "HKEY_CURRENT_USER\Software\Microsoft". The parents of every key exist.
  bool KeyExists(const std::string& path) const;
  // "" names the key's default value. Null when the key or the value is missing. The
  // value stays where it is for the store's life.
  const RegValue* FindValue(const std::string& keyPath, const std::string& name) const;

  // Creates the key and any missing parents. A persistent key is appended to the file
  // (which is created, with its folder, when missing); a volatile one lives in memory
  // only. Returns false, changing nothing, when the file cannot be written or the path
  // cannot be stored (an empty name, or a control character in a name). `created` tells
  // whether the key was new.
  bool CreateKey(const std::string& path, bool persistent, bool* created = nullptr);

 private:
  // What the file says about one key.
  struct Key {
    bool exists = false;
    std::map<std::string, RegValue> values;  // by folded name
  };
  using Keys = std::map<std::string, Key>;  // by folded full path
  class Scanner;

  // Reads the file once through, following `keys`; problems go to `problems` when given.
  bool Scan(Keys& keys, std::vector<std::string>* problems, std::string* why) const;
  // The key as the file has it, read now when it was not read before.
  const Key& Read(const std::string& foldedPath) const;

  std::string path_;
  bool writable_ = true;
  std::vector<std::string> problems_;
  mutable Keys keys_;              // the keys read so far; used from one thread only
  std::vector<std::string> made_;  // folded paths of the keys created here
};

// What the desktop says about default handlers; answers the classes-root keys the
// store does not hold.
class DesktopAssociations {
 public:
  virtual ~DesktopAssociations() = default;
  // The command line that opens a target with the default handler of a MIME type
  // ("text/html", "x-scheme-handler/mailto"), in the classes-root form: "%1" (or "\"%1\"")
  // stands for the target; words are separated by blanks and grouped by double quotes.
  // nullopt when the desktop names no usable handler.
  virtual std::optional<std::string> CommandFor(const std::string& mimeType) const = 0;
};

}  // namespace fw

namespace fw::win {

// The store and the desktop associations the registry calls work on; the backend sets
// them at start-up, tests set their own. Neither is owned. Without a store every key
// is missing and nothing can be created.
void SetRegistryStore(fw::RegistryStore* store);
fw::RegistryStore* GetRegistryStore();
void SetDesktopAssociations(const fw::DesktopAssociations* associations);

// The class name that ".htm" names when the desktop answers for it.
inline const char* const kDesktopHtmlClass = "porumin.htmlfile";

// Under HKEY_CLASSES_ROOT, keys in the store win. Otherwise ".htm" (default value
// kDesktopHtmlClass), "<kDesktopHtmlClass>\shell\open\command" and
// "mailto\shell\open\command" (default value: the handler's command line), with their
// parents, exist when the desktop associations name a handler for "text/html" or
// "x-scheme-handler/mailto"; they are looked up when the key is opened.
//
// Every access is granted (the store is the user's own); a handle still remembers what
// was asked for, and RegQueryValueExA and RegCreateKeyExA check it.

}  // namespace fw::win
