// The polar-scope reticle's geometry: the drawing unit and stroke for a paint box, the polar
// placement on the reticle, and where the four Octans reference stars stand for an instant and a
// longitude. Pure functions of their arguments (the Octans table is constant); any thread.
#pragma once

#include <array>
#include <cstdint>

namespace HV {

// A point of the drawing in the paint box's coordinates.
struct ReticlePoint {
  double x = 0.0;
  double y = 0.0;
};

// The drawing unit: the smaller half-side of the box over 484 (north) or 1600 (south).
double ReticleUnit(double width, double height, bool north);
// The stroke thickness for a unit: 6 units, never below 1.5.
double ReticleStroke(double unit);
// The point at radius r and angle a about (cx, cy), a measured from straight up and growing
// clockwise on the screen: (cx + r sin a, cy - r cos a).
ReticlePoint ReticlePlace(double cx, double cy, double r, double a);

// Polaris's disc on the northern reticle, in units.
inline constexpr double kPolarisDiscUnits = 12.0;
// The largest Octans disc, in units.
inline constexpr double kOctansLargestDiscUnits = 19.0;
// The smallest radius, in pixels, the largest mark of a reticle is drawn with.
inline constexpr double kMinMarkPixels = 8.0;
// The radius of a star's disc of discUnits on a reticle whose largest disc has largestUnits:
// discUnits x unit, scaled up together with the reticle's other marks so that the largest is
// never below kMinMarkPixels (in a small box the marks would be specks).
double MarkRadius(double discUnits, double unit, double largestUnits);

// One Octans reference star: J2000 place (radians) and its disc radius in units.
struct OctansStar {
  double ra;
  double dec;
  double discUnits;
};
inline constexpr std::array<OctansStar, 4> kOctansStars = {{
    {6.143820766407838, -1.5268513602980849, 19.0},
    {5.958241361484325, -1.5501742920552213, 10.0},
    {5.536155298505147, -1.5525823616092924, 14.0},
    {4.951433638060963, -1.529021386334731, 19.0},
}};

// Where a star stands on the southern reticle: its angle (pi plus the hour angle, not wrapped)
// and its distance from the centre in units ((pi / 2 + declination) x 28000).
struct StarMark {
  double angle = 0.0;
  double radiusUnits = 0.0;
};
// The four stars, precessed to the ticks, for the local sidereal time lst at that instant.
std::array<StarMark, 4> OctansMarks(int64_t ticks, double lst);
// The same with the sidereal time of the ticks at a longitude (positive towards the west).
std::array<StarMark, 4> OctansMarksAt(int64_t ticks, double longitude);

}  // namespace HV
