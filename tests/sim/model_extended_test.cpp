// 'X' commands of the device model: reply layouts, the controller clock, the absolute point
// buffer and the difference stream, each run against a scripted sender that follows the host's
// pacing rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/sim/model_fixture.h"

namespace tracker_sim::testing {
namespace {

// Fills the string from the right, one nibble per step, so a short value gets leading zeros and a
// long one loses its high nibbles: Hex(255, 4) gives "00FF".
std::string Hex(uint64_t v, int digits) {
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = "0123456789ABCDEF"[v & 0xF];
  return s;
}
// The cast to uint32_t sends negative steps as two's complement: -1 becomes "FFFFFFFF".
std::string P(int32_t steps) { return Hex(static_cast<uint32_t>(steps), 8); }
std::string T(int64_t ticks) { return Hex(static_cast<uint64_t>(ticks), 16); }
// Reads `digits` hex characters starting at `at`; std::stoull throws when they hold no hex digit,
// which fails the test.
int64_t Field(const std::string& r, size_t at, size_t digits) {
  return static_cast<int64_t>(std::stoull(r.substr(at, digits), nullptr, 16));
}

TEST(ModelExtended, ReplyLengths) {
  ModelDriver d;
  struct Case {
    std::string frame;
    size_t length;
  };
  const Case cases[] = {
      {":X10006\r", 10},
      {":X10F00000000\r", 34},
      {":X10E" + std::string(32, '0') + "\r", 38},
      {":X10D" + std::string(48, '0') + "\r", 38},
      {":X10E000647484620DC4000000908FFFE3C5A\r", 38},
      {":X10D000647484620DC4000000908FFFE3C5A00004373FFFFBC8D\r", 38},
      {":X10A" + std::string(16, '0') + "\r", 19},
      {":X10B" + std::string(16, '0') + "\r", 2},
      {":X10C" + std::string(16, '0') + "\r", 2},
      {":X10700000908FFFE3C5A0003D090\r", 2},
      {":X10503\r", 2},
  };
  // Each reply must have the expected total length, including the leading '=' and the trailing CR.
  for (const Case& c : cases) {
    const std::string r = d.Send(c.frame);
    EXPECT_EQ(r.size(), c.length) << c.frame << " -> " << r;
    EXPECT_EQ(r.front(), '=') << c.frame;
    EXPECT_EQ(r.back(), '\r');
  }
  // The 8-digit value 000F4240 is 1 000 000 in decimal.
  EXPECT_EQ(d.Send(":X10006\r"), "=000F4240\r");
  // The 19-character reply has a comma at index 9, after '=' and the first 8 digits.
  EXPECT_EQ(d.Send(":X10A" + std::string(16, '0') + "\r")[9], ',');
  // The difference-stream free query answers twice: the outcome, then the value reply.
  const auto both = d.All(":X1080000" + std::string(8, '0') + "\r");
  // A count of 0 gives two replies; 0x200 is 512, the free count that DifferentialRun expects as
  // F0.
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0], "=\r");
  EXPECT_EQ(both[1], "=00000200\r");
  // Wrong data lengths.
  const std::vector<std::string> wrong = {
      ":X10F0000000\r",                        ":X10E" + std::string(31, '0') + "\r",
      ":X1050\r",                              ":X10A" + std::string(17, '0') + "\r",
      ":X10B" + std::string(15, '0') + "\r",   ":X107" + std::string(23, '0') + "\r",
      ":X108" + std::string(11, '0') + "\r"};
  // Each frame has one hex digit too many or too few for its command, and each one is refused with
  // "!1".
  for (const std::string& f : wrong)
    EXPECT_EQ(d.Send(f), "!1\r") << f;
  // This frame has the right length, but its interval field is 0, and it is still refused.
  EXPECT_EQ(d.Send(":X107" + std::string(24, '0') + "\r"), "!1\r") << "interval 0";
}

