// The Windows half of the operating-system layer: files and error codes
// (framework/core/os.h). Names are UTF-8 here and UTF-16 for the W calls.
#include <random>

#include "framework/core/os.h"
#include "framework/core/textfile.h"
#include "framework/win32/os/wide.h"

#include <windows.h>
#undef ReplaceFile  // ReplaceFileA/W: the name is the framework's here

namespace fw::os {

using win32::LastError;
using win32::Widen;

namespace {

HANDLE H(File file) { return reinterpret_cast<HANDLE>(file); }
File F(HANDLE h) { return reinterpret_cast<File>(h); }

// Where a path's last name starts: after the last "\", "/" or drive colon.
size_t NameStart(const std::string& path) {
  const size_t sep = path.find_last_of("\\/:");
  return sep == std::string::npos ? 0 : sep + 1;
}

// The attributes of an open file. FileBasicInfo, not GetFileInformationByHandle: that one
// also asks for the volume's serial number, a round trip to the mount manager that can
// stall under Wine.
bool AttributesOf(HANDLE h, DWORD& attributes) {
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return false;
  attributes = info.FileAttributes;
  return true;
}

// The attributes of a name, following a symbolic link (GetFileAttributesW reports the
// link itself). False with the error when there are none.
bool AttributesOf(const std::wstring& name, DWORD& attributes, int& error) {
  attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = LastError();
    return false;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  const HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = LastError();
    return false;
  }
  const bool ok = AttributesOf(h, attributes);
  if (!ok) error = LastError();
  CloseHandle(h);
  return ok;
}

}  // namespace

int OpenForReading(const std::string& name, File& file) {
  file = kNoFile;
  // Others may go on reading, writing or replacing the file meanwhile, as on POSIX.
  const HANDLE h = CreateFileW(Widen(name).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();  // a directory: ERROR_ACCESS_DENIED
  // Only a file on a disk, as on POSIX: no pipe, console or other device ("NUL").
  DWORD attributes = 0;
  if (GetFileType(h) != FILE_TYPE_DISK ||
      (AttributesOf(h, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(h);
    return ERROR_ACCESS_DENIED;
  }
  file = F(h);
  return 0;
}

int CreateForWriting(const std::string& name, File& file) {
  file = kNoFile;
  const HANDLE h = CreateFileW(Widen(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  if (GetFileType(h) != FILE_TYPE_DISK) {  // a device: nothing is written to it
    CloseHandle(h);
    return ERROR_ACCESS_DENIED;
  }
  file = F(h);
  return 0;
}

bool IsRegularFile(File file) {
  if (GetFileType(H(file)) != FILE_TYPE_DISK) return false;
  DWORD attributes = 0;
  return AttributesOf(H(file), attributes) && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int Read(File file, void* buffer, size_t size, size_t& got) {
  got = 0;
  DWORD n = 0;
  const DWORD ask = size > 0x40000000u ? 0x40000000u : DWORD(size);
  if (!ReadFile(H(file), buffer, ask, &n, nullptr)) {
    const int e = LastError();
    return e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF ? 0 : e;  // the end, said so
  }
  got = n;
  return 0;
}

int Write(File file, const void* data, size_t size, size_t& written) {
  written = 0;
  DWORD n = 0;
  const DWORD ask = size > 0x40000000u ? 0x40000000u : DWORD(size);
  if (!WriteFile(H(file), data, ask, &n, nullptr)) return LastError();
  written = n;
  return 0;
}

int Flush(File file) {
  return FlushFileBuffers(H(file)) ? 0 : LastError();
}

int Close(File file) {
  return CloseHandle(H(file)) ? 0 : LastError();
}

int StatusOf(const std::string& name, Status& status) {
  status = Status{};
  DWORD attributes = 0;
  int error = 0;
  if (!AttributesOf(Widen(name), attributes, error))
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
  status.exists = true;
  status.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  status.special = (attributes & FILE_ATTRIBUTE_DEVICE) != 0;
  return 0;
}

std::string ResolveLink(const std::string& name) {
  const std::wstring wide = Widen(name);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return name;
  const HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return name;  // a dangling link: let the open report it
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED);
  if (n >= path.size()) {
    path.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  if (n == 0 || n >= path.size()) return name;
  path.resize(n);
  // "\\?\C:\dir\file" -> "C:\dir\file"; "\\?\UNC\server\share" -> "\\server\share".
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
    path = L"\\\\" + path.substr(8);
  else if (path.rfind(L"\\\\?\\", 0) == 0)
    path = path.substr(4);
  return win32::Narrow(path);
}

bool ReplaceKeepsFile(const std::string& target) {
  // Other hard links would keep the old file; nothing else here tells a new file from
  // the old one that this program could keep apart. FileStandardInfo, for the reason
  // given at AttributesOf.
  const HANDLE h =
      CreateFileW(Widen(target).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;  // nothing to keep; the steps report
  FILE_STANDARD_INFO info{};
  const bool linked = GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) &&
                      info.NumberOfLinks > 1;
  CloseHandle(h);
  return !linked;
}

int CreateTempBeside(const std::string& target, File& file, std::string& temp) {
  file = kNoFile;
  temp.clear();
  // The replacement keeps what Windows shows of the old file's attributes; read-only
  // never comes this far (the caller refuses such a target).
  DWORD keep = FILE_ATTRIBUTE_NORMAL;
  const DWORD old = GetFileAttributesW(Widen(target).c_str());
  if (old != INVALID_FILE_ATTRIBUTES) {
    const DWORD carried =
        old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
               FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (carried) keep = carried;
  }
  const size_t start = NameStart(target);
  const std::string stem = target.substr(0, start) + "." + target.substr(start) + ".";
  static std::mt19937 rng{std::random_device{}()};
  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + std::to_string(rng() % 1000000) + ".tmp";
    const HANDLE h = CreateFileW(Widen(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, keep, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      file = F(h);
      temp = name;
      return 0;
    }
    error = LastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return error;
}

int ReplaceFile(const std::string& source, const std::string& target) {
  // rename() of the C run time refuses an existing target here; this replaces it, and
  // returns only once the move is on the disk.
  if (!MoveFileExW(Widen(source).c_str(), Widen(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return LastError();
  return 0;
}

int RemoveFile(const std::string& name) {
  return DeleteFileW(Widen(name).c_str()) ? 0 : LastError();
}

int InOutCode(int e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
      return 2;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return 3;
    case ERROR_TOO_MANY_OPEN_FILES:
      return 4;
    case ERROR_ACCESS_DENIED:
      return 5;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ioDiskFull;
    default:
      // Semaphore errors 100, 101 and 106 would read as the run time's own codes.
      return HasOwnMessage(e) ? ERROR_GEN_FAILURE : e;
  }
}

}  // namespace fw::os
