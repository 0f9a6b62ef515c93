// The star-alignment model: conversions and their error terms, one-, two- and three-star
// solves against stars generated from a known mount, failures and the state they leave, the
// change event, the location-change reset and concurrent use. Exercised through CAlignerAz,
// the only concrete model.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "alignment_test_util.h"
#include "core/clock.h"

namespace {

using namespace aligntest;
using HV::ALIGN_STAR;

using Alignment = AlignFixture;

std::vector<std::string> Names(std::initializer_list<const char*> n) {
  return std::vector<std::string>(n.begin(), n.end());
}

void ExpectResetState(const HV::ALIGN_MODEL& m, double expectedC, double expectedN,
                      double latitude) {
  const HV::Mat3 d = DefaultFrame(latitude);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(m.skyToAxis[r][c], d[r][c], 1e-15) << r << "," << c;
      EXPECT_NEAR(m.axisToSky[r][c], d[c][r], 1e-12) << r << "," << c;
    }
  EXPECT_EQ(m.I, 0.0);  // exactly the reset value, never a solver's
  EXPECT_EQ(m.C, expectedC);
  EXPECT_EQ(m.N, expectedN);
  EXPECT_FALSE(m.starCount.HasValue());
  EXPECT_FALSE(m.alignmentTime.HasValue());
  EXPECT_TRUE(m.stars.empty());
  EXPECT_TRUE(m.starNames.empty());
}

// --- Conversions ---

TEST_F(Alignment, SkyToAxisWritesTheWrappedHourAngleBack) {
  HV::CAlignerAz a(limit_);
  double sky[2] = {3.5, 0.2};
  double axis[2];
  a.SkyToAxis(sky, axis, true);
  EXPECT_DOUBLE_EQ(sky[0], 3.5 - 2 * kPi);  // WrapAnglePi(3.5)
  EXPECT_EQ(sky[1], 0.2);
}

TEST_F(Alignment, AxisToSkyNearThePoleAppliesOnlyTheIndexTerm) {
  HV::CAlignerAz a(limit_);
  const double I = 0.5 * kDeg, C = 0.3 * kDeg, N = 0.2 * kDeg;
  a.Reset(I, C, N);
  // B + I lies 5 arcminutes below +90 degrees: only I applies (same as shifting B by I without
  // terms). At 7 arcminutes the cone and non-perpendicularity terms apply as well.
  struct Case {
    double belowPole;
    bool onlyIndex;
  } cases[] = {{5 * kArcmin, true}, {7 * kArcmin, false}, {-5 * kArcmin, true}};
  for (const Case& c : cases) {
    const double axis[2] = {1.0, kPi / 2 - c.belowPole - I};
    double withTerms[2], onlyIndex[2];
    a.AxisToSky(axis, withTerms, true);
    const double shifted[2] = {1.0, kPi / 2 - c.belowPole};
    a.AxisToSky(shifted, onlyIndex, false);
    const double diff = HV::AngularDistance({withTerms[0], withTerms[1]}, {onlyIndex[0], onlyIndex[1]});
    if (c.onlyIndex)
      EXPECT_LT(diff, 1e-12) << "below pole " << c.belowPole / kArcmin << "'";
    else
      EXPECT_GT(diff, 1e-4) << "below pole " << c.belowPole / kArcmin << "'";
    EXPECT_EQ(axis[0], 1.0);  // input untouched
  }
}

