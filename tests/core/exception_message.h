// The message of the exception a call throws, for tests of the fixed error texts.
#pragma once

#include <functional>
#include <string>

#include "platform/std/exception.h"

namespace core_test {

// Runs fn and returns the message of the HV::Exception it throws ("<no exception>" otherwise).
inline std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const HV::Exception& e) {
    return e.what();
  }
  return "<no exception>";
}

}  // namespace core_test
