// Task starts over a lossy link: every start either leaves exactly its record's values in the
// registers it writes or reports failure. A wrong record reported as started fails the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/services/sim_device_fixture.h"

namespace svc_test {
namespace {

// Thirty different records, of every mode, with and without swing and dithering.
TaskParams Record(int i) {
  TaskParams t;
  t.mode = 1 + i % 4;
  t.clockwise = i % 3 == 0;
  t.framePeriod = 5 + i * 1.5;
  t.exposure = 1 + i * 0.3;
  t.photoCount = i * 7;
  t.speed = 0.001 + i * 0.0004;
  t.frameAngle = i * 0.05;
  t.swing = i % 5 == 1;
  t.swingRange = t.swing ? 10 + i : 0;
  t.dithering = i % 2 == 0;
  t.ditherRange = 0.1 * (i % 7);
  t.effectivePeriod = EffectiveFramePeriod(t);
  return t;
}

class TaskStartUnderLoss : public SimDevice {
 protected:
  void Run(const tracker_sim::RandomFaults& faults) {
    StartSim();
    auto d = Connected(20);  // the handshake on a clean link; 20 ms read time-out
    const TaskUnits units = d->GetTaskUnits();
    sim_->setRandomFaults(faults);
    int succeeded = 0;
    for (int i = 0; i < 30; ++i) {
      sim_->advance(1000);  // the previous start's busy window is over
      const TaskParams t = Record(i);
      const int starts = sim_->counters().starts;
      const int rc = d->StartTask(t);
      if (rc != 0) {
        EXPECT_TRUE(rc == 4 || rc == 100) << i << ": " << rc;
        continue;
      }
      ++succeeded;
      // Reported started: the device runs this record's mode, started once, with every
      // register the start writes holding this record's value.
      const uint32_t start = d->GetTaskParams().Value().startTimeMs;
      EXPECT_EQ(sim_->counters().starts, starts + 1) << i;
      EXPECT_EQ(sim_->task().mode, t.mode) << i;
      for (const RegisterByte& b : TaskStartWrites(t, start, units)) {
        if (b.address == DeviceRegister::RegRunCommand) continue;  // the gate reads 0 again
        EXPECT_EQ(sim_->peek(b.address), b.value) << "record " << i << " register " << b.address;
      }
      const auto& latched = sim_->task().latched;
      EXPECT_EQ(latched.reg76, start) << i;
      EXPECT_EQ(latched.reg52, t.photoCount) << i;
    }
    sim_->setRandomFaults({});
    EXPECT_GE(succeeded, 10);
    RecordProperty("succeeded", succeeded);
    std::printf("%d of 30 starts succeeded\n", succeeded);
  }
};

TEST_F(TaskStartUnderLoss, TwentyPercentOfRepliesLost) {
  tracker_sim::RandomFaults f;
  f.dropReply = 0.2;
  Run(f);
}

TEST_F(TaskStartUnderLoss, TwentyPercentOfRequestsLost) {
  tracker_sim::RandomFaults f;
  f.dropRequest = 0.2;
  Run(f);
}

}  // namespace
}  // namespace svc_test