TEST_F(Alignment, RoundTripSkyAxisSkyWithinOneNanoradian) {
  // Tolerance 1e-9 rad (about 0.2 milliarcseconds): both directions are exact inverses up to
  // rounding away from the axis poles and exactly on them (where neither applies C and N).
  HV::CAlignerAz a(limit_);
  const double termSets[][3] = {{0, 0, 0}, {0.5 * kDeg, 0.3 * kDeg, 0.2 * kDeg},
                                {-1 * kDeg, -0.4 * kDeg, 0.1 * kDeg}};
  const double positions[][2] = {{0, 0},          {1.0, 0.3},         {-2.0, -0.4},
                                 {3.0, 1.2},      {-0.5, 50 * kDeg},  {0, 40 * kDeg + 7 * kArcmin},
                                 {0.7, 89 * kDeg}, {-3.1, -80 * kDeg}, {0, 40 * kDeg}};
  for (const auto& t : termSets) {
    a.Reset(t[0], t[1], t[2]);
    for (const auto& p : positions) {
      double sky[2] = {p[0], p[1]}, axis[2], back[2];
      a.SkyToAxis(sky, axis, true);
      a.AxisToSky(axis, back, true);
      const double err = HV::AngularDistance({p[0], p[1]}, {back[0], back[1]});
      EXPECT_LT(err, 1e-9) << "terms " << t[0] << "," << t[1] << "," << t[2] << " sky (" << p[0]
                           << "," << p[1] << ") back (" << back[0] << "," << back[1] << ")";
    }
  }
}

TEST_F(Alignment, NearTheAxisPoleSkyToAxisStillAppliesConeAndNonPerpendicularity) {
  // Only AxisToSky has the 6-arcminute guard. Sky to axis applies the whole forward model up to
  // the pole, so a one-star alignment on a star centred 3 arcminutes from the zenith maps that
  // star onto exactly its measured axis angles. Tolerance 1e-8 rad (1/cos b is about 1150
  // there and magnifies rounding).
  TrueMount truth;
  truth.azimuthOffset = 25 * kDeg;
  truth.I = 0.2 * kDeg;
  truth.C = 0.1 * kDeg;
  truth.N = 0.05 * kDeg;
  // Hour angle 0 at declination latitude + 3': 3' north of the zenith, 3' below the axis pole.
  const double dec = truth.latitude + 3 * kArcmin;
  const ALIGN_STAR s = truth.Star(0.0, dec);
  HV::CAlignerAz a(limit_);
  a.Reset(0, truth.C, truth.N);
  std::vector<std::string> names;
  ASSERT_EQ(a.AlignOneStar(s, names), 0);
  double sky[2] = {0.0, dec}, axis[2];
  a.SkyToAxis(sky, axis, true);
  EXPECT_LT(AngleDiff(axis[0], s.axisA), 1e-8) << "expected " << s.axisA << " got " << axis[0];
  EXPECT_NEAR(axis[1], s.axisB, 1e-9);
  // Without C and N the azimuth would be off by C / cos b + N tan b, some 170 degrees here.
  double plain[2];
  a.SkyToAxis(sky, plain, false);
  EXPECT_GT(AngleDiff(plain[0], s.axisA), 0.1);
}

TEST_F(Alignment, SkyToAxisAtTheAxisPoleStaysFinite) {
  // The true zenith (hour angle 0, declination = latitude) sits exactly at the axis pole of the
  // default model: with C and N set, the azimuth must not blow up through 1/cos(90 degrees).
  HV::CAlignerAz a(limit_);
  a.Reset(0, 0.3 * kDeg, 0.2 * kDeg);
  double sky[2] = {0, 40 * kDeg}, axis[2];
  a.SkyToAxis(sky, axis, true);
  EXPECT_TRUE(std::isfinite(axis[0]));
  EXPECT_LT(std::fabs(axis[0]), 4.0);
  EXPECT_NEAR(axis[1], kPi / 2, 1e-9);
}

TEST_F(Alignment, AxisRatesMatchTheNumericalDerivative) {
  // Reference: central difference of SkyToAxis (no error terms) over 1e-5 rad of hour angle;
  // tolerance 1e-6 relative to the rate (the difference's truncation error is ~1e-10).
  HV::CAlignerAz a(limit_);
  TrueMount truth;
  truth.azimuthOffset = 20 * kDeg;
  truth.tilt = 2 * kDeg;
  std::vector<std::string> names;
  ASSERT_EQ(a.AlignTwoStars(truth.Star(-1.0, 0.3), truth.Star(1.2, 0.6), names), 0);
  const double k = HV::kSiderealRate;
  const double positions[][2] = {{0.3, 0.2}, {-1.0, 0.7}, {2.5, -0.2}, {-2.8, 1.1}};
  for (const auto& p : positions) {
    const double h = 1e-5;
    double s0[2] = {p[0] - h, p[1]}, s1[2] = {p[0] + h, p[1]}, x0[2], x1[2];
    a.SkyToAxis(s0, x0, false);
    a.SkyToAxis(s1, x1, false);
    const double dAz = HV::WrapAnglePi(x1[0] - x0[0]) / (2 * h) * k;
    const double dAlt = (x1[1] - x0[1]) / (2 * h) * k;
    const HV::AnglePair r = a.GetAxisRates(p, k);
    EXPECT_NEAR(r.first, dAz, 1e-6 * std::fabs(dAz) + 1e-15) << p[0] << "," << p[1];
    EXPECT_NEAR(r.second, dAlt, 1e-6 * std::fabs(dAlt) + 1e-15) << p[0] << "," << p[1];
  }
}

