// The POSIX half of the operating-system layer: files and error codes (framework/core/os.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "framework/core/os.h"
#include "framework/core/textfile.h"

namespace fw::os {

namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The read-only attribute of the file system this program was written for is the
// absence of every write bit; root's access() would say yes regardless.
bool ReadOnly(const struct stat& st) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// A descriptor opened with O_NONBLOCK: 0 when it is a regular file, which then goes
// back to ordinary blocking input and output; otherwise the error to report (a
// directory EISDIR, a pipe, socket or device EACCES: no file to read or replace).
int KeepOnlyRegular(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EACCES;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

// The group a new file in `folder` gets: the folder's own when it hands it down
// (set-group-ID bit), else this process's.
gid_t NewFileGroup(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_ISGID)) return st.st_gid;
  return ::getegid();
}

}  // namespace

int OpenForReading(const std::string& name, File& file) {
  file = kNoFile;
  // O_NONBLOCK: a named pipe would otherwise block the open until some writer came.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  if (const int e = KeepOnlyRegular(fd)) {
    ::close(fd);
    return e;
  }
  file = fd;
  return 0;
}

int CreateForWriting(const std::string& name, File& file) {
  file = kNoFile;
  // O_NONBLOCK: should a pipe have taken the name since the caller looked, the open
  // fails at once (no reader) instead of waiting for one, and nothing is written.
  const int fd =
      ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  if (const int e = KeepOnlyRegular(fd)) {
    ::close(fd);
    return e;
  }
  file = fd;
  return 0;
}

bool IsRegularFile(File file) {
  struct stat st {};
  return ::fstat(int(file), &st) == 0 && S_ISREG(st.st_mode);
}

int Read(File file, void* buffer, size_t size, size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = ::read(int(file), buffer, size);
    if (n >= 0) {
      got = size_t(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int Write(File file, const void* data, size_t size, size_t& written) {
  written = 0;
  for (;;) {
    const ssize_t n = ::write(int(file), data, size);
    if (n >= 0) {
      written = size_t(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int Flush(File file) {
  return ::fsync(int(file)) == 0 ? 0 : errno;
}

int Close(File file) {
  if (::close(int(file)) == 0 || errno == EINTR) return 0;
  return errno;
}

int StatusOf(const std::string& name, Status& status) {
  status = Status{};
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  status.exists = true;
  status.directory = S_ISDIR(st.st_mode);
  status.special = !status.directory && !S_ISREG(st.st_mode);
  status.readOnly = ReadOnly(st);
  return 0;
}

std::string ResolveLink(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  char* real = ::realpath(name.c_str(), nullptr);
  if (!real) return name;  // a dangling link: let the open report it
  std::string out = real;
  std::free(real);
  return out;
}

bool ReplaceKeepsFile(const std::string& target) {
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) {
    // Nothing to keep (the next steps report any error), unless the name is a link to
    // no file yet: written through, it stays a link and its target is made.
    struct stat link;
    return !(::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode));
  }
  const std::string folder = DirectoryOf(target);
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid() &&
         st.st_gid == NewFileGroup(folder) &&
         ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
}

int CreateTempBeside(const std::string& target, File& file, std::string& temp) {
  file = kNoFile;
  temp.clear();
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  const std::string stem = DirectoryOf(target) + "/." + BaseOf(target) + ".";
  static std::mt19937 rng{std::random_device{}()};
  int fd = -1;
  std::string name;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    name = stem + std::to_string(rng() % 1000000) + ".tmp";
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return errno;
  if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(name.c_str());
    return e;
  }
  file = fd;
  temp = name;
  return 0;
}

int ReplaceFile(const std::string& source, const std::string& target) {
  if (::rename(source.c_str(), target.c_str()) != 0) return errno;
  // Make the rename itself durable; the file is already replaced, so this cannot fail it.
  const int dir = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

int RemoveFile(const std::string& name) {
  return ::unlink(name.c_str()) == 0 ? 0 : errno;
}

int InOutCode(int e) {
  switch (e) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 5;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ioDiskFull;
    // The rest: the Windows error of the same meaning (see os.h).
    case EIO:
      return 1117;  // ERROR_IO_DEVICE
    case ENXIO:
    case ENODEV:
      return 20;  // ERROR_BAD_UNIT
    case EBUSY:
    case ETXTBSY:
      return 32;  // ERROR_SHARING_VIOLATION
    case EAGAIN:
      return 33;  // ERROR_LOCK_VIOLATION
    case EEXIST:
      return 80;  // ERROR_FILE_EXISTS
    case EXDEV:
      return 17;  // ERROR_NOT_SAME_DEVICE
    case ENOMEM:
      return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case EBADF:
      return 6;  // ERROR_INVALID_HANDLE
    case ELOOP:
      return 1921;  // ERROR_CANT_RESOLVE_FILENAME
    case ETIMEDOUT:
      return 1460;  // ERROR_TIMEOUT
    case EPIPE:
      return 109;  // ERROR_BROKEN_PIPE
    case ENOTEMPTY:
      return 145;  // ERROR_DIR_NOT_EMPTY
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
      return 50;  // ERROR_NOT_SUPPORTED
    case ENOSYS:
      return 1;  // ERROR_INVALID_FUNCTION
    case ENETDOWN:
    case ENETUNREACH:
      return 1231;  // ERROR_NETWORK_UNREACHABLE
    default:
      // Never one of the run time's listed codes, whose messages say something else.
      return HasOwnMessage(e) ? 31 : e;  // ERROR_GEN_FAILURE
  }
}

}  // namespace fw::os
