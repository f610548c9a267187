/*
 * Holds the matrix as one row-major block and offers two separate routes over it. The determinant
 * reads the block directly and expands recursively. For linear systems, CopyRows makes row arrays
 * that LuDecompose overwrites with its factors and fills a pivot list for. LuBackSubstitute then
 * needs those same rows and pivots, and can be repeated for further right-hand sides because it
 * changes only b.
 */
#include "voice/model/SquareMatrix.h"

#include <algorithm>
#include <cmath>
#include <utility>

SquareMatrix::SquareMatrix(int32_t order) : order_(order > 0 ? order : 0) {
  // The size is set in the body because data_ is declared, and so initialised, before order_.
  data_.assign(static_cast<size_t>(order_) * static_cast<size_t>(order_), 0.0f);
}

int32_t SquareMatrix::Set(int32_t row, int32_t col, float value) {
  if (row < 0 || row >= order_ || col < 0 || col >= order_) return 1;
  data_[static_cast<size_t>(row) * static_cast<size_t>(order_) + static_cast<size_t>(col)] = value;
  return 0;
}

int32_t SquareMatrix::Get(int32_t row, int32_t col, float* out) const {
  if (row < 0 || row >= order_ || col < 0 || col >= order_ || out == nullptr) return 1;
  *out = data_[static_cast<size_t>(row) * static_cast<size_t>(order_) + static_cast<size_t>(col)];
  return 0;
}

float** SquareMatrix::CopyRows() const {
  if (order_ == 0) return nullptr;
  const size_t n = static_cast<size_t>(order_);
  float** rows = new float*[n];
  for (size_t i = 0; i < n; ++i) {
    rows[i] = new float[n];
    for (size_t j = 0; j < n; ++j) rows[i][j] = data_[i * n + j];
  }
  return rows;
}

int32_t SquareMatrix::FreeRows(float** rows) const {
  if (order_ == 0 || rows == nullptr) return 0;
  for (int32_t i = 0; i < order_; ++i) delete[] rows[i];
  delete[] rows;
  return 0;
}

// Recurses on minors one order smaller: order 3 needs up to three 2 x 2 minors, order 4 up to four
// of order 3, so the cost grows like n factorial.
double SquareMatrix::DeterminantOf(const std::vector<float>& values, int32_t n) const {
  const auto at = [&](int32_t r, int32_t c) {
    return static_cast<double>(values[static_cast<size_t>(r) * static_cast<size_t>(n) + static_cast<size_t>(c)]);
  };
  if (n == 0) return 0.0;
  if (n == 1) return at(0, 0);
  if (n == 2) return at(1, 1) * at(0, 0) - at(1, 0) * at(0, 1);
  const int32_t m = n - 1;
  std::vector<float> minor(static_cast<size_t>(m) * static_cast<size_t>(m));
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    // A zero factor cancels its term, so the whole recursion below it is skipped.
    if (at(i, 0) == 0.0) continue;
    // The matrix without row i and column 0.
    size_t k = 0;
    for (int32_t r = 0; r < n; ++r) {
      if (r == i) continue;
      for (int32_t c = 1; c < n; ++c) minor[k++] = static_cast<float>(at(r, c));
    }
    const double term = at(i, 0) * DeterminantOf(minor, m);
    sum += (i % 2 == 0) ? term : -term;
  }
  return sum;
}

float SquareMatrix::Determinant() const { return static_cast<float>(DeterminantOf(data_, order_)); }

float SquareMatrix::Determinant2x2(const float* a) { return a[3] * a[0] - a[2] * a[1]; }

SquareMatrix::IndexedVector SquareMatrix::AllocateVector(int32_t lo, int32_t hi) {
  IndexedVector v;
  if (hi < lo) return v;
  // Widening to 64 bits keeps hi - lo + 1 from overflowing; lo = -3 and hi = 4 give 8 values.
  v.block = new float[static_cast<size_t>(static_cast<int64_t>(hi) - lo + 1)]();
  v.lo = lo;
  v.hi = hi;
  return v;
}