// --- Solves ---

TEST_F(Alignment, OneStarRecoversIndexAndAzimuthKeepingConeAndNonPerpendicularity) {
  TrueMount truth;
  truth.azimuthOffset = 15 * kDeg;
  truth.I = 0.7 * kDeg;
  truth.C = 0.25 * kDeg;
  truth.N = 0.1 * kDeg;
  HV::CAlignerAz a(limit_);
  a.Reset(0.3 * kDeg, truth.C, truth.N);  // the user's C and N stay; I is solved
  const ALIGN_STAR s = truth.Star(0.8, 0.35);
  std::vector<std::string> names = Names({"Vega"});
  ASSERT_EQ(a.AlignOneStar(s, names), 0);

  const HV::ALIGN_MODEL m = a.GetModel();
  EXPECT_NEAR(m.I, truth.I, 1e-12) << "expected " << truth.I << " got " << m.I;
  EXPECT_EQ(m.C, truth.C);
  EXPECT_EQ(m.N, truth.N);
  ASSERT_TRUE(m.starCount.HasValue());
  EXPECT_EQ(m.starCount.Value(), 1);
  EXPECT_EQ(m.alignmentTime.Value(), HV::GetTimeMs());
  EXPECT_EQ(m.starNames, Names({"Vega"}));

  // The star maps onto its measured axis angles, and so does any other star of this mount
  // (a pure azimuth offset is what one star can recover). Tolerance 1e-9 rad.
  for (const auto& p : {std::pair{0.8, 0.35}, std::pair{-1.5, 0.9}, std::pair{2.0, -0.1}}) {
    const ALIGN_STAR t = truth.Star(p.first, p.second);
    double sky[2] = {p.first, p.second}, axis[2];
    a.SkyToAxis(sky, axis, true);
    EXPECT_LT(AngleDiff(axis[0], t.axisA), 1e-9) << "expected " << t.axisA << " got " << axis[0];
    EXPECT_NEAR(axis[1], t.axisB, 1e-9);
  }
}

TEST_F(Alignment, TwoStarsRecoverTheIndexTerm) {
  // Stars from a mount with an index error and an azimuth offset (plus, in some cases, cone and
  // non-perpendicularity terms that the aligner already holds). Tolerance 1e-9 rad.
  struct Case {
    double I, C, N, azimuthOffset, tilt;
    double s1[2], s2[2];
  } cases[] = {
      {0.5 * kDeg, 0, 0, 10 * kDeg, 0, {-1.0, 0.3}, {1.2, 0.6}},
      {-1.2 * kDeg, 0, 0, -70 * kDeg, 0, {0.5, -0.1}, {-2.0, 0.8}},
      {0.8 * kDeg, 0.3 * kDeg, 0.15 * kDeg, 35 * kDeg, 0, {-0.7, 0.2}, {0.9, 0.9}},
      {0.3 * kDeg, 0, 0, 5 * kDeg, 1.5 * kDeg, {-1.3, 0.5}, {1.1, 0.1}},
  };
  for (const Case& c : cases) {
    TrueMount truth;
    truth.I = c.I;
    truth.C = c.C;
    truth.N = c.N;
    truth.azimuthOffset = c.azimuthOffset;
    truth.tilt = c.tilt;
    HV::CAlignerAz a(limit_);
    a.Reset(0, c.C, c.N);
    std::vector<std::string> names;
    ASSERT_EQ(a.AlignTwoStars(truth.Star(c.s1[0], c.s1[1]), truth.Star(c.s2[0], c.s2[1]), names), 0);
    const HV::ALIGN_MODEL m = a.GetModel();
    EXPECT_NEAR(m.I, c.I, 1e-9) << "expected " << c.I << " got " << m.I;
    EXPECT_EQ(m.C, c.C);
    EXPECT_EQ(m.N, c.N);
    EXPECT_EQ(m.starCount.Value(), 2);
    // The whole sky then maps like the true mount.
    for (const auto& p : {std::pair{0.1, 0.2}, std::pair{-2.5, 0.7}, std::pair{2.9, -0.3}}) {
      const ALIGN_STAR t = truth.Star(p.first, p.second);
      double sky[2] = {p.first, p.second}, axis[2];
      a.SkyToAxis(sky, axis, true);
      EXPECT_LT(AngleDiff(axis[0], t.axisA), 1e-9);
      EXPECT_NEAR(axis[1], t.axisB, 1e-9);
    }
  }
}

