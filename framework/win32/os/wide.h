// UTF-8 (the program's text) to and from UTF-16 (what the wide Windows calls take), for
// the Windows half of the operating-system layer. No <windows.h> here.
#pragma once
#include <cstddef>
#include <string>

namespace fw::os::win32 {

// A malformed UTF-8 sequence becomes U+FFFD; an embedded NUL is kept.
std::wstring Widen(const std::string& utf8);
// A lone surrogate becomes U+FFFD; embedded NULs are kept.
std::string Narrow(const wchar_t* utf16, size_t length);
inline std::string Narrow(const std::wstring& utf16) { return Narrow(utf16.data(), utf16.size()); }

// GetLastError(), never 0: a failed call that left no code reports ERROR_GEN_FAILURE.
int LastError();

}  // namespace fw::os::win32
