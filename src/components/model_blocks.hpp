// Control blocks shared by the built-in one-routine models, in the residual
// form of the model interface: each block gives the residual of its output
// equation, or the mode-5 update of its discrete variable.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/ftypes.hpp"

namespace blocks {

// A block whose time constant is below this is taken as static. The value is
// the single-precision 0.005 the models have always compared against.
constexpr double tmin = static_cast<double>(0.005f);

// A 1-based view of a model argument array, so equations read as written
// with the model's own state and parameter numbers.
template <class T>
struct Vec1 {
  T* p;
  T& operator()(int i) const { return p[i - 1]; }
};

// Writes 10-character blank-padded names into a model's name buffer.
inline void write_names(char* buffer, std::initializer_list<std::string_view> names) {
  fchar<10>* out = reinterpret_cast<fchar<10>*>(buffer);
  for (std::string_view n : names) (out++)->assign(n);
}

// Output equation of the lead-lag K (1 + s Ta) / (1 + s Tb) from u to y,
// whose lag state s obeys Tb ds/dt = u - s. Multiplied through by Tb, so
// the residual stays finite whatever the time constants.
inline double lead_lag(double u, double s, double y, double Ta, double Tb, double K = 1.0) {
  return K * (Ta * u + (Tb - Ta) * s) - Tb * y;
}

// Residual of an output that z holds at a limit (1 upper, -1 lower) or lets
// follow `free_residual` (z = 0).
inline double limited(std::int32_t z, double x, double free_residual, double lo, double hi) {
  if (z == 0) return free_residual;
  return z > 0 ? x - hi : x - lo;
}

// Initial state of a limit: 1 above hi, -1 below lo, else 0.
inline std::int32_t initial_limit(double x, double lo, double hi) {
  if (x > hi) return 1;
  if (x < lo) return -1;
  return 0;
}

// Equation type of a non-windup integrator of state k: differential while
// free, algebraic (held at its limit) otherwise.
inline std::int32_t nonwindup_eqtyp(std::int32_t z, std::int32_t k) { return z == 0 ? k : 0; }

// Mode-5 update of a non-windup integrator with state x and input (rate) u:
// a free state stops at the limit it crossed (lower tested first); a held
// one is released when its input turns back inside.
inline void update_nonwindup(std::int32_t& z, double x, double u, double lo, double hi) {
  if (z == 0) {
    if (x < lo) z = -1;
    else if (x > hi) z = 1;
  } else if ((z == 1 && u < 0.0) || (z == -1 && u > 0.0)) {
    z = 0;
  }
}

// Mode-5 update of a static limiter on the signal u (upper tested first):
// the limit holds while u is beyond it, and releases once u is back inside.
inline void update_limiter(std::int32_t& z, double u, double lo, double hi) {
  if (z == 0) {
    if (u > hi) z = 1;
    else if (u < lo) z = -1;
  } else if (z == 1) {
    if (u < hi) z = 0;
  } else if (u > lo) {
    z = 0;
  }
}

// --- Blocks of the exciter family ---------------------------------------
//
// Limits and gates of the larger regulators switch with this margin; the
// small regulators pass 0 and compare values directly.
constexpr double margin = 1e-6;

inline bool bypassed(double T) { return T < tmin; }

// Lead-lag K (1 + s TC) / (1 + s TB) that passes K u when TB is bypassed.
inline double lead_lag_output(double u, double s, double y, double TC, double TB, double K = 1.0) {
  return bypassed(TB) ? K * u - y : lead_lag(u, s, y, TC, TB, K);
}

// Washout K s T / (1 + s T) with lag state xw (T dxw/dt = u - xw); a
// bypassed washout passes K u.
inline double washout_output(double u, double xw, double y, double T, double K = 1.0) {
  return bypassed(T) ? K * u - y : K * (u - xw) - y;
}

// Gain K / T of a derivative block K s / (1 + s T). A block without gain
// contributes nothing, whatever T; a zero T with a gain is refused when the
// model is initialised.
inline double derivative_gain(double K, double T) { return K == 0.0 ? 0.0 : K / T; }

// Derivative block K s / (1 + s T) with lag state xw: (K / T)(u - xw), or
// (K / T) u when T is bypassed.
inline double derivative_output(double u, double xw, double y, double K, double T) {
  const double g = derivative_gain(K, T);
  return bypassed(T) ? g * u - y : g * (u - xw) - y;
}

// Static (windup) limiter of u into [lo, hi], output by `limited`. Both
// thresholds lie m above their limit, so a signal within m above lo is
// held at lo; the upper limit is tested first.
inline std::int32_t initial_windup(double u, double lo, double hi, double m) {
  if (u - hi > m) return 1;
  if (u - lo < m) return -1;
  return 0;
}
inline void update_windup(std::int32_t& z, double u, double lo, double hi, double m) {
  if (z == 0) z = initial_windup(u, lo, hi, m);
  else if (z == 1) { if (u - hi < m) z = 0; }
  else if (u - lo > m) z = 0;
}

// Gate output y passing input a (z = 1) or b (z = 2).
inline double gate(std::int32_t z, double a, double b, double y) { return (z == 1 ? a : b) - y; }

// High-value gate max(a, b): a the optional input (-9999 when not
// selected), b the main path.
inline std::int32_t initial_high_gate(double a, double b, double m = margin) { return b - a < m ? 1 : 2; }
inline void update_high_gate(std::int32_t& z, double a, double b, double m = margin) {
  if (z == 1 && b - a > m) z = 2;
  else if (z == 2 && a - b > m) z = 1;
}

// Low-value gate min(a, b): a the main path, b the over-excitation signal.
// It starts on a only when a is strictly below b.
inline std::int32_t initial_low_gate(double a, double b) { return a < b ? 1 : 2; }
inline void update_low_gate(std::int32_t& z, double a, double b, double m = margin) {
  if (z == 1 && a - b > m) z = 2;
  else if (z == 2 && b - a > m) z = 1;
}

// Limited integrator of x with input u between lo and hi: T dx/dt = u
// while free, or x = u when T is bypassed; held at a limit otherwise. It
// starts held when x is beyond a limit (upper tested first), is captured
// with the margin m (lower tested first) and released by the sign of its
// input (bypassed: when the input is back inside).
inline double limited_integrator(std::int32_t z, double x, double u, double lo, double hi, double T) {
  if (z == 0) return bypassed(T) ? u - x : u;
  return z > 0 ? x - hi : x - lo;
}
inline std::int32_t limited_integrator_eqtyp(std::int32_t z, std::int32_t k, double T) {
  return z == 0 && !bypassed(T) ? k : 0;
}
inline void update_limited_integrator(std::int32_t& z, double x, double u, double lo, double hi, double T,
                                      double m) {
  if (z == 0) {
    if (x - lo < m) z = -1;
    else if (x - hi > m) z = 1;
  } else if (!bypassed(T)) {
    if ((z == 1 && u < 0.0) || (z == -1 && u > 0.0)) z = 0;
  } else if ((z == 1 && u - hi < m) || (z == -1 && u - lo > m)) {
    z = 0;
  }
}

// Second-order filter (1 + a s + b s^2) / (1 + c s + d s^2) from u to y
// with states w1, w2; with a = b = 0 it is 1 / (1 + c s + d s^2). Below
// tmin, d and then c drop out: the filter becomes the lead-lag
// (1 + a s) / (1 + c s), then the unit gain.
struct Filter2 {
  double a, b, c, d;