TEST(ModelExtended, ControllerClock) {
  ModelDriver d;
  // After 1500 ms the clock should read 1 500 000 ticks.
  d.Advance(1500);
  std::string r = d.Send(":X10F00000000\r");
  // In the 34-character reply, '=' is at index 0, the two 8-digit axis positions fill 1..16, the
  // 16-digit clock fills 17..32 and the CR is at 33.
  EXPECT_EQ(Field(r, 17, 16), 1500000) << "1 MHz from 0 at sim time 0";
  const int64_t set = 0x0006474846200000LL;   // about 1767225600 s at 1 MHz, low 16 bits 0
  ASSERT_EQ(d.Send(":X10B" + T(set) + "\r"), "=\r");
  d.Advance(250);
  r = d.Send(":X10F00000000\r");
  // The clock keeps running from the value that was set: 250 ms later it is 250 000 ticks on.
  EXPECT_EQ(Field(r, 17, 16), set + 250000);
  EXPECT_EQ(d.model.counters().forbiddenTimeSettings, 0);
  // The counter stays at 0 for 0x1D900 and reaches 2 after 0x1D901 and 0x2FFFF, so 0x1D900 is the
  // highest value tested that is not counted.
  EXPECT_EQ(d.Send(":X10B" + T(0x1D900) + "\r"), "=\r");
  EXPECT_EQ(d.model.counters().forbiddenTimeSettings, 0);
  EXPECT_EQ(d.Send(":X10B" + T(0x1D901) + "\r"), "=\r") << "accepted, and counted";
  EXPECT_EQ(d.Send(":X10B" + T(0x2FFFF) + "\r"), "=\r");
  EXPECT_EQ(d.model.counters().forbiddenTimeSettings, 2);
  // Negative positions travel as two's complement.
  d.model.setAxisPosition(1, 2312);
  d.model.setAxisPosition(2, -115622);
  r = d.Send(":X10F00000000\r");
  // 2312 is 0x908, and -115622 is 0x100000000 - 0x1C3A6 = 0xFFFE3C5A.
  EXPECT_EQ(r.substr(1, 16), "00000908FFFE3C5A");
}

// The checksum example: points (1, -1) and (2, 0).
TEST(ModelExtended, ChecksumExample) {
  ModelDriver d;
  // Positions 0 and 0, with an interval of 0x3D090 ticks.
  ASSERT_EQ(d.Send(":X10700000000000000000003D090\r"), "=\r");
  // The stream answers only after 'X105' has armed it.
  EXPECT_EQ(d.Send(":X1080000" + std::string(8, '0') + "\r"), "!2\r") << "not armed";
  ASSERT_EQ(d.Send(":X10503\r"), "=\r");
  // Each point is two little-endian 16-bit differences. Point 1 (1, -1) gives d1<<16|d0 =
  // 0xFFFF0001 and point 2 (2, 0) gives 0x00000002; XORed they give the checksum 0xFFFF0003.
  const Bytes block = {0x01, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00};
  // A wrong checksum: refused, nothing queued.
  ASSERT_EQ(d.Send(":X1080002FFFF0004\r"), "=\r");
  // The header waits for 2 points of 4 bytes each.
  EXPECT_EQ(d.model.PendingRawBlockBytes(), 8u);
  EXPECT_EQ(d.Block(block), std::vector<std::string>{"!1\r"});
  EXPECT_EQ(d.model.trail().queuedDifferences, 0u);
  // The right one.
  ASSERT_EQ(d.Send(":X1080002FFFF0003\r"), "=\r");
  // 0x1FE is 510: the 512 free slots less the 2 queued points.
  EXPECT_EQ(d.Block(block), std::vector<std::string>{"=000001FE\r"});
  EXPECT_EQ(d.model.trail().queuedDifferences, 2u);
  EXPECT_EQ(d.model.PendingRawBlockBytes(), 0u);
  // A block of another length is not taken as the block; the header expires after 5 s real time.
  ASSERT_EQ(d.Send(":X1080002FFFF0003\r"), "=\r");
  // A 7-byte block does not match the 8 bytes the header waits for, so it gets no reply.
  EXPECT_TRUE(d.Block(Bytes(7, 0)).empty());
  EXPECT_EQ(d.note, "ignored");
  // Only real time moves here, and that alone expires the waiting header.
  d.AdvanceReal(5000);
  EXPECT_EQ(d.model.PendingRawBlockBytes(), 0u);
  // More than the free count: refused.
  EXPECT_EQ(d.Send(":X10801FF" + std::string(8, '0') + "\r"), "!2\r");
}

