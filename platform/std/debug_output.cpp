#include "platform/std/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace plat {
namespace {

std::mutex g_mutex;
DebugSink g_sink;  // empty: default behaviour

bool TraceEnabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("LUMIVOR_TRACE");
    return v && std::strcmp(v, "1") == 0;
  }();
  return enabled;
}

}  // namespace

void DebugOutput(std::string_view text) {
  DebugSink sink;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    sink = g_sink;
  }
  if (sink) {
    sink(text);
    return;
  }
  if (TraceEnabled()) {
    std::string line(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

DebugSink SetDebugSink(DebugSink sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DebugSink previous = std::move(g_sink);
  g_sink = std::move(sink);
  return previous;
}

struct ScopedDebugCapture::State {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

ScopedDebugCapture::ScopedDebugCapture() : state_(std::make_shared<State>()) {
  // The sink owns a share of the state: DebugOutput calls a copy of the sink outside its lock,
  // possibly after this capture has gone.
  previous_ = SetDebugSink([s = state_](std::string_view text) {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->lines.emplace_back(text);
  });
}

ScopedDebugCapture::~ScopedDebugCapture() {
  SetDebugSink(std::move(previous_));
}

std::vector<std::string> ScopedDebugCapture::Lines() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->lines;
}

void ScopedDebugCapture::Clear() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->lines.clear();
}

}  // namespace plat
