// SquareMatrix: bounds, determinants and LU solves against numpy.linalg.solve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "tests/voice/model/TrackTestSupport.h"
#include "voice/model/SquareMatrix.h"

namespace {

TEST(SquareMatrix, IdentitiesHaveDeterminantOneAndAZeroFirstColumnZero) {
  for (int32_t n : {1, 2, 3, 4, 6}) {
    SquareMatrix m(n);
    for (int32_t i = 0; i < n; ++i) m.Set(i, i, 1.0f);
    EXPECT_FLOAT_EQ(m.Determinant(), 1.0f) << n;
  }
  for (int32_t n : {3, 4, 5}) {
    SquareMatrix m(n);
    // Column 0 is skipped and keeps the zeros a new matrix starts with, so the determinant must be
    // exactly 0, not merely close to it.
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 1; j < n; ++j) m.Set(i, j, static_cast<float>(i * n + j + 1));
    EXPECT_EQ(m.Determinant(), 0.0f) << n;
  }
  // Order 0 yields 0, not the 1 that the empty product would give.
  EXPECT_EQ(SquareMatrix(0).Determinant(), 0.0f);
  // A 3 x 3 example by hand: 2(5*9 - 6*8) - 3(4*9 - 6*7) + 1(4*8 - 5*7) = -6 + 18 - 3 = 9.
  SquareMatrix m(3);
  const float a[3][3] = {{2, 3, 1}, {4, 5, 6}, {7, 8, 9}};
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) m.Set(i, j, a[i][j]);
  EXPECT_FLOAT_EQ(m.Determinant(), 9.0f);
  const float four[4] = {1, 2, 3, 4};
  EXPECT_FLOAT_EQ(SquareMatrix::Determinant2x2(four), -2.0f);
}

// a3 a0 - a2 a1 of (a0 a1; a2 a3): the order of the four values matters.
TEST(SquareMatrix, TheTwoByTwoDeterminantReadsItsValuesRowByRow) {
  const struct {
    float a[4];
    float det;
  } cases[] = {{{3, 0, 0, 5}, 15}, {{0, 2, 7, 0}, -14}, {{2, 3, 4, 6}, 0}, {{1.5f, -2, 4, 0.5f}, 8.75f}};
  // The second case is 0 * 0 - 7 * 2 = -14, the last 0.5 * 1.5 - 4 * (-2) = 8.75.
  for (const auto& c : cases) EXPECT_FLOAT_EQ(SquareMatrix::Determinant2x2(c.a), c.det) << c.det;
}

TEST(SquareMatrix, AVectorIsAddressedFromItsLowIndexToItsHighIndex) {
  // The ranges cover a low index of one, a negative one, a single element and an empty range,
  // where hi is below lo.
  const struct {
    int32_t lo, hi;
  } cases[] = {{1, 5}, {-3, 2}, {0, 0}, {7, 6}};
  for (const auto& c : cases) {
    SquareMatrix::IndexedVector v = SquareMatrix::AllocateVector(c.lo, c.hi);
    if (c.hi < c.lo) {
      EXPECT_EQ(v.block, nullptr);
    } else {
      ASSERT_NE(v.block, nullptr);
      for (int32_t i = c.lo; i <= c.hi; ++i) EXPECT_EQ(v[i], 0.0f) << i;
      // Values tied to the index show where each one lands: for -3..2 the block holds -30 first
      // and 20 last.
      for (int32_t i = c.lo; i <= c.hi; ++i) v[i] = static_cast<float>(10 * i);
      // hi - lo + 1 values, the one at lo first.
      for (int32_t k = 0; k <= c.hi - c.lo; ++k) EXPECT_EQ(v.block[k], static_cast<float>(10 * (c.lo + k))) << k;
    }
    // Freeing also takes the null block of the empty range, and it leaves the pointer null in both
    // cases.
    SquareMatrix::FreeVector(v);
    EXPECT_EQ(v.block, nullptr);
  }
}