// Steps the clock in `stepMs` slices and checks the axes at each sample time reached.
struct PathCheck {
  // Samples must be in ascending time order, because the loop stops at the first one that lies
  // beyond `sim`.
  std::vector<std::pair<int64_t, std::pair<double, double>>> samples;   // sim ms -> expected
  size_t next = 0;
  void AdvanceTo(ModelDriver& d, int64_t sim) {
    while (next < samples.size() && samples[next].first <= sim) {
      // Steps to exactly the sample time, so the position is checked at that instant and not after
      // overshooting it.
      d.Advance(samples[next].first - d.sim);
      const auto [p1, p2] = samples[next].second;
      EXPECT_NEAR(d.model.axis(1).position, p1, 1e-6) << "axis 1 at " << d.sim;
      EXPECT_NEAR(d.model.axis(2).position, p2, 1e-6) << "axis 2 at " << d.sim;
      ++next;
    }
    // Then moves on to the requested time if a sample has not already reached it.
    if (sim > d.sim) d.Advance(sim - d.sim);
  }
};

// The absolute sender with a small buffer: sends while free > 0, waits 1.5 intervals at 0, then
// drains until free is back at F0 - 1 or more, and stops both axes.
TEST(ModelExtended, PointBufferRun) {
  ModelConfig cfg;
  cfg.constants.bufferSlots = 8;
  ModelDriver d(cfg);
  const int64_t intervalMs = 250;
  const int count = 40;
  const int64_t first = 2000;   // host ms; the clock runs at 1000 ticks per ms from 0
  // The k % 3 term bends the path: k=10 gives (2001, -500) and k=11 gives (2102, -550).
  auto pos = [](int k) { return std::pair<double, double>(1000 + 100.0 * k + (k % 3), -50.0 * k); };
  d.model.setAxisPosition(1, 900);
  PathCheck check;
  for (int k = 0; k < count; ++k) check.samples.push_back({first + k * intervalMs, pos(k)});
  // Halfway between points 10 and 11, linear.
  check.samples.insert(check.samples.begin() + 11,
                       {first + 10 * intervalMs + intervalMs / 2,
                        {(pos(10).first + pos(11).first) / 2, (pos(10).second + pos(11).second) / 2}});

  const std::string query = ":X10E" + std::string(32, '0') + "\r";
  std::string r = d.Send(query);
  ASSERT_EQ(r.size(), 38u);
  // In the 38-character reply the free count is the 4 digits at 33..36.
  const int f0 = static_cast<int>(Field(r, 33, 4));
  EXPECT_EQ(f0, 8);
  int free = f0;
  int sent = 0;
  while (sent < count) {
    if (free > 0) {
      const auto [p1, p2] = pos(sent);
      // Point times are host ms × 1000 ticks, so point 0 is at 2 000 000.
      r = d.Send(":X10E" + T((first + sent * intervalMs) * 1000) + P(static_cast<int32_t>(p1)) +
                 P(static_cast<int32_t>(p2)) + "\r");
      ASSERT_EQ(r.size(), 38u);
      free = static_cast<int>(Field(r, 33, 4));
      ++sent;
      EXPECT_EQ(d.Send(":f1\r")[2], '1') << "driven by the trail";
      // While the trail drives the axes, 'J' is refused.
      EXPECT_EQ(d.Send(":J1\r"), "!2\r");
    } else {
      // With no free slot, the sender waits 375 ms (1.5 intervals) before it queries again.
      check.AdvanceTo(d, d.sim + intervalMs * 3 / 2);
      r = d.Send(query);
      free = static_cast<int>(Field(r, 33, 4));
    }
  }
  // Drains until at least 7 slots (F0 - 1) are free again.
  for (;;) {
    r = d.Send(query);
    if (Field(r, 33, 4) >= f0 - 1) break;
    check.AdvanceTo(d, d.sim + intervalMs);
  }
  // 12 000 ms is one interval past the last point, at 11 750 ms.
  check.AdvanceTo(d, first + count * intervalMs);
  EXPECT_EQ(check.next, check.samples.size()) << "every point time was checked";
  EXPECT_EQ(d.model.trail().run, TrailRun::None);
  EXPECT_EQ(d.Send(":f1\r"), "=100\r");
  EXPECT_EQ(d.Send(":f2\r"), "=100\r");
  EXPECT_EQ(d.Send(":K1\r"), "=\r");
  EXPECT_EQ(d.Send(":K2\r"), "=\r");
  EXPECT_NEAR(d.model.axis(1).position, pos(count - 1).first, 1e-9);
  EXPECT_NEAR(d.model.axis(2).position, pos(count - 1).second, 1e-9);
}

