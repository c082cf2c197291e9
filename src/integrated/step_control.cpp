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

constexpr double target_iterations = 5.0;
constexpr double dead_band_end = 7.0;

// A new size from the previous one h and the iteration count n.
double size_from_iterations(double h, double n) {
  if (n == 0.0) return std::min(hbar, target_iterations * h);
  if (n < target_iterations) return std::min(hbar, target_iterations * h / n);
  if (n <= dead_band_end) return h;
  return std::max(hmin, dead_band_end * h / n);
}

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
    TSTEP = size_from_iterations(TSTEP, n);
    e.NIT_FORCED = 0.0;
    TSTEP = d <= hmin ? hmin : std::min(TSTEP, d);
  }
  if (TSTEP != e.H_PREV) e.REFRESH_JAC = 1;
}

void set_formula_coefficients(const Engine& e) {
  auto set = [](double a0, double a1, double a2, double a3, double b1, double b2, double b3) {
    INTCOEF0 = a0;
    INTCOEF_X[1] = a1, INTCOEF_X[2] = a2, INTCOEF_X[3] = a3;
    INTCOEF_F[1] = b1, INTCOEF_F[2] = b2, INTCOEF_F[3] = b3;
  };
  if (restarting(e) || INT_SCHEME == "BE") {
    set(-1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0);
  } else if (INT_SCHEME == "TR") {
    set(-2.0, 0.0, 0.0, 2.0, 0.0, 0.0, 1.0);
  } else if (INT_SCHEME == "BD") {
    // Second-order BDF over the unequal steps hp (last accepted) and h.
    const double h = TSTEP, hp = e.H_PREV, w = hp + h;
    set(-(h + w) / w, 0.0, -h * h / (hp * w), h / hp + 1.0, 0.0, 0.0, 0.0);
  }
  // Any other code keeps the coefficients in force.
}

}  // namespace integrated
