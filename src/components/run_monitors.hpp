// Data of the built-in controllers that watch a whole run rather than one
// piece of equipment: the voltage-variability monitor VOLT_VAR (module
// VOLT_VAR_MOD) and the real-time pacing controller RT.
#pragma once

#include <cstdint>
#include <vector>

// Module VOLT_VAR_MOD: the record values of the system's only VOLT_VAR, the
// factors of the current step and four per-bus arrays, 1-based by bus
// (created by the controller's initialisation for NBBUS buses).
namespace volt_var {

struct State {
  double T = 0.0;      // time constant of both moving averages, s
  std::int32_t N = 0;  // buses listed at the end of the run
  double e = 0.0;      // exp(-h/T) of the current step
  double beta = 0.0;   // (1 - e)/(h/T)
  std::vector<double> previous;     // |V| at the previous update, pu
  std::vector<double> mean;         // moving average of |V|
  std::vector<double> variance;     // moving average of the squared deviation from the mean
  std::vector<double> accumulated;  // sum of the variances over the updates
};

extern State VOLT_VAR_MOD;

}  // namespace volt_var

// e x_old + (1 - e) y_new + (e - beta)(y_new - y_old): the exact response over
// the step of a first-order lag whose input moves linearly from y_old to
// y_new, with the module's current e and beta.
double VOLT_VAR_MOD_mp_EMA(double x_old, double y_new, double y_old);

// The platform services of RT: the wall clock (s) that also serves for
// WALL_TIME0, and a sleep of the calling thread. Tests put their own in place.
namespace rt_pacing {

struct Platform {
  double (*wall_clock)();
  void (*sleep_ms)(double ms);
};

Platform& platform();
// The platform of the process (OpenMP wall clock, thread sleep).
Platform default_platform();

// Longest sleep taken at once: the end flag is looked at between slices.
constexpr double slice_ms = 100.0;

}  // namespace rt_pacing
