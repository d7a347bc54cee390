// The POSIX half of the registry (framework/core/registry.h): a per-user store of keys
// and typed values, and the Win32 registry calls over it.
//
// On this desktop the store is a UTF-8 text file in the registry-export format:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Microsoft\Internet Explorer\Settings]
//   "Anchor Color"="0,128,0"
//   @="default value"
//   "Count"=dword:0000000a
//   "Blob"=hex:01,02,ff                    (REG_BINARY; hex(N): gives type N)
//   "Path"=hex(2):25,00,41,00,00,00        (string types as UTF-16LE bytes)
//
// Strings escape "\" and '"' with a backslash. Any other line (the header, comments,
// what this reader does not understand) is skipped. Key and value names compare without
// regard to ASCII case.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/registry.h"

namespace fw {

// One value as the ANSI calls hand it out: string types (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ) hold UTF-8 bytes and always end with a NUL byte.
struct RegValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

// The keys and values of one store file, read once, when the store is made.
//
// The file must be a regular file of at most kMaxFileSize bytes in UTF-8: anything else
// (a folder, a named pipe, socket or device, which is never read from nor waited on; a
// larger file; a UTF-16 one) is a file that cannot be read. It then has no keys, and it
// is never written.
//
// The file is written only when a key is created persistently, and then only by
// appending that key's section to the file's current contents (copied to a temporary
// file, which then replaces it), so every line that was there survives byte for byte.
class RegistryStore {
 public:
  static constexpr size_t kMaxFileSize = 1 << 20;

  explicit RegistryStore(std::string path);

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
  std::string path_;
  bool readable_ = true;
  std::set<std::string> keys_;  // folded full paths of the sections and created keys
  std::map<std::string, std::map<std::string, RegValue>> values_;  // by folded path, name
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

// The desktop's handlers as xdg-utils reaches them: "x-scheme-handler/mailto" by
// `xdg-email "%1"` (which takes the bare address), every other type by `xdg-open "%1"`,
// each while that tool is an executable file in a folder of `searchPath` (PATH's form).
class XdgUtils final : public DesktopAssociations {
 public:
  explicit XdgUtils(std::string searchPath) : searchPath_(std::move(searchPath)) {}
  std::optional<std::string> CommandFor(const std::string& mimeType) const override;

 private:
  std::string searchPath_;
};

// Sets the registry calls up for the program: the store is the file
// "<config>/<programName>/registry.reg" in the user's config folder ($XDG_CONFIG_HOME,
// else ~/.config; without either every key is missing), and the classes root falls back
// to xdg-utils found on $PATH. Returns those answers (they live as long as the program).
const DesktopAssociations& OpenUserRegistry(const std::string& programName);

}  // namespace fw

namespace fw::win {

// The store and the desktop associations the registry calls work on; OpenUserRegistry
// sets them, tests set their own. Neither is owned. Without a store every key is missing
// and nothing can be created.
void SetRegistryStore(fw::RegistryStore* store);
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
