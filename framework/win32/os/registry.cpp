// The Windows half of the registry (framework/core/registry.h): the framework's
// Win32-named calls as thin wrappers over advapi32's wide calls on the real registry.
// Names, paths and string values are UTF-8 on the framework's side and UTF-16 on
// Windows' side, so any text works whatever the system's code page; string sizes are
// counted in UTF-8 bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/registry.h"
#include "framework/core/registry_common.h"
#include "framework/win32/os/wide.h"

#include <windows.h>
// windows.h names the predefined keys as macros; the framework has its own (same values).
#undef HKEY_CLASSES_ROOT
#undef HKEY_CURRENT_USER
#undef HKEY_LOCAL_MACHINE
#undef HKEY_USERS

// A handle handed out by the wrappers: the real key, and whether closing it is ours to do.
struct fw::win::HKEY__ {
  ::HKEY real;
  bool owned;
};

namespace fw::win {

namespace {

using os::win32::Narrow;
using os::win32::Widen;

// The predefined roots keep their documented values on both sides; all seven of
// Windows' (HKEY_CLASSES_ROOT to HKEY_DYN_DATA) are passed on to it.
KeyHandles<HKEY__> g_keys(7);

// The real key behind a handle; null for a bad handle.
::HKEY Real(HKEY key) {
  if (g_keys.IsRoot(key)) return reinterpret_cast<::HKEY>(key);
  const HKEY__* open = g_keys.Find(key);
  return open ? open->real : nullptr;
}

// The framework's key path rules, which the real registry is not asked to judge: a
// leading "\" or an empty name in the middle is ERROR_BAD_PATHNAME, a trailing "\" is
// dropped.
int32_t CheckedPath(const char* subKey, std::wstring& out) {
  std::string p = subKey ? subKey : "";
  if (!p.empty() && p.back() == '\\') {
    p.pop_back();
    if (p.empty()) return ERROR_BAD_PATHNAME;
  }
  if (!p.empty() && (p.front() == '\\' || p.back() == '\\' || p.find("\\\\") != std::string::npos))
    return ERROR_BAD_PATHNAME;
  out = Widen(p);
  return ERROR_SUCCESS;
}

HKEY NewHandle(::HKEY real, ::HKEY parent) {
  // Opening "" below a predefined root may hand back the root itself: not ours to close.
  const bool root = g_keys.IsRoot(reinterpret_cast<HKEY>(parent));
  return g_keys.Open(HKEY__{real, real != parent || !root});
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

}  // namespace

int32_t RegOpenKeyExA(HKEY key, const char* subKey, uint32_t options, uint32_t samDesired,
                      HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const ::HKEY base = Real(key);
  if (!base) return ERROR_INVALID_HANDLE;
  std::wstring path;
  if (int32_t r = CheckedPath(subKey, path)) return r;
  ::HKEY opened = nullptr;
  const LSTATUS r = ::RegOpenKeyExW(base, path.c_str(), options, samDesired, &opened);
  if (r != ERROR_SUCCESS) return r;
  *result = NewHandle(opened, base);
  return ERROR_SUCCESS;
}

int32_t RegCreateKeyExA(HKEY key, const char* subKey, uint32_t /*reserved*/, char* /*keyClass*/,
                        uint32_t options, uint32_t samDesired, const void* /*security*/,
                        HKEY* result, uint32_t* disposition) {
  if (!result || !subKey) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const ::HKEY base = Real(key);
  if (!base) return ERROR_INVALID_HANDLE;
  std::wstring path;
  if (int32_t r = CheckedPath(subKey, path)) return r;
  ::HKEY opened = nullptr;
  DWORD how = 0;
  const LSTATUS r = ::RegCreateKeyExW(base, path.c_str(), 0, nullptr, options, samDesired,
                                      nullptr, &opened, &how);
  if (r != ERROR_SUCCESS) return r;
  if (disposition) *disposition = how;
  *result = NewHandle(opened, base);
  return ERROR_SUCCESS;
}

int32_t RegQueryValueExA(HKEY key, const char* valueName, uint32_t* reserved, uint32_t* type,
                         uint8_t* data, uint32_t* size) {
  const ::HKEY real = Real(key);
  if (!real) return ERROR_INVALID_HANDLE;
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  const std::wstring name = Widen(valueName ? valueName : "");

  // The whole value, in Windows' form; read again should it grow in between.
  DWORD valueType = 0;
  std::vector<BYTE> raw(256);
  for (;;) {
    DWORD n = DWORD(raw.size());
    const LSTATUS r = ::RegQueryValueExW(real, name.c_str(), nullptr, &valueType, raw.data(), &n);
    if (r == ERROR_SUCCESS) {
      raw.resize(n);
      break;
    }
    if (r != ERROR_MORE_DATA) return r;
    raw.resize(std::max<size_t>(n, raw.size() * 2));
  }

  std::vector<uint8_t> value;
  if (IsStringType(valueType)) {
    // UTF-16 to UTF-8; an odd last byte is dropped, and the text always ends with a NUL.
    std::wstring text(raw.size() / 2, L'\0');
    std::copy_n(raw.data(), text.size() * 2, reinterpret_cast<BYTE*>(text.data()));
    const std::string utf8 = Narrow(text);
    value.assign(utf8.begin(), utf8.end());
    if (value.empty() || value.back() != 0) value.push_back(0);
  } else {
    value.assign(raw.begin(), raw.end());
  }

  if (type) *type = valueType;
  return CopyValueOut(value, data, size);
}

int32_t RegCloseKey(HKEY key) {
  return g_keys.Close(key, [](const HKEY__& k) -> int32_t {
    return k.owned ? ::RegCloseKey(k.real) : ERROR_SUCCESS;
  });
}

size_t OpenKeyCount() { return g_keys.Count(); }

}  // namespace fw::win
