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
#include <vector>

namespace fw::os {

// An open file: a descriptor on POSIX, a HANDLE on Windows. kNoFile is neither.
using File = intptr_t;
constexpr File kNoFile = -1;

// Opens an existing file for reading, from the first byte. Only a regular file opens: a
// directory of that name fails (EISDIR; ERROR_ACCESS_DENIED on Windows, as the system
// itself says), and so does a named pipe or a device (EACCES; ERROR_ACCESS_DENIED). The
// open never waits for a writer at the other end of a pipe (O_NONBLOCK), and nothing is
// read before the type is known; a socket fails at the open itself (ENXIO).
int OpenForReading(const std::string& name, File& file);
// Creates the file for writing, or empties an existing one in place (the same file: its
// links, owner and permissions stay). New files get the usual permissions (0666 less
// the umask on POSIX; plain attributes on Windows). Does not check for a read-only file:
// Windows refuses one by itself, POSIX not always (root). Callers check with StatusOf
// first that the name is no pipe or device; should one appear in between, the open does
// not wait for a reader (ENXIO without one), and one opened is closed again, unwritten,
// with EACCES.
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

// How a name stands on disk: the checks before writing over it.
struct Status {
  bool exists = false;
  bool directory = false;
  // Neither a regular file nor a directory: a named pipe, a socket or a device, which
  // has no content to replace.
  bool special = false;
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

// Whether a new file put in the place of `target` (CreateTempBeside, then ReplaceFile)
// is, to everyone else, the same file with new content. True for a missing file (on
// POSIX not for a symbolic link to no file yet: written through, it stays a link). POSIX:
// also for a regular file with no other hard link, owned by this process's user, with
// the group a new file in that folder gets, in a folder this process may write to (a
// new file could be made there at all). Windows: a file with no other hard link. When
// false, the file has to be written in place (CreateForWriting on the file itself).
bool ReplaceKeepsFile(const std::string& target);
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

// Starts a program with arguments, directly, never through a shell: the words reach it
// as they are, one argument each. argv[0] is looked up as the system does for a command
// (PATH on POSIX; the command-line rules on Windows). The program is not waited for; on
// POSIX it is reaped once it ends (framework/posix/process.h), on Windows nothing is left
// to reap. 0 when it started, else the system's error code (an empty argv is EINVAL,
// ERROR_INVALID_PARAMETER).
int StartProcess(const std::vector<std::string>& argv);

// The local date and time now, to the millisecond. A leap second reads as :59.
struct LocalTime {
  int year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
LocalTime LocalTimeNow();

// The run time's input/output error code for a system error code, by meaning:
//   2   file not found           ENOENT;  ERROR_FILE_NOT_FOUND
//   3   bad file name or path    ENOTDIR, ENAMETOOLONG, EINVAL;  ERROR_PATH_NOT_FOUND,
//                                ERROR_INVALID_NAME, ERROR_BAD_PATHNAME,
//                                ERROR_FILENAME_EXCED_RANGE
//   4   too many open files      EMFILE, ENFILE;  ERROR_TOO_MANY_OPEN_FILES
//   5   access denied            EACCES, EPERM, EROFS, EISDIR;  ERROR_ACCESS_DENIED
//   101 disk full                ENOSPC, EDQUOT, EFBIG;  ERROR_DISK_FULL,
//                                ERROR_HANDLE_DISK_FULL
// Any other error shows as "I/O エラー (n)", so n must never be one of the run time's
// listed codes (2, 3, 4, 5, 100, 101, 106). Windows codes are their own number there (a
// sharing or lock violation stays 32 or 33, as Windows reports it). POSIX errors take
// the number of the Windows error of the same meaning, which is what the run time shows
// for them on Windows:
//   EIO                          1117  ERROR_IO_DEVICE
//   ENXIO, ENODEV                20    ERROR_BAD_UNIT (no such device)
//   EBUSY, ETXTBSY               32    ERROR_SHARING_VIOLATION (in use)
//   EAGAIN                       33    ERROR_LOCK_VIOLATION (a lock or lease of another)
//   EEXIST                       80    ERROR_FILE_EXISTS
//   EXDEV                        17    ERROR_NOT_SAME_DEVICE
//   ENOMEM                       8     ERROR_NOT_ENOUGH_MEMORY
//   EBADF                        6     ERROR_INVALID_HANDLE
//   ELOOP                        1921  ERROR_CANT_RESOLVE_FILENAME
//   ETIMEDOUT                    1460  ERROR_TIMEOUT
//   EPIPE                        109   ERROR_BROKEN_PIPE
//   ENOTEMPTY                    145   ERROR_DIR_NOT_EMPTY
//   EOPNOTSUPP, ENOTSUP          50    ERROR_NOT_SUPPORTED
//   ENOSYS                       1     ERROR_INVALID_FUNCTION
//   ENETDOWN, ENETUNREACH        1231  ERROR_NETWORK_UNREACHABLE
// Any other code keeps its number, unless that number is a listed code (errno 3, 4,
// 106 on Linux; Windows 100, 101, 106): those become 31, ERROR_GEN_FAILURE.
int InOutCode(int systemError);

}  // namespace fw::os
