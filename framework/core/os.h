// The operating system under framework/core: the few file, time and error operations
// that differ between POSIX and Windows. framework/posix/ has one half, framework/win32/os/
// the other; the build links exactly one. Everything above this header is portable.
//
// Names are UTF-8 throughout; the Windows half hands them to the wide (W) calls, so any
// name works whatever the system's code page. Every operation that can fail returns the
// system's own error code (errno on POSIX, GetLastError() on Windows), 0 for success;
// InOutCode turns such a code into the run time's input/output error code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fw::os {

// An open file: a descriptor on POSIX, a HANDLE on Windows. kNoFile is neither.
using File = intptr_t;
constexpr File kNoFile = -1;

// Opens an existing file for reading, from the first byte. A directory of that name
// fails (EISDIR; ERROR_ACCESS_DENIED on Windows, as the system itself says).
int OpenForReading(const std::string& name, File& file);
// Creates the file for writing, or empties an existing one. New files get the usual
// permissions (0666 less the umask on POSIX; plain attributes on Windows). Does not
// check for a read-only file: Windows refuses one by itself, POSIX not always (root).
int CreateForWriting(const std::string& name, File& file);
// Whether an open file is a regular file (not a device, pipe or directory).
bool IsRegularFile(File file);

// Reads up to `size` bytes; `got` 0 means the end of the file. Interrupted calls are
// retried here.
int Read(File file, void* buffer, size_t size, size_t& got);
// Writes up to `size` bytes with one system call; `written` may come back short (0
// when the device took nothing). Interrupted calls are retried here.
int Write(File file, const void* data, size_t size, size_t& written);
// Puts what was written on the disk (fsync, FlushFileBuffers).
int Flush(File file);
// Closes the file. An error is a write that got lost on the way (some file systems
// report it only here); the file is closed regardless. An interrupted close counts as
// done.
int Close(File file);

// How a name stands on disk: the read-only and directory checks.
struct Status {
  bool exists = false;
  bool directory = false;
  // No write permission bit at all on POSIX (what root's access() would not say); the
  // read-only attribute on Windows.
  bool readOnly = false;
};
// Fills `status`. A missing file (ENOENT, ERROR_FILE_NOT_FOUND) is no error: it gives
// exists = false. Follows symbolic links.
int StatusOf(const std::string& name, Status& status);

// Where a name really is: a symbolic link resolved to its final target (the name
// itself when it is no link, or when the link is dangling, so that opening it reports
// the error).
std::string ResolveLink(const std::string& name);

// Creates a new, empty, uniquely named file for writing beside `target`, in the same
// folder (so that ReplaceFile stays on one file system): ".<name>.<number>.tmp". When
// `target` exists its permission bits (POSIX) or its hidden/system/archive attributes
// (Windows) are given to the new file. `temp` receives its name.
int CreateTempBeside(const std::string& target, File& file, std::string& temp);
// Puts `source` in the place of `target` in one step, replacing an existing target: a
// reader sees either the old or the new file, never a part. The caller has flushed and
// closed `source`. POSIX: rename(), then the folder is flushed so that the rename itself
// survives a crash; Windows: MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH (the C run time's rename() refuses an existing target there).
int ReplaceFile(const std::string& source, const std::string& target);
// Removes a file.
int RemoveFile(const std::string& name);

// The local date and time now, to the millisecond. A leap second reads as :59.
struct LocalTime {
  int year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
LocalTime LocalTimeNow();

// The run time's input/output error code for a system error code:
//   2   file not found           ENOENT;  ERROR_FILE_NOT_FOUND
//   3   bad file name or path    ENOTDIR, ENAMETOOLONG, EINVAL;  ERROR_PATH_NOT_FOUND,
//                                ERROR_INVALID_NAME, ERROR_BAD_PATHNAME,
//                                ERROR_FILENAME_EXCED_RANGE
//   4   too many open files      EMFILE, ENFILE;  ERROR_TOO_MANY_OPEN_FILES
//   5   access denied            EACCES, EPERM, EROFS, EISDIR;  ERROR_ACCESS_DENIED
//   101 disk full                ENOSPC, EDQUOT, EFBIG;  ERROR_DISK_FULL,
//                                ERROR_HANDLE_DISK_FULL
// Any other code is its own number: on Windows a sharing or lock violation stays 32 or
// 33, as Windows reports it and as the run time there shows it.
int InOutCode(int systemError);

}  // namespace fw::os
