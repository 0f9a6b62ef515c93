// The differential sender's pacing and its endings over a scripted controller on the test clock:
// each free-slot count, chunk reply and header answer comes from a script, so the judgements on
// the free count (back at its initial value, zero after three chunks, a count that stops moving
// above the refill mark, a count no buffer can have), the lead taken from the first query and
// the retries of a chunk show in the exchanges the sender makes.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/trail_senders.h"
#include "core/trail_tracker.h"
#include "platform/std/test_time_source.h"
#include "platform/std/time_source.h"
#include "tests/core/mount_fakes.h"

namespace mount_test {
namespace {

// The controller as far as a differential run needs it: the axes stand still at step 0, every
// other command is accepted, and the trail exchanges follow the scripts.
struct ScriptedController {
  std::deque<std::string> headers;  // answers to headers with points, in order; then "=\r"
  std::deque<int64_t> counts;  // free counts of queries and chunks, in order; -1 silence,
                               // -2 refusal
  std::vector<std::string> ops;     // Q (query), H<n>, H<n>! (refused), H<n>- (silent), B<n>,
                                    // S (start time); each "@<monotonic ms since the first query>"
  std::function<void(int)> duringQuery;  // runs inside the n-th query (0 first), after its log
  int64_t t0 = -1;
  int queries = 0;

  std::string Respond(const std::string& frame) {
    if (frame.rfind(":X108", 0) == 0) {
      const int n = std::stoi(frame.substr(5, 4), nullptr, 16);
      if (n == 0) {
        if (t0 < 0) t0 = plat::MonoMs();
        Log("Q");
        if (duringQuery) duringQuery(queries);
        ++queries;
        return "=\r" + Count();
      }
      std::string answer = "=\r";
      if (!headers.empty()) {
        answer = headers.front();
        headers.pop_front();
      }
      Log("H" + std::to_string(n) + (answer.empty() ? "-" : answer[0] == '!' ? "!" : ""));
      return answer;
    }
    if (frame[0] != ':') {
      Log("B" + std::to_string(frame.size() / 4));
      return Count();
    }
    if (frame.rfind(":X10C", 0) == 0) {
      Log("S");
      return "=\r";
    }
    if (frame.rfind(":X100", 0) == 0) return "=000F4240\r";
    if (frame[1] == 'j') return "=000080\r";  // step 0
    if (frame[1] == 'f') return "=101\r";     // stopped, initialised
    return "=\r";
  }

 private:
  std::string Count() {
    const int64_t c = counts.empty() ? -1 : counts.front();
    if (!counts.empty()) counts.pop_front();
    if (c == -1) return "";
    if (c < 0) return "!1\r";
    char b[16];
    std::snprintf(b, sizeof b, "=%08X\r", static_cast<unsigned>(c));
    return b;
  }
  void Log(const std::string& op) { ops.push_back(op + "@" + std::to_string(plat::MonoMs() - t0)); }
};

struct DifferentialRun {
  plat::ScopedTestTime time;
  ScriptedMount m;
  ScriptedController device;
  HV::CHalvorn_ITrailPointsTracker tracker{&m.mount.protocol, &m.mount};
  HV::CRealClock clock;

