// The switching rules of the inverter-based generator and the photovoltaic
// plant, which share their protections and limits: algebraic limiters,
// rate limiters, non-windup lag limits, sign selectors, trip latches, the
// voltage-support zone and the ride-through timer. Every comparison is
// strict, as the two models have always made them.
#pragma once

#include <cstdint>

#include "components/model_blocks.hpp"

namespace inverter {

// Single-precision thresholds of the two models, widened.
constexpr double latch_on = static_cast<double>(1.1f), latch_off = static_cast<double>(0.9f);

// Residual of an output y held at lo (z = -1) or hi (z = 1), or following
// `free` (z = 0).
inline double held(std::int32_t z, double y, double free, double lo, double hi) {
  return blocks::limited(z, y, free, lo, hi);
}

// Algebraic limiter of u between lo and hi.
inline void limiter_update(std::int32_t& z, double u, double lo, double hi) {
  if (z == 0) z = u > hi ? 1 : (u < lo ? -1 : 0);
  else if (z == 1 && u < hi) z = 0;
  else if (z == -1 && u > lo) z = 0;
}

// Rate limiter with state s and input u: a free limiter tests s itself,
// which equals u while free; a held one is released on u.
inline void rate_update(std::int32_t& z, double s, double u, double lo, double hi) {
  if (z == 0) z = s > hi ? 1 : (s < lo ? -1 : 0);
  else if (z == 1 && u < hi) z = 0;
  else if (z == -1 && u > lo) z = 0;
}

// Non-windup limit of a lag output y with input e: held, the lag's equation
// is algebraic; free, it is differential in the lag's state k.
inline void lag_limit_update(std::int32_t& z, std::int32_t& eqtyp, std::int32_t k, double y, double e, double lo,
                             double hi) {
  if (z == 0) {
    z = y > hi ? 1 : (y < lo ? -1 : 0);
    if (z != 0) eqtyp = 0;
  } else if ((z == 1 && e < 0.0) || (z == -1 && e > 0.0)) {
    z = 0;
    eqtyp = k;
  }
}

// A selector on the sign of s: 1 while s >= 0.
inline std::int32_t sign_selector(double s) { return s >= 0.0 ? 1 : 2; }

// A trip latch (1 healthy, -1 tripped). Its inputs never exceed 1, so a
// trip is final.
inline void latch_update(std::int32_t& z, double u) {
  if (z == -1 && u > latch_on) z = 1;
  else if (z == 1 && u < latch_off) z = -1;
}

// The voltage-support zone of Vm: -1 below Vdb1, 0 in the dead band, 1
// above Vdb2.
inline std::int32_t zone_start(double vm, double vdb1, double vdb2) { return vm > vdb2 ? 1 : (vm < vdb1 ? -1 : 0); }
inline void zone_update(std::int32_t& zone, double vm, double vdb1, double vdb2) {
  if (zone == 0) zone = zone_start(vm, vdb1, vdb2);
  else if (zone == -1 && vm > vdb1) zone = 0;
  else if (zone == 1 && vm < vdb2) zone = 0;
}

// The ride-through curve: below V2 at once, between V2 and V3 after tLV1,
// between V3 and Vlv after a time rising linearly from tLV3 at V3 to tLV2
// at Vlv.
struct RideThroughCurve {
  double Vlv, V2, V3, tLV1, tLV2, tLV3;
  bool crossed(double v, double T) const {
    return (v < V2 && T > 0.0) || (V2 <= v && v < V3 && T > tLV1) ||
           (V3 <= v && v < Vlv && T > tLV2 + (tLV3 - tLV2) * (Vlv - v) / (Vlv - V3));
  }
};

// The ride-through timer: idle (-1, the timer held at 0), counting (0, its
// equation differential in the timer's state k), curve crossed (1, the
// timer stopped).
inline void ride_through_update(std::int32_t& lv, std::int32_t& eqtyp, std::int32_t k, double v, double T,
                                const RideThroughCurve& curve) {
  bool test = false;
  if (lv == -1) {
    if (v <= curve.Vlv) {
      lv = 0;
      eqtyp = k;
      test = true;
    }
  } else if (v > curve.Vlv) {
    lv = -1;
    eqtyp = 0;
  } else {
    test = lv == 0;
  }
  if (test && curve.crossed(v, T)) lv = 1;
}

}  // namespace inverter
