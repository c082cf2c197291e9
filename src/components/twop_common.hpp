// Pieces shared by the built-in two-port models (custom_models/twop_*.cpp):
// the refusal of an unusable initial point, the standard positions of the
// end currents, and the blocks of the voltage-source converter models (the
// reference-speed selector, the small-time-constant rule, the limiters of
// outputs and integrals) in the residual form of model_blocks.hpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "components/functions_in_models.hpp"
#include "components/model_blocks.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "network/frequency.hpp"

namespace twop {

// The four end currents are states 1 to 4: ix, iy at the origin, ix, iy at
// the extremity.
inline void standard_positions(std::int32_t* iy1pos, std::int32_t* ix1pos, std::int32_t* iy2pos,
                               std::int32_t* ix2pos) {
  *iy1pos = 2, *ix1pos = 1, *iy2pos = 4, *ix2pos = 3;
}

// Mode 3 of a two-port that cannot start from the load-flow point: the stop
// message names the two-port and what is wrong, the error flag ends the
// start-up. Returns false, for `return refuse(...)`.
struct Refusal {
  const char* name;  // the two-port's name, as mode 3 receives it
  std::size_t name_len;
  const char* model;
  bool operator()(const std::string& what) const {
    write_msg_and_stop(rtrim(std::string_view(name, name_len)), std::string(model) + ": " + what);
    return false;
  }
};

// Nominal angular frequency, rad/s.
inline double omega_b() { return 2.0 * SETTINGS_mp_PI * FREQUENCY_mp_FNOM; }

// The reference-speed selector: (eqCOI, eqSYN) from the first characters of
// the $OMEGA_REF setting.
struct SpeedSelector {
  double coi = 0.0, syn = 0.0;
};
inline SpeedSelector speed_selector() {
  static constexpr char coi[3] = {'C', 'O', 'I'}, syn[3] = {'S', 'Y', 'N'};
  return {equalstr(SETTINGS_mp_OMEGA_REF.c, coi, 3, 3), equalstr(SETTINGS_mp_OMEGA_REF.c, syn, 3, 3)};
}

// Below this a time constant T of T dy/dt = u is taken as zero: y = u.
constexpr double tmin = blocks::tmin;

// An integrator T dy/dt = u with T = 1/K (K an integral gain) or T = 2H.
// Its equation j: differential in state k with EQTC T, or algebraic y = u
// under the small-time-constant rule, which looks at |T|: an integral of
// negative gain (the DC-voltage control of a converter that draws its
// current from the DC side needs one) keeps its integral action. A gain K
// of 0 holds y (dy/dt = 0 written with EQTC 1), where 1/K would not be a
// number.
struct Integrator {
  double T;     // time constant; infinite for a zero gain
  bool frozen;  // zero gain

  static Integrator of_gain(double K) { return K == 0.0 ? Integrator{0.0, true} : Integrator{1.0 / K, false}; }
  static Integrator of_time(double T) { return Integrator{T, false}; }
  bool is_static() const { return !frozen && std::abs(T) < tmin; }

  // Residual of the free integrator with input u and output y.
  double residual(double u, double y) const {
    if (frozen) return 0.0;
    return is_static() ? u - y : u;
  }
  // EQTYP and EQTC of equation j (1-based) integrating state k, when free.
  void set(std::int32_t* EQTYP, double* EQTC, std::int32_t j, std::int32_t k) const {
    if (is_static()) return;
    EQTYP[j - 1] = k;
    EQTC[j - 1] = frozen ? 1.0 : T;
  }
  // EQTYP of equation j for the limiter state z (0 free).
  void set_limited(std::int32_t* EQTYP, std::int32_t j, std::int32_t k, std::int32_t z) const {
    if (is_static()) return;
    EQTYP[j - 1] = z == 0 ? k : 0;
  }
};

// Residual of an integrator y with input u held by z (1 at hi, -1 at lo).
inline double limited_integral(std::int32_t z, const Integrator& I, double u, double y, double lo, double hi) {
  if (z == 1) return y - hi;
  if (z == -1) return y - lo;
  return I.residual(u, y);
}

// Mode-5 update of the limiter of integrator y with input u: entry when y
// passes a limit (upper tested first), release when its rate u / T turns
// back inside (or, under the small-time-constant rule, when u comes back
// inside the limit). A negative gain turns the rate against u: held at its
// upper limit, such an integral is released by a positive input.
// Sets the equation's EQTYP when the integrator is dynamic.
inline void update_integral_limit(std::int32_t& z, const Integrator& I, double u, double y, double lo, double hi,
                                  std::int32_t* EQTYP, std::int32_t j, std::int32_t k) {
  if (z == 0) {
    if (y > hi) z = 1;
    else if (y < lo) z = -1;
  } else if (I.is_static()) {
    if ((z == 1 && u < hi) || (z == -1 && u > lo)) z = 0;
  } else {
    const double rate = I.T < 0.0 ? -u : u;
    if ((z == 1 && rate < 0.0) || (z == -1 && rate > 0.0)) z = 0;
  }
  I.set_limited(EQTYP, j, k, z);
}

// sqrt(1 - a^2), zero beyond |a| = 1.
inline double remaining(double a) { return std::sqrt(std::max(1.0 - a * a, 0.0)); }

}  // namespace twop