TEST_F(Alignment, ThreeStarsRecoverIndexAndConeTerms) {
  // Stars placed as the grading proposes them (well apart in azimuth, the third high so that
  // the secant difference is large), given by true azimuth and altitude in degrees. The
  // iteration stops once both terms move less than 10 arcseconds in a step, so the terms are
  // known to about that: tolerance 10 arcseconds (observed errors are below 2). N is kept.
  struct Case {
    double I, C, N, azimuthOffset;
    double horizontal[3][2];
  } cases[] = {
      {0.5 * kDeg, 0.3 * kDeg, 0, 10 * kDeg, {{30, 20}, {150, 30}, {-90, 60}}},
      {-0.8 * kDeg, -0.5 * kDeg, 0.1 * kDeg, -40 * kDeg, {{-120, 25}, {0, 18}, {100, 58}}},
      {1.0 * kDeg, 1.0 * kDeg, 0, 0, {{90, 35}, {-150, 20}, {-40, 55}}},
  };
  for (const Case& c : cases) {
    TrueMount truth;
    truth.I = c.I;
    truth.C = c.C;
    truth.N = c.N;
    truth.azimuthOffset = c.azimuthOffset;
    HV::ALIGN_STAR s[3];
    for (int i = 0; i < 3; ++i) {
      const HV::AnglePair e = HV::HorizontalToEquatorial(c.horizontal[i][0] * kDeg,
                                                         c.horizontal[i][1] * kDeg, truth.latitude);
      s[i] = truth.Star(e.first, e.second);
    }
    HV::CAlignerAz a(limit_);
    a.Reset(0.2, 0.1, c.N);  // any earlier C is dropped; N stays
    std::vector<std::string> names;
    ASSERT_EQ(a.AlignThreeStars(s[0], s[1], s[2], names), 0);
    const HV::ALIGN_MODEL m = a.GetModel();
    EXPECT_NEAR(m.I, c.I, 10 * kArcsec) << "expected " << c.I << " got " << m.I;
    EXPECT_NEAR(m.C, c.C, 10 * kArcsec) << "expected " << c.C << " got " << m.C;
    EXPECT_EQ(m.N, c.N);
    EXPECT_EQ(m.starCount.Value(), 3);
    EXPECT_EQ(m.stars.size(), 3u);
    EXPECT_EQ(m.starNames.size(), 3u);
  }
}

TEST_F(Alignment, SolversReportFailureWithoutTouchingTheOutput) {
  HV::CAlignerAz a(limit_);
  TrueMount truth;
  const ALIGN_STAR s = truth.Star(0.5, 0.4);
  ALIGN_STAR sameAltitude = truth.Star(-0.9, 0.4);
  sameAltitude.axisB = s.axisB;
  double out = 123.0;
  EXPECT_TRUE(a.SolveIndexError(s, s, &out));  // same corrected azimuth: 0/0
  EXPECT_EQ(out, 123.0);
  EXPECT_TRUE(a.SolveConeError(s, sameAltitude, &out));  // same altitude: division by zero
  EXPECT_EQ(out, 123.0);
  ALIGN_STAR zenith = s;
  zenith.axisB = kPi / 2;  // a star at the axis pole: the cosine leaves [-1, 1]
  EXPECT_TRUE(a.SolveConeError(s, zenith, &out));
  EXPECT_EQ(out, 123.0);
}

