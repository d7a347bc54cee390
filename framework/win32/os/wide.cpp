/*
 * Converts text between UTF-8 and UTF-16 in two calls each way, one to measure and one to fill a
 * string of exactly that size, and reads the thread's last error code.
 */
#include "framework/win32/os/wide.h"

#include <windows.h>

namespace fw::os::win32 {

std::wstring Widen(const std::string& utf8) {
  // The call fails on a length of 0, so empty text returns early.
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const wchar_t* utf16, size_t length) {
  if (length == 0) return std::string();
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, utf16, int(length), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, utf16, int(length), out.data(), n, nullptr, nullptr);
  return out;
}

int LastError() {
  const DWORD e = GetLastError();
  return e ? int(e) : int(ERROR_GEN_FAILURE);
}

}  // namespace fw::os::win32
