#include "core/star_alignment.h"

#include <cmath>
#include <numbers>

#include "core/clock.h"
#include "core/observer_location.h"

namespace HV {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg15 = 0.2617993877991494;
constexpr double kDeg85 = 1.48352986419518;
constexpr double kDeg5 = 0.08726646259971647;
constexpr double kDeg175 = 3.0543261909900767;
constexpr double kTenArcsec = 4.848136811095359e-05;
constexpr int kMaxThreeStarIterations = 300;

// Whether an altitude lies more than 6 arcminutes from both poles, where the cone and
// non-perpendicularity terms (which divide by cos b) are applied.
bool AwayFromPoles(double b) {
  const double w = WrapAnglePi(b);
  const double dUp = std::fabs(w - kPi / 2) / kPi * 180.0 * 60.0;
  const double dDown = std::fabs(w + kPi / 2) / kPi * 180.0 * 60.0;
  return dUp > 6.0 && dDown > 6.0;
}

// Whether a model altitude (as VectorToLonLat gives it) lies exactly on an axis pole, where the
// azimuth is undefined and 1/cos b has no meaning.
bool AtAxisPole(double b) { return std::fabs(b) >= kPi / 2; }

// Corrected azimuth of a measured axis azimuth at model altitude b (no pole guard: the solvers
// and frames work with the plain error model).
double CorrectedAzimuth(double A, double b, double C, double N) {
  return A + C / std::cos(b) + N * std::tan(b);
}

double SkySeparationCosine(const ALIGN_STAR& s1, const ALIGN_STAR& s2) {
  return std::sin(s1.skyB) * std::sin(s2.skyB) +
         std::cos(s1.skyB) * std::cos(s2.skyB) * std::cos(s1.skyA - s2.skyA);
}

}  // namespace

CAligner::CAligner(const PITCH_LIMIT& pitchLimit) : pitchLimit_(pitchLimit) {}

CAligner::~CAligner() { StopFollowingLocation(); }

void CAligner::StartFollowingLocation() {
  std::lock_guard<std::mutex> lock(followMutex_);
  if (locationListenerId_.HasValue()) return;
  locationListenerId_ =
      CObserverLocation::Instance()->Changed.AddListener([this] { OnLocationChanged(); });
}

void CAligner::StopFollowingLocation() {
  std::lock_guard<std::mutex> lock(followMutex_);
  if (!locationListenerId_.HasValue()) return;
  // Waits for a firing on another thread to end, so the listener never runs on a dying object.
  CObserverLocation::Instance()->Changed.RemoveListener(locationListenerId_.Value());
  locationListenerId_.Reset();
}

void CAligner::OnLocationChanged() {
  if (IsAligned()) return;  // an aligned model is left alone
  ALIGN_MODEL fresh;
  ResetAlignment(&fresh, 0, 0, 0);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!model_.starCount.HasValue()) model_ = std::move(fresh);
}

ALIGN_MODEL CAligner::GetModel() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_;
}

bool CAligner::IsAligned() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_.starCount.HasValue();
}

CAligner::Terms CAligner::GetTerms() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return TermsOf(model_);
}

void CAligner::Reset(double I, double C, double N) {
  ALIGN_MODEL fresh;
  ResetAlignment(&fresh, I, C, N);
  Commit(fresh);
}

void CAligner::Commit(const ALIGN_MODEL& model) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_ = model;
}

void CAligner::SetTiltResults(AnglePair direction, double tilt) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.tiltDirection[0] = direction.first;
  model_.tiltDirection[1] = direction.second;
  model_.tilt = tilt;
}

int CAligner::ResetAlignment(ALIGN_MODEL* model, double I, double C, double N) {
  MakeDefaultModel(model);
  model->I = I;
  model->C = C;
  model->N = N;
  model->tiltDirection[0] = model->tiltDirection[1] = 0.0;
  model->tilt = 0.0;
  model->starCount.Reset();
  model->alignmentTime.Reset();
  model->stars.clear();
  model->starNames.clear();
  return 0;
}

// --- Conversions ---

