// Streaming trails into the simulator's point buffer: a short trail through the trail task with
// the absolute sender and through the differential sender, each from the slew to its first point
// to the axes standing on its last; the sender waiting on a full buffer and a cancel there; a task
// stopped before it streams; a simulator falling silent mid-stream and the mount's teardown. The
// host and the simulator share the test clock, so the controller runs through the trail at once.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "core/trail_senders.h"
#include "trail_sim_fixture.h"

namespace {

using namespace std::chrono_literals;
using trail_test::Hex16;
using trail_test::Hex8;
using trail_test::RefSource;
using trail_test::TrailOnSim;
using trail_test::WaitUntil;
using HV::CHalvorn_ITrailPointsTracker;

constexpr uint32_t kF = 1000000;  // the simulator's controller ticks per second

struct TrailStream : TrailOnSim {
  std::vector<long> ends;  // main thread only
  std::vector<HV::TrailPointsProgress> reports;

  // Whatever the task still posts lands here while the vectors exist.
  ~TrailStream() override {
    mount.reset();
    dispatcher.Pump();
  }

  void StartTask(const HV::CTrailPoints& trail, bool withProgress = true) {
    std::function<void(HV::TrailPointsProgress)> progress;
    if (withProgress) progress = [this](HV::TrailPointsProgress p) { reports.push_back(p); };
    mount->GetTrailPointsTracker()->StartTrackingTrailPoints(
        std::make_unique<RefSource>(trail), [this](long r) { ends.push_back(r); }, progress);
  }
  bool WaitEnd() {
    return WaitUntil([&] {
      dispatcher.Pump();
      return !ends.empty();
    });
  }
  // The absolute point frame of a point at host ms with these steps.
  static std::string PointFrame(int64_t ms, int32_t s0, int32_t s1) {
    return ":X10E" + Hex16(CHalvorn_ITrailPointsTracker::MsToTicks(ms, kF)) + Hex8(s0) + Hex8(s1) +
           "\r";
  }
  // Absolute point frames other than the zero free-slot query.
  std::vector<std::string> PointFrames() const {
    std::vector<std::string> out;
    for (const auto& f : FramesWith(":X10E"))
      if (f.substr(5, 16) != std::string(16, '0')) out.push_back(f);
    return out;
  }
  size_t FreeQueries() const { return FramesWith(":X10E").size() - PointFrames().size(); }

  // With the clock moving only when the test says: runs a cancel on another thread and tells
  // whether it came back while the clock stood still, which a wait that only time ends cannot do.
  // A cancel still stuck when WaitUntil gives up is let go by moving the clock on.
  bool EndsWithoutTime(const std::function<void()>& cancel) {
    const int64_t before = plat::MonoMs();
    std::atomic<bool> done{false};
    std::thread canceller([&] {
      cancel();
      done = true;
    });
    const bool ended = WaitUntil([&] { return done.load(); });
    const bool clockStood = plat::MonoMs() == before;
    while (!done) {
      (*time)->Advance(1000);
      std::this_thread::sleep_for(1ms);
    }
    canceller.join();
    return ended && clockStood;
  }
};

TEST_F(TrailStream, AShortTrailStreamsThroughTheTaskAndTheAxesEndOnItsLastPoint) {
  Start();
  HV::CTrailPoints trail;
  trail.guardPoints = true;  // the task streams every stored point, without speeds
  trail.intervalUs = 100000;
  trail.startMs = HV::GetTickMs() + 6000;
  for (int k = 0; k < 10; ++k) trail.points.push_back({Steps(0, 1000 + 50 * k), Steps(1, -500 - 20 * k)});

  StartTask(trail);
  EXPECT_TRUE(mount->GetTrailPointsTracker()->IsTrackingTrailPoints());
  ASSERT_TRUE(WaitEnd());
  EXPECT_EQ(ends, std::vector<long>{0});

  std::vector<std::string> expected;
  for (int k = 0; k < 10; ++k) expected.push_back(PointFrame(trail.startMs + 100 * k, 1000 + 50 * k, -500 - 20 * k));
  EXPECT_EQ(PointFrames(), expected);
  const auto frames = Frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(frames.end() - 2, frames.end()),
            (std::vector<std::string>{":K1\r", ":K2\r"}));
  EXPECT_NEAR(sim->axis(1).position, 1450, 0.5);
  EXPECT_NEAR(sim->axis(2).position, -680, 0.5);
  EXPECT_EQ(sim->counters().forbiddenTimeSettings, 0);

