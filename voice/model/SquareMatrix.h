// A small dense n x n matrix of floats with bounds-checked access, a determinant by cofactor
// expansion, and Crout's LU decomposition with back substitution working on arrays of row
// arrays. The track code solves 3 x 3 systems by Cramer's rule with it; the sinusoidal stage
// factors its banded systems.
//
// Allocates on construction, in CopyRows and in Determinant (its minors) and LuDecompose
// (its scale vector); one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

class SquareMatrix {
 public:
  // A pivot of exactly 0 is replaced by this, so that the back substitution stays finite.
  static constexpr float kTinyPivot = 1e-20f;

  explicit SquareMatrix(int32_t order);

  int32_t GetOrder() const { return order_; }
  // 0 and the element set; 1 (and no change) when row or col lies outside 0..n-1.
  int32_t Set(int32_t row, int32_t col, float value);
  // 0 and *out = the element; 1 (out untouched) when row or col lies outside 0..n-1.
  int32_t Get(int32_t row, int32_t col, float* out) const;

  // New row arrays holding copies of the rows (n arrays of n floats); null when n = 0.
  float** CopyRows() const;
  // Frees rows made by CopyRows for a matrix of this order. Returns 0.
  int32_t FreeRows(float** rows) const;

  // Expansion along the first column; order 0 gives 0. The minors are summed in double
  // precision, so small determinants of single-precision entries come out exactly.
  float Determinant() const;

  // In-place LU decomposition (Crout, partial pivoting with implicit row scaling). Rows and
  // pivots are indexed 1..n: row i is rows[i - 1], the i-th pivot is pivots[i] (the array
  // holds n + 1 entries). sign becomes +1 or -1 by the parity of the row exchanges.
  static void LuDecompose(float** rows, int32_t n, int32_t* pivots, float* sign);
  // Solves A x = b in place with the factors of LuDecompose; b[i - 1] is b_i.
  static void LuBackSubstitute(float* const* rows, int32_t n, const int32_t* pivots, float* b);

  // a3 * a0 - a2 * a1: the determinant of the 2 x 2 matrix (a0 a1; a2 a3).
  static float Determinant2x2(const float* a);

  // A float vector addressed by the indices lo..hi (hi - lo + 1 values, zeroed; none when
  // hi < lo). It keeps the block and its first index rather than a pointer moved back by lo,
  // which would point outside the block.
  struct IndexedVector {
    float* block = nullptr;
    int32_t lo = 0;
    int32_t hi = -1;
    float& operator[](int32_t i) { return block[i - lo]; }
    float operator[](int32_t i) const { return block[i - lo]; }
  };
  static IndexedVector AllocateVector(int32_t lo, int32_t hi);
  // Frees what AllocateVector gave and leaves the vector empty.
  static void FreeVector(IndexedVector& v);

 private:
  double DeterminantOf(const std::vector<float>& values, int32_t n) const;

  std::vector<float> data_;  // row-major
  int32_t order_;
};