void CAligner::SkyToAxisWith(const Terms& t, double sky[2], double axis[2], bool applyErrorTerms) {
  sky[0] = WrapAnglePi(sky[0]);
  const AnglePair p = VectorToLonLat(Mat3MulVec(t.skyToAxis, LonLatToVector(sky[0], sky[1])));
  double A = p.first;
  const double b = p.second;
  double B = b;
  if (applyErrorTerms) {
    // The forward model applies C and N right up to the pole (no 6-arcminute guard, so a star
    // centred near the zenith still maps onto its measured angles); only exactly on the pole,
    // where any azimuth is right, the index term alone applies.
    if (!AtAxisPole(b)) {
      A -= t.N * std::tan(b);
      A -= t.C / std::cos(b);
    }
    B = b - t.I;
  }
  axis[0] = A;
  axis[1] = B;
}

void CAligner::AxisToSkyWith(const Terms& t, const double axis[2], double sky[2],
                             bool applyErrorTerms) {
  double A = axis[0];
  double b = axis[1];
  if (applyErrorTerms) {
    b = axis[1] + t.I;
    if (AwayFromPoles(b)) A = A + t.C / std::cos(b) + t.N * std::tan(b);
  }
  const AnglePair p = VectorToLonLat(Mat3MulVec(t.axisToSky, LonLatToVector(A, b)));
  sky[0] = p.first;
  sky[1] = p.second;
}

void CAligner::SkyToAxis(double sky[2], double axis[2], bool applyErrorTerms) {
  SkyToAxisWith(GetTerms(), sky, axis, applyErrorTerms);
}

void CAligner::AxisToSky(const double axis[2], double sky[2], bool applyErrorTerms) {
  AxisToSkyWith(GetTerms(), axis, sky, applyErrorTerms);
}

AnglePair CAligner::GetAxisRates(const double sky[2], double k) const {
  const Mat3 M = GetTerms().skyToAxis;
  const double a = sky[0], b = sky[1];
  const Vec3 v = LonLatToVector(a, b);
  const Vec3 w = Mat3MulVec(M, v);
  const AnglePair wp = VectorToLonLat(w);
  const Vec3 t{-k * std::cos(b) * std::sin(a), k * std::cos(b) * std::cos(a), 0.0};
  const Vec3 u = Mat3MulVec(M, t);
  const Vec3 z{0, 0, 1};
  const Vec3 q = Vec3Normalize(Vec3Subtract(z, Vec3Project(z, w)));
  const Vec3 r = Vec3Project(u, q);
  const Vec3 e = Vec3Subtract(u, r);
  const Vec3 h = Vec3Subtract(w, Vec3Project(w, z));
  const double s1 = Vec3Cross(h, e).z > 0 ? 1.0 : -1.0;
  const double s2 = r.z > 0 ? 1.0 : -1.0;
  return {s1 * Vec3Length(e) / std::cos(wp.second), s2 * Vec3Length(r)};
}

// --- Solvers ---

bool CAligner::SolveIndexWith(const Terms& t, const ALIGN_STAR& s1, const ALIGN_STAR& s2,
                              double* out) {
  const double b1 = s1.axisB + t.I;
  const double b2 = s2.axisB + t.I;
  const double d = CorrectedAzimuth(s1.axisA, b1, t.C, t.N) - CorrectedAzimuth(s2.axisA, b2, t.C, t.N);
  const double cs = SkySeparationCosine(s1, s2);
  const double v = (2 * cs - (1 + std::cos(d)) * std::cos(b1 - b2)) / (std::cos(d) - 1);
  if (!(std::fabs(v) <= 1.0)) return true;  // also NaN
  const double S = WrapAnglePi(b1 + b2);
  double alpha = std::acos(v);
  if (S < 0) alpha = -alpha;
  const double result = (alpha - S) * 0.5 + t.I;
  if (!std::isfinite(result)) return true;
  *out = result;
  return false;
}

bool CAligner::SolveConeWith(const Terms& t, const ALIGN_STAR& s1, const ALIGN_STAR& s2,
                             double* out) {
  const double b1 = s1.axisB + t.I;
  const double b2 = s2.axisB + t.I;
  const double cs = SkySeparationCosine(s1, s2);
  const double c = (cs - std::sin(b1) * std::sin(b2)) / (std::cos(b1) * std::cos(b2));
  if (!(std::fabs(c) <= 1.0)) return true;
  const double w = WrapAnglePi((s1.axisA + t.N * std::tan(b1)) - (s2.axisA + t.N * std::tan(b2)));
  double alpha = std::acos(c);
  if (w <= 0) alpha = -alpha;
  // Two stars at the same altitude leave the cone term undetermined (division by zero): a
  // failure, not an infinite or NaN term.
  const double result = (alpha - w) / (1 / std::cos(b1) - 1 / std::cos(b2));
  if (!std::isfinite(result)) return true;
  *out = result;
  return false;
}