TEST_F(Alignment, FailedAlignmentLeavesExactlyTheResetStateAndFiresNothing) {
  TrueMount truth;
  truth.I = 0.6 * kDeg;
  truth.C = 0.4 * kDeg;
  truth.azimuthOffset = 12 * kDeg;
  const ALIGN_STAR a1 = truth.Star(-1.0, 0.3), a2 = truth.Star(1.2, 0.6), a3 = truth.Star(2.6, 1.1);
  // Three stars on one altitude circle leave the cone term undetermined.
  auto onCircle = [&](double az) {
    const HV::AnglePair e = HV::HorizontalToEquatorial(az, 30 * kDeg, truth.latitude);
    return truth.Star(e.first, e.second);
  };
  const ALIGN_STAR c1 = onCircle(-100 * kDeg), c2 = onCircle(0), c3 = onCircle(100 * kDeg);

  struct Case {
    const char* name;
    int stars;
    ALIGN_STAR s[3];
    bool coneKept;  // one and two stars keep C; three stars start from C = 0
  } cases[] = {
      {"two stars, the same star twice", 2, {a1, a1, {}}, true},
      {"two stars, same corrected azimuth", 2, {a1, {a1.skyA + 0.3, a1.skyB, a1.axisA, a1.axisB + 0.2}, {}}, true},
      {"two stars at opposite sky positions", 2, {a1, truth.Star(a1.skyA + kPi, -a1.skyB), {}}, true},
      {"three stars, the same star twice", 3, {a1, a1, a3}, false},
      {"three stars, all at one altitude", 3, {c1, c2, c3}, false},
  };
  for (const Case& c : cases) {
    HV::CAlignerAz a(limit_);
    a.Reset(0, 0.2 * kDeg, 0.05 * kDeg);
    std::vector<std::string> names;
    // An earlier good alignment, so a failure must also undo a solved I and C.
    ASSERT_EQ(a.AlignThreeStars(a1, a2, a3, names), 0) << c.name;
    const double coneBefore = a.GetModel().C;
    ASSERT_NE(coneBefore, 0.0);
    int fired = 0;
    a.Changed.AddListener([&] { ++fired; });
    const int r = c.stars == 2 ? a.AlignTwoStars(c.s[0], c.s[1], names)
                               : a.AlignThreeStars(c.s[0], c.s[1], c.s[2], names);
    EXPECT_EQ(r, HV::kAlignFailed) << c.name;
    EXPECT_EQ(fired, 0) << c.name;
    SCOPED_TRACE(c.name);
    const HV::ALIGN_MODEL m = a.GetModel();
    ExpectResetState(m, c.coneKept ? coneBefore : 0.0, 0.05 * kDeg, 40 * kDeg);
    EXPECT_FALSE(a.IsAligned());
    // The tilt results were recomputed from the reset model, not kept from the good alignment.
    EXPECT_NEAR(m.tilt, a.GetTilt(), 1e-12);
    EXPECT_NEAR(m.tiltDirection[1], a.GetTiltDirection().second, 1e-12);
    EXPECT_LT(m.tilt, 1e-7);
  }
}

TEST_F(Alignment, ChangedFiresOncePerSuccessOnTheAligningThread) {
  HV::CAlignerAz a(limit_);
  TrueMount truth;
  int fired = 0;
  std::thread::id firedOn;
  a.Changed.AddListener([&] {
    ++fired;
    firedOn = std::this_thread::get_id();
    EXPECT_TRUE(a.IsAligned());  // the model is committed before the event
  });
  std::vector<std::string> names;
  std::thread t([&] { EXPECT_EQ(a.AlignOneStar(truth.Star(0.3, 0.5), names), 0); });
  const std::thread::id worker = t.get_id();
  t.join();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(firedOn, worker);
}

