#include "framework/core/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include "framework/core/errors.h"

namespace fw {

namespace {

constexpr size_t kMaxLine = 255;
constexpr int kCtrlZ = 26;

int g_failWrite = 0;
int g_failSync = 0;

ssize_t WriteOnce(int fd, const char* data, size_t size) {
  if (g_failWrite) {
    errno = g_failWrite;
    g_failWrite = 0;
    return -1;
  }
  return ::write(fd, data, size);
}

int SyncOnce(int fd) {
  if (g_failSync) {
    errno = g_failSync;
    g_failSync = 0;
    return -1;
  }
  return ::fsync(fd);
}

// The read-only attribute of the file system this program was written for is the
// absence of every write bit; root's access() would say yes regardless.
bool ReadOnly(const struct stat& st) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Refuses to write over a directory or a read-only file. A missing file is fine.
void CheckWritable(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    RaiseInOutError(InOutErrorCode(errno));
  }
  if (S_ISDIR(st.st_mode) || ReadOnly(st)) RaiseInOutError(5);
}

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

// A symbolic link is replaced through: the new file goes where the link points.
std::string ResolveTarget(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  char* real = ::realpath(name.c_str(), nullptr);
  if (!real) return name;  // a dangling link: let the open report it
  std::string out = real;
  std::free(real);
  return out;
}

}  // namespace

std::string InOutErrorMessage(int code) {
  switch (code) {
    case 2:
      return "ファイルが見つかりません";
    case 3:
      return "不正なファイル名です";
    case 4:
      return "オープンしたファイルが多すぎます";
    case 5:
      return "ファイルへのアクセスが拒否されました";
    case 100:
      return "ファイルの末尾以降を読み込みました";
    case 101:
      return "ディスクがいっぱいです";
    case 106:
      return "入力値が数値ではありません";
    default:
      return "I/O エラー (" + std::to_string(code) + ")";
  }
}

int InOutErrorCode(int e) {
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

void RaiseInOutError(int code) {
  throw EInOutError(code, InOutErrorMessage(code));
}

TextFile::~TextFile() {
  Release();
}

void TextFile::Assign(const std::string& name) {
  Release();
  name_ = name;
  assigned_ = true;
  failed_ = 0;
}

void TextFile::Reset() {
  if (!assigned_) RaiseInOutError(ioNotAssigned);
  Release();
  failed_ = 0;
  const int fd = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseInOutError(InOutErrorCode(errno));
  struct stat st;
  const int e = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (e) {
    ::close(fd);
    RaiseInOutError(InOutErrorCode(e));
  }
  fd_ = fd;
  mode_ = Mode::Input;
  buf_.resize(4096);
  pos_ = len_ = 0;
  textEnded_ = false;
}

void TextFile::Rewrite() {
  if (!assigned_) RaiseInOutError(ioNotAssigned);
  Release();
  failed_ = 0;
  CheckWritable(name_);
  const int fd = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) RaiseInOutError(InOutErrorCode(errno));
  fd_ = fd;
  mode_ = Mode::Output;
}

void TextFile::RewriteAtomic() {
  if (!assigned_) RaiseInOutError(ioNotAssigned);
  Release();
  failed_ = 0;
  const std::string target = ResolveTarget(name_);
  CheckWritable(target);

  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  const std::string stem = DirectoryOf(target) + "/." + BaseOf(target) + ".";
  static std::mt19937 rng{std::random_device{}()};
  int fd = -1;
  std::string temp;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = stem + std::to_string(rng() % 1000000) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) RaiseInOutError(InOutErrorCode(errno));
  if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    RaiseInOutError(InOutErrorCode(e));
  }
  fd_ = fd;
  mode_ = Mode::AtomicOutput;
  target_ = target;
  temp_ = temp;
}

