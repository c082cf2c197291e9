// Numerics shared by the injector and two-port frameworks: the discretised
// residual over a state pool and forward-difference Jacobians of a model's
// residuals.
//
// Every equation j of a unit reads EQTC(j) dx_k/dt = f_j with k = EQTYP(j)
// counted from the unit's first state (0: algebraic). The discretised
// residual is r_j = f_j + (T/h)(a0 x_k + sum a(i) XH(k,i)) + sum b(i) FH(j,i).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/settings.hpp"

namespace compnum {

// The pools of one kind of unit: EQTYP, EQTC and the history columns 1..3
// of states and residuals (element 0 of xh and fh unused).
struct Pools {
  const std::int32_t* eqtyp;
  const double* eqtc;
  const double* xh[4];
  const double* fh[4];
};

inline double& at(double* A, std::int32_t ld, std::int32_t i, std::int32_t j) {
  return A[(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * ld];
}

// Unit with states s .. s + n - 1.
inline void alg_f(const Pools& p, std::int32_t s, std::int32_t n, double h, double a0, const double* b, const double* a,
                  const double* x, double* f) {
  for (std::int32_t j = 1; j <= n; ++j) {
    const std::int32_t e = s + j - 1, k = p.eqtyp[e];
    if (k <= 0) continue;
    const std::int32_t xk = s + k - 1;
    f[j - 1] += (p.eqtc[e] / h) * (a0 * x[k - 1] + a[1] * p.xh[1][xk] + a[2] * p.xh[2][xk] + a[3] * p.xh[3][xk]) +
                b[1] * p.fh[1][e] + b[2] * p.fh[2][e] + b[3] * p.fh[3][e];
  }
}

inline void alg_a(const Pools& p, std::int32_t s, std::int32_t n, double h, double a0, std::int32_t ld, double* A) {
  for (std::int32_t j = 1; j <= n; ++j) {
    const std::int32_t e = s + j - 1, k = p.eqtyp[e];
    if (k > 0) at(A, ld, j, k) += p.eqtc[e] * a0 / h;
  }
}

// Forward-difference step for a quantity of value u.
inline double fd_step(double u) { return std::max(std::abs(u) * FIN_DIFFER[1], FIN_DIFFER[2]); }

// A work vector of n reals: on the stack up to the size of any built-in
// model, on the heap only for a library model with more states.
class Work {
 public:
  explicit Work(std::int32_t n) {
    if (n > static_cast<std::int32_t>(local_.size())) heap_.resize(static_cast<std::size_t>(n));
    data_ = heap_.empty() ? local_.data() : heap_.data();
  }
  double* data() { return data_; }
  double& operator[](std::int32_t i) { return data_[i]; }

 private:
  std::array<double, 128> local_;
  std::vector<double> heap_;
  double* data_;
};

// A(1..n, 1..n) = df/dx by forward differences; eval(x, f) gives the
// model's residuals. x is perturbed in a copy and left unchanged.
template <class Eval>
void state_jacobian(std::int32_t n, const double* x, Eval eval, std::int32_t ld, double* A) {
  Work w(n), f0(n), f1(n);
  std::copy_n(x, n, w.data());
  eval(w.data(), f0.data());
  for (std::int32_t j = 1; j <= n; ++j) {
    const double d = fd_step(x[j - 1]);
    w[j - 1] += d;
    eval(w.data(), f1.data());
    w[j - 1] -= d;
    for (std::int32_t i = 1; i <= n; ++i) at(A, ld, i, j) = (f1[i - 1] - f0[i - 1]) / d;
  }
}

}  // namespace compnum