bool CAligner::SolveIndexError(ALIGN_STAR s1, ALIGN_STAR s2, double* out) const {
  return SolveIndexWith(GetTerms(), s1, s2, out);
}

bool CAligner::SolveConeError(ALIGN_STAR s1, ALIGN_STAR s2, double* out) const {
  return SolveConeWith(GetTerms(), s1, s2, out);
}

// --- Alignment ---

int CAligner::CommitSuccess(ALIGN_MODEL& work, int count, const std::vector<ALIGN_STAR>& stars,
                            std::vector<std::string>& names, bool* committed) {
  work.starCount = count;
  work.alignmentTime = GetTimeMs();
  work.stars = stars;
  names.resize(static_cast<size_t>(count));
  work.starNames = names;
  Commit(work);
  if (committed != nullptr) *committed = true;
  Changed.Fire();
  return 0;
}

bool CAligner::BuildTwoStarMatrices(ALIGN_MODEL& work, const ALIGN_STAR& s1,
                                    const ALIGN_STAR& s2) {
  auto axisVector = [&](const ALIGN_STAR& s) {
    const double b = s.axisB + work.I;
    return LonLatToVector(CorrectedAzimuth(s.axisA, b, work.C, work.N), b);
  };
  const Vec3 a1 = axisVector(s1), a2 = axisVector(s2);
  const Vec3 a3 = Vec3Normalize(Vec3Cross(a1, a2));
  const Vec3 k1 = LonLatToVector(s1.skyA, s1.skyB), k2 = LonLatToVector(s2.skyA, s2.skyB);
  const Vec3 k3 = Vec3Normalize(Vec3Cross(k1, k2));
  Mat3 ax{}, sk{};
  Mat3SetColumn(ax, 0, a1.x, a1.y, a1.z);
  Mat3SetColumn(ax, 1, a2.x, a2.y, a2.z);
  Mat3SetColumn(ax, 2, a3.x, a3.y, a3.z);
  Mat3SetColumn(sk, 0, k1.x, k1.y, k1.z);
  Mat3SetColumn(sk, 1, k2.x, k2.y, k2.z);
  Mat3SetColumn(sk, 2, k3.x, k3.y, k3.z);

  Mat3 skInv = sk;
  if (Mat3InvertInPlace(skInv)) return false;
  Mat3 m = ax;
  Mat3Multiply(m, skInv);  // M = Ax x Sk^-1
  Mat3 axInv = ax;
  if (Mat3InvertInPlace(axInv)) return false;
  Mat3 inv = sk;
  Mat3Multiply(inv, axInv);  // axis-to-sky = Sk x Ax^-1
  work.skyToAxis = m;
  work.axisToSky = inv;
  return true;
}

int CAligner::AlignOneStar(ALIGN_STAR s, std::vector<std::string>& names) {
  const Terms before = GetTerms();
  ALIGN_MODEL work;
  ResetAlignment(&work, 0, before.C, before.N);
  const ALIGN_MODEL resetState = work;

  double sky[2] = {s.skyA, s.skyB};
  double P[2];
  SkyToAxisWith(TermsOf(work), sky, P, false);
  work.I = P[1] - s.axisB;
  const double b = s.axisB + work.I;
  const double Acorr = CorrectedAzimuth(s.axisA, b, work.C, work.N);
  const double delta = P[0] - Acorr;
  Mat3 R = {{{std::cos(delta), std::sin(delta), 0.0},
             {-std::sin(delta), std::cos(delta), 0.0},
             {0.0, 0.0, 1.0}}};
  Mat3Multiply(R, work.skyToAxis);  // M := R x M
  work.skyToAxis = R;
  Mat3 inv = R;
  if (Mat3InvertInPlace(inv)) {
    Commit(resetState);
    return kAlignFailed;
  }
  work.axisToSky = inv;
  return CommitSuccess(work, 1, {s}, names, nullptr);
}