TEST(ModelExtended, PointBufferRules) {
  ModelDriver d;
  d.Advance(1000);   // clock at 1 000 000 ticks
  auto point = [&](int64_t ticks, int32_t p1) {
    return d.Send(":X10E" + T(ticks) + P(p1) + P(0) + "\r");
  };
  // The clock is at 1 000 000, so a point at that time is at or before now.
  std::string r = point(1000000, 5);
  EXPECT_EQ(Field(r, 33, 4), 512) << "a point at or before now is not queued";
  EXPECT_EQ(d.model.trail().run, TrailRun::None);
  r = point(3000000, 5);
  EXPECT_EQ(Field(r, 33, 4), 511);
  r = point(3000000, 7);
  EXPECT_EQ(Field(r, 33, 4), 511) << "the same time replaces";
  // A point sent later but earlier in time is queued as well, and is reached first.
  r = point(2000000, 3);
  EXPECT_EQ(Field(r, 33, 4), 510);
  d.Advance(1000);
  EXPECT_NEAR(d.model.axis(1).position, 3, 1e-9);
  d.Advance(500);
  // Point 3000000 was replaced by 7, so halfway from 3 (at 2 s) to 7 (at 3 s) gives 5.
  EXPECT_NEAR(d.model.axis(1).position, 5, 1e-9);
  // 'K' on either axis ends the run and clears the queue.
  EXPECT_EQ(d.Send(":K2\r"), "=\r");
  EXPECT_EQ(d.model.trail().run, TrailRun::None);
  EXPECT_TRUE(d.model.trail().points.empty());
  d.Advance(300);
  // The third character of the 'f' reply reads '0' once the axis has stopped.
  EXPECT_EQ(d.Send(":f1\r")[2], '0');
  // Full-buffer fault: 0 free, nothing queued.
  d.model.setFullBuffer(true);
  r = point(d.model.controllerTicks() + 1000000, 1);
  EXPECT_EQ(Field(r, 33, 4), 0);
  EXPECT_EQ(d.model.trail().run, TrailRun::None);
}

