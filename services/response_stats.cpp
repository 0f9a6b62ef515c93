#include "services/response_stats.h"

#include <cmath>

namespace HV {

namespace {
std::string Int(long long v) { return std::to_string(v); }
}  // namespace

ResponseStatTexts FormatResponseStats(const ConvStats& s) {
  ResponseStatTexts t;
  t.all = Int(s.conversations);
  t.failed = Int(static_cast<long long>(s.conversations) - s.succeeded);
  t.resent = Int(s.resent);
  t.resentSucceeded = Int(s.resentSucceeded);
  t.last = Int(s.lastMs);
  t.average = std::isfinite(s.meanMs) ? Int(std::llround(s.meanMs)) : "0";
  t.maximum = Int(s.maxMs);
  t.maxSucceeded = Int(s.maxSucceededMs);
  for (size_t i = 0; i < t.histogram.size(); ++i) t.histogram[i] = Int(s.histogram[i]);
  return t;
}

}  // namespace HV
