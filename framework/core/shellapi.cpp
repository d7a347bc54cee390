/*
 * Each call here becomes one request to the platform layer, once the arguments it cannot serve
 * have been refused.
 */
#include "framework/core/shellapi.h"

#include <cstring>

namespace fw::win {

intptr_t ShellExecuteA(HWND, const char* operation, const char* file, const char* parameters,
                       const char*, int) {
  if (operation && *operation && std::strcmp(operation, "open") != 0) return SE_ERR_NOASSOC;
  if (parameters && *parameters) return SE_ERR_NOASSOC;
  if (!file || !*file) return SE_ERR_FNF;
  // Tested after the arguments, so a bad verb or empty file keeps its own code even without a
  // platform.
  if (!HasPlatform()) return 0;
  return Platform().ShellOpen(file);
}

uint32_t WinExec(const std::vector<std::string>& argv, int) {
  if (argv.empty() || argv.front().empty() || !HasPlatform()) return WINEXEC_FILE_NOT_FOUND;
  int r = Platform().StartProgram(argv);
  return r > 0 ? uint32_t(r) : WINEXEC_FILE_NOT_FOUND;
}

}  // namespace fw::win
