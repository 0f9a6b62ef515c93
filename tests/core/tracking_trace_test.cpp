// Tracking trace: record encodings, the default-off state, the file sink (run in a temporary
// working directory, since the file name is fixed relative to it) and the loopback TCP sink
// against a small listener inside the test. Run the suite inside scripts/netns.sh.
#include "core/tracking_trace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

double ReadDoubleLE(const Bytes& b, size_t offset) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(b.at(offset + i)) << (8 * i);
  return std::bit_cast<double>(bits);
}

// File-sink tests: each runs in a fresh temporary directory as its working directory, since the
// trace file's name is fixed relative to it.
class TrackTraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    char tmpl[] = "/tmp/azt_trace_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path old_, dir_;
};

const double kUpdateValues[12] = {std::numbers::pi / 180, -0.5, 0.25, 1.0, 2.0, 3.0,
                                  4.0, 5.0, 6.0, 7.0, 8.0, 9.0};

TEST(TrackTraceRecord, HeaderMatchesDocumentedBytes) {
  // Expected bytes: the single-precision little-endian encodings of 5.0, 0.03, 0, 0, 0.05.
  const Bytes expected = {0x53, 0x00, 0x00, 0xA0, 0x40, 0x8F, 0xC2, 0xF5, 0x3C, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCD, 0xCC, 0x4C, 0x3D};
  EXPECT_EQ(HV::CAzTrackTrace::MakeHeaderRecord(5.0, 0.03, 0, 0, 0.05), expected);
}

TEST(TrackTraceRecord, UpdateConvertsRadiansToArcsecondsButNotElapsed) {
  const Bytes r = HV::CAzTrackTrace::MakeUpdateRecord(12.5, kUpdateValues);
  ASSERT_EQ(r.size(), HV::CAzTrackTrace::kUpdateSize);
  EXPECT_EQ(r[0], 0x41);
  EXPECT_EQ(ReadDoubleLE(r, 1), 12.5);  // elapsed seconds, unconverted
  // One degree is 3600 arcseconds; tolerance 1e-9 arcsec for the division by pi.
  EXPECT_NEAR(ReadDoubleLE(r, 9), 3600.0, 1e-9);
  // Every later field: x / pi * 648000 arcseconds.
  for (int i = 1; i < 12; ++i) {
    const double expected = kUpdateValues[i] / std::numbers::pi * 648000.0;
    EXPECT_NEAR(ReadDoubleLE(r, 9 + 8 * i), expected, 1e-9) << "field " << i;
  }
}

TEST_F(TrackTraceFile, SwitchedOffWritesNothingButCreatesTheSinkObjects) {
  HV::CAzTrackTrace trace;
  EXPECT_FALSE(trace.FileSinkEnabled());
  EXPECT_FALSE(trace.NetSinkEnabled());
  EXPECT_FALSE(trace.SinksCreated());
  trace.WriteHeader(5.0, 0.03, 0, 0, 0.05);
  for (int i = 0; i < 5; ++i) trace.WriteUpdate(i, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(trace.SinksCreated());
  EXPECT_FALSE(fs::exists(dir_ / "azt.out"));

  // The process-wide trace starts switched off as well.
  EXPECT_FALSE(HV::CAzTrackTrace::Instance()->FileSinkEnabled());
  EXPECT_FALSE(HV::CAzTrackTrace::Instance()->NetSinkEnabled());
  EXPECT_EQ(HV::CAzTrackTrace::Instance(), HV::CAzTrackTrace::Instance());
}

TEST_F(TrackTraceFile, FileSinkTruncatesOnFirstRecordThenAppendsAcrossRuns) {
  {
    std::ofstream old(dir_ / "azt.out", std::ios::binary);
    old << "stale content from an earlier process";
  }
  HV::CAzTrackTrace trace;
  trace.SetFileSinkEnabled(true);
  trace.WriteHeader(5.0, 0.03, 0, 0, 0.05);
  trace.WriteUpdate(1.0, kUpdateValues[0], kUpdateValues[1], kUpdateValues[2], kUpdateValues[3],
                    kUpdateValues[4], kUpdateValues[5], kUpdateValues[6], kUpdateValues[7],
                    kUpdateValues[8], kUpdateValues[9], kUpdateValues[10], kUpdateValues[11]);
  trace.WriteHeader(5.0, 0.03, 0.1, 0.2, 0.05);  // a second tracking run: no truncation

  Bytes expected = HV::CAzTrackTrace::MakeHeaderRecord(5.0, 0.03, 0, 0, 0.05);
  const Bytes upd = HV::CAzTrackTrace::MakeUpdateRecord(1.0, kUpdateValues);
  const Bytes hdr2 = HV::CAzTrackTrace::MakeHeaderRecord(5.0, 0.03, 0.1, 0.2, 0.05);
  expected.insert(expected.end(), upd.begin(), upd.end());
  expected.insert(expected.end(), hdr2.begin(), hdr2.end());
  EXPECT_EQ(ReadFile(dir_ / "azt.out"), expected);  // flushed after every record
  EXPECT_EQ(expected.size(), 21u + 105u + 21u);
}

TEST_F(TrackTraceFile, FileThatCannotBeOpenedLosesTheRecordAndTheNextWriteRetries) {
  fs::create_directory(dir_ / "azt.out");  // fopen("azt.out", "wb") fails on a directory
  HV::CAzTrackTrace trace;
  trace.SetFileSinkEnabled(true);
  trace.WriteHeader(5.0, 0.03, 0, 0, 0.05);  // lost
  fs::remove(dir_ / "azt.out");
  trace.Write({1, 2, 3});
  EXPECT_EQ(ReadFile(dir_ / "azt.out"), (Bytes{1, 2, 3}));
}

TEST_F(TrackTraceFile, SwitchFlippedFromAnotherThreadWhileWriting) {
  // The switches are flipped by some other thread than the tracking task's; no data race.
  HV::CAzTrackTrace trace;
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    for (int i = 0; i < 200 && !stop; ++i) trace.SetFileSinkEnabled(i % 2 == 0);
  });
  for (int i = 0; i < 200; ++i) trace.Write({static_cast<uint8_t>(i)});
  stop = true;
  flipper.join();
  trace.SetFileSinkEnabled(true);
  trace.Write({0xEE});
  const Bytes content = ReadFile(dir_ / "azt.out");
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(content.back(), 0xEE);
}