int CAligner::AlignTwoStars(ALIGN_STAR s1, ALIGN_STAR s2, std::vector<std::string>& names) {
  ALIGN_MODEL resetState;
  bool committed = false;
  try {
    const Terms before = GetTerms();
    ResetAlignment(&resetState, 0, before.C, before.N);
    ALIGN_MODEL work = resetState;

    double sky1[2] = {s1.skyA, s1.skyB}, sky2[2] = {s2.skyA, s2.skyB};
    double P1[2], P2[2];
    SkyToAxisWith(TermsOf(work), sky1, P1, false);
    SkyToAxisWith(TermsOf(work), sky2, P2, false);
    work.I = ((P2[1] - s2.axisB) + (P1[1] - s1.axisB)) * 0.5;

    double index = 0;
    if (SolveIndexWith(TermsOf(work), s1, s2, &index)) {
      Commit(resetState);
      return kAlignFailed;
    }
    work.I = index;
    if (!BuildTwoStarMatrices(work, s1, s2)) {
      Commit(resetState);
      return kAlignFailed;
    }
    return CommitSuccess(work, 2, {s1, s2}, names, &committed);
  } catch (...) {
    // Before the commit the model goes back to its reset state; an exception from a listener
    // of Changed comes after the commit, which then stands.
    if (!committed) Commit(resetState);
    return kAlignFailed;
  }
}

int CAligner::AlignThreeStars(ALIGN_STAR s1, ALIGN_STAR s2, ALIGN_STAR s3,
                              std::vector<std::string>& names) {
  ALIGN_MODEL resetState;
  bool committed = false;
  try {
    const Terms before = GetTerms();
    ResetAlignment(&resetState, 0, 0, before.N);
    ALIGN_MODEL work = resetState;

    double sky1[2] = {s1.skyA, s1.skyB}, sky2[2] = {s2.skyA, s2.skyB},
           sky3[2] = {s3.skyA, s3.skyB};
    double P1[2], P2[2], P3[2];
    SkyToAxisWith(TermsOf(work), sky1, P1, false);
    SkyToAxisWith(TermsOf(work), sky2, P2, false);
    SkyToAxisWith(TermsOf(work), sky3, P3, false);
    const double sec13 = std::fabs(1 / std::cos(P1[1]) - 1 / std::cos(P3[1]));
    const double sec23 = std::fabs(1 / std::cos(P2[1]) - 1 / std::cos(P3[1]));

    // The partner of s3 in the cone solve: one well apart from it in azimuth, preferring the
    // larger secant difference.
    const ALIGN_STAR* partner = &s2;
    const double d13 = std::fabs(WrapAnglePi(s1.axisA - s3.axisA));
    if (!(d13 < kDeg5 || d13 > kDeg175)) {
      const double d23 = std::fabs(WrapAnglePi(s2.axisA - s3.axisA));
      if (d23 <= kDeg5 || d23 >= kDeg175)
        partner = &s1;
      else
        partner = sec23 > sec13 ? &s2 : &s1;
    }

    bool settled = false;
    for (int i = 0; i < kMaxThreeStarIterations; ++i) {
      double newI = 0, newC = 0;
      if (SolveIndexWith(TermsOf(work), s1, s2, &newI)) {
        Commit(resetState);
        return kAlignFailed;
      }
      const double dI = work.I - newI;
      work.I = newI;
      if (SolveConeWith(TermsOf(work), *partner, s3, &newC)) {
        Commit(resetState);
        return kAlignFailed;
      }
      const double dC = work.C - newC;
      work.C = newC;
      if (std::fabs(dI) < kTenArcsec && std::fabs(dC) < kTenArcsec) {
        settled = true;
        break;
      }
    }
    if (!settled || !BuildTwoStarMatrices(work, s1, s2)) {
      Commit(resetState);
      return kAlignFailed;
    }
    return CommitSuccess(work, 3, {s1, s2, s3}, names, &committed);
  } catch (...) {
    if (!committed) Commit(resetState);
    return kAlignFailed;
  }
}

// --- Grades ---

int CAligner::PitchLimitGrade(const double p[2]) {
  const double alt = AltitudeAtSite(p[0], p[1]);
  if (alt >= kDeg15 && alt >= pitchLimit_.min && alt <= kDeg85 && alt <= pitchLimit_.max) return 5;
  return 0;
}

int CAligner::GradeFirstStar(AnglePair p1) {
  const double p[2] = {p1.first, p1.second};
  return PitchLimitGrade(p);
}

int CAligner::GradeSecondStar(AnglePair, AnglePair p2, int) {
  const double p[2] = {p2.first, p2.second};
  return PitchLimitGrade(p);
}

int CAligner::GradeThirdStar(AnglePair, AnglePair, AnglePair p3) {
  const double p[2] = {p3.first, p3.second};
  return PitchLimitGrade(p);
}

}  // namespace HV