  // The caller's trail keeps its guard points; the reports: the start, then each point with the
  // positions the controller replied.
  EXPECT_TRUE(trail.guardPoints);
  ASSERT_EQ(reports.size(), 11u);
  EXPECT_EQ(reports[0].index, 0);
  EXPECT_EQ(reports[0].count, 10);
  EXPECT_FALSE(reports[0].axisPosition.HasValue());
  for (int k = 0; k < 10; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(reports[k + 1].index, k);
    EXPECT_TRUE(reports[k + 1].axisPosition.HasValue());
  }
  // Each reply's positions also go through the aligner; the mount's cached positions follow the
  // replies to the end, the drain's free-slot queries included: the axes stand on the last point.
  const HV::TrailPoint last = reports.back().axisPosition.Value();
  EXPECT_NEAR(mount->GetCachedPosition(0), Steps(0, 1450), 1e-12);
  EXPECT_NEAR(mount->GetCachedPosition(1), Steps(1, -680), 1e-12);
  const double axis[2] = {last.axis0, last.axis1};
  double sky[2] = {0, 0};
  mount->aligner->AxisToSky(axis, sky, true);
  ASSERT_TRUE(reports.back().alignedPosition.HasValue());
  EXPECT_EQ(reports.back().alignedPosition.Value(), (HV::TrailPoint{sky[0], sky[1]}));

  EXPECT_EQ(mount->retries.load(), 2);
  EXPECT_FALSE(mount->positionReadsSuspended.load());
  EXPECT_FALSE(mount->GetTrailPointsTracker()->IsTrackingTrailPoints());
  EXPECT_EQ(mount->taskManager.GetCombinedStatus(), HV::Nullable<long>(HV::kMotionStopped));
}

TEST_F(TrailStream, AShortTrailStreamsDifferentiallyInOneCheckedBlock) {
  Start();
  HV::CRealClock clock;
  ASSERT_EQ(Tracker().SyncDeviceTime(clock), 0);
  HV::CTrailPoints trail;
  trail.intervalUs = 100000;
  trail.startMs = HV::GetTickMs() + 6000;
  std::vector<std::pair<int32_t, int32_t>> steps;
  for (int k = 0; k < 12; ++k) {
    steps.emplace_back(1000 + 50 * k + (k % 3) * 7, -500 - 20 * k);
    trail.points.push_back({Steps(0, steps.back().first), Steps(1, steps.back().second)});
  }
  sim->clearLog();
  HV::CDifferentialTrailPointsSender sender(&Tracker(), &clock);
  ASSERT_EQ(sender.Send(trail, {}, [this](HV::TrailPointsProgress p) { reports.push_back(p); }), 0);

  // The block: each point against the one before, low 16 bits, least significant byte first.
  std::string block;
  uint32_t checksum = 0;
  for (int k = 1; k < 12; ++k) {
    const uint32_t d0 = static_cast<uint32_t>(steps[k].first - steps[k - 1].first) & 0xFFFF;
    const uint32_t d1 = static_cast<uint32_t>(steps[k].second - steps[k - 1].second) & 0xFFFF;
    for (uint32_t b : {d0 & 0xFF, d0 >> 8, d1 & 0xFF, d1 >> 8}) block.push_back(static_cast<char>(b));
    checksum ^= d1 << 16 | d0;
  }
  auto frames = Frames();
  const auto begin = std::find(frames.begin(), frames.end(),
                               ":X107" + Hex8(1000) + Hex8(-500) + Hex8(100000) + "\r");
  ASSERT_NE(begin, frames.end());
  const std::vector<std::string> head(begin, begin + 6);
  EXPECT_EQ(head, (std::vector<std::string>{
                      *begin, ":X10503\r", ":X108" + std::string(12, '0') + "\r",
                      ":X108000B" + Hex8(static_cast<int32_t>(checksum)) + "\r", block,
                      ":X10C" + Hex16(CHalvorn_ITrailPointsTracker::MsToTicks(trail.startMs, kF)) +
                          "\r"}));
  // Then only status reads until the controller has stopped both axes.
  for (auto it = begin + 6; it != frames.end(); ++it) EXPECT_TRUE(*it == ":f1\r" || *it == ":f2\r") << *it;
  EXPECT_NEAR(sim->axis(1).position, steps.back().first, 0.5);
  EXPECT_NEAR(sim->axis(2).position, steps.back().second, 0.5);
  EXPECT_EQ(sim->counters().checksumMismatches, 0);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].index, 0);
  EXPECT_EQ(reports[0].count, 11);
  EXPECT_EQ(reports[1].index, 11);
}

