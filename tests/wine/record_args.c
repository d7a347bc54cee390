/* Stands in for a mail program in the tests: each start appends one line to "args.log"
   beside this program, every argument after the program's name in brackets, in UTF-8,
   so that a test sees exactly which words it was given. */
#include <windows.h>
#include <shellapi.h>

static void Append(HANDLE file, const wchar_t* text) {
  char buffer[4096];
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
  DWORD written;
  if (n > 1) WriteFile(file, buffer, (DWORD)(n - 1), &written, NULL);
}

int main(void) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  wchar_t log[MAX_PATH + 16];
  const DWORD length = GetModuleFileNameW(NULL, log, MAX_PATH);
  if (!argv || length == 0 || length >= MAX_PATH) return 1;
  wchar_t* slash = wcsrchr(log, L'\\');
  if (!slash) return 1;
  lstrcpyW(slash + 1, L"args.log");

  HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  for (int i = 1; i < argc; ++i) {
    Append(file, i == 1 ? L"[" : L" [");
    Append(file, argv[i]);
    Append(file, L"]");
  }
  Append(file, L"\n");
  CloseHandle(file);
  return 0;
}
