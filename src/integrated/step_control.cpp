// Step size and integration formula of the integrated engine.
//
// The minimum step right after a restart, the largest step while the run
// holds it without a failure since, and otherwise growth or shrinkage from
// the Newton iteration count of the previous step (target 5, dead band to 7,
// 14 imposed after a failure, which halves the step).
#include <algorithm>

#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "integrated/integrated_engine.hpp"

namespace integrated {

namespace {

bool restarting(const Engine& e) { return e.NSTEP_RESTART <= 2; }

}  // namespace

void choose_step_size(Engine& e) {
  const double d = e.TNEXT - SIMTIME_mp_T_H[3];
  if (e.H_RESET || restarting(e)) {
    // Not clipped: a minimum step may end past TNEXT, which is then applied
    // at the start of the next interval.
    TSTEP = hmin;
    e.H_RESET = 0;
  } else if (e.AT_HBAR) {
    TSTEP = d >= hbar ? hbar : std::max(hmin, d);
  } else {
    const double n = e.NIT_FORCED != 0.0 ? e.NIT_FORCED : static_cast<double>(e.NIT_STEP);
    TSTEP = step_from_iterations(TSTEP, n, hbar, hmin);
    e.NIT_FORCED = 0.0;
    TSTEP = d <= hmin ? hmin : std::min(TSTEP, d);
  }
  if (TSTEP != e.H_PREV) e.REFRESH_JAC = 1;
}

void set_formula_coefficients(Engine& e) {
  set_integration_coefficients(restarting(e), INT_SCHEME, TSTEP, e.H_PREV);
  // The Jacobian holds a0 T / h for every differential equation, and the
  // variable-step formula's a0 = -(2h + hp) / (h + hp) depends on the
  // previous step too: the first step of equal size after a change of size
  // has another a0 than the change. With the factors of the change its
  // iterations converge only linearly and stop on small corrections while
  // the residual is still large.
  if (INTCOEF0 != e.JAC_A0 || TSTEP != e.JAC_H) e.REFRESH_JAC = 1;
}

}  // namespace integrated
