// The registry: the Win32 registry calls the program makes, and the framework's registry
// wrappers over them.
//
// The calls keep their Win32 names and contracts (below). Each platform has its own half:
// on Windows (framework/win32/os/) they are thin wrappers over the real registry's wide
// calls, with UTF-8 in and out; on POSIX desktops (framework/posix/registry_store.h) they
// work on a text file in the registry-export format, with the desktop's default handlers
// standing in for the classes root. TRegistry and TRegIniFile are portable, over the calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fw::win {

struct HKEY__;
using HKEY = HKEY__*;

// Predefined root keys (their documented handle values).
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000u});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002u});
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t{0x80000003u});

// Results.
constexpr int32_t ERROR_SUCCESS = 0;
constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
constexpr int32_t ERROR_ACCESS_DENIED = 5;
constexpr int32_t ERROR_INVALID_HANDLE = 6;
constexpr int32_t ERROR_INVALID_DATA = 13;
constexpr int32_t ERROR_INVALID_PARAMETER = 87;
constexpr int32_t ERROR_BAD_PATHNAME = 161;
constexpr int32_t ERROR_MORE_DATA = 234;

// Value types.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

// Access rights.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_NOTIFY = 0x0010;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// RegCreateKeyExA options and dispositions.
constexpr uint32_t REG_OPTION_NON_VOLATILE = 0;
constexpr uint32_t REG_OPTION_VOLATILE = 1;
constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// Key paths: subkeys separated by "\"; a leading "\" or an empty name in the middle is
// ERROR_BAD_PATHNAME, a trailing "\" is ignored; names compare without regard to case
// (ASCII case at least). Handles opened here must be closed with RegCloseKey;
// predefined roots need not. Names, values and key paths are UTF-8 on both platforms.
//
// Where the halves differ: the POSIX store grants every access (it is the user's own)
// and answers some classes-root keys from the desktop's default handlers
// (framework/posix/registry_store.h); Windows checks access as the real registry does,
// and its HKEY_CLASSES_ROOT is the real one.

// Opens an existing key; never creates. The handle remembers the access asked for. A
// null or empty subKey opens a new handle to `key` itself.
int32_t RegOpenKeyExA(HKEY key, const char* subKey, uint32_t options, uint32_t samDesired,
                      HKEY* result);

// Opens the key, creating it and its missing parents when needed: persistently with
// REG_OPTION_NON_VOLATILE, in memory only with REG_OPTION_VOLATILE. `key` needs
// KEY_CREATE_SUB_KEY when something must be created. ERROR_ACCESS_DENIED when it cannot
// be created (the POSIX store file cannot be written, or Windows refuses).
// `disposition` (optional) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
// `keyClass` and `security` are ignored.
int32_t RegCreateKeyExA(HKEY key, const char* subKey, uint32_t reserved, char* keyClass,
                        uint32_t options, uint32_t samDesired, const void* security,
                        HKEY* result, uint32_t* disposition);

// Reads a value (null or "" name: the default value); `key` needs KEY_QUERY_VALUE.
// `type` (optional) receives the type. With `data` null, `*size` receives the size.
// When `*size` is too small: ERROR_MORE_DATA, `*size` = the size needed, `data`
// untouched. A missing value: ERROR_FILE_NOT_FOUND. `data` without `size`:
// ERROR_INVALID_PARAMETER. Strings (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) come as UTF-8,
// not expanded, always ending with a NUL byte; their sizes are in UTF-8 bytes, NUL
// included. Other types come as stored.
int32_t RegQueryValueExA(HKEY key, const char* valueName, uint32_t* reserved, uint32_t* type,
                         uint8_t* data, uint32_t* size);

// Reads the default value of `key`, or of its subkey `subKey` when that is neither null
// nor empty (opened and closed here; ERROR_FILE_NOT_FOUND when missing). A default
// value that is not set reads as the empty text (size 1); one that is not REG_SZ or
// REG_EXPAND_SZ gives ERROR_INVALID_DATA. Sizes as for RegQueryValueExA; `size` is
// signed, as the call declares it.
int32_t RegQueryValueA(HKEY key, const char* subKey, char* data, int32_t* size);

// Closes a handle from RegOpenKeyExA/RegCreateKeyExA. Predefined roots: no-op success.
// Anything else: ERROR_INVALID_HANDLE.
int32_t RegCloseKey(HKEY key);

// Handles opened by RegOpenKeyExA/RegCreateKeyExA and not yet closed, to find leaks.
size_t OpenKeyCount();

}  // namespace fw::win

namespace fw {

// The framework's registry wrapper: one current key, opened relative to the current key
// or to the root key.
class TRegistry {
 public:
  // Root HKEY_CURRENT_USER, access KEY_ALL_ACCESS, no current key.
  TRegistry();
  explicit TRegistry(uint32_t access);
  virtual ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  win::HKEY RootKey() const { return root_; }
  // Closes the current key.
  void SetRootKey(win::HKEY root);
  uint32_t Access() const { return access_; }
  void SetAccess(uint32_t access) { access_ = access; }

  // The current key; null when none is open.
  win::HKEY CurrentKey() const { return current_; }
  // Its path below the root, without a leading "\".
  const std::string& CurrentPath() const { return currentPath_; }

  // Opens `key` with Access(). A path starting with "\" is taken from the root key;
  // any other from the current key, or from the root key when none is open. With
  // canCreate a missing key is created, persistently (RegCreateKeyExA,
  // REG_OPTION_NON_VOLATILE). On success the opened key replaces the current one; on
  // failure the current key stays as it was (so a failed first open leaves none).
  bool OpenKey(const std::string& key, bool canCreate);
  void CloseKey();

  // Opens `key` (same path rules, never created) as a handle of its own that the
  // caller must close with RegCloseKey; null when it cannot be opened.
  win::HKEY GetKey(const std::string& key) const;

  // A value of the current key. REG_SZ and REG_EXPAND_SZ: the text up to the first NUL,
  // not expanded. Missing value, no current key, or no data: "". Any other type with
  // data raises ERegistryException "'<name>' のデータ型が不正です".
  std::string ReadString(const std::string& name) const;
  bool ValueExists(const std::string& name) const;

 protected:
  // The key a path is taken from.
  win::HKEY BaseKey(bool relative) const;
  // Makes `key` (with its root-relative path) the current key, closing the old one.
  void ChangeKey(win::HKEY key, const std::string& path);
  // Swaps the current key without closing anything; returns the previous one.
  win::HKEY SwapCurrentKey(win::HKEY key);

 private:
  win::HKEY root_;
  uint32_t access_;
  win::HKEY current_ = nullptr;
  std::string currentPath_;
};

// The registry wrapper that reads "sections" (subkeys) of one key like an ini file.
class TRegIniFile : public TRegistry {
 public:
  // Opens `fileName` under HKEY_CURRENT_USER with KEY_ALL_ACCESS, creating it
  // persistently when missing. When it can be neither opened nor created there is no
  // current key, and sections are then looked up directly under the root.
  explicit TRegIniFile(const std::string& fileName);

  // The value `ident` of the subkey `section` (opened for this read by GetKey, never
  // created, and closed again), or `def` when
  // the subkey or the value is missing. A value of a non-string type with data raises
  // as TRegistry::ReadString does; the subkey is closed then too.
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def);
  using TRegistry::ReadString;
};

}  // namespace fw
