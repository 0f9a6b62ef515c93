// The response-time form's values from the link's conversation statistics: the count rows, the
// response-time rows and the six histogram columns, as the texts the form shows. Pure; any thread.
#pragma once

#include <array>
#include <string>

#include "core/uart.h"

namespace HV {

struct ResponseStatTexts {
  std::string all, failed, resent, resentSucceeded;     // counts
  std::string last, average, maximum, maxSucceeded;     // milliseconds
  std::array<std::string, 6> histogram;                 // <50 <100 <150 <200 <250 <Inf
};

// Integers as "%i"; failed = conversations - succeeded; the average in whole milliseconds,
// halves away from zero.
ResponseStatTexts FormatResponseStats(const ConvStats& stats);

}  // namespace HV
