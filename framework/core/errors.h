// Exceptions carrying a message, as the program's failures are reported.
#pragma once
#include <stdexcept>
#include <string>

namespace fw {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EConvertError : public Exception { using Exception::Exception; };
class EFilerError : public Exception { using Exception::Exception; };
class ERegistryException : public Exception { using Exception::Exception; };
class EClipboardException : public Exception { using Exception::Exception; };

// An input/output error with the run time's error code.
class EInOutError : public Exception {
 public:
  EInOutError(int code, const std::string& message) : Exception(message), ErrorCode(code) {}
  int ErrorCode;
};

// Message texts of the platform's own errors.
inline const char* const SReadError = "ストリーム読み込みエラー";

// The text the default error box shows for an exception message: "." is appended when
// the last character (as a code point) sorts after ".".
std::string ErrorBoxText(const std::string& message);

}  // namespace fw
