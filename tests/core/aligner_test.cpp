// The alt-azimuth aligner: default frame from the latitude, the azimuth turn chosen near a
// reference, star grading, tilt results and the wrapping of alignment inputs.
#include <gtest/gtest.h>

#include "alignment_test_util.h"

namespace {

using namespace aligntest;
using HV::AnglePair;

using AltAzAligner = AlignFixture;

TEST_F(AltAzAligner, DefaultFrameAtLatitude40) {
  // Expected from the default frame: (0, 0) at azimuth pi and altitude 90 - 40 degrees; hour
  // angle +pi/2 (west) at azimuth -pi/2 on the horizon. Tolerance 1e-12 rad.
  HV::CAlignerAz a(limit_);
  struct Case {
    double sky[2];
    double az, alt;
  } cases[] = {{{0, 0}, kPi, 50 * kDeg}, {{kPi / 2, 0}, -kPi / 2, 0}, {{0, 40 * kDeg}, 0, kPi / 2}};
  for (const Case& c : cases) {
    double sky[2] = {c.sky[0], c.sky[1]}, axis[2];
    a.SkyToAxis(sky, axis, true);
    if (c.alt < kPi / 2 - 1e-9) {  // the azimuth of the zenith is arbitrary
      EXPECT_LT(std::fabs(HV::WrapAnglePi(axis[0] - c.az)), 1e-12)
          << "sky " << c.sky[0] << " expected az " << c.az << " got " << axis[0];
    }
    EXPECT_NEAR(axis[1], c.alt, 1e-12) << "sky " << c.sky[0];
  }
  const HV::ALIGN_MODEL m = a.GetModel();
  EXPECT_FALSE(m.starCount.HasValue());
  EXPECT_EQ(m.I, 0.0);
  EXPECT_EQ(m.C, 0.0);
  EXPECT_EQ(m.N, 0.0);
}

TEST_F(AltAzAligner, SkyToAxisNearPicksTheTurnNearestTheReference) {
  HV::CAlignerAz a(limit_);
  // reference, target azimuth (from the model), expected result. 2 pi = 6.283185307179586.
  struct Case {
    double reference, targetAz, expected;
  } cases[] = {
      {3.0, -3.0, -3.0 + 2 * kPi},  // about 3.283, not -3.0
      {-3.0, 3.0, 3.0 - 2 * kPi},
      {0.5, 1.0, 1.0},
      {6.2, 0.2, 0.2},    // 6.2 + 0.283 passes two pi and comes back one turn
      {-6.2, -0.2, -0.2},
      {9.0, 2.0, 2.0},  // the nearest turn, 8.28, lies beyond two pi: one turn back
  };
  for (const Case& c : cases) {
    const double axisIn[2] = {c.targetAz, 0.4};
    double sky[2], out[2];
    a.AxisToSky(axisIn, sky, true);
    a.SkyToAxisNear(sky, &c.reference, out, true);
    EXPECT_NEAR(out[0], c.expected, 1e-9) << "reference " << c.reference << " target " << c.targetAz;
    EXPECT_NEAR(out[1], 0.4, 1e-9);
    double outEx[2];
    a.SkyToAxisNearEx(sky, &c.reference, 1234, outEx, true);
    EXPECT_EQ(outEx[0], out[0]);
  }
}

TEST_F(AltAzAligner, TrivialSlots) {
  HV::CAlignerAz a(limit_);
  EXPECT_EQ(a.AdjustAxisValue(7, 1.25), 1.25);
  EXPECT_NE(a.CreateAuxiliary(), nullptr);
  EXPECT_EQ(a.GetAuxiliaryPair().first, 0.0);
  EXPECT_EQ(a.GetAuxiliaryPair().second, 0.0);
  a.NotifyAuxiliary();
}

// Sky (hour angle, declination) of a horizontal position at the test latitude.
AnglePair Sky(double azDeg, double altDeg) {
  return HV::HorizontalToEquatorial(azDeg * kDeg, altDeg * kDeg, 40 * kDeg);
}

TEST_F(AltAzAligner, PitchGradeNeedsFifteenToSixtyDegreesInsideThePitchLimit) {
  HV::PITCH_LIMIT narrow{20 * kDeg, 40 * kDeg};
  HV::CAlignerAz a(limit_), b(narrow);
  struct Case {
    double altDeg;
    int grade, gradeNarrow;
  } cases[] = {{10, 0, 0}, {16, 5, 0}, {30, 5, 5}, {45, 5, 0}, {59, 5, 0}, {61, 0, 0}, {80, 0, 0}};
  for (const Case& c : cases) {
    const AnglePair p = Sky(30, c.altDeg);
    EXPECT_EQ(a.GradeFirstStar(p), c.grade) << "alt " << c.altDeg;
    EXPECT_EQ(b.GradeFirstStar(p), c.gradeNarrow) << "alt " << c.altDeg;
  }
}

TEST_F(AltAzAligner, SecondStarGrades) {
  HV::CAlignerAz a(limit_);
  const AnglePair first = Sky(0, 30);
  // With three planned, the grade follows the secant difference to the first star:
  // sec 30 = 1.1547; sec 32 = 1.1792, sec 40 = 1.3054, sec 50 = 1.5557, sec 58 = 1.8871,
  // sec 59.5 = 1.9703.
  struct Case {
    double azDeg, altDeg;
    int planned, grade;
  } cases[] = {
      {20, 30, 2, 0},  // too close in azimuth
      {-25, 30, 2, 0},
      {31, 30, 2, 5},  // any star 30 degrees or more away grades 5 with two planned
      {150, 50, 2, 5},
      {90, 70, 2, 0},    // pitch grade 0
      {90, 32, 3, 5},    // d = 0.0245 < 0.1
      {90, 40, 3, 4},    // d = 0.1507 < 0.3
      {90, 50, 3, 3},    // d = 0.4010 < 0.6
      {90, 58, 3, 2},    // d = 0.7324 < 0.8
      {90, 59.5, 3, 0},  // d = 0.8156
      {20, 40, 3, 0},    // too close in azimuth
  };
  for (const Case& c : cases)
    EXPECT_EQ(a.GradeSecondStar(first, Sky(c.azDeg, c.altDeg), c.planned), c.grade)
        << "az " << c.azDeg << " alt " << c.altDeg << " planned " << c.planned;
}

TEST_F(AltAzAligner, ThirdStarGradesFiveOnlyWhenTheOtherStarIsFarEnough) {
  HV::CAlignerAz a(limit_);
  // Star 1 low (sec 16 = 1.0403), star 3 high (sec 59 = 1.9416): s31 = 0.9013 > 0.8452.
  const AnglePair p1 = Sky(0, 16), p3 = Sky(120, 59);
  // The other star is star 2: far from star 3 (about 54 degrees) grades 5, close (about 10
  // degrees) grades 0.
  EXPECT_EQ(a.GradeThirdStar(p1, Sky(-120, 58), p3), 5);
  EXPECT_EQ(a.GradeThirdStar(p1, Sky(100, 58), p3), 0);
  // Secant spread only counts between 20 and 160 degrees of azimuth: star 1 at 170 degrees from
  // star 3 and star 2 level with it give d = 0.
  EXPECT_EQ(a.GradeThirdStar(Sky(-70, 16), Sky(0, 59), p3), 0);
  // Mid spreads: sec 45 = 1.4142 against sec 59: 0.5274 -> 3.
  EXPECT_EQ(a.GradeThirdStar(Sky(0, 45), Sky(-120, 58), p3), 3);
  // Star 3 outside the pitch grade.
  EXPECT_EQ(a.GradeThirdStar(p1, Sky(-120, 58), Sky(120, 70)), 0);
}

TEST_F(AltAzAligner, TiltOfALeaningMountIsRecovered) {
  // A mount whose vertical axis leans 2 degrees: the zenith distance of its vertical axis and
  // the tilt both come out as 2 degrees (tolerance 1e-9 rad; the tilt formula is exact here).
  TrueMount truth;
  truth.tilt = 2 * kDeg;
  truth.azimuthOffset = 30 * kDeg;
  HV::CAlignerAz a(limit_);
  std::vector<std::string> names;
  ASSERT_EQ(a.AlignTwoStars(truth.Star(-1.0, 0.3), truth.Star(1.2, 0.6), names), 0);
  const HV::ALIGN_MODEL m = a.GetModel();
  EXPECT_NEAR(m.tiltDirection[1], 2 * kDeg, 1e-9) << "got " << m.tiltDirection[1];
  EXPECT_NEAR(m.tilt, 2 * kDeg, 1e-9) << "got " << m.tilt;
  EXPECT_EQ(m.tilt, a.GetTilt());
}

TEST_F(AltAzAligner, AlignmentInputsAreWrappedIntoHalfTurns) {
  TrueMount truth;
  truth.azimuthOffset = 10 * kDeg;
  HV::ALIGN_STAR s1 = truth.Star(-1.0, 0.3), s2 = truth.Star(1.2, 0.6);
  HV::ALIGN_STAR s1Turned = s1, s2Turned = s2;
  s1Turned.skyA += 2 * kPi;
  s1Turned.axisA -= 4 * kPi;
  s2Turned.axisA += 2 * kPi;
  HV::CAlignerAz a(limit_), b(limit_);
  std::vector<std::string> names;
  ASSERT_EQ(a.AlignTwoStars(s1, s2, names), 0);
  ASSERT_EQ(b.AlignTwoStars(s1Turned, s2Turned, names), 0);
  const HV::ALIGN_MODEL ma = a.GetModel(), mb = b.GetModel();
  EXPECT_NEAR(ma.I, mb.I, 1e-12);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(ma.skyToAxis[r][c], mb.skyToAxis[r][c], 1e-12);
  EXPECT_GE(mb.stars[0].axisA, -kPi);
  EXPECT_LT(mb.stars[0].axisA, kPi);
}

}  // namespace