  DifferentialRun() {
    m.mount.SetFactors(1452951, 100000, 16, 0x030A01);
    m.mount.retries = 2;
    m.link->responder = [this](const std::string& f) { return device.Respond(f); };
  }
  // A trail of n points 100 ms apart, the first six seconds ahead, where the axes stand.
  int Run(int points) {
    HV::CTrailPoints trail;
    trail.intervalUs = 100000;
    trail.startMs = HV::GetTickMs() + 6000;
    trail.points.assign(static_cast<size_t>(points), HV::TrailPoint{});
    HV::CDifferentialTrailPointsSender sender(&tracker, &clock);
    return sender.Send(trail, {}, {});
  }
};

// With an initial free count of 10 the refill mark is 7 queued points (a wait of
// (10 - F - 7) intervals); the first chunk is followed by the start time and a sleep until three
// seconds before the first point, at 3000 ms.
TEST(TrailDifferentialSenderTest, TheFreeCountDecidesWhenChunksGoAndWhenTheRunFails) {
  struct Case {
    const char* name;
    int points;
    std::deque<int64_t> counts;
    int result;
    std::vector<std::string> ops;
  };
  const std::vector<Case> cases = {
      {"free count back at its initial value while points remain: 4", 30, {10, 0, 10},
       4, {"Q@0", "H10@0", "B10@0", "S@0", "Q@3000"}},
      // A count of 0 before the third chunk only means waiting (three intervals) and asking
      // again; after the third chunk it ends the run.
      {"no free slot after the third chunk: 4", 30, {10, 0, 5, 0, 0, 3, 0, 0},
       4, {"Q@0", "H10@0", "B10@0", "S@0", "Q@3000", "H5@3000", "B5@3000", "Q@3300",
           "Q@3600", "H3@3600", "B3@3600", "Q@3900"}},
      // Eight queued points lie above the mark (one interval to wait); when the next query
      // shows the same count the chunk goes out at once.
      {"a count that does not move lets a chunk go above the mark", 13, {10, 0, 2, 2, 0},
       0, {"Q@0", "H10@0", "B10@0", "S@0", "Q@3000", "Q@3100", "H2@3100", "B2@3100"}},
      // A count that moves is waited on again, by the new distance to the mark.
      {"a count that moves is waited on", 13, {10, 0, 1, 3, 0},
       0, {"Q@0", "H10@0", "B10@0", "S@0", "Q@3000", "Q@3200", "H2@3200", "B2@3200"}},
      // A count the 32-bit reply can carry but no buffer can have is a malformed reply, as is a
      // later count above the first (more free slots than the buffer holds).
      {"a first count that does not fit a non-negative int: 4", 30, {0x80000000},
       4, {"Q@0"}},
      {"a first count of 0xFFFFFFFF: 4", 30, {0xFFFFFFFF}, 4, {"Q@0"}},
      {"a later query above the first count: 4", 30, {10, 0, 11}, 4,
       {"Q@0", "H10@0", "B10@0", "S@0", "Q@3000"}},
      {"a chunk's count above the first: 4", 30, {10, 11}, 4, {"Q@0", "H10@0", "B10@0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DifferentialRun run;
    run.device.counts = c.counts;
    EXPECT_EQ(run.Run(c.points), c.result);
    EXPECT_EQ(run.device.ops, c.ops);
  }
}

// The first query's duration, measured on the monotonic clock, is the lead: twice it comes off
// every wait for the refill mark. With an initial count of 10 and a count of 1 after the start
// time, the wait is two intervals (200 ms) less the lead. A system time set back during the query
// lengthens the sleep until three seconds before the first point (a wall-clock time), not the lead.
TEST(TrailDifferentialSenderTest, TheLeadIsTwiceTheFirstQueryOnTheMonotonicClock) {
  struct Case {
    const char* name;
    int64_t queryMs;   // monotonic time the first query takes
    int64_t wallStep;  // system time step during it
    std::vector<std::string> ops;
  };
  const std::vector<Case> cases = {
      {"a query of 40 ms: a lead of 80 ms", 40, 0,
       {"Q@0", "H10@40", "B10@40", "S@40", "Q@3000", "Q@3120", "H2@3120", "B2@3120"}},
      {"the system time set back a second meanwhile", 40, -1000,
       {"Q@0", "H10@40", "B10@40", "S@40", "Q@4000", "Q@4120", "H2@4120", "B2@4120"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DifferentialRun run;
    run.device.counts = {10, 0, 1, 3, 0};
    run.device.duringQuery = [&](int n) {
      if (n != 0) return;
      run.time->Advance(c.queryMs);
      run.time->StepWall(c.wallStep);
    };
    EXPECT_EQ(run.Run(13), 0);
    EXPECT_EQ(run.device.ops, c.ops);
  }
}

// A chunk is tried at most three times: a lost reply is tried again; a refused header on a
// later attempt means the earlier block arrived; any other refusal ends the run.
TEST(TrailDifferentialSenderTest, AChunkIsRetriedAndARefusedRetriedHeaderCountsAsDelivered) {
  struct Case {
    const char* name;
    std::deque<std::string> headers;
    std::deque<int64_t> counts;
    int result;
    std::vector<std::string> ops;
  };
  const std::vector<Case> cases = {
      {"block reply lost, then the header refused: delivered", {"=\r", "!1\r"}, {20, -1},
       0, {"Q@0", "H12@0", "B12@0", "H12!@0", "S@0"}},
      {"header refused on the first attempt: 4", {"!1\r"}, {20},
       4, {"Q@0", "H12!@0"}},
      {"block refused after a lost reply: 4", {}, {20, -1, -2},
       4, {"Q@0", "H12@0", "B12@0", "H12@0", "B12@0"}},
      {"no reply three times: 100", {}, {20, -1, -1, -1},
       HV::kResultNoReply0, {"Q@0", "H12@0", "B12@0", "H12@0", "B12@0", "H12@0", "B12@0"}},
      {"a lost block reply, then through", {}, {20, -1, 8},
       0, {"Q@0", "H12@0", "B12@0", "H12@0", "B12@0", "S@0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DifferentialRun run;
    run.device.headers = c.headers;
    run.device.counts = c.counts;
    EXPECT_EQ(run.Run(13), c.result);
    EXPECT_EQ(run.device.ops, c.ops);
  }
}

// Each difference travels as its low 16 bits: steps 70000 apart give 4464 (0x1170); the first
// point of a trail is taken against itself; the widest steps still wrap instead of overflowing.
TEST(TrailDifferenceBlockTest, DifferencesKeepTheirLow16BitsLeastSignificantByteFirst) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    const char* name;
    HV::TrailStepTable steps;
    int from, to;
    std::vector<uint8_t> bytes;
    uint32_t checksum;
  };
  const std::vector<Case> cases = {
      {"70000 steps apart", {{0, 5}, {70000, 5}}, 1, 2, {0x70, 0x11, 0x00, 0x00}, 0x00001170},
      {"the first point against itself", {{123, -9}, {124, -9}}, 0, 2,
       {0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00}, 0x00000001},
      {"from one end of the step range to the other", {{kMax, kMin}, {kMin, kMax}}, 1, 2,
       {0x01, 0x00, 0xFF, 0xFF}, 0xFFFF0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HV::TrailDifferenceBlock block = HV::BuildDifferenceBlock(c.steps, c.from, c.to);
    EXPECT_EQ(block.bytes, c.bytes);
    EXPECT_EQ(block.checksum, c.checksum);
  }
}

}  // namespace
}  // namespace mount_test
