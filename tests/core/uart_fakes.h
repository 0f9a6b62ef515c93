// Test doubles for the command conversation: scripted in-memory streams (plain, UDP-like and
// serial-like) that record every call in a shared log, and a CUART with a CR-terminated reply
// reader and switchable hooks that log into the same place. Used by the uart_* suites only.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/stream_comm.h"
#include "core/uart.h"
#include "platform/std/test_time_source.h"

namespace uart_test {

// One Read outcome, consumed when nothing is buffered: time passes, then the bytes arrive.
struct ReadStep {
  int64_t advanceMs = 0;
  std::string data;  // empty: the read times out
};

// State shared by a fake stream and the test (the channel owns the stream itself).
struct FakeState {
  std::vector<std::string> calls;  // stream operations and hooks, in order
  bool logCalls = true;
  std::deque<ReadStep> reads;      // script for Read
  std::string rx;                  // bytes that have arrived and not been read
  std::string autoReply;           // when not empty, "arrives" after every Write
  bool writeOk = true;
  bool throwOnWrite = false;
  int readCalls = 0;
  bool destroyed = false;
  plat::TestTimeSource* clock = nullptr;  // advanced by ReadStep::advanceMs
  // Serial lines: CTS answers from the script, then ctsDefault.
  std::deque<bool> cts;
  bool ctsDefault = false;

  void Log(const std::string& s) {
    if (logCalls) calls.push_back(s);
  }
  std::string Joined() const {
    std::string out;
    for (const auto& c : calls) out += (out.empty() ? "" : " ") + c;
    return out;
  }
};

template <class Base>
class FakeStreamT : public Base {
 public:
  explicit FakeStreamT(std::shared_ptr<FakeState> st) : st_(std::move(st)) {}
  ~FakeStreamT() override { st_->destroyed = true; }
  bool Open() override {
    st_->Log("Open");
    open_ = true;
    return true;
  }
  void Close() override {
    st_->Log("Close");
    open_ = false;
  }
  bool IsOpen() override { return open_; }
  int Read(void* buffer, int count) override {
    ++st_->readCalls;
    if (st_->rx.empty() && !st_->reads.empty()) {
      ReadStep step = st_->reads.front();
      st_->reads.pop_front();
      if (st_->clock) st_->clock->Advance(step.advanceMs);
      st_->rx += step.data;
    }
    const int n = std::min<int>(count, static_cast<int>(st_->rx.size()));
    std::copy_n(st_->rx.begin(), n, static_cast<char*>(buffer));
    st_->rx.erase(0, n);
    return n;
  }
  bool Write(const void* buffer, int count) override {
    if (st_->throwOnWrite) throw std::runtime_error("transport failure");
    st_->Log("Write(" + std::string(static_cast<const char*>(buffer), count) + ")");
    if (st_->writeOk) st_->rx += st_->autoReply;
    return st_->writeOk;
  }
  void ClearRx() override {
    st_->Log("ClearRx");
    st_->rx.clear();
  }
  void ClearTx() override { st_->Log("ClearTx"); }

 protected:
  std::shared_ptr<FakeState> st_;
  bool open_ = false;
};

using FakePlainStream = FakeStreamT<HV::IStreamComm>;

class FakeUdpStream : public FakeStreamT<HV::IUDPStreamComm> {
 public:
  using FakeStreamT::FakeStreamT;
  void NextSocket() override { st_->Log("NextSocket"); }
  bool Broadcast(const void*, int) override { return false; }
  std::vector<uint8_t> ReceiveFrom(std::string* address, uint16_t* port, bool) override {
    if (address) address->clear();
    if (port) *port = 0;
    return {};
  }
};

class FakeSerialStream : public FakeStreamT<HV::ISerialStreamComm> {
 public:
  using FakeStreamT::FakeStreamT;
  void SetRTS(bool raise) override { st_->Log(raise ? "SetRTS(1)" : "SetRTS(0)"); }
  bool GetCTS() override {
    st_->Log("GetCTS");
    if (st_->cts.empty()) return st_->ctsDefault;
    const bool v = st_->cts.front();
    st_->cts.pop_front();
    return v;
  }
  int GetBaudRate() override { return 0; }
  bool SetBaudRate(int) override { return false; }
};

// A channel whose reply is everything up to and including CR; hooks log themselves, answer as
// configured and can throw.
class TestUart : public HV::CUART {
 public:
  explicit TestUart(std::shared_ptr<FakeState> st) : st_(std::move(st)) {}

  std::vector<bool> beginResults;  // per BeginAttempt call; true once exhausted
  bool afterWriteResult = true;
  std::string throwIn;             // name of the hook that throws ("Begin", "AfterWrite", ...)
  std::atomic<int> inAttempt{0};   // attempts in progress (more than one means overlap)
  std::atomic<bool> overlapSeen{false};

 protected:
  void OnOpen(const HV::StreamCommParam&) override { Hook("OnOpen"); }
  bool BeginAttempt() override {
    Hook("Begin");
    const size_t k = beginCalls_++;
    const bool go = k < beginResults.size() ? beginResults[k] : true;
    if (go && ++inAttempt > 1) overlapSeen = true;
    return go;
  }
  bool AfterWrite() override {
    Hook("AfterWrite");
    return afterWriteResult;
  }
  bool ReadReply(std::vector<uint8_t>& reply) override {
    Hook("ReadReply");
    reply.clear();
    uint8_t b = 0;
    while (stream->Read(&b, 1) == 1) {
      reply.push_back(b);
      if (b == '\r') return false;
    }
    return true;
  }
  void EndAttempt() override {
    --inAttempt;
    Hook("End");
  }

 private:
  void Hook(const std::string& name) {
    st_->Log(name);
    if (throwIn == name) throw std::runtime_error("hook failure");
  }
  std::shared_ptr<FakeState> st_;
  size_t beginCalls_ = 0;
};

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
inline std::string Str(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

}  // namespace uart_test
