#include "core/mount_halvorn_az.h"

#include "core/clock.h"
#include "core/pointing_core.h"

namespace HV {

namespace {

constexpr int kCtsPollMs = 10;
constexpr int kCtsRereads = 2;

}  // namespace

CMountHalvornAz::CMountHalvornAz() {
  ctsIgnore = true;
  modeValue = 2;
  angleSetting[0] = kAngleSetting0;
  angleSetting[1] = kAngleSetting1;
  angleSetting[3] = 0.0;
}

CMountHalvornAz::~CMountHalvornAz() {
  // A running task may be inside a conversation and uses the channel, the cached values and the
  // aligner: every one is cancelled and joined before any of them goes.
  StopMotionTasks();
  ClearTrackingAssist();
  stream.reset();
  paeCore.reset();
  aligner.reset();
}

bool CMountHalvornAz::BeginAttempt() {
  auto* serial = dynamic_cast<ISerialStreamComm*>(stream.get());
  if (!serial) return true;
  if (!ctsIgnore.load()) {
    bool high = serial->GetCTS();
    for (int i = 0; high && i < kCtsRereads; ++i) {
      SleepMs(kCtsPollMs);
      high = serial->GetCTS();
    }
    if (high) return false;
  }
  serial->SetRTS(true);
  return true;
}

void CMountHalvornAz::EndAttempt() {
  if (auto* serial = dynamic_cast<ISerialStreamComm*>(stream.get())) serial->SetRTS(false);
}

}  // namespace HV
