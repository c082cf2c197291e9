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
