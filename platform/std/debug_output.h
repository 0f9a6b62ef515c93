// The process-wide debug-output sink (the developers' trace channel). Silent unless the
// environment has LUMIVOR_TRACE=1, then one line per message on standard error. Tests capture
// it with ScopedDebugCapture. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Writes one message (no line terminator expected; one is added on standard error).
void DebugOutput(std::string_view text);

// Replaces the sink; an empty function restores the default. Returns the previous sink.
using DebugSink = std::function<void(std::string_view)>;
DebugSink SetDebugSink(DebugSink sink);

// Collects every debug message while alive (thread-safe), then restores the previous sink. The
// collected lines are shared with the installed sink, so a thread that took the sink just before
// the capture ended may still call it safely (its line is then dropped with the capture).
class ScopedDebugCapture {
 public:
  ScopedDebugCapture();
  ~ScopedDebugCapture();
  ScopedDebugCapture(const ScopedDebugCapture&) = delete;
  ScopedDebugCapture& operator=(const ScopedDebugCapture&) = delete;
  std::vector<std::string> Lines() const;
  void Clear();

 private:
  struct State;
  std::shared_ptr<State> state_;
  DebugSink previous_;
};

}  // namespace plat
