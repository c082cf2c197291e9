// Helpers shared by the component tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

namespace comptest {

inline double max_abs(const std::vector<double>& v) {
  double m = 0.0;
  for (double e : v) m = std::max(m, std::abs(e));
  return m;
}

// GENERIC2 exciter data: a static exciter behind a lead-lag regulator
// without load compensation, a speed stabiliser with washout, an idle
// over-excitation limiter (pickup 3.5; delays 20 s up to 4, 10 s up to 5,
// 2 s up to 6, none beyond; ceiling 3). `changes` sets values by record
// position.
inline std::vector<double> generic2(std::initializer_list<std::pair<int, double>> changes) {
  std::vector<double> d = {0,    0.02, 1, 1, 10, 200, 0.05, 0,   0,    10,  -10, 1, 1, 0.5, 0,  0,   0,  0, 8,   -8,
                           1,    1,    0, 5, 5,  0.3, 0.05, 0.3, 0.05, 0.1, 6,   5, 2, 4,   10, 3.5, 20, 3, 0.1};
  for (const auto& [k, v] : changes) d[k - 1] = v;
  return d;
}

// Solves A x = b by Gaussian elimination with partial pivoting.
inline std::vector<double> solve(std::vector<std::vector<double>> A, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t piv = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(A[r][c]) > std::abs(A[piv][c])) piv = r;
    std::swap(A[c], A[piv]);
    std::swap(b[c], b[piv]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double m = A[r][c] / A[c][c];
      for (std::size_t k = c; k < n; ++k) A[r][k] -= m * A[c][k];
      b[r] -= m * b[c];
    }
  }
  std::vector<double> x(n);
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= A[i][k] * x[k];
    x[i] = s / A[i][i];
  }
  return x;
}

}  // namespace comptest
