// Helpers for the alignment tests: a "true" mount (a rotation of the alt-azimuth default frame
// plus index, cone and non-perpendicularity terms) that produces the axis angles a user would
// read with a star centred, built independently of the aligner's own conversions.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/altaz_aligner.h"
#include "core/astro_math.h"
#include "core/matrix.h"
#include "core/observer_location.h"
#include "platform/std/test_time_source.h"

namespace aligntest {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
constexpr double kArcmin = kDeg / 60.0;
constexpr double kArcsec = kDeg / 3600.0;

inline HV::Mat3 RotZ(double a) {
  return {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
}
inline HV::Mat3 RotY(double a) {
  return {{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}};
}
// The alt-azimuth default frame at latitude phi: hour angle 0 on the equator lies at azimuth
// pi, altitude pi/2 - phi; hour angle +pi/2 (west) at azimuth -pi/2.
inline HV::Mat3 DefaultFrame(double phi) {
  return {{{-std::sin(phi), 0, std::cos(phi)}, {0, -1, 0}, {std::cos(phi), 0, std::sin(phi)}}};
}

struct TrueMount {
  double latitude = 40 * kDeg;
  double azimuthOffset = 0;  // the mount's azimuth zero is turned by this
  double tilt = 0;           // vertical axis leaning by this (about the east-west line)
  double I = 0, C = 0, N = 0;

  HV::Mat3 Matrix() const {
    HV::Mat3 m = RotY(tilt);
    HV::Mat3Multiply(m, RotZ(azimuthOffset));
    HV::Mat3Multiply(m, DefaultFrame(latitude));
    return m;
  }
  // The axis angles read with the star at (hour angle, declination) centred.
  HV::ALIGN_STAR Star(double ha, double dec) const {
    const HV::AnglePair p =
        HV::VectorToLonLat(HV::Mat3MulVec(Matrix(), HV::LonLatToVector(ha, dec)));
    const double b = p.second;
    return {ha, dec, p.first - N * std::tan(b) - C / std::cos(b), b - I};
  }
};

// Sets the observer's latitude for the test and restores the default site afterwards; time is
// virtual so the alignment time is known.
class AlignFixture : public ::testing::Test {
 protected:
  void SetUp() override { SetLatitude(40 * kDeg); }
  void TearDown() override { HV::CObserverLocation::Instance()->Set(HV::ObserverSite{}); }
  static void SetLatitude(double phi) {
    HV::ObserverSite site = HV::CObserverLocation::Instance()->Get();
    site.latitude = phi;
    HV::CObserverLocation::Instance()->Set(site);
  }
  static double AngleDiff(double a, double b) { return std::fabs(HV::WrapAnglePi(a - b)); }

  plat::ScopedTestTime time_;
  HV::PITCH_LIMIT limit_{0.0, 1.3089969389957472};  // the mount's default: 0 to 75 degrees
};

}  // namespace aligntest
