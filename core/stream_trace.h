// The streams' trace of a failed open, write or read: one developers' trace line that names the
// link, what failed and the reason the platform gave (errno text, time-out, or state), so that a
// port refused for permission, a busy port and a missing one read differently. Any thread.
#pragma once

#include <string>

#include "core/trace.h"
#include "platform/std/io_status.h"

namespace HV {

// "<link>: <what> failed: <reason>", e.g. "Serial /dev/ttyUSB0: open failed: open /dev/ttyUSB0:
// Permission denied".
inline void TraceStreamFailure(const std::string& link, const char* what, const std::string& reason) {
  Trace("%s: %s failed: %s", link.c_str(), what, reason.c_str());
}

inline void TraceStreamFailure(const std::string& link, const char* what, const plat::IoStatus& status) {
  TraceStreamFailure(link, what, status.text);
}

}  // namespace HV
