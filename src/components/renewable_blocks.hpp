// The control-block primitives of the converter-interfaced injectors (wind
// turbines, battery): each block is a residual over named signals, every
// signal being a state of its own, plus an integer discrete variable that
// selects which form of the residual is active. Every block gives its
// residual, its mode-3 discrete state and its mode-5 update; mode 5 reads
// the block's input at the accepted point, never its output.
//
// Discrete codes: a switch or minimum selector is 1 (first input) or 2
// (second); a limiter, deadband or non-windup integrator is 0 (free), 1 (at
// or beyond the upper edge) or -1 (lower edge); a characteristic is the
// number of its segment.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "components/model_blocks.hpp"

namespace renewable {

// The models have always compared against single-precision constants; they
// are kept as such, widened to double.
constexpr double bypass_tc = static_cast<double>(0.005f);   // a lag faster than this passes its input
constexpr double fast_tg = static_cast<double>(0.001f);     // a current response faster than this is instantaneous
constexpr double voltage_floor = static_cast<double>(0.01f);
constexpr double mode_band = static_cast<double>(0.1f);     // tolerance on the 0/1/2 sequence signals
constexpr double tracking_tc = static_cast<double>(1e-6f);  // time constant of a rate limiter between its limits

constexpr double absent = 1e9;  // an absent limit
constexpr double largest = std::numeric_limits<double>::max();

// A rate limit of a state whose equation is multiplied through by its time
// constant T, as a bound on the product: limit T. A response made
// instantaneous (T = 0) has no rate limit, so the bound is then the limit
// itself (the largest double) rather than a product of 0, which would pin
// the rate at 0 and leave the state undetermined.
inline double rate_bound(double limit, double T) { return T == 0.0 ? limit : limit * T; }

// Order of the two edge tests of a limiter update, when both hold at once.
enum class First { upper, lower };

// A record flag F enters the dynamics as the signal s = F - 0.5, so that a
// run-time change of F reaches its switch at the next discrete update.
inline double flag_signal(double F) { return F - 0.5; }
inline double flag_residual(double F, double s) { return 0.5 - F + s; }

// Two-position switch keyed on s: y = a (z = 1) or b (z = 2); position 1
// while s >= 0, in mode 3 and mode 5 alike.
inline double switch_residual(std::int32_t z, double y, double a, double b) { return z == 1 ? y - a : y - b; }
inline std::int32_t switch_position(double s) { return s >= 0.0 ? 1 : 2; }

// Minimum selector of a and b: equal inputs keep the current position.
inline std::int32_t min_start(double a, double b) { return a < b ? 1 : 2; }
inline void min_update(std::int32_t& z, double a, double b) {
  if (z == 1 && b < a) z = 2;
  else if (z == 2 && b > a) z = 1;
}

// A limit is reached only once its input passes it by this margin, so that
// a steady state sitting on an edge (a zero-width deadband, a droop limited
// at 0) does not switch on rounding noise; a limit is released as soon as
// the input is strictly back inside.
constexpr double limit_margin = 1e-6;

// The edge beyond which u lies: 1 above hi, -1 below lo, 0 inside, in the
// given test order.
inline std::int32_t edge_reached(double u, double lo, double hi, First first) {
  const bool above = u > hi + limit_margin, below = u < lo - limit_margin;
  if (first == First::upper) return above ? 1 : (below ? -1 : 0);
  return below ? -1 : (above ? 1 : 0);
}

// Windup limiter of u between lo and hi: y follows u while free. The limit
// is released once u is strictly back inside (an input returning exactly to
// hi stays limited).
inline double windup_residual(std::int32_t z, double y, double u, double lo, double hi) {
  return blocks::limited(z, y, y - u, lo, hi);
}
inline std::int32_t windup_start(double u, double lo, double hi) { return edge_reached(u, lo, hi, First::upper); }
inline void windup_update(std::int32_t& z, double u, double lo, double hi, First first = First::upper) {
  if (z == 0) z = edge_reached(u, lo, hi, first);
  else if (z == 1 && u < hi) z = 0;
  else if (z == -1 && u > lo) z = 0;
}

// Deadband of u with edges lo and hi: 0 inside, u - hi above, u - lo below.
// Its switching is that of a windup limiter of u.
inline double deadband_residual(std::int32_t z, double y, double u, double lo, double hi) {
  if (z == 0) return y;
  return z > 0 ? y - (u - hi) : y - (u - lo);
}

// Non-windup integrator of the rate r into y: differential while free,
// held algebraically at the limit it reached until r points back inside.
inline double nonwindup_residual(std::int32_t z, double y, double r, double lo, double hi) {
  return blocks::limited(z, y, r, lo, hi);
}
inline std::int32_t nonwindup_start(double y, double lo, double hi) { return edge_reached(y, lo, hi, First::upper); }
inline void nonwindup_update(std::int32_t& z, double y, double r, double lo, double hi, First first) {
  if (z == 0) z = edge_reached(y, lo, hi, first);
  else if ((z == 1 && r < 0.0) || (z == -1 && r > 0.0)) z = 0;
}

// Lag (1 + sT) y = u with a bypass: below bypass_tc the equation is
// algebraic and y = u. `residual` is for the differential form.
inline bool bypassed(double T) { return T < bypass_tc; }
inline double bypassed_lag_residual(double T, double y, double u) { return bypassed(T) ? y - u : u - y; }

// Output of the lead-lag (1 + sTa)/(1 + sTb) of u with lag state w
// (Tb dw/dt = u - w); passes u through below bypass_tc.
inline double lead_lag_residual(double u, double w, double y, double Ta, double Tb) {
  return bypassed(Tb) ? y - u : blocks::lead_lag(u, w, y, Ta, Tb);
}

// A piecewise-linear characteristic through N points, flat before the first
// and after the last. Segment k (1..N+1) is the number of break points at
// or below u, plus one; the outer break points left and right (the first
// and last points moved out by one) take part in the same tests and so
// never change the segment.
template <int N>
struct Curve {
  std::array<double, N> x, y;
  double left, right;

  std::int32_t segment(double u) const {
    if (u < left) return 1;
    if (u >= right) return N + 1;
    std::int32_t k = 1;
    for (double b : x)
      if (u >= b) ++k;
    return k;
  }
  // The characteristic's value on segment k.
  double on_segment(std::int32_t k, double u) const {
    if (k <= 1) return y[0];
    if (k > N) return y[N - 1];
    const double x0 = x[k - 2], y0 = y[k - 2];
    return y0 + (y[k - 1] - y0) * (u - x0) / (x[k - 1] - x0);
  }
  double residual(std::int32_t k, double out, double u) const { return out - on_segment(k, u); }
};

}  // namespace renewable
