#include "core/simtime.hpp"

#include <cmath>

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

namespace {

// Half a nanosecond, plus a relative part for long runs: the rounding of a
// million steps stays well inside it, and it is tiny against the smallest
// step a user sets.
double time_tolerance(double target) { return 0.5e-9 + 1e-12 * std::fabs(target); }

}  // namespace

bool time_reached(double t, double target) { return t >= target - time_tolerance(target); }

double time_after_step(double t, double h, double target) {
  const double end = t + h;
  return std::fabs(end - target) <= time_tolerance(target) ? target : end;
}