TEST(ModelExtended, TaskRefusesTrailCommands) {
  ModelDriver d;
  // Writes 1000 into the 4 bytes at 48, then 1 into 32 to start a task.
  ASSERT_TRUE(d.WriteInt(48, 1000, 4));
  ASSERT_EQ(d.Write(32, 1), "=\r");
  const std::string zeros16(16, '0');
  // Commands that would change the trail are refused with "!2" while a task runs.
  EXPECT_EQ(d.Send(":X10700000000000000000003D090\r"), "!2\r");
  EXPECT_EQ(d.Send(":X10503\r"), "!2\r");
  EXPECT_EQ(d.Send(":X1080000" + std::string(8, '0') + "\r"), "!2\r");
  EXPECT_EQ(d.Send(":X10C" + zeros16 + "\r"), "!2\r");
  EXPECT_EQ(d.Send(":X10E" + T(999999999) + P(0) + P(0) + "\r"), "!2\r");
  // Queries still answer: a point at time 0 only returns the free count.
  EXPECT_EQ(d.Send(":X10E" + std::string(32, '0') + "\r").size(), 38u);
  EXPECT_EQ(d.Send(":X10006\r").size(), 10u);
  EXPECT_EQ(d.Send(":X10A" + zeros16 + "\r").size(), 19u);
  EXPECT_EQ(d.Send(":X10B" + zeros16 + "\r"), "=\r");
  EXPECT_EQ(d.Send(":X10F00000000\r").size(), 34u);
  // A task start ends a trail run.
  ModelDriver t;
  t.Send(":X10E" + T(5000000) + P(100) + P(100) + "\r");
  ASSERT_EQ(t.model.trail().run, TrailRun::Points);
  ASSERT_TRUE(t.WriteInt(48, 1000, 4));
  ASSERT_EQ(t.Write(32, 1), "=\r");
  // Starting the task ends the trail run. Axis 1 goes to the task and axis 2 goes back to the
  // host.
  EXPECT_EQ(t.model.trail().run, TrailRun::None);
  EXPECT_EQ(t.model.axis(1).owner, Owner::Task);
  EXPECT_EQ(t.model.axis(2).owner, Owner::Host);
}

