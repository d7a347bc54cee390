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

}  // namespace

int OpenForReading(const std::string& name, File& file) {
  file = kNoFile;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  const int e = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (e) {
    ::close(fd);
    return e;
  }
  file = fd;
  return 0;
}

int CreateForWriting(const std::string& name, File& file) {
  file = kNoFile;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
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
    default:
      return e;
  }
}

}  // namespace fw::os
