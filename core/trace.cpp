#include "core/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/std/debug_output.h"

namespace HV {

namespace {

thread_local int t_level = 0;

constexpr int kBufferSize = 200;
constexpr int kMaxChars = kBufferSize - 1;

}  // namespace

void Trace(const char* fmt, ...) {
  char buffer[kBufferSize];
  // Two spaces per level; the indentation counts against the 199-character limit. Computed in
  // 64 bits so that an absurd level cannot overflow.
  const int level = t_level;
  const long long wanted = level > 0 ? 2LL * level : 0;
  const int indent = wanted > kMaxChars ? kMaxChars : static_cast<int>(wanted);
  std::memset(buffer, ' ', static_cast<size_t>(indent));
  buffer[indent] = '\0';
  if (fmt != nullptr && indent < kMaxChars) {
    va_list args;
    va_start(args, fmt);
    // Room for the rest of the 199 characters plus the terminator; vsnprintf truncates and
    // always terminates, so the line never exceeds 199 characters.
    const int n = std::vsnprintf(buffer + indent, static_cast<size_t>(kBufferSize - indent), fmt, args);
    va_end(args);
    if (n < 0) buffer[indent] = '\0';  // formatting error: keep only the indentation
  }
  buffer[kMaxChars] = '\0';
  plat::DebugOutput(buffer);
}

void TraceIndentBegin() { ++t_level; }

void TraceIndentEnd() { --t_level; }

}  // namespace HV