// --- Network sink ---

// A TCP listener on 127.0.0.1:11889 (loopback only; the suite runs in a private namespace).
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(HV::CBinStream_Net::kPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0;
  }
  ~LoopbackListener() {
    for (int c : clients_) close(c);
    close(fd_);
  }
  bool ok() const { return ok_; }
  // Accepts one pending connection; -1 when none arrives within the (failure-only) limit.
  int Accept() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return -1;
    const int c = accept(fd_, nullptr, nullptr);
    if (c >= 0) clients_.push_back(c);
    return c;
  }
  bool HasPendingConnection() {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }
  // Reads exactly n bytes (the sender writes them before we read).
  static Bytes ReadN(int c, size_t n) {
    Bytes out;
    while (out.size() < n) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) break;
      uint8_t buf[256];
      const ssize_t k = read(c, buf, std::min(sizeof buf, n - out.size()));
      if (k <= 0) break;
      out.insert(out.end(), buf, buf + k);
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::vector<int> clients_;
};

TEST(TrackTraceNet, SendsTheSameRecordsAndReconnectsForEachRun) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  HV::CAzTrackTrace trace;
  trace.SetNetSinkEnabled(true);

  trace.WriteHeader(5.0, 0.03, 0, 0, 0.05);
  trace.WriteUpdate(1.0, kUpdateValues[0], kUpdateValues[1], kUpdateValues[2], kUpdateValues[3],
                    kUpdateValues[4], kUpdateValues[5], kUpdateValues[6], kUpdateValues[7],
                    kUpdateValues[8], kUpdateValues[9], kUpdateValues[10], kUpdateValues[11]);
  const int c1 = listener.Accept();
  ASSERT_GE(c1, 0);
  Bytes expected = HV::CAzTrackTrace::MakeHeaderRecord(5.0, 0.03, 0, 0, 0.05);
  const Bytes upd = HV::CAzTrackTrace::MakeUpdateRecord(1.0, kUpdateValues);
  expected.insert(expected.end(), upd.begin(), upd.end());
  EXPECT_EQ(LoopbackListener::ReadN(c1, expected.size()), expected);
  EXPECT_FALSE(listener.HasPendingConnection());

  // A new run closes the connection and opens a fresh one.
  trace.WriteHeader(5.0, 0.03, 0, 0, 0.05);
  const int c2 = listener.Accept();
  ASSERT_GE(c2, 0);
  EXPECT_EQ(LoopbackListener::ReadN(c2, 21), HV::CAzTrackTrace::MakeHeaderRecord(5.0, 0.03, 0, 0, 0.05));
  char b;
  EXPECT_EQ(read(c1, &b, 1), 0);  // the first connection was closed
}