TEST_F(TrailStream, ALongerTrailGoesOutDifferentiallyInChunksAsTheBufferDrains) {
  tracker_sim::Config cfg;
  cfg.constants.bufferSlots = 8;
  Start(cfg);
  HV::CRealClock clock;
  ASSERT_EQ(Tracker().SyncDeviceTime(clock), 0);
  HV::CTrailPoints trail;
  trail.intervalUs = 100000;
  trail.startMs = HV::GetTickMs() + 6000;
  for (int k = 0; k < 20; ++k) trail.points.push_back({Steps(0, 30 * k * (k % 2 ? 1 : -1)), Steps(1, 7 * k)});
  sim->clearLog();
  HV::CDifferentialTrailPointsSender sender(&Tracker(), &clock);
  ASSERT_EQ(sender.Send(trail, {}, {}), 0);
  // Chunks of at most the free count, refilled as the controller runs the queue down.
  int chunks = 0, points = 0;
  for (const auto& h : FramesWith(":X108")) {
    const int n = std::stoi(h.substr(5, 4), nullptr, 16);
    EXPECT_LE(n, 8) << h;
    chunks += n > 0;
    points += n;
  }
  EXPECT_GE(chunks, 3);
  EXPECT_EQ(points, 19);
  EXPECT_EQ(sim->counters().checksumMismatches, 0);
  EXPECT_NEAR(sim->axis(1).position, 30 * 19, 0.5);
  EXPECT_NEAR(sim->axis(2).position, 7 * 19, 0.5);
}

// Over a UDP link one header and block carry at most 350 points, though the buffer has room for
// more: a 450-point trail goes out as 350 points, then the rest.
TEST_F(TrailStream, OverUdpADifferentialChunkCarriesAtMost350Points) {
  Start();  // 512 free slots
  HV::CRealClock clock;
  ASSERT_EQ(Tracker().SyncDeviceTime(clock), 0);
  HV::CTrailPoints trail;
  trail.intervalUs = 10000;
  trail.startMs = HV::GetTickMs() + 6000;
  for (int k = 0; k < 450; ++k) trail.points.push_back({Steps(0, k), Steps(1, -k)});
  sim->clearLog();
  HV::CDifferentialTrailPointsSender sender(&Tracker(), &clock);
  ASSERT_EQ(sender.Send(trail, {}, {}), 0);
  std::vector<int> chunks;
  for (const auto& h : FramesWith(":X108"))
    if (const int n = std::stoi(h.substr(5, 4), nullptr, 16); n > 0) chunks.push_back(n);
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.front(), 350);
  EXPECT_LE(*std::max_element(chunks.begin(), chunks.end()), 350);
  EXPECT_EQ(std::accumulate(chunks.begin(), chunks.end(), 0), 449);
  EXPECT_EQ(sim->counters().checksumMismatches, 0);
  EXPECT_NEAR(sim->axis(1).position, 449, 0.5);
  EXPECT_NEAR(sim->axis(2).position, -449, 0.5);
}

