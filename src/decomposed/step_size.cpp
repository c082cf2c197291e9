// Step size and integration formula of the decomposed engine.
//
// The minimum step after every restart (and when HRESET asks for it), the
// largest step while AT_HBAR holds it, and otherwise the iteration rule
// shared with the integrated engine on the network iteration count of the
// previous step (ITER_LAST after a failure), clipped to the next break.
#include <algorithm>

#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/simul_decomp_mod.hpp"

namespace {

bool restarting() { return NSTEP_RESTART <= 2; }

}  // namespace

void choose_step_size() {
  const double d = T_BREAK - SIMTIME_mp_T_H[3];
  double h;
  if (HRESET || restarting()) {
    // Not clipped: a break closer than hmin is overshot by less than hmin.
    h = hmin;
    HRESET = 0;
  } else if (AT_HBAR) {
    h = d >= hbar ? hbar : std::max(d, hmin);
  } else {
    if (ITER_LAST == 0.0) ITER_LAST = static_cast<double>(NBNETSOLVE);
    h = step_from_iterations(TSTEP, ITER_LAST, hbar, hmin);
    ITER_LAST = 0.0;
    h = hmin >= d ? hmin : std::min(d, h);
  }
  TSTEP = h;
  if (TSTEP != TSTEP_PREV) JAC_REFRESH = 1;
}

void set_integration_formula() { set_integration_coefficients(restarting(), INT_SCHEME, TSTEP, TSTEP_PREV); }