TEST(SquareMatrix, AccessOutsideTheMatrixIsRefused) {
  SquareMatrix m(3);
  EXPECT_EQ(m.GetOrder(), 3);
  // Set and Get return 1 for a refused index and 0 for success. Index 3 is the first one past an
  // order of 3.
  EXPECT_EQ(m.Set(3, 0, 5.0f), 1);
  EXPECT_EQ(m.Set(0, -1, 5.0f), 1);
  float out = 7.0f;
  EXPECT_EQ(m.Get(0, 3, &out), 1);
  // A refused Get leaves the output as it was, so a caller that ignores the result goes on with
  // its old value.
  EXPECT_EQ(out, 7.0f);
  // All elements still being zero shows that the refused writes did not land elsewhere in the
  // matrix.
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) {
      EXPECT_EQ(m.Get(i, j, &out), 0);
      EXPECT_EQ(out, 0.0f);
    }
  EXPECT_EQ(SquareMatrix(0).CopyRows(), nullptr);
}

TEST(SquareMatrix, LuSolvesAgreeWithNumpy) {
  // The fixed seed gives the same matrices on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (int32_t n : {3, 4, 7, 16, 33, 64}) {
    SquareMatrix m(n);
    std::vector<float> data;
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) {
        // Well conditioned, with rows of very different scales to exercise the row scaling.
        const float v = (value(random) + (i == j ? 3.0f : 0.0f)) * (i % 3 == 0 ? 100.0f : 1.0f);
        m.Set(i, j, v);
        data.push_back(v);
      }
    std::vector<float> b(static_cast<size_t>(n));
    for (float& v : b) v = value(random);
    // The oracle reads the n * n matrix values row by row, then the n values of b. They are packed
    // before the solve because back substitution overwrites b.
    data.insert(data.end(), b.begin(), b.end());
    std::vector<uint8_t> bytes(data.size() * 4);
    std::memcpy(bytes.data(), data.data(), bytes.size());
    const auto expected = track_test::Named(track_test::OracleOnBytes("solve", bytes, {std::to_string(n)}), "solve");
    ASSERT_EQ(expected.size(), 1u);
    ASSERT_EQ(expected[0].values.size(), static_cast<size_t>(n));

    // The decomposition replaces the rows with its factors, so it runs on a copy that has to go
    // back through FreeRows.
    float** rows = m.CopyRows();
    std::vector<int32_t> pivots(static_cast<size_t>(n) + 1);
    float sign = 0.0f;
    SquareMatrix::LuDecompose(rows, n, pivots.data(), &sign);
    EXPECT_TRUE(sign == 1.0f || sign == -1.0f);
    // b enters as the right-hand side and leaves as the solution; the rows and pivots must come
    // from the decomposition just made.
    SquareMatrix::LuBackSubstitute(rows, n, pivots.data(), b.data());
    m.FreeRows(rows);
    for (int32_t i = 0; i < n; ++i)
      EXPECT_NEAR(b[static_cast<size_t>(i)], expected[0].values[static_cast<size_t>(i)],
                  1e-4 * (1.0 + std::fabs(expected[0].values[static_cast<size_t>(i)])))
          << n << ":" << i;
  }
}

TEST(SquareMatrix, TheDeterminantSignFollowsTheRowExchanges) {
  // Swapping two rows of the identity: one exchange, determinant -1.
  SquareMatrix m(3);
  m.Set(0, 1, 1.0f);
  m.Set(1, 0, 1.0f);
  m.Set(2, 2, 1.0f);
  EXPECT_FLOAT_EQ(m.Determinant(), -1.0f);
  float** rows = m.CopyRows();
  int32_t pivots[4];
  float sign = 0.0f;
  // After the one exchange the diagonal is all ones, so the determinant is the sign alone.
  // Determinant() and the sign returned here must therefore agree.
  SquareMatrix::LuDecompose(rows, 3, pivots, &sign);
  EXPECT_EQ(sign, -1.0f);
  m.FreeRows(rows);
}

}  // namespace
