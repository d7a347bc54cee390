// Opening documents and starting programs, under their Win32 names.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/forms.h"

namespace fw::win {

// ShellExecuteA results: above 32 means success.
constexpr intptr_t SE_ERR_FNF = 2;
constexpr intptr_t SE_ERR_NOASSOC = 31;

// Opens `file` (a path or an address such as "http://...") with the desktop's default
// handler. Only the "open" verb (or none, which means "open") is known; another verb, or
// parameters, which the desktop opener cannot pass on, fail with SE_ERR_NOASSOC. An empty
// file fails with SE_ERR_FNF. `hwnd`, `directory` and `showCmd` are accepted and unused:
// the handler chooses its own window. Returns a value above 32 on success; without a
// display system, 0.
intptr_t ShellExecuteA(HWND hwnd, const char* operation, const char* file,
                       const char* parameters, const char* directory, int showCmd);

// WinExec results: above 31 means the program was started.
constexpr uint32_t WINEXEC_FILE_NOT_FOUND = 2;

// Starts a program directly, never through a shell: argv[0] is looked up on PATH and
// gets argv[1..] as its arguments, word for word. Where Windows code writes
// WinExec((command + " " + target).c_str(), SW_SHOW), this takes the command's words
// with the target as one more word of its own, so that blanks, quotes or shell syntax in
// the target are never split or interpreted. An empty list, or an empty program name,
// starts nothing and gives WINEXEC_FILE_NOT_FOUND, as does a program that cannot be
// found. `showCmd` is unused. Returns a value above 31 once the program has started; it
// is not waited for.
uint32_t WinExec(const std::vector<std::string>& argv, int showCmd);

}  // namespace fw::win
