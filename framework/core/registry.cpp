/*
 * Reads registry values through the Reg* calls, either directly for a key's default value or
 * through wrapper objects that own one open current key. Relative paths resolve against that key,
 * or against the root when none is open, while a leading backslash forces the root. Opening a key
 * replaces the current one and closes its predecessor. Section reads borrow the same slot: the
 * section's handle is swapped in, read, swapped out and closed, leaving the recorded path
 * untouched.
 */
#include "framework/core/registry.h"

#include <algorithm>
#include <vector>

#include "framework/core/errors.h"
#include "framework/core/registry_common.h"

// RegQueryValueA is the same on every platform: the default value through the other calls.
namespace fw::win {

int32_t RegQueryValueA(HKEY key, const char* subKey, char* data, int32_t* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  HKEY target = key;
  HKEY opened = nullptr;
  if (subKey && *subKey) {
    if (int32_t r = RegOpenKeyExA(key, subKey, 0, KEY_QUERY_VALUE, &opened)) return r;
    target = opened;
  }
  // Holds only the subkey opened above, so the caller's own key is never closed, and every return
  // below releases the handle.
  struct Closer {
    HKEY k;
    ~Closer() {
      if (k) RegCloseKey(k);
    }
  } closer{opened};

  uint32_t type = 0;
  uint32_t n = 0;
  // With null data this call only fetches the type and size, so a wrong type is rejected before a
  // buffer is allocated.
  int32_t r = RegQueryValueExA(target, nullptr, nullptr, &type, nullptr, &n);
  std::vector<uint8_t> value;
  if (r == ERROR_FILE_NOT_FOUND) {
    value = {0};  // a default value that is not set reads as empty text
  } else if (r != ERROR_SUCCESS) {
    return r;
  } else if (type != REG_SZ && type != REG_EXPAND_SZ) {
    return ERROR_INVALID_DATA;
  } else {
    value.resize(n);
    if ((r = RegQueryValueExA(target, nullptr, nullptr, &type, value.data(), &n))) return r;
  }
  return CopyValueOut(value, reinterpret_cast<uint8_t*>(data), size);
}

}  // namespace fw::win

// ---- the framework's wrappers -----------------------------------------------------------

namespace fw {

TRegistry::TRegistry() : TRegistry(win::KEY_ALL_ACCESS) {}

TRegistry::TRegistry(uint32_t access) : root_(win::HKEY_CURRENT_USER), access_(access) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(win::HKEY root) {
  if (root == root_) return;
  CloseKey();
  root_ = root;
}

win::HKEY TRegistry::BaseKey(bool relative) const {
  return (current_ && relative) ? current_ : root_;
}

// Pass a path that does not alias currentPath_: CloseKey clears that string before the assignment
// reads it.
void TRegistry::ChangeKey(win::HKEY key, const std::string& path) {
  CloseKey();
  current_ = key;
  currentPath_ = path;
}

win::HKEY TRegistry::SwapCurrentKey(win::HKEY key) {
  std::swap(current_, key);
  return key;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  std::string s = key;
  const bool relative = s.empty() || s[0] != '\\';
  if (!relative) s.erase(0, 1);
  win::HKEY opened = nullptr;
  int32_t r;
  // An empty path names the base key itself, so there is nothing to create and it is opened even
  // with canCreate.
  if (!canCreate || s.empty()) {
    r = win::RegOpenKeyExA(BaseKey(relative), s.c_str(), 0, access_, &opened);
  } else {
    uint32_t disposition = 0;
    r = win::RegCreateKeyExA(BaseKey(relative), s.c_str(), 0, nullptr,
                             win::REG_OPTION_NON_VOLATILE, access_, nullptr, &opened, &disposition);
  }
  if (r != win::ERROR_SUCCESS) return false;
  // With current path "A\B", opening "C" records "A\B\C", an empty key keeps "A\B", and "\C"
  // records just "C".
  if (current_ && relative && !currentPath_.empty())
    s = s.empty() ? currentPath_ : currentPath_ + "\\" + s;
  // The old key is closed only now, because it may have been the base of the open and must survive
  // a failure.
  ChangeKey(opened, s);
  return true;
}

void TRegistry::CloseKey() {
  if (current_) win::RegCloseKey(current_);
  current_ = nullptr;
  currentPath_.clear();
}

win::HKEY TRegistry::GetKey(const std::string& key) const {
  std::string s = key;
  const bool relative = s.empty() || s[0] != '\\';
  if (!relative) s.erase(0, 1);
  win::HKEY opened = nullptr;
  if (win::RegOpenKeyExA(BaseKey(relative), s.c_str(), 0, access_, &opened) != win::ERROR_SUCCESS)
    return nullptr;
  return opened;
}

std::string TRegistry::ReadString(const std::string& name) const {
  uint32_t type = 0;
  uint32_t size = 0;
  // An empty value returns here, before the type check, so it never raises whatever its type.
  if (win::RegQueryValueExA(current_, name.c_str(), nullptr, &type, nullptr, &size) !=
          win::ERROR_SUCCESS ||
      size == 0)
    return "";
  std::vector<uint8_t> data(size);
  if (win::RegQueryValueExA(current_, name.c_str(), nullptr, &type, data.data(), &size) !=
      win::ERROR_SUCCESS)
    return "";
  if (type != win::REG_SZ && type != win::REG_EXPAND_SZ)
    throw ERegistryException("'" + name + "' のデータ型が不正です");
  // The search stops at the size from the second read, so bytes "ab", NUL, "cd" give "ab", and
  // text without a NUL is kept whole.
  auto end = std::find(data.begin(), data.begin() + size, uint8_t(0));
  return std::string(data.begin(), end);
}

bool TRegistry::ValueExists(const std::string& name) const {
  return win::RegQueryValueExA(current_, name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
         win::ERROR_SUCCESS;
}

TRegIniFile::TRegIniFile(const std::string& fileName) { OpenKey(fileName, true); }

std::string TRegIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& def) {
  win::HKEY key = GetKey(section);
  if (!key) return def;
  // Read through the section's key as if it were current, then put everything back,
  // also when the read raises.
  struct Restore {
    TRegIniFile* self;
    win::HKEY previous;
    win::HKEY key;
    ~Restore() {
      self->SwapCurrentKey(previous);
      win::RegCloseKey(key);
    }
  } restore{this, SwapCurrentKey(key), key};
  // The result is built before restore's destructor runs, so the section's key is still current
  // for both calls.
  return ValueExists(ident) ? TRegistry::ReadString(ident) : def;
}

}  // namespace fw
