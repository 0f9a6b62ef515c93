// The result of every device operation: 0 success, otherwise what went wrong. A plain int so that
// task bodies and device operations on any thread can hand it around by value.
#pragma once

#include <cstdint>

namespace HV {

using ResultCode = int32_t;

inline constexpr ResultCode kResultOk = 0;
inline constexpr ResultCode kResultRefused = 4;        // refused ('!') or malformed reply
inline constexpr ResultCode kResultNoReplyAxis0 = 100;  // no reply, command to axis index 0
inline constexpr ResultCode kResultNoReplyAxis1 = 101;  // no reply, command to another axis
inline constexpr ResultCode kResultCancelled = 105;    // stopped because its task was cancelled
inline constexpr ResultCode kResultNotSupported = 300;  // the mount does not offer the operation

}  // namespace HV
