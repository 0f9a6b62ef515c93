// Vector and 3x3 matrix helpers for the alignment model.
#include "core/matrix.h"

#include <cmath>
#include <utility>

namespace HV {

double Vec3Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

double Vec3Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 Vec3Normalize(const Vec3& v) {
  const double len = Vec3Length(v);
  if (len == 0.0) return v;
  return {v.x / len, v.y / len, v.z / len};
}

Vec3 Vec3Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 Vec3Project(const Vec3& a, const Vec3& b) {
  const double len = Vec3Length(b);
  if (len == 0.0) return {0.0, 0.0, 0.0};
  const Vec3 u{b.x / len, b.y / len, b.z / len};
  const double d = Vec3Dot(a, u);
  return {d * u.x, d * u.y, d * u.z};
}

Vec3 Vec3Subtract(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vec3 Mat3MulVec(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
          m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

void Mat3Multiply(Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += a[i][k] * b[k][j];
      r[i][j] = s;
    }
  a = r;  // b may alias a, so the product is built apart first
}

Mat3 Mat3Diagonal(double x) {
  Mat3 m{};
  m[0][0] = m[1][1] = m[2][2] = x;
  return m;
}

void Mat3SetColumn(Mat3& m, int j, double x, double y, double z) {
  m[0][j] = x;
  m[1][j] = y;
  m[2][j] = z;
}

namespace {

constexpr double kPivotEps = 1e-6;

void SwapRows(Mat3& m, Mat3& b, int r1, int r2) {
  std::swap(m[r1], m[r2]);
  std::swap(b[r1], b[r2]);
}

// row[dst] -= f * row[src], in m and b.
void SubtractRow(Mat3& m, Mat3& b, int dst, int src, double f) {
  for (int c = 0; c < 3; ++c) {
    m[dst][c] -= f * m[src][c];
    b[dst][c] -= f * b[src][c];
  }
}

}  // namespace

double Mat3Invert(Mat3 m, Mat3& b) {
  // Column 0: the row with the largest magnitude goes to the top.
  int p = std::fabs(m[1][0]) > std::fabs(m[0][0]) ? 1 : 0;
  if (std::fabs(m[2][0]) > std::fabs(m[p][0])) p = 2;
  if (p != 0) {
    SwapRows(m, b, 0, p);
  }
  // Written as !(|p| > eps) so that a NaN pivot counts as singular too.
  if (!(std::fabs(m[0][0]) > kPivotEps)) return 0.0;
  SubtractRow(m, b, 1, 0, m[1][0] / m[0][0]);
  SubtractRow(m, b, 2, 0, m[2][0] / m[0][0]);

  // Column 1.
  if (std::fabs(m[1][1]) < std::fabs(m[2][1])) {
    SwapRows(m, b, 1, 2);
  }
  if (!(std::fabs(m[1][1]) > kPivotEps)) return 0.0;
  SubtractRow(m, b, 2, 1, m[2][1] / m[1][1]);

  // Column 2, then back-substitution.
  if (!(std::fabs(m[2][2]) > kPivotEps)) return 0.0;
  SubtractRow(m, b, 1, 2, m[1][2] / m[2][2]);
  SubtractRow(m, b, 0, 2, m[0][2] / m[2][2]);
  SubtractRow(m, b, 0, 1, m[0][1] / m[1][1]);

  const double pivots[3] = {m[0][0], m[1][1], m[2][2]};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) b[r][c] /= pivots[r];
  // The pivots are those of the row-swapped matrix, so their product is the determinant with
  // its sign changed once per swap.
  return pivots[0] * pivots[1] * pivots[2];
}

bool Mat3InvertInPlace(Mat3& m) {
  Mat3 b = Mat3Diagonal(1.0);
  if (Mat3Invert(m, b) == 0.0) return true;
  m = b;
  return false;
}

}  // namespace HV
