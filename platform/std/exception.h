// The run-time library's exception: every helper misuse in the program raises it with a fixed
// text. It derives from std::exception directly so that code catching std::runtime_error (the
// plan solver's own "div by zero") never swallows it. Any thread.
#pragma once

#include <exception>
#include <string>

namespace HV {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

}  // namespace HV