TEST_F(TrailStream, ARefusedPointEndsTheRunWithFourAndRestoresRetriesAndReads) {
  Start();
  HV::CTrailPoints trail;
  trail.intervalUs = 100000;
  trail.startMs = HV::GetTickMs() + 6000;
  trail.points.assign(5, {0.0, 0.0});
  tracker_sim::FaultRule refuse;  // the query passes, the first point is refused
  refuse.match.letter = 'X';
  refuse.match.xSub = 0x0E;
  refuse.skip = 1;
  refuse.action = tracker_sim::FaultAction::Refuse;
  sim->addRule(refuse);
  StartTask(trail);
  ASSERT_TRUE(WaitEnd());
  EXPECT_EQ(ends, std::vector<long>{4});
  EXPECT_EQ(mount->retries.load(), 2);
  EXPECT_FALSE(mount->positionReadsSuspended.load());
  // A failed run leaves the axes to the controller: no stop after the refused point.
  const auto frames = Frames();
  EXPECT_EQ(frames.back().substr(0, 5), ":X10E");
}

TEST_F(TrailStream, WithTheBufferFullTheSenderWaitsAndACancelThereRestoresRetriesAndReads) {
  tracker_sim::Config cfg;
  cfg.constants.bufferSlots = 4;
  Start(cfg, /*autoClock=*/false);  // time moves only when the test says
  HV::CTrailPoints trail;
  trail.intervalUs = 1000000;
  trail.startMs = HV::GetTickMs() + 6000;
  // The first point is where the axes stand: no slew is needed.
  for (int k = 0; k < 10; ++k) trail.points.push_back({Steps(0, 100 * k), Steps(1, -30 * k)});

  StartTask(trail);
  // One query, then four points fill the buffer and the sender waits 1.5 intervals.
  ASSERT_TRUE(WaitUntil([&] { return sim->trail().points.size() == 4; }));
  std::this_thread::sleep_for(30ms);
  const auto queued = sim->trail().points;
  ASSERT_EQ(queued.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(queued[k].ticks, CHalvorn_ITrailPointsTracker::MsToTicks(trail.startMs + 1000 * k, kF));
    EXPECT_EQ(queued[k].p1, 100 * k);
    EXPECT_EQ(queued[k].p2, -30 * k);
  }
  EXPECT_EQ(PointFrames().size(), 4u);
  EXPECT_EQ(FreeQueries(), 1u);

  // While the points stream other exchanges get one attempt and position reads answer at once.
  EXPECT_EQ(mount->retries.load(), 0);
  EXPECT_TRUE(mount->positionReadsSuspended.load());
  sim->clearLog();
  double angle = 0;
  EXPECT_EQ(mount->GetAxisPosition(0, angle), 0);
  EXPECT_TRUE(Frames().empty());

  // 1.5 intervals later it asks again, finds no room and waits again.
  (*time)->Advance(1500);
  ASSERT_TRUE(WaitUntil([&] { return FreeQueries() == 1; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(FramesWith(":X10E").size(), 1u);

  // A cancel ends the wait at once; retries and position reads are back.
  EXPECT_TRUE(EndsWithoutTime([&] { mount->taskManager.StopAll(); }));
  EXPECT_EQ(mount->retries.load(), 2);
  EXPECT_FALSE(mount->positionReadsSuspended.load());
  dispatcher.Pump();
  EXPECT_EQ(ends, std::vector<long>{HV::kResultCancelled});
}

TEST_F(TrailStream, ACancelDuringTheSlewToTheFirstPointEndsItsWaitAtOnce) {
  Start({}, /*autoClock=*/false);
  HV::CTrailPoints trail;
  trail.intervalUs = 100000;
  trail.startMs = HV::GetTickMs() + 6000;
  trail.points.assign(5, {Steps(0, 20000), Steps(1, -20000)});
  StartTask(trail);
  // Both gotos run; the task polls the axes every 200 ms, which never pass on this clock.
  ASSERT_TRUE(WaitUntil([&] {
    return sim->axis(1).motion == tracker_sim::Motion::Running &&
           sim->axis(2).motion == tracker_sim::Motion::Running;
  }));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(EndsWithoutTime([&] { mount->taskManager.StopAll(); }));
  dispatcher.Pump();
  EXPECT_EQ(ends, std::vector<long>{HV::kResultCancelled});
  EXPECT_TRUE(FramesWith(":X10E").empty());
}

TEST_F(TrailStream, ACancelWhileTheDifferentialSenderWaitsForTheStartTimeEndsItAtOnce) {
  Start({}, /*autoClock=*/false);
  HV::CRealClock clock;
  ASSERT_EQ(Tracker().SyncDeviceTime(clock), 0);
  HV::CTrailPoints trail;
  trail.intervalUs = 100000;
  trail.startMs = HV::GetTickMs() + 3'600'000;  // an hour ahead
  for (int k = 0; k < 4; ++k) trail.points.push_back({Steps(0, 10 * k), Steps(1, 0)});
  sim->clearLog();
  HV::CDifferentialTrailPointsSender sender(&Tracker(), &clock);
  std::atomic<int> result{-1};
  auto worker = HV::CAsyncTask::Create(
      [&](std::shared_ptr<HV::CAsyncTask_Obj> self) {
        result = sender.Send(trail, HV::LCreateCancelCallback(self), {});
      },
      false);
  struct Join {
    std::shared_ptr<HV::CAsyncTask_Obj> w;
    ~Join() { w->CancelAndJoin(); }
  } join{worker};
  // The first chunk and the start time are out (the clock moved on through the pause after the
  // chunk); the sender now sleeps until three seconds before.
  ASSERT_TRUE(WaitUntil([&] {
    if (!FramesWith(":X10C").empty()) return true;
    (*time)->Advance(10);
    return false;
  }));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(EndsWithoutTime([&] { worker->CancelAndJoin(); }));
  EXPECT_EQ(result.load(), HV::kResultCancelled);
}

TEST_F(TrailStream, ATrailWithNothingFiveSecondsAheadIsNeitherSlewedToNorStreamed) {
  Start();
  HV::CTrailPoints trail;
  trail.intervalUs = 1000000;
  trail.startMs = HV::GetTickMs() - 10000;
  trail.points.assign(14, {Steps(0, 3000), Steps(1, 3000)});  // the last one 3 s ahead
  HV::CRealClock clock;
  HV::CAbsoluteTrailPointMount points(&Tracker());
  HV::CAbsoluteTrailPointsSender absolute(&Tracker(), &points, &clock);
  HV::CDifferentialTrailPointsSender differential(&Tracker(), &clock);
  EXPECT_EQ(absolute.Send(trail, {}, {}), 0);
  EXPECT_EQ(differential.Send(trail, {}, {}), 0);
  EXPECT_TRUE(Frames().empty());
  // A one-point trail is not even looked at by the differential sender.
  trail.startMs = HV::GetTickMs() + 60000;
  trail.points.resize(1);
  EXPECT_EQ(differential.Send(trail, {}, {}), 0);
  EXPECT_TRUE(Frames().empty());
}

TEST_F(TrailStream, ATaskStoppedBeforeItStreamsEndsWith105AndStillReportsIt) {
  Start();
  HV::CTrailPoints trail;
  trail.intervalUs = 100000;
  trail.startMs = HV::GetTickMs() + 6000;
  trail.points.assign(5, {Steps(0, 4000), Steps(1, 4000)});
  StartTask(trail);
  mount->taskManager.StopAll();
  dispatcher.Pump();
  EXPECT_EQ(ends, std::vector<long>{HV::kResultCancelled});
  EXPECT_TRUE(FramesWith(":X10E").empty());
  EXPECT_EQ(mount->retries.load(), 2);
}

// The clock synchronisation comes first: when it fails its code ends the task, before any move.
TEST_F(TrailStream, AFailedClockSynchronisationEndsTheTaskWithItsCodeBeforeAnyMove) {
  struct Case {
    const char* name;
    tracker_sim::FaultAction action;
    long result;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {"frequency refused", tracker_sim::FaultAction::Refuse, 4, {":X10006\r"}},
      {"no answer", tracker_sim::FaultAction::DropRequest, HV::kResultNoReply0,
       {":X10006\r", ":X10006\r", ":X10006\r"}},
  };
  Start({}, true, plat::TestTimeSource::kDefaultWallStartMs, /*timeoutMs=*/30);
  HV::CTrailPoints trail;
  trail.intervalUs = 100000;
  trail.startMs = HV::GetTickMs() + 6000;
  trail.points.assign(5, {Steps(0, 4000), Steps(1, 4000)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim->clearRules();
    sim->clearLog();
    ends.clear();
    tracker_sim::FaultRule rule;
    rule.match.letter = 'X';
    rule.count = 0;
    rule.action = c.action;
    sim->addRule(rule);
    StartTask(trail);
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(ends, std::vector<long>{c.result});
    EXPECT_EQ(Frames(), c.frames);
    EXPECT_TRUE(reports.empty());
  }
}

// A controller that reports one tick per second puts the host time (second 60000 of a
// 65536-second cycle) inside the window its clock must not be set into, and the clock
// synchronisation waits the time of 9984 ticks, 2.8 hours: the wait ends on the task's cancel, so
// the mount's teardown does not wait for it and no setting follows.
TEST_F(TrailStream, TheClockSynchronisationsWaitEndsWhenTheMountIsTornDown) {
  tracker_sim::Config cfg;
  cfg.constants.tickFrequency = 1;
  const int64_t second = (plat::TestTimeSource::kDefaultWallStartMs / 1000) & ~int64_t{0xFFFF};
  Start(cfg, /*autoClock=*/false, (second + 60000) * 1000);
  HV::CTrailPoints trail;
  trail.intervalUs = 100000;
  trail.startMs = HV::GetTickMs() + 6000;
  trail.points.assign(5, {Steps(0, 4000), Steps(1, 4000)});
  StartTask(trail);
  ASSERT_TRUE(WaitUntil([&] { return !FramesWith(":X10006").empty(); }));
  std::this_thread::sleep_for(20ms);  // into the wait

  std::atomic<bool> gone{false};
  std::thread teardown([&] {
    mount.reset();
    gone = true;
  });
  const bool quick = WaitUntil([&] { return gone.load(); }, 2);
  if (!quick) (*time)->Advance(10'000'000);  // ends a wait that ignores the cancel
  teardown.join();
  EXPECT_TRUE(quick) << "the teardown waited for the clock synchronisation";
  dispatcher.Pump();
  EXPECT_EQ(ends, std::vector<long>{HV::kResultCancelled});
  EXPECT_TRUE(FramesWith(":X10B").empty());
}

TEST_F(TrailStream, ASilentSimulatorMidStreamIsRetriedAndTheMountsTeardownJoinsTheTask) {
  Start({}, true, plat::TestTimeSource::kDefaultWallStartMs, /*timeoutMs=*/30);
  HV::CTrailPoints trail;
  trail.intervalUs = 100000;
  trail.startMs = HV::GetTickMs() + 6000;
  for (int k = 0; k < 20; ++k) trail.points.push_back({Steps(0, 10 * k), Steps(1, 5 * k)});
  // The query and five points get through, then every point frame goes unanswered.
  tracker_sim::FaultRule silence;
  silence.match.letter = 'X';
  silence.match.xSub = 0x0E;
  silence.skip = 6;
  silence.count = 0;
  silence.action = tracker_sim::FaultAction::DropRequest;
  sim->addRule(silence);

  StartTask(trail, /*withProgress=*/false);
  // Each point is tried once and skipped; then the free-slot query is repeated.
  ASSERT_TRUE(WaitUntil([&] { return PointFrames().size() == 20 && FreeQueries() >= 4; }));
  std::vector<std::string> expected;
  for (int k = 0; k < 20; ++k) expected.push_back(PointFrame(trail.startMs + 100 * k, 10 * k, 5 * k));
  EXPECT_EQ(PointFrames(), expected);
  // No query between the points: a skipped point leaves the free count as it was.
  const auto all = FramesWith(":X10E");
  EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.begin() + 21), expected);

  // The teardown cancels the task at once: at most the exchange under way goes out after it
  // begins, however long the queries of a task left running would take.
  sim->clearLog();
  mount.reset();
  EXPECT_LE(FramesWith(":X10E").size(), 1u);
  dispatcher.Pump();
  EXPECT_EQ(ends, std::vector<long>{HV::kResultCancelled});
  EXPECT_TRUE(reports.empty());
}

}  // namespace
