// Diagnostic recorder of alt-azimuth tracking: a header record per tracking run and an update
// record per speed computation, raw little-endian bytes, sent to the file "azt.out" in the
// current directory and/or a TCP connection to 127.0.0.1:11889. Both sinks are off unless
// switched on. Written by the tracking task's worker thread; the switches may be flipped from
// any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "core/stream_comm.h"

namespace HV {

// A byte sink for trace records.
class IBinStream {
 public:
  virtual ~IBinStream() = default;
  // Start of a new trace run.
  virtual void Reset() = 0;
  // One whole record; failures are not reported (the record is lost).
  virtual void Write(const std::vector<uint8_t>& bytes) = 0;
};

// Writes to "azt.out" in the current directory, opened (and emptied) on the first write.
class CBinStream_File final : public IBinStream {
 public:
  static constexpr const char* kFileName = "azt.out";

  CBinStream_File() = default;
  ~CBinStream_File() override;
  CBinStream_File(const CBinStream_File&) = delete;
  CBinStream_File& operator=(const CBinStream_File&) = delete;

  void Reset() override {}
  void Write(const std::vector<uint8_t>& bytes) override;

 private:
  std::FILE* file_ = nullptr;
};

// Sends to TCP port 11889 on the loopback address; connects on the first write after
// construction or a reset. A record that cannot go within the link's 200 ms time-out (a peer
// that stopped reading) is lost and closes the connection, so the trace lock is never held
// longer; the next record connects afresh and starts the new byte stream on a record boundary.
class CBinStream_Net final : public IBinStream {
 public:
  static constexpr const char* kHost = "127.0.0.1";
  static constexpr uint16_t kPort = 11889;
  static constexpr int32_t kTimeoutMs = 200;

  CBinStream_Net();
  ~CBinStream_Net() override;
  CBinStream_Net(const CBinStream_Net&) = delete;
  CBinStream_Net& operator=(const CBinStream_Net&) = delete;

  // Closes the connection and opens a fresh one.
  void Reset() override;
  void Write(const std::vector<uint8_t>& bytes) override;

 private:
  std::unique_ptr<IStreamComm> stream_;  // closed at construction; null if it cannot be made
};

class CAzTrackTrace {
 public:
  static constexpr size_t kHeaderSize = 21;
  static constexpr size_t kUpdateSize = 105;

  // The process-wide trace, created on first use with both sinks off; never destroyed.
  static CAzTrackTrace* Instance();

  // A separate trace (tests); the process-wide one is Instance().
  CAzTrackTrace() = default;
  CAzTrackTrace(const CAzTrackTrace&) = delete;
  CAzTrackTrace& operator=(const CAzTrackTrace&) = delete;

  // The switches (both false initially). Nothing in the program turns them on.
  void SetFileSinkEnabled(bool on) { fileEnabled_.store(on); }
  void SetNetSinkEnabled(bool on) { netEnabled_.store(on); }
  bool FileSinkEnabled() const { return fileEnabled_.load(); }
  bool NetSinkEnabled() const { return netEnabled_.load(); }
  // Whether both sink objects were made (on the first header or write, switched on or not).
  bool SinksCreated() const;

  // Resets the enabled sinks and writes a header record: "S" and five single-precision values.
  void WriteHeader(double period, double proportionalGain, double integralGain,
                   double derivativeGain, double correctionLimit);
  // Writes an update record: "A", elapsed seconds, then twelve radian values converted to
  // arcseconds, all double precision.
  void WriteUpdate(double elapsed, double target0, double target1, double position0,
                   double position1, double integral0, double integral1, double derivative0,
                   double derivative1, double baseSpeed0, double baseSpeed1, double correction0,
                   double correction1);
  // Hands one record to the enabled sinks, file first.
  void Write(const std::vector<uint8_t>& record);

  // The record encodings.
  static std::vector<uint8_t> MakeHeaderRecord(double period, double proportionalGain,
                                               double integralGain, double derivativeGain,
                                               double correctionLimit);
  static std::vector<uint8_t> MakeUpdateRecord(double elapsed, const double radians[12]);

 private:
  void CreateMissingSinks();  // with mutex_ held
  void WriteLocked(const std::vector<uint8_t>& record);

  std::atomic<bool> fileEnabled_{false};
  std::atomic<bool> netEnabled_{false};
  mutable std::mutex mutex_;  // guards the sinks; held while a record is written
  std::unique_ptr<IBinStream> fileSink_;
  std::unique_ptr<IBinStream> netSink_;
};

}  // namespace HV
