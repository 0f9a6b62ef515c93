// Vector and 3x3 matrix helpers: inversion with pivoting and singular cases, products, frames.
#include <gtest/gtest.h>

#include <cmath>

#include "core/matrix.h"

namespace HV {
namespace {

constexpr double kTol = 1e-12;

void ExpectMatNear(const Mat3& expected, const Mat3& actual, double tol) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(actual[r][c], expected[r][c], tol)
          << "element [" << r << "][" << c << "]: expected " << expected[r][c] << " actual "
          << actual[r][c];
}

void ExpectVecNear(const Vec3& expected, const Vec3& actual, double tol) {
  EXPECT_NEAR(actual.x, expected.x, tol) << "x";
  EXPECT_NEAR(actual.y, expected.y, tol) << "y";
  EXPECT_NEAR(actual.z, expected.z, tol) << "z";
}

TEST(Mat3Invert, DiagonalMatrix) {
  Mat3 m = Mat3Diagonal(1.0);
  m[0][0] = 2;
  m[1][1] = 3;
  m[2][2] = 4;
  Mat3 b = Mat3Diagonal(1.0);
  EXPECT_NEAR(Mat3Invert(m, b), 24.0, kTol);
  Mat3 expected = Mat3Diagonal(0.0);
  expected[0][0] = 0.5;
  expected[1][1] = 1.0 / 3.0;
  expected[2][2] = 0.25;
  ExpectMatNear(expected, b, kTol);
}

TEST(Mat3Invert, PivotingRowSwapChangesTheSignOfTheResult) {
  // det = +1; column 0's pivot is row 2, one swap, so the pivot product is -1.
  const Mat3 m{{{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}};
  Mat3 b = Mat3Diagonal(1.0);
  EXPECT_NEAR(Mat3Invert(m, b), -1.0, 1e-12);
  const Mat3 expected{{{-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}}};
  ExpectMatNear(expected, b, 1e-11);

  // The same row operations apply to any b: b becomes m^-1 x b.
  Mat3 b2{{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
  ASSERT_NE(Mat3Invert(m, b2), 0.0);
  Mat3 product = expected;
  Mat3Multiply(product, Mat3{{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}});
  ExpectMatNear(product, b2, 1e-11);
}

TEST(Mat3InvertInPlace, SingularMatricesFailAndStayUnchanged) {
  const Mat3 rankTwo{{{1, 2, 3}, {2, 4, 6}, {1, 1, 1}}};
  Mat3 tinyPivot = Mat3Diagonal(1.0);
  tinyPivot[0][0] = 1e-7;
  Mat3 withNaN = Mat3Diagonal(1.0);
  withNaN[1][1] = std::nan("");
  for (const Mat3& original : {rankTwo, tinyPivot, Mat3Diagonal(0.0)}) {
    Mat3 m = original;
    EXPECT_TRUE(Mat3InvertInPlace(m)) << "true means failure";
    ExpectMatNear(original, m, 0.0);
  }
  // A NaN pivot counts as singular rather than producing a NaN "inverse".
  Mat3 m = withNaN;
  EXPECT_TRUE(Mat3InvertInPlace(m));
  EXPECT_TRUE(std::isnan(m[1][1]));
  EXPECT_EQ(m[0][0], 1.0);
}

TEST(Mat3InvertInPlace, InverseTimesOriginalIsIdentity) {
  const double a = 0.7;
  // A rotation about z followed by a general non-orthogonal matrix.
  const Mat3 r{{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
  const Mat3 g{{{0.2, 3.0, -1.0}, {4.0, 0.1, 2.0}, {-2.0, 1.0, 0.5}}};
  for (const Mat3& original : {r, g}) {
    Mat3 inv = original;
    ASSERT_FALSE(Mat3InvertInPlace(inv));
    Mat3 p = original;
    Mat3Multiply(p, inv);
    ExpectMatNear(Mat3Diagonal(1.0), p, 1e-12);
  }
}

TEST(Mat3, MultiplyMulVecAndSetColumn) {
  Mat3 a{{{1, 2, 0}, {0, 1, 0}, {0, 0, 3}}};
  const Mat3 b{{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}};
  Mat3Multiply(a, b);
  ExpectMatNear(Mat3{{{2, 1, 0}, {1, 0, 0}, {0, 0, 3}}}, a, 0.0);
  // Multiplying a matrix by itself in place must use the original entries.
  Mat3 s{{{1, 1, 0}, {0, 1, 0}, {0, 0, 1}}};
  Mat3Multiply(s, s);
  ExpectMatNear(Mat3{{{1, 2, 0}, {0, 1, 0}, {0, 0, 1}}}, s, 0.0);

  ExpectVecNear({2, 1, 9}, Mat3MulVec(a, {1, 0, 3}), 0.0);

  Mat3 m = Mat3Diagonal(0.0);
  Mat3SetColumn(m, 1, 4, 5, 6);
  ExpectMatNear(Mat3{{{0, 4, 0}, {0, 5, 0}, {0, 6, 0}}}, m, 0.0);
}

TEST(Vec3, LengthNormalizeCrossProjectSubtract) {
  EXPECT_DOUBLE_EQ(Vec3Length({3, 4, 12}), 13.0);
  ExpectVecNear({3.0 / 13, 4.0 / 13, 12.0 / 13}, Vec3Normalize({3, 4, 12}), kTol);
  // A zero vector comes back unchanged (no NaN).
  ExpectVecNear({0, 0, 0}, Vec3Normalize({0, 0, 0}), 0.0);

  ExpectVecNear({0, 0, 1}, Vec3Cross({1, 0, 0}, {0, 1, 0}), 0.0);
  ExpectVecNear({-3, 6, -3}, Vec3Cross({1, 2, 3}, {4, 5, 6}), 0.0);

  ExpectVecNear({0, 2, 0}, Vec3Project({1, 2, 3}, {0, 5, 0}), kTol);
  ExpectVecNear({0, 0, 0}, Vec3Project({1, 2, 3}, {0, 0, 0}), 0.0);

  ExpectVecNear({-3, -3, -3}, Vec3Subtract({1, 2, 3}, {4, 5, 6}), 0.0);
}

}  // namespace
}  // namespace HV
