#include "core/simtime.hpp"

#include <algorithm>
#include <cmath>

#include "core/fformat.hpp"

extern "C" {
double SIMTIME_mp_T_H[3 + 1] = {0.0, 0.0, 0.0, 0.0};
}

double TSTEP = 0.0;
double INTCOEF0 = -1.0;
double INTCOEF_F[3 + 1] = {0.0, 0.0, 0.0, 0.0};
double INTCOEF_X[3 + 1] = {0.0, 0.0, 0.0, 1.0};

double MISM_ALARM = 1.0;
double MISM_RATIO_INJ = 9999.0;
double MISM_RATIO_NET = 9999.0;
double WALL_TIME0 = 0.0;
double WALL_TIME_PAUSED = 0.0;

std::string time_head(double t) { return "t = " + ff::F(t, 9, 4); }

namespace {

// Half a nanosecond, plus a relative part for long runs: the rounding of a
// million steps stays well inside it, and it is tiny against the smallest
// step a user sets.
double time_tolerance(double target) { return 0.5e-9 + 1e-12 * std::fabs(target); }

}  // namespace

bool time_reached(double t, double target) { return t >= target - time_tolerance(target); }

double smallest_resolved_step(double t_end) { return 2.0 * time_tolerance(t_end); }

double time_after_step(double t, double h, double target) {
  const double end = t + h;
  return std::fabs(end - target) <= time_tolerance(target) ? target : end;
}

namespace {

constexpr double target_iterations = 5.0;
constexpr double dead_band_end = 7.0;

void set_coefficients(double a0, double a1, double a2, double a3, double b1, double b2, double b3) {
  INTCOEF0 = a0;
  INTCOEF_X[1] = a1, INTCOEF_X[2] = a2, INTCOEF_X[3] = a3;
  INTCOEF_F[1] = b1, INTCOEF_F[2] = b2, INTCOEF_F[3] = b3;
}

}  // namespace

double step_from_iterations(double h0, double n, double hmax, double hmin) {
  if (n == 0.0) return std::min(hmax, target_iterations * h0);
  if (n < target_iterations) return std::min(hmax, target_iterations * h0 / n);
  if (n <= dead_band_end) return h0;
  return std::max(hmin, dead_band_end * h0 / n);
}

void set_integration_coefficients(bool restarting, const fchar<2>& scheme, double h, double hp) {
  if (restarting || scheme == "BE") {
    set_coefficients(-1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0);
  } else if (scheme == "TR") {
    set_coefficients(-2.0, 0.0, 0.0, 2.0, 0.0, 0.0, 1.0);
  } else if (scheme == "BD") {
    // Second-order BDF over the unequal steps hp (last accepted) and h.
    const double w = hp + h;
    set_coefficients(-(h + w) / w, 0.0, -h * h / (hp * w), h / hp + 1.0, 0.0, 0.0, 0.0);
  }
}
