// The outcome of a platform I/O call, as the serial and socket helpers report it: success, a
// caller's mistake (bad argument or wrong state), an operating-system failure (errno and its
// text), an operation that this platform or device does not support, or a time-out. Value type.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace plat {

enum class IoErrorKind { kNone, kCallerMistake, kSystem, kUnsupported, kTimedOut };

struct IoStatus {
  IoErrorKind kind = IoErrorKind::kNone;
  int error = 0;     // errno, for kSystem (and kUnsupported when the OS said so)
  std::string text;  // what failed, for developers' traces

  bool Ok() const { return kind == IoErrorKind::kNone; }
  explicit operator bool() const { return Ok(); }

  static IoStatus Success() { return {}; }
  static IoStatus Mistake(std::string what) { return {IoErrorKind::kCallerMistake, 0, std::move(what)}; }
  // what: the call that failed; err: its errno. The text becomes "what: <strerror>".
  static IoStatus System(const std::string& what, int err) {
    return {IoErrorKind::kSystem, err, what + ": " + std::generic_category().message(err)};
  }
  static IoStatus Unsupported(std::string what, int err = 0) {
    return {IoErrorKind::kUnsupported, err, std::move(what)};
  }
  static IoStatus TimedOut(std::string what) { return {IoErrorKind::kTimedOut, 0, std::move(what)}; }
};

}  // namespace plat
