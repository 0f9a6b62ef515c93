#include "core/uart.h"

#include <algorithm>
#include <limits>

#include "core/bytes.h"
#include "core/clock.h"
#include "core/trace.h"
#include "platform/std/time_source.h"

namespace HV {

namespace {

// Shown in the trace line when the command is too long for its printable buffer.
constexpr const char* kUnprintable = "<unprintable>";

}  // namespace

CUART::~CUART() = default;

void CUART::Open(const StreamCommParam& param) {
  // The old stream goes first so that its port or sockets are free for the new one.
  stream.reset();
  stream.reset(CreateStreamComm(param));
  if (stream) stream->Open();
  OnOpen(param);
}

void CUART::AdoptStream(std::unique_ptr<IStreamComm> newStream) {
  stream.reset();
  stream = std::move(newStream);
}

bool CUART::Conv(const std::vector<uint8_t>& command, std::vector<uint8_t>& reply) {
  std::lock_guard<std::mutex> lock(mutex);

  IStreamComm* const s = stream.get();
  if (s && !command.empty()) {
    // Each conversation moves to the next socket, so a late reply to an earlier conversation
    // lands where this one does not read.
    if (auto* udp = dynamic_cast<IUDPStreamComm*>(s)) udp->NextSocket();
  }

  // Elapsed time on the monotonic clock: a wall-clock step cannot distort the statistics.
  const int64_t t0 = plat::MonoMs();

  // Read once, so a change from another thread cannot alter this conversation half-way.
  const int32_t maxRetry = retries.load();
  bool failed = true;
  bool cleared = false;
  int32_t i = 0;
  if (maxRetry >= 0) {
    for (i = 0; i <= maxRetry; ++i) {
      if (!BeginAttempt()) continue;
      // Without a stream (the factory made none) every attempt fails as a closed link's write
      // would; the reply reader is not run since it has nothing to read from.
      if (s) {
        s->ClearTx();
        // Only before the first attempt that runs: later attempts keep what has arrived since,
        // so a late reply to an earlier attempt of this same command is taken as the reply. When
        // BeginAttempt skipped the first attempts nothing of this conversation was sent yet, so
        // whatever waits in the input belongs to an earlier conversation and is dropped.
        if (!cleared && !command.empty()) {
          s->ClearRx();
          cleared = true;
        }
        const bool written =
            command.empty() || s->Write(command.data(), static_cast<int>(command.size()));
        if (written && AfterWrite()) failed = ReadReply(reply);
      }
      EndAttempt();
      if (!failed) break;
    }
  }
  const int32_t retryValue = i;

  const int64_t elapsed = plat::MonoMs() - t0;
  const int32_t durationMs = static_cast<int32_t>(
      std::clamp<int64_t>(elapsed, 0, std::numeric_limits<int32_t>::max()));

  RecordConversation(durationMs, retryValue, !failed);

  if (logEnabled) {
    const char* cmdText = BytesToPrintableCStr(command);
    const std::vector<uint8_t> replyText = BytesToPrintable(reply, true);
    Trace("Conv: Cmd=%d [%s] Resp=%d [%s] Ms=%d Retry=%d", static_cast<int>(command.size()),
          cmdText ? cmdText : kUnprintable, static_cast<int>(reply.size()),
          reinterpret_cast<const char*>(replyText.data()), durationMs, retryValue);
  }
  return failed;
}

void CUART::RecordConversation(int32_t durationMs, int32_t retryValue, bool gotReply) {
  std::lock_guard<std::mutex> lock(statsMutex);
  const long double n = stats.conversations;
  stats.meanMs = static_cast<double>(n * static_cast<long double>(stats.meanMs) / (n + 1) +
                                     static_cast<long double>(durationMs) / (n + 1));
  ++stats.conversations;
  if (gotReply) ++stats.succeeded;
  if (retryValue > 0) {
    ++stats.resent;
    if (gotReply) ++stats.resentSucceeded;
  }
  stats.lastMs = durationMs;
  stats.lastRetry = retryValue;
  stats.maxMs = std::max(stats.maxMs, durationMs);
  if (gotReply) stats.maxSucceededMs = std::max(stats.maxSucceededMs, durationMs);
  // durationMs is never negative, so the bucket is never below 0.
  const int32_t bucket = std::min(durationMs / histogramStepMs, kHistogramBuckets - 1);
  ++stats.histogram[bucket];
}

ConvStats CUART::GetStats() const {
  std::lock_guard<std::mutex> lock(statsMutex);
  return stats;
}

void CUART::ResetStats() {
  std::lock_guard<std::mutex> lock(statsMutex);
  stats = ConvStats{};
}

bool CUART::ProbeLine() {
  auto* serial = dynamic_cast<ISerialStreamComm*>(stream.get());
  if (!serial) return false;
  if (serial->GetCTS()) {
    bool high = true;
    for (int poll = 0; poll < 40 && high; ++poll) {
      SleepMs(10);
      high = serial->GetCTS();
    }
    // A line stuck high cannot answer RTS; leave RTS alone.
    if (high) return false;
  }
  serial->SetRTS(true);
  const bool cts = serial->GetCTS();
  serial->SetRTS(false);
  return cts;
}

}  // namespace HV