bool TextFile::Fill() {
  for (;;) {
    const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n >= 0) {
      pos_ = 0;
      len_ = size_t(n);
      return n > 0;
    }
    if (errno != EINTR) RaiseInOutError(InOutErrorCode(errno));
  }
}

int TextFile::NextByte() {
  if (pos_ == len_ && !Fill()) return -1;
  return static_cast<unsigned char>(buf_[pos_++]);
}

int TextFile::PeekByte() {
  if (pos_ == len_ && !Fill()) return -1;
  return static_cast<unsigned char>(buf_[pos_]);
}

std::string TextFile::ReadLn() {
  if (mode_ == Mode::Closed) RaiseInOutError(assigned_ ? ioNotOpen : ioNotAssigned);
  if (mode_ != Mode::Input) RaiseInOutError(ioNotOpenForInput);
  std::string line;
  while (!textEnded_) {
    const int c = NextByte();
    if (c < 0 || c == kCtrlZ) {
      textEnded_ = true;
      break;
    }
    if (c == '\r') {
      if (PeekByte() == '\n') ++pos_;
      break;
    }
    if (line.size() < kMaxLine) line.push_back(char(c));
  }
  return line;
}

void TextFile::Fail(int errno_value) {
  FailCode(InOutErrorCode(errno_value));
}

void TextFile::FailCode(int code) {
  failed_ = code;
  if (mode_ == Mode::AtomicOutput) Release();  // drops the temporary, target untouched
  RaiseInOutError(code);
}

void TextFile::WriteBytes(const char* data, size_t size) {
  if (mode_ == Mode::Closed) {
    RaiseInOutError(failed_ ? failed_ : assigned_ ? ioNotOpen : ioNotAssigned);
  }
  if (mode_ == Mode::Input) RaiseInOutError(ioNotOpenForOutput);
  if (failed_) RaiseInOutError(failed_);
  while (size > 0) {
    const ssize_t n = WriteOnce(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    if (n == 0) Fail(ENOSPC);  // nothing taken: the write was not completed
    data += n;
    size -= size_t(n);
  }
}

void TextFile::Write(const std::string& text) {
  WriteBytes(text.data(), text.size());
}

void TextFile::WriteLn(const std::string& text) {
  WriteBytes((text + "\r\n").data(), text.size() + 2);
}

void TextFile::Close() {
  if (mode_ == Mode::Closed) {
    if (failed_) {
      failed_ = 0;  // the failure was raised already; Close only finishes the file off
      return;
    }
    RaiseInOutError(assigned_ ? ioNotOpen : ioNotAssigned);
  }
  if (failed_ || mode_ != Mode::AtomicOutput) {
    const bool report = !failed_ && mode_ == Mode::Output;
    const int fd = fd_;
    fd_ = -1;
    mode_ = Mode::Closed;
    failed_ = 0;
    // Some file systems report a lost write only here.
    if (::close(fd) != 0 && report && errno != EINTR) RaiseInOutError(InOutErrorCode(errno));
    return;
  }
  // Atomic replace: the data must be on disk before the name points at it.
  if (SyncOnce(fd_) != 0) Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) Fail(errno);
  try {
    CheckWritable(target_);  // it may have turned read-only since RewriteAtomic
  } catch (const EInOutError& e) {
    FailCode(e.ErrorCode);
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
  temp_.clear();
  mode_ = Mode::Closed;
  // Make the rename itself durable; the file is already replaced, so this cannot fail it.
  const int dir = ::open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void TextFile::Release() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (mode_ == Mode::AtomicOutput && !temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  mode_ = Mode::Closed;
  buf_.clear();
  buf_.shrink_to_fit();
  pos_ = len_ = 0;
}

namespace testing {
void FailWritesWith(int errno_value) {
  g_failWrite = errno_value;
}
void FailSyncWith(int errno_value) {
  g_failSync = errno_value;
}
void ResetFileFaults() {
  g_failWrite = 0;
  g_failSync = 0;
}
}  // namespace testing

}  // namespace fw
