// The command conversation against scripted in-memory streams on the virtual clock: attempt and
// retry sequencing, statistics, the trace line, exception safety, threads, and the line probe.
#include "core/uart.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/std/debug_output.h"
#include "platform/std/test_time_source.h"
#include "tests/core/uart_fakes.h"

namespace uart_test {
namespace {

enum class Kind { Plain, Udp, Serial };

// Builds the fake for the requested transport around the shared state, so the test keeps reading
// the call log after the channel takes the stream; Plain breaks out of the switch, so it and any
// value outside the enum get the plain fake.
std::unique_ptr<HV::IStreamComm> MakeStream(Kind kind, std::shared_ptr<FakeState> st) {
  switch (kind) {
    case Kind::Udp:
      return std::make_unique<FakeUdpStream>(std::move(st));
    case Kind::Serial:
      return std::make_unique<FakeSerialStream>(std::move(st));
    case Kind::Plain:
      break;
  }
  return std::make_unique<FakePlainStream>(std::move(st));
}

// Checks every counter, the mean, the maximum fields and each histogram bucket of a snapshot; used
// after ResetStats and after a conversation that ended in an exception.
void ExpectAllZero(const HV::ConvStats& s) {
  EXPECT_EQ(s.conversations, 0);
  EXPECT_EQ(s.succeeded, 0);
  EXPECT_EQ(s.resent, 0);
  EXPECT_EQ(s.resentSucceeded, 0);
  EXPECT_EQ(s.lastMs, 0);
  EXPECT_EQ(s.lastRetry, 0);
  EXPECT_EQ(s.meanMs, 0.0);
  EXPECT_EQ(s.maxMs, 0);
  EXPECT_EQ(s.maxSucceededMs, 0);
  for (int b = 0; b < HV::CUART::kHistogramBuckets; ++b) EXPECT_EQ(s.histogram[b], 0) << "bucket " << b;
}

// Manual virtual clock: time moves only inside the fake stream's reads.
class UartTest : public ::testing::Test {
 protected:
  // Points the fake at the manual virtual clock before handing the stream over, so
  // ReadStep::advanceMs becomes conversation time; the channel owns the stream while st keeps the
  // shared state alive.
  void Use(Kind kind) {
    st->clock = &*time;
    uart.AdoptStream(MakeStream(kind, st));
  }
  // Conv returns true on failure, as the attempt table shows, and reply is emptied first so a
  // failed call leaves no bytes from an earlier one.
  bool Conv(const std::string& cmd) {
    reply.clear();
    return uart.Conv(Bytes(cmd), reply);
  }

