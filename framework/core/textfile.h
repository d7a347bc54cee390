// Text files with the run time's reading rules and input/output error codes.
//
// Only regular files are read or written: a pipe, socket or device of the name is never
// waited on, read or written.
// Reading: a line ends at CR, and one LF right after it goes with it; a bare LF is an
// ordinary character. Ctrl+Z (26) or the end of the file ends the text, and lines at or
// after the end read as empty. Only the first 255 characters of a line are kept.
// Writing: lines end with CR LF. Every failure raises EInOutError at the step that failed.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "framework/core/os.h"

namespace fw {

// The run time's own codes, beside the operating system's (2, 3, 4, 5, ...).
constexpr int ioReadPastEnd = 100;
constexpr int ioDiskFull = 101;
constexpr int ioNotAssigned = 102;
constexpr int ioNotOpen = 103;
constexpr int ioNotOpenForInput = 104;
constexpr int ioNotOpenForOutput = 105;
constexpr int ioBadNumber = 106;

// Whether the run time shows a message of its own for a code (2, 3, 4, 5, 100, 101,
// 106) rather than "I/O エラー (n)": a system error of another meaning must never come
// out as one of these.
constexpr bool HasOwnMessage(int code) {
  return (code >= 2 && code <= 5) || code == ioReadPastEnd || code == ioDiskFull ||
         code == ioBadNumber;
}

// The message the run time shows for an input/output error code.
std::string InOutErrorMessage(int code);
// The error code for a system error code (errno on POSIX, GetLastError() on Windows),
// as os::InOutCode gives it.
int InOutErrorCode(int system_error);
[[noreturn]] void RaiseInOutError(int code);

class TextFile {
 public:
  TextFile() = default;
  // Closes without raising; an atomic write that was never closed is dropped.
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Names the file; an open file is closed first (an unfinished atomic write is dropped).
  void Assign(const std::string& name);
  // Opens for reading, from the first byte.
  void Reset();
  // Creates the file for writing, emptying an existing one in place. A directory, a
  // pipe, socket or device, or a read-only file of that name is refused with code 5
  // before anything is opened.
  void Rewrite();
  // Like Rewrite, but the file is replaced only by a successful Close: until then all
  // writes go to a temporary file beside it, and any failure removes the temporary and
  // leaves the file exactly as it was. Permission bits of an existing file are kept, and
  // a symbolic link stays a link, its target replaced. Where a new file could not stand
  // for the old one (os::ReplaceKeepsFile: other hard links, another owner or group, a
  // folder that takes no new file) the file is written in place as by Rewrite, and Close
  // puts it on the disk; a failure then leaves what had reached the file. Refuses what
  // Rewrite refuses.
  void RewriteAtomic();

  std::string ReadLn();
  void Write(const std::string& text);
  void WriteLn(const std::string& text = std::string());
  // Finishes the file. After a failed write Close only releases it, without raising.
  void Close();

  bool IsOpen() const { return mode_ != Mode::Closed; }
  const std::string& Name() const { return name_; }

 private:
  enum class Mode { Closed, Input, Output, InPlaceOutput, AtomicOutput };

  int NextByte();  // -1 at the end of the file
  int PeekByte();
  bool Fill();
  void WriteBytes(const char* data, size_t size);
  [[noreturn]] void Fail(int system_error);
  [[noreturn]] void FailCode(int code);
  void Release() noexcept;

  std::string name_;
  bool assigned_ = false;
  Mode mode_ = Mode::Closed;
  os::File file_ = os::kNoFile;
  int failed_ = 0;  // error code of a failed write; the file then only awaits Close

  // Input buffer.
  std::vector<char> buf_;
  size_t pos_ = 0, len_ = 0;
  bool textEnded_ = false;

  // Atomic output.
  std::string target_;  // the file that Close replaces
  std::string temp_;    // the temporary beside it
};

// Fault injection for reliability tests, in the test library (framework/testing), which
// the program does not link. The codes are the system's own: errno values on POSIX
// (ENOSPC gives "disk full"), GetLastError() codes on Windows (ERROR_DISK_FULL, 112,
// gives it there).
namespace testing {
// The next write to a file fails with this system error code.
void FailWritesWith(int system_error);
// The next flush to disk before an atomic replace fails with this system error code.
void FailSyncWith(int system_error);
void ResetFileFaults();
}  // namespace testing

}  // namespace fw