TEST(TrackTraceNet, SwitchedOffNetworkSinkNeverConnects) {
  // With the network switch off (the system's state) no run, record or file-only trace opens a
  // connection, although a listener is there to accept one.
  LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  HV::CAzTrackTrace trace;
  trace.WriteHeader(5.0, 0.03, 0, 0, 0.05);
  trace.WriteUpdate(1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  trace.Write({1, 2, 3});
  EXPECT_TRUE(trace.SinksCreated());
  EXPECT_FALSE(listener.HasPendingConnection()) << "switched off, yet a connection was opened";

  // The file switch alone does not bring the network sink in (its file goes to a scratch
  // directory so the working directory stays clean).
  const fs::path old = fs::current_path();
  char tmpl[] = "/tmp/azt_trace_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::current_path(tmpl);
  trace.SetFileSinkEnabled(true);
  trace.WriteHeader(5.0, 0.03, 0, 0, 0.05);
  trace.Write({4, 5, 6});
  fs::current_path(old);
  fs::remove_all(tmpl);
  EXPECT_FALSE(listener.HasPendingConnection()) << "only the file sink is on";
}

TEST(TrackTraceNet, NoListenerLosesRecordsQuietly) {
  HV::CAzTrackTrace trace;
  trace.SetNetSinkEnabled(true);
  trace.WriteHeader(5.0, 0.03, 0, 0, 0.05);
  trace.Write({1, 2, 3});
  // A listener that appears later gets the next record on a new connection.
  LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  trace.Write({4, 5, 6});
  const int c = listener.Accept();
  ASSERT_GE(c, 0);
  EXPECT_EQ(LoopbackListener::ReadN(c, 3), (Bytes{4, 5, 6}));
}

TEST(TrackTraceNet, PeerThatHangsUpNeitherStopsTheTraceNorTheProcess) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  HV::CAzTrackTrace trace;
  trace.SetNetSinkEnabled(true);
  trace.WriteHeader(5.0, 0.03, 0, 0, 0.05);
  const int c1 = listener.Accept();
  ASSERT_GE(c1, 0);
  ASSERT_EQ(LoopbackListener::ReadN(c1, 21).size(), 21u);
  shutdown(c1, SHUT_RDWR);
  // Records after the hang-up are lost or go out on a new connection; neither raises a signal
  // nor an exception.
  for (int i = 0; i < 5; ++i) trace.Write({9, 9, 9});
  // The next run opens a fresh connection that starts with its header.
  trace.WriteHeader(5.0, 0.03, 0, 0, 0.05);
  int last = -1;
  while (listener.HasPendingConnection()) last = listener.Accept();
  ASSERT_GE(last, 0);
  EXPECT_EQ(LoopbackListener::ReadN(last, 21), HV::CAzTrackTrace::MakeHeaderRecord(5.0, 0.03, 0, 0, 0.05));
}

TEST(TrackTraceNet, PeerThatStopsReadingCostsOneTimeOutThenTheNextRecordReconnects) {
  // The listener takes the connection and never reads. Records go out until the buffers are
  // full; the one that then cannot go is given up after the link's time-out, the connection is
  // closed, and the next record opens a new one, which starts with a whole record. Should a
  // record wait without limit, the watchdog starts reading, which ends it, and the test fails.
  LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  HV::CAzTrackTrace trace;
  trace.SetNetSinkEnabled(true);
  trace.Write({0x41});
  const int c1 = listener.Accept();
  ASSERT_GE(c1, 0);
  const Bytes record = HV::CAzTrackTrace::MakeUpdateRecord(1.0, kUpdateValues);
  std::atomic<bool> reconnected{false};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 2'000'000 && !reconnected; ++i) trace.Write(record);
    done = true;
  });
  const auto t0 = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::steady_clock::now() - t0; };
  while (!listener.HasPendingConnection() && !done && elapsed() < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool endedByItself = listener.HasPendingConnection();
  reconnected = true;
  while (!done) {
    uint8_t sink[65536];
    pollfd p{c1, POLLIN, 0};
    if (poll(&p, 1, 5) == 1 && read(c1, sink, sizeof sink) <= 0) break;
  }
  writer.join();
  ASSERT_TRUE(endedByItself) << "no new connection: a record waited without limit";
  const int c2 = listener.Accept();
  ASSERT_GE(c2, 0);
  EXPECT_EQ(LoopbackListener::ReadN(c2, record.size()), record);
}

}  // namespace
