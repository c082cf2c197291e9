// Helpers shared by the component tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "components/component_numerics.hpp"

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

// Central differences of `residuals` (states -> residuals, n of each) at
// `at`, with steps h max(1, |x|).
template <class Residuals>
std::vector<std::vector<double>> central_jacobian(const std::vector<double>& at, double h, Residuals residuals) {
  const std::size_t n = at.size();
  std::vector<std::vector<double>> J(n, std::vector<double>(n));
  for (std::size_t j = 0; j < n; ++j) {
    const double dx = h * std::max(1.0, std::abs(at[j]));
    std::vector<double> up = at, down = at;
    up[j] += dx, down[j] -= dx;
    const std::vector<double> fu = residuals(up), fd = residuals(down);
    for (std::size_t i = 0; i < n; ++i) J[i][j] = (fu[i] - fd[i]) / (2.0 * dx);
  }
  return J;
}

// The engines difference mode 4 forwards with the framework's steps: that
// Jacobian must agree with central differences.
template <class Residuals>
void expect_forward_differences_accurate(const std::vector<double>& at, Residuals residuals) {
  const std::int32_t n = static_cast<std::int32_t>(at.size());
  std::vector<double> A(at.size() * at.size());
  compnum::state_jacobian(
      n, at.data(),
      [&](const double* w, double* f) {
        const std::vector<double> r = residuals(std::vector<double>(w, w + n));
        std::copy(r.begin(), r.end(), f);
      },
      n, A.data());
  const auto J = central_jacobian(at, 1e-6, residuals);
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = 0; j < n; ++j)
      EXPECT_NEAR(A[i + j * n], J[i][j], 1e-3 * (1.0 + std::abs(J[i][j]))) << "df" << i + 1 << "/dx" << j + 1;
}

// One backward-Euler step of length h from `prev`: EQTC dx_k/dt = f_j on
// the differential equations (EQTYP(j) = k > 0), 0 = f_j on the others,
// solved by Newton iterations on central-difference Jacobians.
template <class Residuals>
std::vector<double> backward_euler_step(const std::vector<double>& prev, double h, const std::vector<std::int32_t>& eqtyp,
                                        const std::vector<double>& eqtc, Residuals residuals) {
  const std::size_t n = prev.size();
  std::vector<double> at = prev;
  const auto discretised = [&](const std::vector<double>& s) {
    std::vector<double> r = residuals(s);
    for (std::size_t j = 0; j < n; ++j)
      if (eqtyp[j] > 0) r[j] -= eqtc[j] * (s[eqtyp[j] - 1] - prev[eqtyp[j] - 1]) / h;
    return r;
  };
  for (int it = 0; it < 30; ++it) {
    std::vector<double> r = discretised(at);
    if (max_abs(r) < 1e-13) break;
    for (double& e : r) e = -e;
    const std::vector<double> d = solve(central_jacobian(at, 1e-7, discretised), r);
    for (std::size_t i = 0; i < n; ++i) at[i] += d[i];
  }
  return at;
}

}  // namespace comptest
