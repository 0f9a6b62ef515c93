// Polling for the tests whose work runs on other threads: polls (real time, every millisecond)
// until a condition holds, and gives up after a limit so that a broken build fails instead of
// hanging.
#pragma once

#include <chrono>
#include <thread>

namespace core_test {

template <class Cond>
bool WaitUntil(Cond cond, int seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace core_test
