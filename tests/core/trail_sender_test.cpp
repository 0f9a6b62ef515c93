// The absolute sender's streaming loop over a scripted point link on the test clock: points go
// out while the link reports free slots, a full buffer is polled every 1.5 intervals, a point
// without a reply is skipped without a new query, and the drain ends one slot short of the
// initial free count; speeds only with guard points; the margin by which points go out ahead of
// their time follows the point exchanges' durations on the monotonic clock.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/mount.h"
#include "core/trail_senders.h"
#include "platform/std/debug_output.h"
#include "platform/std/test_time_source.h"
#include "platform/std/time_source.h"

namespace {

using HV::Nullable;
using HV::TrailPoint;

class ScriptedPointLink final : public HV::IAbsoluteTrailPointMount {
 public:
  std::deque<std::pair<int, int>> pointReplies;  // result, free slots after
  std::deque<int> queryReplies;                  // free slots
  std::vector<std::string> ops;  // "Q" or "P<index>", with "@<monotonic ms since start>"
  std::vector<bool> speedsSent;
  int64_t t0 = plat::MonoMs();
  int64_t startMs = 0;
  uint32_t intervalMs = 1;
  // Each point exchange takes this long; the first one also steps the system time.
  plat::TestTimeSource* time = nullptr;
  int64_t exchangeMs = 0;
  int64_t wallStepAtFirstPoint = 0;

  int SendPoint(int64_t timeMs, const TrailPoint&, const Nullable<TrailPoint>& speed, TrailPoint*,
                int64_t*, int* freeOut) override {
    ops.push_back("P" + std::to_string((timeMs - startMs) / intervalMs) + At());
    speedsSent.push_back(speed.HasValue());
    if (time) {
      time->Advance(exchangeMs);
      if (ops.size() == 2) time->StepWall(wallStepAtFirstPoint);  // after the first query
    }
    const auto [result, free] = pointReplies.front();
    pointReplies.pop_front();
    if (result == 0) *freeOut = free;
    return result;
  }
  int QueryFreeSpace(bool withSpeed, int* freeOut) override {
    ops.push_back("Q" + At());
    speedsSent.push_back(withSpeed);
    *freeOut = queryReplies.front();
    queryReplies.pop_front();
    return 0;
  }

 private:
  std::string At() const { return "@" + std::to_string(plat::MonoMs() - t0); }
};

TEST(TrailAbsoluteSenderTest, FullBufferPollsSkippedPointsAndTheDrainFollowTheFreeCounts) {
  for (const bool guard : {false, true}) {
    SCOPED_TRACE(guard ? "guard points" : "no guard points");
    plat::ScopedTestTime time;
    HV::CTrailPoints trail;
    trail.guardPoints = guard;
    trail.intervalUs = 1000000;
    trail.startMs = HV::GetTickMs() + 10000;
    trail.points.assign(guard ? 8 : 5, TrailPoint{0.1, 0.2});
    ScriptedPointLink link;
    link.startMs = trail.FirstPointTime();
    link.intervalMs = 1000;
    link.queryReplies = {2, 0, 3, 0, 1};
    link.pointReplies = {{0, 1}, {0, 0}, {HV::kResultNoReply0, 0}, {0, 2}, {0, 1}};
    HV::CRealClock clock;
    HV::CAbsoluteTrailPointsSender sender(nullptr, &link, &clock);
    plat::ScopedDebugCapture trace;
    EXPECT_EQ(sender.SendAllPoints(trail, 0, {}, {}), 0);
    // Two points fill the buffer; 1.5 intervals later it is still full, another 1.5 later it has
    // room; point 2 gets no reply and is skipped, 3 and 4 follow at once; the drain waits two
    // intervals for the two queued points and ends at one free slot (the initial count less one).
    EXPECT_EQ(link.ops, (std::vector<std::string>{"Q@0", "P0@0", "P1@0", "Q@1500", "Q@3000",
                                                  "P2@3000", "P3@3000", "P4@3000", "Q@3000",
                                                  "Q@5000"}));
    EXPECT_EQ(link.speedsSent, std::vector<bool>(link.ops.size(), guard));
    // The trace: each point after the first with its distance in time to the one before, the
    // polls of the full buffer, the skipped point; the drain's queries are not traced.
    std::vector<std::string> lines;
    for (const std::string& l : trace.Lines())
      if (l.find("Send: ") != std::string::npos) lines.push_back(l.substr(l.find("Send: ")));
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Send: new point: Index: 1 Millisec since last point: 1000 Free space afterwards: 0",
                  "Send: read free space: 0", "Send: read free space: 3",
                  "Send: new point: timeout. Skip point",
                  "Send: new point: Index: 3 Millisec since last point: 2000 Free space afterwards: 2",
                  "Send: new point: Index: 4 Millisec since last point: 1000 Free space afterwards: 1"}));
  }
}

// Points go out up to twice the mean of the last four exchange durations ahead of their time:
// with exchanges of 200 ms a point is sent while now + 400 ms lies in its interval; one whose
// interval that has passed is skipped. Each point fills the buffer, so a query follows 1.5
// intervals later. A system time set forward during the first exchange moves the trail's due
// times, never the measured durations (a wall-clock measure would make the margin 2400 ms).
TEST(TrailAbsoluteSenderTest, PointsGoOutTwiceTheMeanExchangeAheadMeasuredOnTheMonotonicClock) {
  struct Case {
    const char* name;
    int64_t wallStep;
    std::vector<std::string> ops;
  };
  const std::vector<Case> cases = {
      // At 1700 ms point 1's interval ends within the margin (1700 + 400 >= 2000): skipped.
      {"exchanges of 200 ms", 0,
       {"Q@0", "P0@0", "Q@1700", "P2@1700", "Q@3400", "P3@3400", "Q@5100", "P5@5100", "Q@5300"}},
      {"the system time set forward a second during the first", 1000,
       {"Q@0", "P0@0", "Q@1700", "P3@1700", "Q@3400", "P4@3400", "Q@5100", "Q@5100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ScopedTestTime time;
    HV::CTrailPoints trail;
    trail.intervalUs = 1000000;
    trail.startMs = HV::GetTickMs();
    trail.points.assign(6, TrailPoint{0.1, 0.2});
    ScriptedPointLink link;
    link.startMs = trail.FirstPointTime();
    link.intervalMs = 1000;
    link.time = &*time;
    link.exchangeMs = 200;
    link.wallStepAtFirstPoint = c.wallStep;
    link.queryReplies.assign(10, 1);
    link.pointReplies.assign(6, {0, 0});
    HV::CRealClock clock;
    HV::CAbsoluteTrailPointsSender sender(nullptr, &link, &clock);
    EXPECT_EQ(sender.SendAllPoints(trail, 0, {}, {}), 0);
    EXPECT_EQ(link.ops, c.ops);
  }
}

}  // namespace
