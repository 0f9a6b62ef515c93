// The device command channel: owns the byte-stream transport and runs one command-and-reply
// exchange (a conversation) at a time under `mutex`, with retries, timing statistics and an
// optional trace line. Conv may be called from any thread; Open, ProbeLine run while connecting.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/stream_comm.h"

namespace HV {

// Conversation statistics; a plain record, zero as a whole after construction and ResetStats.
struct ConvStats {
  int32_t conversations = 0;    // conversations run
  int32_t succeeded = 0;        // conversations that got a reply
  int32_t resent = 0;           // conversations whose retry value was above 0
  int32_t resentSucceeded = 0;  // ... and that got a reply
  int32_t lastMs = 0;           // duration of the last conversation
  int32_t lastRetry = 0;        // retry value of the last conversation
  double meanMs = 0;            // mean duration over all conversations
  int32_t maxMs = 0;            // longest duration
  int32_t maxSucceededMs = 0;   // longest duration of a conversation that got a reply
  int32_t histogram[6] = {};    // by duration / histogramStepMs; the last bucket takes the rest
};

class CUART {
 public:
  static constexpr int kHistogramBuckets = 6;

  CUART() = default;
  virtual ~CUART();
  CUART(const CUART&) = delete;
  CUART& operator=(const CUART&) = delete;

  // Replaces the stream by a new one made by CreateStreamComm from param (the stream keeps its
  // own copy), opens it without looking at the result, then calls OnOpen(param). Does not lock.
  // When the factory makes nothing the channel is left without a stream and every later
  // conversation fails without touching a transport.
  void Open(const StreamCommParam& param);

  // Installs a ready-made stream in place of the current one (tests, and owners that build their
  // own transport). Does not open it, does not call OnOpen, does not lock.
  void AdoptStream(std::unique_ptr<IStreamComm> newStream);

  // One conversation: writes command (nothing when empty), lets ReadReply read the reply, for
  // up to retries + 1 attempts. Returns true when no reply was read, false when one was.
  bool Conv(const std::vector<uint8_t>& command, std::vector<uint8_t>& reply);

  // A consistent copy of the statistics; any thread.
  ConvStats GetStats() const;
  // Sets every statistic to zero; any thread.
  void ResetStats();

  // Serial line probe: whether the device's CTS line follows RTS. False for a non-serial link,
  // and when CTS stays high for 40 polls of 10 ms. Does not lock.
  virtual bool ProbeLine();

  std::atomic<bool> logEnabled{false};  // write the conversation trace line
  std::atomic<int32_t> retries{0};      // extra attempts after the first; negative: no attempt at all
  const int32_t histogramStepMs = 50;   // width of one histogram bucket
  std::unique_ptr<IStreamComm> stream;  // the transport; null until the first Open
  std::mutex mutex;                     // held for the whole of one conversation; callers that need
                                        // several raw stream operations together take it too

 protected:
  // None of the hooks may take `mutex`: they run while Conv holds it.

  // Called at the end of Open.
  virtual void OnOpen(const StreamCommParam& param) = 0;
  // Brackets one attempt; false skips the attempt (EndAttempt is then not called either).
  virtual bool BeginAttempt() { return true; }
  // Runs between the write and the reply read; false skips reading the reply.
  virtual bool AfterWrite() { return true; }
  // Reads one reply from `stream` into reply; true when no reply was read.
  virtual bool ReadReply(std::vector<uint8_t>& reply) = 0;
  virtual void EndAttempt() {}

 private:
  void RecordConversation(int32_t durationMs, int32_t retryValue, bool gotReply);

  // Read through GetStats, never directly, so another thread always sees a whole record.
  ConvStats stats;                // guarded by statsMutex
  mutable std::mutex statsMutex;  // small lock for the statistics only; taken inside `mutex`
};

}  // namespace HV
