// Conventions of the six-routine governors GOVCLASM, GASTURBM, GOVHYDR and
// GOVNUC: non-windup limits on states (entered from free by the state
// beyond a limit, the upper tested first, left when the free rate points
// back inside) and windup clamps on signals (recomputed at each update from
// the unclamped value). No margins.
#pragma once

#include <cstdint>

#include "components/model_blocks.hpp"

namespace torfamily {

using P1 = blocks::Vec1<const double>;
using X1 = blocks::Vec1<const double>;

// Clamp state of u in [lo, hi]: -1 at or below lo, else 1 at or above hi.
inline std::int32_t clamp_state(double u, double lo, double hi) { return u <= lo ? -1 : (u >= hi ? 1 : 0); }
inline double clamped(std::int32_t z, double u, double lo, double hi) { return z == 0 ? u : (z > 0 ? hi : lo); }

// Dead band of u within +-band, divided by the droop d: 0 inside.
inline double dead_band(std::int32_t z, double u, double band, double d) {
  return z == 0 ? 0.0 : (z > 0 ? (u - band) / d : (u + band) / d);
}

// Non-windup limit of state x (equation k when free) with free rate `rate`.
inline void update_limit(std::int32_t& z, std::int32_t& eqtyp, std::int32_t k, double x, double rate, double lo,
                         double hi) {
  if (z == 0) {
    if (x > hi) z = 1;
    else if (x < lo) z = -1;
  } else if (rate * z < 0.0) {
    z = 0;
  }
  eqtyp = z == 0 ? k : 0;
}

}  // namespace torfamily