// The differential sender over UDP: begin, arm, query F0, chunks of at most 350 paced at 70 % of
// the buffer, the start time after the first chunk, then the wait for both axes to stop.
TEST(ModelExtended, DifferentialRun) {
  ModelDriver d;
  const int count = 1200;   // points after the start point
  const int64_t intervalMs = 100;
  const int64_t t0 = 10000;   // host ms of the start point
  std::vector<std::pair<int32_t, int32_t>> steps;
  // Step 0 is (1000, -500) and step 1 is (1033, -520).
  for (int k = 0; k <= count; ++k) steps.push_back({1000 + 30 * k + (k % 7) * 3, -500 - 20 * k});
  d.model.setAxisPosition(1, steps[0].first);
  d.model.setAxisPosition(2, steps[0].second);
  PathCheck check;
  // One sample every 37 points, plus the last point.
  for (int k = 0; k <= count; k += 37) check.samples.push_back({t0 + k * intervalMs, {steps[k].first, steps[k].second}});
  check.samples.push_back({t0 + count * intervalMs, {steps[count].first, steps[count].second}});

  // Returns the free count from the value reply, or -100 when a reply is missing or malformed.
  // With from == to it sends an empty header, which is the free query.
  auto sendDiffs = [&](int from, int to) -> int {
    uint32_t sum = 0;
    Bytes block;
    for (int k = from; k < to; ++k) {
      // Point 0 is its own predecessor, so its difference is 0.
      const auto prev = steps[static_cast<size_t>(k == 0 ? 0 : k - 1)];
      // Negative differences wrap in uint16_t: -20 becomes 0xFFEC.
      const uint16_t d0 = static_cast<uint16_t>(steps[static_cast<size_t>(k)].first - prev.first);
      const uint16_t d1 = static_cast<uint16_t>(steps[static_cast<size_t>(k)].second - prev.second);
      sum ^= (static_cast<uint32_t>(d1) << 16) | d0;
      for (uint16_t v : {d0, d1}) {
        block.push_back(static_cast<uint8_t>(v & 0xFF));
        block.push_back(static_cast<uint8_t>(v >> 8));
      }
    }
    // The header carries the count in 4 hex digits and the XOR checksum in 8.
    const auto first = d.All(":X108" + Hex(static_cast<uint64_t>(to - from), 4) + Hex(sum, 8) + "\r");
    EXPECT_FALSE(first.empty());
    if (first.empty() || first[0] != "=\r") return -100;
    std::string value;
    if (to == from) {
      EXPECT_EQ(first.size(), 2u);
      value = first.size() == 2 ? first[1] : "";
    } else {
      const auto r = d.Block(block);
      EXPECT_EQ(r.size(), 1u);
      value = r.empty() ? "" : r[0];
    }
    EXPECT_EQ(value.size(), 10u) << value;
    if (value.size() != 10) return -100;
    return static_cast<int>(Field(value, 1, 8));
  };

  // The interval is 100 ms × 1000 = 100 000 ticks.
  ASSERT_EQ(d.Send(":X107" + P(steps[0].first) + P(steps[0].second) + Hex(intervalMs * 1000, 8) + "\r"), "=\r");
  ASSERT_EQ(d.Send(":X10503\r"), "=\r");
  const int f0 = sendDiffs(0, 0);
  ASSERT_EQ(f0, 512);
  // With F0 = 512, the threshold is 358.4 slots in use.
  const double threshold = 0.7 * f0;
  int next = 1, remaining = count, chunkNo = 0, free = f0;
  while (remaining > 0) {
    bool haveStable = false;
    int stable = 0;
    for (;;) {
      if (free >= 0) {
        // The wait is one interval per slot used above the threshold: with 400 in use it is (400 -
        // 358.4) × 100 = 4160 ms.
        const double wait = std::max(0.0, ((f0 - free) - threshold) * intervalMs);
        if (wait == 0) break;
        check.AdvanceTo(d, d.sim + static_cast<int64_t>(wait));
      }
      free = sendDiffs(next, next);
      ASSERT_GE(free, 0);
      // Sends only once two queries in a row return the same nonzero count.
      if (free != 0 && haveStable && stable == free) break;
      // A free count of F0 means the buffer has emptied.
      ASSERT_NE(free, f0) << "the buffer ran empty while points remain (chunk " << chunkNo << ")";
      haveStable = true;
      stable = free;
      ASSERT_TRUE(chunkNo < 3 || free != 0) << "no free slot after three chunks";
    }
    // Each chunk is capped by the free slots, the points left and 350.
    const int n = std::min({free, remaining, 350});
    free = sendDiffs(next, next + n);
    ASSERT_GE(free, 0);
    if (chunkNo == 0) {
      // The start time is sent once, after the first chunk: 10 000 ms × 1000 ticks.
      ASSERT_EQ(d.Send(":X10C" + T(t0 * 1000) + "\r"), "=\r");
      if (t0 - 3000 > d.sim) check.AdvanceTo(d, t0 - 3000);
      // The -1 makes the next round skip the wait and query at once.
      free = -1;
    }
    remaining -= n;
    ++chunkNo;
    next += n;
    EXPECT_EQ(d.Send(":f1\r")[2], '1') << "the stream shows running, also while it stands";
  }
  // Final wait: both axes stopped.
  for (int axis : {1, 2}) {
    // Polls every 200 ms until 'f' shows the axis stopped, failing after 10 000 polls.
    for (int polls = 0;; ++polls) {
      ASSERT_LT(polls, 10000);
      const std::string r = d.Send(axis == 1 ? ":f1\r" : ":f2\r");
      if (r[2] == '0') break;
      check.AdvanceTo(d, d.sim + 200);
    }
  }
  check.AdvanceTo(d, d.sim);
  EXPECT_EQ(check.next, check.samples.size()) << "every sample time was reached during the run";
  EXPECT_EQ(d.model.trail().run, TrailRun::None);
  EXPECT_FALSE(d.model.trail().streamArmed);
  EXPECT_NEAR(d.model.axis(1).position, steps[count].first, 1e-9);
  EXPECT_NEAR(d.model.axis(2).position, steps[count].second, 1e-9);
  // Once the run is over, the stream is no longer armed and refuses the query.
  EXPECT_EQ(d.Send(":X1080000" + std::string(8, '0') + "\r"), "!2\r") << "the stream has ended";
  EXPECT_EQ(d.Send(":G110\r"), "=\r") << "the host drives the axes again";
  EXPECT_GE(chunkNo, 4);
}

}  // namespace
}  // namespace tracker_sim::testing
