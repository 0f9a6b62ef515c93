#include "platform/qt/font_warm_up.h"

#include <dlfcn.h>

#include <thread>

namespace plat::qt {
namespace {

// The thread, joined at the latest when the process ends.
struct WarmUp {
  std::thread thread;
  bool started = false;
  ~WarmUp() {
    if (thread.joinable()) thread.join();
  }
};

WarmUp& TheWarmUp() {
  static WarmUp warmUp;
  return warmUp;
}

}  // namespace

void FontWarmUp::Start() {
  WarmUp& w = TheWarmUp();
  if (w.started) return;
  w.started = true;
  // Fontconfig is the font library Qt's own platform code links: looked up in the process, not
  // linked here, so a Qt without it simply has nothing to warm. Its start is thread-safe.
  using Init = int (*)();
  const auto init = reinterpret_cast<Init>(::dlsym(RTLD_DEFAULT, "FcInit"));
  if (init != nullptr) w.thread = std::thread([init] { init(); });
}

void FontWarmUp::Wait() {
  WarmUp& w = TheWarmUp();
  if (w.thread.joinable()) w.thread.join();
}

}  // namespace plat::qt
