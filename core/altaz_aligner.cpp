#include "core/altaz_aligner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/observer_location.h"

namespace HV {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDeg20 = 0.3490658503988659;
constexpr double kDeg30 = 0.5235987755982988;
constexpr double kDeg60 = 1.0471975511965976;
constexpr double kDeg160 = 2.792526803190927;

void WrapStar(ALIGN_STAR& s) {
  s.skyA = WrapAnglePi(s.skyA);
  s.skyB = WrapAnglePi(s.skyB);
  s.axisA = WrapAnglePi(s.axisA);
  s.axisB = WrapAnglePi(s.axisB);
}

}  // namespace

CAlignerAz::CAlignerAz(const PITCH_LIMIT& pitchLimit) : CAligner(pitchLimit) {
  Reset(0, 0, 0);
  StartFollowingLocation();
}

CAlignerAz::~CAlignerAz() {
  // Stop before this part of the object goes: the location listener calls our overrides.
  StopFollowingLocation();
}

void CAlignerAz::MakeDefaultModel(ALIGN_MODEL* model) {
  const double phi = CObserverLocation::Instance()->GetLatitude();
  const double s = std::sin(phi), c = std::cos(phi);
  model->skyToAxis = {{{-s, 0.0, c}, {0.0, -1.0, 0.0}, {c, 0.0, s}}};
  Mat3 inv = model->skyToAxis;
  Mat3InvertInPlace(inv);  // never singular: the matrix is orthogonal
  model->axisToSky = inv;
}

void CAlignerAz::SkyToAxisNear(double sky[2], const double* reference, double axis[2],
                               bool applyErrorTerms) {
  double t[2];
  SkyToAxis(sky, t, applyErrorTerms);
  const double ref = reference[0];
  double A = ref + WrapAnglePi(t[0] - ref);
  if (A > kTwoPi)
    A -= kTwoPi;
  else if (A < -kTwoPi)
    A += kTwoPi;
  axis[0] = A;
  axis[1] = t[1];
}

void CAlignerAz::SkyToAxisNearEx(double sky[2], const double* reference, int32_t,
                                 double axis[2], bool applyErrorTerms) {
  SkyToAxisNear(sky, reference, axis, applyErrorTerms);
}

std::unique_ptr<CAlignerAuxiliary> CAlignerAz::CreateAuxiliary() {
  return std::make_unique<CAlignerAuxiliary>();
}

double CAlignerAz::AdjustAxisValue(int32_t, double value) { return value; }

int CAlignerAz::PitchLimitGrade(const double p[2]) {
  const int g = CAligner::PitchLimitGrade(p);
  if (g != 5) return 0;
  return AltitudeAtSite(p[0], p[1]) < kDeg60 ? 5 : 0;
}

int CAlignerAz::GradeSecondStar(AnglePair p1, AnglePair p2, int plannedStars) {
  const double q2[2] = {p2.first, p2.second};
  const int g = PitchLimitGrade(q2);
  if (g == 0) return 0;
  const AnglePair h1 = EquatorialToHorizontalAtSite(p1.first, p1.second);
  const AnglePair h2 = EquatorialToHorizontalAtSite(p2.first, p2.second);
  if (std::fabs(WrapAnglePi(h1.first - h2.first)) < kDeg30) return 0;
  int r = g;
  if (plannedStars == 3) {
    const double d = std::fabs(1 / std::cos(h1.second) - 1 / std::cos(h2.second));
    r = d < 0.1 ? 5 : d < 0.3 ? 4 : d < 0.6 ? 3 : d < 0.8 ? 2 : 0;
  }
  return std::min(r, g);
}

int CAlignerAz::GradeThirdStar(AnglePair p1, AnglePair p2, AnglePair p3) {
  const double q3[2] = {p3.first, p3.second};
  const int g = PitchLimitGrade(q3);
  if (g == 0) return 0;
  const AnglePair h1 = EquatorialToHorizontalAtSite(p1.first, p1.second);
  const AnglePair h2 = EquatorialToHorizontalAtSite(p2.first, p2.second);
  const AnglePair h3 = EquatorialToHorizontalAtSite(p3.first, p3.second);
  auto secantSpread = [&](const AnglePair& other) {
    const double daz = std::fabs(WrapAnglePi(h3.first - other.first));
    if (daz < kDeg20 || daz > kDeg160) return 0.0;
    return std::fabs(1 / std::cos(h3.second) - 1 / std::cos(other.second));
  };
  const double s32 = secantSpread(h2);
  const double s31 = secantSpread(h1);
  const AnglePair& X = s31 >= s32 ? p2 : p1;
  if (std::fabs(AngularDistance(X, p3)) <= kDeg30) return 0;
  const double d = s31 >= s32 ? s31 : s32;
  const int r = d > 0.8452 ? 5 : d > 0.6793 ? 4 : d > 0.3789 ? 3 : d > 0.1855 ? 2 : 0;
  return std::min(r, g);
}

int CAlignerAz::AlignOneStar(ALIGN_STAR s, std::vector<std::string>& names) {
  WrapStar(s);
  std::vector<std::string> copy = names;
  return CAligner::AlignOneStar(s, copy);
}

int CAlignerAz::AlignTwoStars(ALIGN_STAR s1, ALIGN_STAR s2, std::vector<std::string>& names) {
  WrapStar(s1);
  WrapStar(s2);
  std::vector<std::string> copy = names;
  const int result = CAligner::AlignTwoStars(s1, s2, copy);
  StoreTilt();
  return result;
}

int CAlignerAz::AlignThreeStars(ALIGN_STAR s1, ALIGN_STAR s2, ALIGN_STAR s3,
                                std::vector<std::string>& names) {
  WrapStar(s1);
  WrapStar(s2);
  WrapStar(s3);
  std::vector<std::string> copy = names;
  const int result = CAligner::AlignThreeStars(s1, s2, s3, copy);
  StoreTilt();
  return result;
}

void CAlignerAz::StoreTilt() {
  const AnglePair direction = GetTiltDirection();
  const double tilt = GetTilt();
  SetTiltResults(direction, tilt);
}

AnglePair CAlignerAz::GetTiltDirection() {
  const double vertical[2] = {0.0, kPi / 2};
  double sky[2];
  AxisToSky(vertical, sky, false);
  const AnglePair h = EquatorialToHorizontalAtSite(sky[0], sky[1]);
  return {h.first, kPi / 2 - h.second};
}

double CAlignerAz::GetTilt() {
  const double phi = CObserverLocation::Instance()->GetLatitude();
  double zenith[2] = {0.0, phi};
  double axis[2];
  SkyToAxis(zenith, axis, false);
  const double b = axis[1] + GetTerms().I;
  const double x = std::sin(b) + std::cos(b) * std::cos(kPi / 2) * std::cos(0 - axis[0]);
  return std::fabs(x) <= 1.0 ? std::acos(x) : 0.0;
}

}  // namespace HV