void SquareMatrix::FreeVector(IndexedVector& v) {
  delete[] v.block;
  v = IndexedVector{};
}

// Works column by column and leaves both factors in the input: U on and above the diagonal, L
// below it with its diagonal of ones implied.
void SquareMatrix::LuDecompose(float** rows, int32_t n, int32_t* pivots, float* sign) {
  // 1-based access, as the method is written.
  const auto a = [rows](int32_t i, int32_t j) -> float& { return rows[i - 1][j - 1]; };
  *sign = 1.0f;
  std::vector<float> scale(static_cast<size_t>(n) + 1, 0.0f);
  for (int32_t i = 1; i <= n; ++i) {
    float big = 0.0f;
    for (int32_t j = 1; j <= n; ++j) big = std::max(big, std::fabs(a(i, j)));
    // A row of zeros never wins a pivot search (the matrix is singular then anyway).
    scale[static_cast<size_t>(i)] = big > 0.0f ? 1.0f / big : 0.0f;
  }
  for (int32_t j = 1; j <= n; ++j) {
    // Rows must go downwards, as each entry uses the finished entries above it in column j.
    for (int32_t i = 1; i < j; ++i) {
      float sum = a(i, j);
      for (int32_t k = 1; k < i; ++k) sum -= a(i, k) * a(k, j);
      a(i, j) = sum;
    }
    float big = 0.0f;
    int32_t pivotRow = j;
    for (int32_t i = j; i <= n; ++i) {
      float sum = a(i, j);
      for (int32_t k = 1; k < j; ++k) sum -= a(i, k) * a(k, j);
      a(i, j) = sum;
      // Scaling compares rows by relative size: with rows (1, 1000) and (1, 1) the merits are
      // 0.001 and 1, so the second row becomes the pivot.
      const float merit = scale[static_cast<size_t>(i)] * std::fabs(sum);
      if (merit >= big) {
        big = merit;
        pivotRow = i;
      }
    }
    if (pivotRow != j) {
      for (int32_t k = 1; k <= n; ++k) std::swap(a(pivotRow, k), a(j, k));
      *sign = -*sign;
      // The scale moves with its row, which later columns weigh again.
      std::swap(scale[static_cast<size_t>(pivotRow)], scale[static_cast<size_t>(j)]);
    }
    pivots[j] = pivotRow;
    // This precedes the division below, so the inverse is at most about 1e20, still a finite
    // float.
    if (a(j, j) == 0.0f) a(j, j) = kTinyPivot;
    if (j != n) {
      const float inverse = 1.0f / a(j, j);
      for (int32_t i = j + 1; i <= n; ++i) a(i, j) *= inverse;
    }
  }
}

// Solves with L from the top while replaying the row exchanges, then with U from the bottom.
void SquareMatrix::LuBackSubstitute(float* const* rows, int32_t n, const int32_t* pivots, float* b) {
  const auto a = [rows](int32_t i, int32_t j) { return rows[i - 1][j - 1]; };
  const auto x = [b](int32_t i) -> float& { return b[i - 1]; };
  int32_t first = 0;  // the first row whose right-hand side is not 0
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t p = pivots[i];
    float sum = x(p);
    // Moves the displaced value to row p; x(i) itself is written at the end of the pass.
    x(p) = x(i);
    // Leading zeros of the reordered right-hand side contribute nothing, so the sums start at the
    // first nonzero row.
    if (first != 0) {
      for (int32_t j = first; j < i; ++j) sum -= a(i, j) * x(j);
    } else if (sum != 0.0f) {
      first = i;
    }
    x(i) = sum;
  }
  for (int32_t i = n; i >= 1; --i) {
    float sum = x(i);
    for (int32_t j = i + 1; j <= n; ++j) sum -= a(i, j) * x(j);
    x(i) = sum / a(i, i);
  }
}
