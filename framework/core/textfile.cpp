#include "framework/core/textfile.h"

#include "framework/core/errors.h"
#include "framework/core/faults.h"

namespace fw {

namespace {

constexpr size_t kMaxLine = 255;
constexpr int kCtrlZ = 26;

int WriteOnce(os::File file, const char* data, size_t size, size_t& written) {
  if (const int e = InjectedFault(FaultPoint::FileWrite)) {
    written = 0;
    return e;
  }
  return os::Write(file, data, size, written);
}

int SyncOnce(os::File file) {
  if (const int e = InjectedFault(FaultPoint::FileSync)) return e;
  return os::Flush(file);
}

// Refuses to write over a directory, a pipe, socket or device, or a read-only file,
// before anything is opened: a pipe opened for writing would take the bytes, or wait for
// a reader. A missing file is fine.
void CheckWritable(const std::string& name) {
  os::Status st;
  if (const int e = os::StatusOf(name, st)) RaiseInOutError(InOutErrorCode(e));
  if (st.exists && (st.directory || st.special || st.readOnly)) RaiseInOutError(5);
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

int InOutErrorCode(int system_error) {
  return os::InOutCode(system_error);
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
  os::File file = os::kNoFile;
  if (const int e = os::OpenForReading(name_, file)) RaiseInOutError(InOutErrorCode(e));
  file_ = file;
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
  os::File file = os::kNoFile;
  if (const int e = os::CreateForWriting(name_, file)) RaiseInOutError(InOutErrorCode(e));
  file_ = file;
  mode_ = Mode::Output;
}

void TextFile::RewriteAtomic() {
  if (!assigned_) RaiseInOutError(ioNotAssigned);
  Release();
  failed_ = 0;
  // A symbolic link is replaced through: the new file goes where the link points.
  const std::string target = os::ResolveLink(name_);
  CheckWritable(target);
  os::File file = os::kNoFile;
  if (!os::ReplaceKeepsFile(target)) {
    // A new file would not be the same file to others (other links, another owner, a
    // folder we cannot add to): written in place instead, as Rewrite does, and flushed
    // to disk at Close.
    if (const int e = os::CreateForWriting(target, file)) RaiseInOutError(InOutErrorCode(e));
    file_ = file;
    mode_ = Mode::InPlaceOutput;
    return;
  }
  std::string temp;
  if (const int e = os::CreateTempBeside(target, file, temp)) RaiseInOutError(InOutErrorCode(e));
  file_ = file;
  mode_ = Mode::AtomicOutput;
  target_ = target;
  temp_ = temp;
}

bool TextFile::Fill() {
  size_t got = 0;
  if (const int e = os::Read(file_, buf_.data(), buf_.size(), got))
    RaiseInOutError(InOutErrorCode(e));
  pos_ = 0;
  len_ = got;
  return got > 0;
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

void TextFile::Fail(int system_error) {
  FailCode(InOutErrorCode(system_error));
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
    size_t n = 0;
    if (const int e = WriteOnce(file_, data, size, n)) Fail(e);
    if (n == 0) FailCode(ioDiskFull);  // nothing taken: the write was not completed
    data += n;
    size -= n;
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
    const bool report = !failed_ && (mode_ == Mode::Output || mode_ == Mode::InPlaceOutput);
    const bool sync = report && mode_ == Mode::InPlaceOutput;
    const os::File file = file_;
    file_ = os::kNoFile;
    mode_ = Mode::Closed;
    failed_ = 0;
    const int synced = sync ? SyncOnce(file) : 0;
    // Some file systems report a lost write only here.
    const int closed = os::Close(file);
    if (report && (synced || closed)) RaiseInOutError(InOutErrorCode(synced ? synced : closed));
    return;
  }
  // Atomic replace: the data must be on disk before the name points at it.
  if (const int e = SyncOnce(file_)) Fail(e);
  const os::File file = file_;
  file_ = os::kNoFile;
  if (const int e = os::Close(file)) Fail(e);
  try {
    CheckWritable(target_);  // it may have turned read-only since RewriteAtomic
  } catch (const EInOutError& e) {
    FailCode(e.ErrorCode);
  }
  if (const int e = os::ReplaceFile(temp_, target_)) Fail(e);
  temp_.clear();
  mode_ = Mode::Closed;
}

void TextFile::Release() noexcept {
  if (file_ != os::kNoFile) os::Close(file_);
  file_ = os::kNoFile;
  if (mode_ == Mode::AtomicOutput && !temp_.empty()) os::RemoveFile(temp_);
  temp_.clear();
  mode_ = Mode::Closed;
  buf_.clear();
  buf_.shrink_to_fit();
  pos_ = len_ = 0;
}

}  // namespace fw
