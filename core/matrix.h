// Three-element vectors and 3x3 matrices (row by row, element [r][c]) that the star-alignment
// model uses to build, apply and invert its coordinate frames. Pure functions; any thread.
#pragma once

#include <array>

namespace HV {

struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

using Mat3 = std::array<std::array<double, 3>, 3>;

double Vec3Length(const Vec3& v);
double Vec3Dot(const Vec3& a, const Vec3& b);
// v / |v|; a vector of length exactly 0 comes back unchanged.
Vec3 Vec3Normalize(const Vec3& v);
Vec3 Vec3Cross(const Vec3& a, const Vec3& b);
// The projection of a on the direction of b; the zero vector when b is zero.
Vec3 Vec3Project(const Vec3& a, const Vec3& b);
Vec3 Vec3Subtract(const Vec3& a, const Vec3& b);

Vec3 Mat3MulVec(const Mat3& m, const Vec3& v);
// a := a x b, in place.
void Mat3Multiply(Mat3& a, const Mat3& b);
// x on the diagonal, 0 elsewhere (Mat3Diagonal(1) is the identity).
Mat3 Mat3Diagonal(double x);
// m[0][j] = x, m[1][j] = y, m[2][j] = z.
void Mat3SetColumn(Mat3& m, int j, double x, double y, double z);
// Gauss-Jordan elimination of m with partial pivoting, applying the same row operations to b,
// so that b becomes m^-1 x b. Returns the product of the pivots (the determinant with its sign
// changed once per row swap), or 0 when a pivot is at most 1e-6 in magnitude (b then is left
// partly transformed).
double Mat3Invert(Mat3 m, Mat3& b);
// Inverts m in place. Returns true on FAILURE (singular; m unchanged), false on success.
bool Mat3InvertInPlace(Mat3& m);

}  // namespace HV