  // Residuals of its three equations, in order.
  void residuals(double u, double w1, double w2, double y, double* f) const {
    if (!bypassed(d)) {
      f[0] = w2;
      f[1] = d * u - w1 - c * w2;
      f[2] = d * (b * u - d * y) + (d - b) * w1 + (a * d - c * b) * w2;
    } else if (!bypassed(c)) {
      f[0] = u - w1;
      f[1] = w2;
      f[2] = a * u - c * y + (c - a) * w1;
    } else {
      f[0] = w1;
      f[1] = w2;
      f[2] = u - y;
    }
  }
  // Steady states under the input u.
  double initial_w1(double u) const { return !bypassed(d) ? d * u : (!bypassed(c) ? u : 0.0); }
  // Equation types of the three equations for states w1 (index k) and
  // w2 (k + 1), with their time constants; fixed at initialisation.
  void equations(std::int32_t k, std::int32_t* eqtyp, double* eqtc) const {
    eqtyp[0] = eqtyp[1] = eqtyp[2] = 0;
    if (!bypassed(d)) {
      eqtyp[0] = k, eqtc[0] = 1.0;  // dw1/dt = w2
      eqtyp[1] = k + 1, eqtc[1] = d;
    } else if (!bypassed(c)) {
      eqtyp[0] = k, eqtc[0] = c;
    }
  }
};

// Powers injected into a bus at voltage (vx, vy) by the current (ix, iy).
inline double injected_p(double vx, double vy, double ix, double iy) { return vx * ix + vy * iy; }
inline double injected_q(double vx, double vy, double ix, double iy) { return vy * ix - vx * iy; }

// Mode-5 update of a restorative load state x with limits lo, hi whose free
// derivative has the sign of `rate`: a free state stops at the limit it
// crossed, a held one is released when the rate points back into the band.
// Equation k is differential while free, algebraic while held.
inline void update_restoration(std::int32_t& z, std::int32_t& eqtyp, std::int32_t k, double x, double rate, double lo,
                               double hi) {
  update_nonwindup(z, x, rate, lo, hi);
  eqtyp = nonwindup_eqtyp(z, k);
}

// The restorative loads (states 1 iy, 2 ix, 3 xp, 4 xq) draw the current
// (G - jB) V: residuals 1 and 2, and the observables P, Q drawn, xp, xq.
inline void admittance_load_currents(const double* x, double G, double B, double vx, double vy, double* f) {
  f[0] = x[0] + G * vy - B * vx;
  f[1] = x[1] + G * vx + B * vy;
}
inline void restorative_load_observables(double vx, double vy, const double* x, double* obs) {
  obs[0] = -injected_p(vx, vy, x[1], x[0]);
  obs[1] = -injected_q(vx, vy, x[1], x[0]);
  obs[2] = x[2];
  obs[3] = x[3];
}

}  // namespace blocks