TEST_F(Alignment, ListenerExceptionsOneStarPassesTwoStarsReports200) {
  HV::CAlignerAz a(limit_);
  TrueMount truth;
  a.Changed.AddListener([] { throw std::runtime_error("listener failed"); });
  std::vector<std::string> names;
  EXPECT_THROW(a.AlignOneStar(truth.Star(0.3, 0.5), names), std::runtime_error);
  // Two stars turn it into 200; the alignment was committed before the event fired.
  EXPECT_EQ(a.AlignTwoStars(truth.Star(-1.0, 0.3), truth.Star(1.2, 0.6), names), HV::kAlignFailed);
  EXPECT_EQ(a.GetModel().starCount.Value(), 2);
}

TEST_F(Alignment, NamesAreResizedToTheStarCountInTheModel) {
  HV::CAlignerAz a(limit_);
  TrueMount truth;
  std::vector<std::string> names = Names({"Deneb", "Altair", "Extra"});
  ASSERT_EQ(a.AlignTwoStars(truth.Star(-1.0, 0.3), truth.Star(1.2, 0.6), names), 0);
  EXPECT_EQ(a.GetModel().starNames, Names({"Deneb", "Altair"}));
  EXPECT_EQ(names.size(), 3u);  // the alt-azimuth wrapper aligns on a copy
  names = Names({"Arcturus"});
  ASSERT_EQ(a.AlignThreeStars(truth.Star(-1.0, 0.3), truth.Star(1.2, 0.6), truth.Star(2.6, 1.1), names), 0);
  EXPECT_EQ(a.GetModel().starNames, Names({"Arcturus", "", ""}));
}

TEST_F(Alignment, LocationChangeResetsOnlyWhileNotAligned) {
  HV::CAlignerAz a(limit_);
  a.Reset(0.1, 0.2, 0.3);
  SetLatitude(-30 * kDeg);
  ExpectResetState(a.GetModel(), 0.0, 0.0, -30 * kDeg);  // follows latitude; terms back to 0

  TrueMount truth;
  truth.latitude = -30 * kDeg;
  std::vector<std::string> names;
  ASSERT_EQ(a.AlignTwoStars(truth.Star(-1.0, 0.3), truth.Star(1.2, -0.6), names), 0);
  const HV::ALIGN_MODEL before = a.GetModel();
  SetLatitude(50 * kDeg);
  const HV::ALIGN_MODEL after = a.GetModel();
  EXPECT_EQ(after.skyToAxis, before.skyToAxis);
  EXPECT_EQ(after.axisToSky, before.axisToSky);
  EXPECT_EQ(after.I, before.I);
  EXPECT_EQ(after.starCount.Value(), 2);
}

TEST_F(Alignment, DestroyedAlignerNoLongerFollowsTheLocation) {
  HV::CEventSource<>& changed = HV::CObserverLocation::Instance()->Changed;
  const size_t before = changed.ListenerCount();
  {
    HV::CAlignerAz a(limit_);
    EXPECT_EQ(changed.ListenerCount(), before + 1) << "a live aligner follows the location";
  }
  ASSERT_EQ(changed.ListenerCount(), before) << "the destroyed aligner's listener is still registered";
  SetLatitude(10 * kDeg);  // must not call into the destroyed aligner
}

TEST_F(Alignment, ConversionsRaceFreeWithAlignmentAndLocationChanges) {
  // One thread converts (as tracking does) while another aligns and the location changes.
  auto a = std::make_shared<HV::CAlignerAz>(limit_);
  TrueMount truth;
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      double sky[2] = {0.4, 0.5}, axis[2], back[2];
      a->SkyToAxis(sky, axis, true);
      a->AxisToSky(axis, back, true);
      const HV::AnglePair r = a->GetAxisRates(sky, HV::kSiderealRate);
      if (!std::isfinite(axis[0]) || !std::isfinite(back[1]) || !std::isfinite(r.first)) ++bad;
    }
  });
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) {
    a->AlignTwoStars(truth.Star(-1.0, 0.3), truth.Star(1.2, 0.6), names);
    a->Reset(0, 0, 0);
    SetLatitude((i % 2 ? 40 : 35) * kDeg);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
