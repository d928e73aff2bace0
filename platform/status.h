// status.h: the one error vocabulary of Kavrel.
//
// Every failure is a Status: a code from the catalogue below and a Japanese
// description worded in one place (status.cpp). Result<T> carries a value or
// a failure. Commands that "trap" errors use Failure, an exception holding a
// Status, thrown by orThrow() and caught by the command's handler; no
// exception ever crosses a C entry point or a Qt slot.
#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace kavrel {

enum class ErrorCode {
  None = 0,
  FileNotFound,
  PathNotFound,
  PermissionDenied,
  AlreadyExists,
  DiskFull,
  DeviceNotReady,
  BadFileName,
  SubscriptOutOfRange,
  TypeMismatch,
  Overflow,
  InvalidArgument,
  IoError,
  CannotLoad,
  ChecksumMismatch,
};

class Status {
 public:
  Status() = default;  // success
  static Status success() { return Status(); }
  // A failure; detail (a path, a library name) is kept for reports but is
  // not part of description(), which is the catalogue's text alone.
  static Status error(ErrorCode code, QString detail = {});
  // Maps an errno value to the catalogue (ENOENT -> FileNotFound, ...).
  static Status fromErrno(int err, QString detail = {});

  bool ok() const { return code_ == ErrorCode::None; }
  explicit operator bool() const { return ok(); }
  ErrorCode code() const { return code_; }
  const QString& detail() const { return detail_; }
  // The Japanese description shown in trap boxes; empty for success.
  QString description() const;

 private:
  Status(ErrorCode code, QString detail) : code_(code), detail_(std::move(detail)) {}
  ErrorCode code_ = ErrorCode::None;
  QString detail_;
};

// The catalogue text of a code, the way the runtime words it.
QString errorDescription(ErrorCode code);

// An error travelling to a command's trap.
class Failure : public std::exception {
 public:
  explicit Failure(Status status) : status_(std::move(status)) {}
  const Status& status() const { return status_; }
  const char* what() const noexcept override { return "kavrel failure"; }

 private:
  Status status_;
};

// Throws Failure when status is not ok.
inline void check(const Status& status) {
  if (!status.ok()) throw Failure(status);
}
[[noreturn]] inline void fail(ErrorCode code, QString detail = {}) {
  throw Failure(Status::error(code, std::move(detail)));
}

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}         // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {}  // NOLINT: must not be ok
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return status_; }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  // The value, or throw Failure with the status.
  T orThrow() && {
    if (!value_) throw Failure(status_);
    return std::move(*value_);
  }
  const T& orThrow() const& {
    if (!value_) throw Failure(status_);
    return *value_;
  }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace kavrel
