// The Windows half of starting programs (framework/core/os.h).
#include <string>
#include <vector>

#include "framework/core/cmdline.h"
#include "framework/core/os.h"
#include "framework/win32/os/wide.h"

#include <windows.h>

namespace fw::os {

// Each word is quoted by the C run time's argument rules, so the program gets the words
// back as they were, whatever blanks or quotes they hold; argv[0] is looked up as Windows
// does for a command line.
int StartProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return ERROR_INVALID_PARAMETER;
  std::string line;
  for (const std::string& word : argv) {
    if (!line.empty()) line += ' ';
    line += QuoteCommandWord(word);
  }
  std::wstring command = win32::Widen(line);  // CreateProcessW may write into it
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
    return win32::LastError();
  // Not waited for; nothing is left to reap on Windows.
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return 0;
}

}  // namespace fw::os
