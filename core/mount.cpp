#include "core/mount.h"

#include "core/pointing_core.h"

namespace HV {

CMount::CMount() = default;

CMount::~CMount() {
  // A motion task may be inside a conversation or reading the cached values: it goes first.
  StopMotionTasks();
  paeCore.reset();
  // The aligner keeps a reference to the pitch limit: release it while that still stands.
  aligner.reset();
}

void CMount::StopMotionTasks() { taskManager.StopAll(); }

int CMount::SetAxisPosition(AXISID axis, double radians) {
  SetCachedPosition(axis, radians);
  return kResultOk;
}

int CMount::ApplyFeatureSwitch(AXISID) { return kResultNotSupported; }
int CMount::ApplyOutputLevel() { return kResultNotSupported; }
int CMount::SetOutputSwitch(bool) { return kResultNotSupported; }
int CMount::ApplyGuideRate(AXISID) { return kResultNotSupported; }

int CMount::Initialize() {
  const int r = GetProtocol()->Initialize();
  if (r != kResultOk) return r;
  IAxisProtocol* const p = GetAxisProtocol();
  // Both axes are read whatever the single-axis flag says.
  const int r0 = p->ReadStatus(0);
  if (r0 == kResultOk && (GetAxisStatus(0) & kAxisStopped)) taskManager.MarkAxisStopped(0);
  const int r1 = p->ReadStatus(1);
  if (r1 == kResultOk && (GetAxisStatus(1) & kAxisStopped)) taskManager.MarkAxisStopped(1);
  return r1 != kResultOk ? r1 : r0;
}

int CMount::GetAxisPosition(AXISID axis, double& radians) {
  const int r = GetAxisProtocol()->ReadPosition(axis);
  radians = GetCachedPosition(axis);
  return r;
}

int CMount::GetAxisPositions(double radians[2], CancelCallback& cancel) {
  IAxisProtocol* const p = GetAxisProtocol();
  if (cancel.IsCancelled()) return kResultCancelled;
  int r = p->ReadPosition(0);
  radians[0] = GetCachedPosition(0);
  if (r != kResultOk) return r;
  if (cancel.IsCancelled()) return kResultCancelled;
  r = p->ReadPosition(1);
  radians[1] = GetCachedPosition(1);
  return r;
}

int CMount::GetAlignedPosition(U_ASTRO_COORD& out) {
  IAxisProtocol* const p = GetAxisProtocol();
  int r = p->ReadPosition(0);
  if (r != kResultOk) return r;
  r = p->ReadPosition(1);
  if (r != kResultOk) return r;
  const std::shared_ptr<CAligner> a = aligner;
  if (!a) return kResultNotSupported;
  const double axis[2] = {GetCachedPosition(0), GetCachedPosition(1)};
  double sky[2] = {0.0, 0.0};
  a->AxisToSky(axis, sky, true);
  out = U_ASTRO_COORD{sky[0], sky[1], COORD_HA_DEC_APPARENT};
  return kResultOk;
}

}  // namespace HV