  // false selects the manual mode: nothing but a ReadStep advance moves this clock.
  plat::ScopedTestTime time{false};
  // Declared before uart on purpose: members are initialised in declaration order and uart's
  // constructor takes a copy of st.
  std::shared_ptr<FakeState> st = std::make_shared<FakeState>();
  TestUart uart{st};
  std::vector<uint8_t> reply;
};

// ---------------------------------------------------------------------------------------------
// Attempts and retries

struct AttemptCase {
  const char* name;
  Kind kind;
  int32_t retries;
  std::string command;
  std::vector<ReadStep> reads;   // empty data: that read times out
  std::vector<bool> begin;       // BeginAttempt answers (true once exhausted)
  bool writeOk;
  bool afterWrite;
  // Conv's return value: true when no attempt produced a reply.
  bool expectFailed;
  // lastRetry: the index of the attempt that got the reply, or the attempt count (retries + 1)
  // when none did; 0 when no attempt was made at all.
  int32_t expectRetry;
  std::string expectReply;
  std::string expectCalls;
};

// With retries 2 there are up to 3 attempts, and a UDP stream gets NextSocket once before the
// first Begin. ClearRx runs only in the first attempt that really runs, an empty command skips
// Write and ClearRx, and a failed Write or a false AfterWrite skips ReadReply.
const AttemptCase kAttemptCases[] = {
    {"reply on attempt 0", Kind::Udp, 2, ":A\r", {{0, "=1\r"}}, {}, true, true, false, 0, "=1\r",
     "NextSocket Begin ClearTx ClearRx Write(:A\r) AfterWrite ReadReply End"},
    {"reply on attempt 1", Kind::Udp, 2, ":A\r", {{0, ""}, {0, "=1\r"}}, {}, true, true, false, 1, "=1\r",
     "NextSocket Begin ClearTx ClearRx Write(:A\r) AfterWrite ReadReply End "
     "Begin ClearTx Write(:A\r) AfterWrite ReadReply End"},
    {"never a reply, 2 retries records 3", Kind::Udp, 2, ":A\r", {}, {}, true, true, true, 3, "",
     "NextSocket Begin ClearTx ClearRx Write(:A\r) AfterWrite ReadReply End "
     "Begin ClearTx Write(:A\r) AfterWrite ReadReply End "
     "Begin ClearTx Write(:A\r) AfterWrite ReadReply End"},
    {"never a reply, 0 retries records 1", Kind::Plain, 0, ":A\r", {}, {}, true, true, true, 1, "",
     "Begin ClearTx ClearRx Write(:A\r) AfterWrite ReadReply End"},
    {"plain stream has no NextSocket", Kind::Plain, 1, ":A\r", {{0, "=\r"}}, {}, true, true, false, 0, "=\r",
     "Begin ClearTx ClearRx Write(:A\r) AfterWrite ReadReply End"},
    {"negative retries: no attempt after NextSocket", Kind::Udp, -1, ":A\r", {{0, "=\r"}}, {}, true, true,
     true, 0, "", "NextSocket"},
    {"negative retries on a plain stream: nothing at all", Kind::Plain, -5, ":A\r", {}, {}, true, true, true,
     0, "", ""},
    {"BeginAttempt always false: no stream operation", Kind::Plain, 2, ":A\r", {{0, "=\r"}},
     {false, false, false}, true, true, true, 3, "", "Begin Begin Begin"},
    {"skipped attempt 0: the first attempt that runs clears", Kind::Plain, 2, ":A\r", {{0, ""}, {0, "=\r"}},
     {false}, true, true, false, 2, "=\r",
     "Begin Begin ClearTx ClearRx Write(:A\r) AfterWrite ReadReply End "
     "Begin ClearTx Write(:A\r) AfterWrite ReadReply End"},
    {"empty command only listens", Kind::Udp, 1, "", {{0, ""}, {0, "=9\r"}}, {}, true, true, false, 1,
     "=9\r", "Begin ClearTx AfterWrite ReadReply End Begin ClearTx AfterWrite ReadReply End"},
    {"failed write skips the read", Kind::Plain, 1, ":A\r", {{0, "=\r"}}, {}, false, true, true, 2, "",
     "Begin ClearTx ClearRx Write(:A\r) End Begin ClearTx Write(:A\r) End"},
    {"AfterWrite false skips the read", Kind::Plain, 1, ":A\r", {{0, "=\r"}}, {}, true, false, true, 2, "",
     "Begin ClearTx ClearRx Write(:A\r) AfterWrite End Begin ClearTx Write(:A\r) AfterWrite End"},
};

// Each case gets its own state and TestUart, so neither the log nor the counters carry over
// between rows; state->clock stays null, so no step moves time.
TEST_F(UartTest, AttemptsFollowTheRetryTable) {
  for (const AttemptCase& c : kAttemptCases) {
    SCOPED_TRACE(c.name);
    auto state = std::make_shared<FakeState>();
    state->reads.assign(c.reads.begin(), c.reads.end());
    state->writeOk = c.writeOk;
    TestUart u(state);
    u.AdoptStream(MakeStream(c.kind, state));
    u.retries = c.retries;
    u.beginResults = c.begin;
    u.afterWriteResult = c.afterWrite;

    std::vector<uint8_t> r;
    EXPECT_EQ(u.Conv(Bytes(c.command), r), c.expectFailed);
    EXPECT_EQ(Str(r), c.expectReply);
    EXPECT_EQ(state->Joined(), c.expectCalls);

    const HV::ConvStats s = u.GetStats();
    EXPECT_EQ(s.lastRetry, c.expectRetry);
    EXPECT_EQ(s.conversations, 1);
    EXPECT_EQ(s.succeeded, c.expectFailed ? 0 : 1);
    // resent counts conversations that needed a later attempt, once each, not every resend.
    EXPECT_EQ(s.resent, c.expectRetry > 0 ? 1 : 0);
    EXPECT_EQ(s.resentSucceeded, c.expectRetry > 0 && !c.expectFailed ? 1 : 0);
    // No step advances any clock, so every duration is 0 ms and lands in bucket 0.
    EXPECT_EQ(s.histogram[0], 1);  // no time passed
  }
}

TEST_F(UartTest, LaterAttemptsKeepBytesThatArrivedAfterTheFirstClear) {
  // The reply to attempt 0 comes too late for its read but before attempt 1 reads: attempt 1
  // takes it, since only attempt 0 clears the input.
  Use(Kind::Plain);
  uart.retries = 2;
  // The first read waits 100 ms and times out; the second delivers the reply that was sent in
  // reply to attempt 0.
  st->reads = {{100, ""}, {0, "=late\r"}};
  st->rx = "stale\r";  // left over from before this conversation: dropped by the first ClearRx
  EXPECT_FALSE(Conv(":A\r"));
  EXPECT_EQ(Str(reply), "=late\r");
  EXPECT_EQ(uart.GetStats().lastRetry, 1);
  EXPECT_EQ(uart.GetStats().lastMs, 100);
}

TEST_F(UartTest, AReplyLeftFromAnEarlierConversationIsNeverTakenAfterASkippedFirstAttempt) {
  // The first attempt is skipped (say, the device's CTS line stayed busy), so nothing of this
  // conversation has been sent when attempt 1 runs: the stale reply still waiting in the input
  // belongs to an earlier conversation and must be dropped before attempt 1 writes.
  Use(Kind::Serial);
  uart.retries = 1;
  uart.beginResults = {false};
  st->rx = "=stale\r";
  st->reads = {{0, "=fresh\r"}};
  EXPECT_FALSE(Conv(":A\r"));
  EXPECT_EQ(Str(reply), "=fresh\r");
  // Reported as retry 1, the index of the attempt that got the reply, even though attempt 0 never
  // sent anything.
  EXPECT_EQ(uart.GetStats().lastRetry, 1);
}

TEST_F(UartTest, RetriesChangedBetweenConversationsTakeEffectOnTheNext) {
  Use(Kind::Plain);
  // No reads are scripted, so every attempt times out: lastRetry becomes retries + 1, which is 1
  // here and 4 below.
  uart.retries = 0;
  EXPECT_TRUE(Conv(":A\r"));
  EXPECT_EQ(uart.GetStats().lastRetry, 1);
  uart.retries = 3;
  EXPECT_TRUE(Conv(":A\r"));
  EXPECT_EQ(uart.GetStats().lastRetry, 4);
  EXPECT_EQ(uart.GetStats().resent, 2);  // 0 retries and no reply still counts as resent
}

// ---------------------------------------------------------------------------------------------
// Statistics

TEST_F(UartTest, DurationsFillTheirHistogramBuckets) {
  // Bucket = duration / 50 (integer division), 5 for everything from 250 ms on.
  struct Row {
    int64_t ms;
    int bucket;
  };
  // Bucket edges: 49 and 50 ms fall on either side of the first boundary, and 250 ms and
  // everything beyond it, up to 100000 ms, share the last bucket.
  const Row rows[] = {{0, 0}, {49, 0}, {50, 1}, {99, 1}, {100, 2}, {199, 3}, {249, 4}, {250, 5}, {299, 5},
                      {300, 5}, {100000, 5}};
  Use(Kind::Plain);
  for (const Row& row : rows) {
    // The histogram keeps accumulating across rows, so each row checks the difference from the
    // snapshot taken before it.
    const HV::ConvStats before = uart.GetStats();
    // The only time that passes is this step's advance, so the conversation lasts exactly row.ms.
    st->reads = {{row.ms, "=\r"}};
    ASSERT_FALSE(Conv(":A\r"));
    const HV::ConvStats after = uart.GetStats();
    EXPECT_EQ(after.lastMs, row.ms);
    for (int b = 0; b < HV::CUART::kHistogramBuckets; ++b) {
      EXPECT_EQ(after.histogram[b] - before.histogram[b], b == row.bucket ? 1 : 0)
          << "duration " << row.ms << " ms, bucket " << b << " (expected bucket " << row.bucket << ")";
    }
  }
}

TEST_F(UartTest, MeanMaximaAndCountsAccumulate) {
  Use(Kind::Plain);
  uart.retries = 1;
  // Conversations: 10 ms ok; 20 ms ok; 40 + 40 ms without a reply (80 ms, retry 2); 5 ms
  // without, then 25 ms with a reply on the retry (30 ms, retry 1).
  st->reads = {{10, "=\r"}};
  EXPECT_FALSE(Conv(":A\r"));
  st->reads = {{20, "=\r"}};
  EXPECT_FALSE(Conv(":A\r"));
  st->reads = {{40, ""}, {40, ""}};
  // Both attempts time out after 40 ms each, so this conversation fails after 80 ms with lastRetry
  // 2.
  EXPECT_TRUE(Conv(":A\r"));
  st->reads = {{5, ""}, {25, "=\r"}};
  EXPECT_FALSE(Conv(":A\r"));

  const HV::ConvStats s = uart.GetStats();
  EXPECT_EQ(s.conversations, 4);
  EXPECT_EQ(s.succeeded, 3);
  // Conversations 3 and 4 both needed a second attempt; only the fourth got its reply that way.
  EXPECT_EQ(s.resent, 2);
  EXPECT_EQ(s.resentSucceeded, 1);
  EXPECT_EQ(s.lastMs, 30);
  EXPECT_EQ(s.lastRetry, 1);
  EXPECT_EQ(s.maxMs, 80);
  // The 80 ms conversation failed, so it raises maxMs but not maxSucceededMs.
  EXPECT_EQ(s.maxSucceededMs, 30);
  // Arithmetic mean of 10, 20, 80, 30 = 35; the running update in extended precision stays
  // within 1e-9 of it.
  const double expectedMean = (10 + 20 + 80 + 30) / 4.0;
  EXPECT_NEAR(s.meanMs, expectedMean, 1e-9) << "expected " << expectedMean << " got " << s.meanMs;
  EXPECT_EQ(s.histogram[0], 3);  // 10, 20, 30
  EXPECT_EQ(s.histogram[1], 1);  // 80
}

TEST_F(UartTest, MeanOfManyUnevenDurationsMatchesTheArithmeticMean) {
  Use(Kind::Plain);
  long double sum = 0;
  const int n = 1000;
  for (int k = 0; k < n; ++k) {
    // Example: k = 9 gives 333 % 301 = 32. The sum is kept in long double, so the reference mean
    // is exact.
    const int ms = (k * 37) % 301;  // 0..300, uneven
    sum += ms;
    st->reads = {{ms, "=\r"}};
    ASSERT_FALSE(Conv(":A\r"));
  }
  const double expected = static_cast<double>(sum / n);
  const double got = uart.GetStats().meanMs;
  EXPECT_NEAR(got, expected, 1e-9) << "expected " << expected << " got " << got;
}

TEST_F(UartTest, ResetStatsZeroesEverythingAndTheMeanStartsAfresh) {
  Use(Kind::Plain);
  uart.retries = 1;
  // 300 + 10 ms lands in bucket 5 and the 120 ms conversation in bucket 2.
  st->reads = {{300, ""}, {10, "=\r"}};
  EXPECT_FALSE(Conv(":A\r"));
  st->reads = {{120, "=\r"}};
  EXPECT_FALSE(Conv(":A\r"));
  ASSERT_NE(uart.GetStats().meanMs, 0.0);

  uart.ResetStats();
  ExpectAllZero(uart.GetStats());

  st->reads = {{7, "=\r"}};
  EXPECT_FALSE(Conv(":A\r"));
  const HV::ConvStats s = uart.GetStats();
  EXPECT_EQ(s.conversations, 1);
  // Exactly 7.0: the running mean does not blend in the 310 and 120 ms from before the reset.
  EXPECT_EQ(s.meanMs, 7.0);
  EXPECT_EQ(s.maxMs, 7);
  EXPECT_EQ(s.histogram[0], 1);
  // Bucket 5 held the 310 ms conversation before the reset.
  EXPECT_EQ(s.histogram[5], 0);
}

// A monotonic source that answers a script (a misbehaving clock), to show a backward step
// never makes a negative duration.
class SteppingClock : public plat::ITimeSource {
 public:
  std::deque<int64_t> mono;
  int64_t WallMs() override { return 0; }
  // Returns the front value and pops it only while more than one is left, so the last value
  // repeats for every later call.
  int64_t MonoMs() override {
    const int64_t v = mono.front();
    if (mono.size() > 1) mono.pop_front();
    return v;
  }
  void Sleep(int64_t) override {}
  bool WaitFor(std::condition_variable&, std::unique_lock<std::mutex>&, int64_t,
               const std::function<bool()>& pred) override {
    // Never blocks: it answers with the predicate's current value.
    return pred();
  }
};

TEST(UartClock, ABackwardStepCountsAsZeroMilliseconds) {
  SteppingClock clock;
  // 5000 for the first MonoMs call, then 4000 for every later one, so the clock appears to step
  // 1000 ms back.
  clock.mono = {5000, 4000};
  plat::SetTimeSource(&clock);
  auto st = std::make_shared<FakeState>();
  // The reply arrives as soon as Write runs, so no ReadStep is needed and the fake never touches a
  // clock.
  st->autoReply = "=\r";
  TestUart u(st);
  u.AdoptStream(std::make_unique<FakePlainStream>(st));
  std::vector<uint8_t> r;
  const bool failed = u.Conv(Bytes(":A\r"), r);
  // Uninstalled before the checks because clock is a local of this test.
  plat::SetTimeSource(nullptr);
  EXPECT_FALSE(failed);
  const HV::ConvStats s = u.GetStats();
  EXPECT_EQ(s.lastMs, 0);
  EXPECT_EQ(s.histogram[0], 1);
  EXPECT_EQ(s.meanMs, 0.0);
}

// ---------------------------------------------------------------------------------------------
// Trace line

TEST_F(UartTest, TraceLineShowsCommandReplyDurationAndRetry) {
  plat::ScopedDebugCapture capture;
  Use(Kind::Plain);
  uart.retries = 2;

  st->reads = {{30, "=0A1B2C\r"}};
  // logEnabled is false at this point, so this conversation writes no trace line.
  Conv(":e1\r");  // no line while logging is off
  EXPECT_TRUE(capture.Lines().empty());

  uart.logEnabled = true;
  st->reads = {{30, "=0A1B2C\r"}};
  EXPECT_FALSE(Conv(":e1\r"));
  // Three timed-out attempts: 200 + 0 + 1 = 201 ms, with retries 2 giving Retry=3.
  st->reads = {{200, ""}, {0, ""}, {1, ""}};
  // Three bytes: the colon, a double quote and 0x80. The line shows them as \" and \x80, just as
  // CR shows as \r.
  EXPECT_TRUE(Conv(":\"\x80"));

  const std::vector<std::string> expected = {
      "Conv: Cmd=4 [:e1\\r] Resp=8 [=0A1B2C\\r] Ms=30 Retry=0",
      "Conv: Cmd=3 [:\\\"\\x80] Resp=0 [] Ms=201 Retry=3",
  };
  EXPECT_EQ(capture.Lines(), expected);
}

TEST_F(UartTest, TraceLineShowsAPlaceholderForACommandTooLongToRender) {
  plat::ScopedDebugCapture capture;
  Use(Kind::Plain);
  uart.logEnabled = true;
  // 64 zero bytes render as 64 x "\x00" plus the terminator = 257 bytes: one too many for the
  // printable buffer. 63 still fit.
  st->reads = {{0, "=\r"}};
  EXPECT_FALSE(uart.Conv(std::vector<uint8_t>(64, 0), reply));
  st->reads = {{0, "=\r"}};
  EXPECT_FALSE(uart.Conv(std::vector<uint8_t>(63, 0), reply));

  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Conv: Cmd=64 [<unprintable>] Resp=2 [=\\r] Ms=0 Retry=0");
  // Only the start is checked; the 63 rendered zero bytes follow it.
  EXPECT_EQ(lines[1].rfind("Conv: Cmd=63 [\\x00\\x00", 0), 0u) << lines[1];
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST_F(UartTest, AnExceptionFromAHookOrTheTransportReleasesTheMutexAndCountsNothing) {
  // Write fails inside the fake stream through throwOnWrite; the other names go to
  // TestUart::throwIn.
  const char* throwers[] = {"Begin", "AfterWrite", "ReadReply", "End", "Write"};
  for (const char* where : throwers) {
    SCOPED_TRACE(where);
    auto state = std::make_shared<FakeState>();
    state->autoReply = "=\r";
    TestUart u(state);
    u.AdoptStream(std::make_unique<FakePlainStream>(state));
    u.retries = 2;
    u.logEnabled = true;
    plat::ScopedDebugCapture capture;
    if (std::string(where) == "Write")
      state->throwOnWrite = true;
    else
      u.throwIn = where;

    std::vector<uint8_t> r;
    EXPECT_THROW(u.Conv(Bytes(":A\r"), r), std::runtime_error);
    // The conversation mutex is public; try_lock succeeding here shows the conversation left by
    // the exception still released it.
    ASSERT_TRUE(u.mutex.try_lock()) << "conversation mutex still held";
    u.mutex.unlock();
    // The aborted conversation adds nothing to any counter, and no trace line is written for it.
    ExpectAllZero(u.GetStats());
    EXPECT_TRUE(capture.Lines().empty());

    // The channel is usable afterwards.
    u.throwIn.clear();
    state->throwOnWrite = false;
    // The same channel converses again; beginResults is empty, so BeginAttempt says go.
    EXPECT_FALSE(u.Conv(Bytes(":A\r"), r));
    EXPECT_EQ(u.GetStats().conversations, 1);
  }
}

// Use is not called, so the channel holds no stream and every attempt runs only Begin and End.
TEST_F(UartTest, WithoutAStreamEveryAttemptFailsAndTheConversationIsCounted) {
  // No stream at all (as after opening parameters the factory cannot make a stream for).
  uart.retries = 2;
  EXPECT_TRUE(Conv(":A\r"));
  EXPECT_EQ(st->Joined(), "Begin End Begin End Begin End");
  const HV::ConvStats s = uart.GetStats();
  EXPECT_EQ(s.conversations, 1);
  EXPECT_EQ(s.succeeded, 0);
  EXPECT_EQ(s.lastRetry, 3);
  // An empty command (listen only) does not reach the reply reader either.
  st->calls.clear();
  // Even the listen-only path, which skips Write anyway, never reaches ReadReply without a stream.
  EXPECT_TRUE(Conv(""));
  EXPECT_EQ(st->Joined(), "Begin End Begin End Begin End");
}

// Parameters of a kind the stream factory does not know (type code 3).
class UnknownParam : public HV::StreamCommParam {
 public:
  int GetType() const override { return 3; }
};

TEST_F(UartTest, OpenWithParametersTheFactoryRejectsLeavesNoStreamAndConversationsFail) {
  Use(Kind::Plain);
  uart.retries = 1;
  UnknownParam param;
  // Open is still reported through OnOpen even though no stream results.
  uart.Open(param);
  EXPECT_TRUE(st->destroyed) << "the previous stream is deleted first";
  EXPECT_EQ(uart.stream, nullptr);
  EXPECT_EQ(st->Joined(), "OnOpen");
  st->calls.clear();
  EXPECT_TRUE(Conv(":A\r"));
  EXPECT_EQ(st->Joined(), "Begin End Begin End");
  EXPECT_EQ(uart.GetStats().conversations, 1);
  EXPECT_EQ(uart.GetStats().lastRetry, 2);
  // ProbeLine answers false when there is no stream.
  EXPECT_FALSE(uart.ProbeLine());
}

TEST_F(UartTest, AdoptStreamDestroysThePreviousStream) {
  auto first = std::make_shared<FakeState>();
  // The first stream has its own state, so its destruction can be seen apart from the second.
  uart.AdoptStream(std::make_unique<FakePlainStream>(first));
  Use(Kind::Plain);
  EXPECT_TRUE(first->destroyed);
  EXPECT_FALSE(st->destroyed);
}

// ---------------------------------------------------------------------------------------------
// Threads

TEST(UartThreads, ConversationsFromSeveralThreadsNeverOverlapAndStatsReadConsistently) {
  // In auto mode the fake's clock advances are made from whichever talker thread is conversing.
  plat::ScopedTestTime time;  // auto mode; the fake advances it from whichever thread converses
  auto st = std::make_shared<FakeState>();
  st->logCalls = false;
  st->autoReply = "=\r";
  st->clock = &*time;
  TestUart u(st);
  u.AdoptStream(std::make_unique<FakePlainStream>(st));
  u.logEnabled = false;

  constexpr int kThreads = 3;
  constexpr int kConvs = 400;
  std::atomic<bool> stop{false};
  std::atomic<int> badSnapshots{0};
  // The relations every snapshot must satisfy if the counters are copied together: histogram total
  // equals conversations, and each subset count stays within its superset.
  auto consistent = [](const HV::ConvStats& s) {
    int sum = 0;
    for (int b : s.histogram) sum += b;
    return sum == s.conversations && s.succeeded <= s.conversations && s.resent <= s.conversations &&
           s.resentSucceeded <= s.resent && s.resentSucceeded <= s.succeeded && s.lastMs <= s.maxMs;
  };
  std::thread reader([&] {
    while (!stop) {
      if (!consistent(u.GetStats())) ++badSnapshots;
      // Flipping retries between 0 and 1 does not change the outcome, because autoReply answers
      // the first write of every conversation.
      u.retries = u.retries.load() == 0 ? 1 : 0;  // the owner may change retries at any time
    }
  });
  std::vector<std::thread> talkers;
  for (int t = 0; t < kThreads; ++t) {
    talkers.emplace_back([&] {
      std::vector<uint8_t> r;
      for (int k = 0; k < kConvs; ++k) u.Conv(Bytes(":A\r"), r);
    });
  }
  for (auto& th : talkers) th.join();
  stop = true;
  reader.join();

  // BeginAttempt sets overlapSeen whenever a second attempt starts before another's EndAttempt.
  EXPECT_FALSE(u.overlapSeen);
  EXPECT_EQ(badSnapshots, 0);
  const HV::ConvStats s = u.GetStats();
  EXPECT_EQ(s.conversations, kThreads * kConvs);
  EXPECT_EQ(s.succeeded, kThreads * kConvs);
}

TEST(UartThreads, ResetStatsFromAnotherThreadDuringConversations) {
  auto st = std::make_shared<FakeState>();
  st->logCalls = false;
  st->autoReply = "=\r";
  TestUart u(st);
  u.AdoptStream(std::make_unique<FakePlainStream>(st));

  std::atomic<bool> done{false};
  std::thread talker([&] {
    std::vector<uint8_t> r;
    for (int k = 0; k < 2000; ++k) u.Conv(Bytes(":A\r"), r);
    done = true;
  });
  // At least one reset even when the talker is done before this thread first looks.
  do {
    u.ResetStats();
    const HV::ConvStats s = u.GetStats();
    int sum = 0;
    for (int b : s.histogram) sum += b;
    // Holds even for a snapshot taken just after a reset in the middle of a conversation.
    EXPECT_EQ(sum, s.conversations);
  } while (!done);
  talker.join();
  // At most 2000, because resets may discard conversations that were already counted.
  EXPECT_LE(u.GetStats().conversations, 2000);
}

// ---------------------------------------------------------------------------------------------
// Line probe

struct ProbeCase {
  const char* name;
  std::deque<bool> cts;  // answers of GetCTS in order
  bool ctsDefault;       // afterwards
  bool expect;
  int expectSleeps;      // 10 ms pauses
  std::string expectCalls;
};

// Joins with single spaces, the same format FakeState::Joined uses.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += (out.empty() ? "" : " ") + s;
  return out;
}

TEST(UartProbeLine, FollowsCtsAgainstRts) {
  // CTS is polled until it reads low, with a 10 ms pause between polls, giving up after 40 pauses;
  // then RTS is raised, CTS is read once and RTS is lowered, and the result is that CTS reading.
  // Example: three highs then low gives 4 GetCTS calls and 3 pauses, and the following true makes
  // the probe succeed.
  const ProbeCase cases[] = {
      {"CTS low, follows RTS", {false, true}, false, true, 0, "GetCTS SetRTS(1) GetCTS SetRTS(0)"},
      {"CTS low, does not follow", {false, false}, false, false, 0, "GetCTS SetRTS(1) GetCTS SetRTS(0)"},
      {"CTS stuck high: 40 polls, RTS untouched", {}, true, false, 40, Repeat("GetCTS", 41)},
      {"CTS drops on poll 3", {true, true, true, false, true}, false, true, 3,
       Repeat("GetCTS", 4) + " SetRTS(1) GetCTS SetRTS(0)"},
      {"CTS drops on the 40th poll", std::deque<bool>(40, true), false, false, 40,
       Repeat("GetCTS", 41) + " SetRTS(1) GetCTS SetRTS(0)"},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh clock per case, so SleepCalls and SleptMs count only that case's pauses.
    plat::ScopedTestTime time;  // auto: each pause advances virtual time at once
    auto st = std::make_shared<FakeState>();
    st->cts = c.cts;
    st->ctsDefault = c.ctsDefault;
    TestUart u(st);
    u.AdoptStream(std::make_unique<FakeSerialStream>(st));
    EXPECT_EQ(u.ProbeLine(), c.expect);
    EXPECT_EQ(st->Joined(), c.expectCalls);
    EXPECT_EQ(time->SleepCalls(), c.expectSleeps);
    EXPECT_EQ(time->SleptMs(), 10 * c.expectSleeps);
  }
}

TEST(UartProbeLine, FalseWithoutASerialStream) {
  plat::ScopedTestTime time;
  auto st = std::make_shared<FakeState>();
  TestUart u(st);
  EXPECT_FALSE(u.ProbeLine());  // no stream
  u.AdoptStream(std::make_unique<FakeUdpStream>(st));
  EXPECT_FALSE(u.ProbeLine());
  // A UDP stream has no serial lines, so the probe neither polls nor pauses.
  EXPECT_TRUE(st->calls.empty());
  EXPECT_EQ(time->SleepCalls(), 0);
}

}  // namespace
}  // namespace uart_test
