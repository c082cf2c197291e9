// Real-time pacing controller RT: acts on no equipment. From the simulated
// time init_time on, it keeps simulated time from running more than `ratio`
// times as fast as the wall clock: after each accepted step it sleeps until
// the wall clock reaches (t - init_time) / ratio since the engine started.
//
// Working variables: 1 ratio (simulated s per wall-clock s, positive),
// 2 init_time (s). Observable: elapsed, the wall-clock seconds of the run
// (without the time it spent paused). At most one RT per system.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "components/builtin_controllers.hpp"
#include "components/dctl.hpp"
#include "components/dctl_common.hpp"
#include "components/run_monitors.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"

namespace rt_pacing {

namespace {
double omp_wall_clock() { return omp_get_wtime(); }
void thread_sleep(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }
}  // namespace

Platform default_platform() { return {omp_wall_clock, thread_sleep}; }

Platform& platform() {
  static Platform p = default_platform();
  return p;
}

}  // namespace rt_pacing

namespace {

using dctl::W;

enum Slot { ratio = 1, init_time };

constexpr const char* tag = "def_eq_dctl_rt";

// Wall-clock seconds of the run so far, paused time left out.
double elapsed() { return rt_pacing::platform().wall_clock() - WALL_TIME0 - WALL_TIME_PAUSED; }

// Sleeps `ms` milliseconds in slices, and stops between two slices once the
// run must end (the last step of a run is paced like the others).
void sleep_in_slices(double ms) {
  do {
    const double slice = std::min(ms, rt_pacing::slice_ms);
    rt_pacing::platform().sleep_ms(slice);
    ms -= slice;
  } while (ms > 0.0 && !SETTINGS_mp_END_SIMUL);
}

}  // namespace

void DEF_EQ_DCTL_RT(std::int32_t no, const fchar<20>& name, std::span<const fchar<20>> fields, double* wp,
                    std::int32_t& NBW, char* WNAME) {
  const W w{wp};
  for (std::int32_t i = 1; i < no; ++i)
    if (DCTLMODEL[i] == "RT")
      return dctl::stop_request(tag,
                                "Only one DCTL RT can be used at each system, please delete or comment the remaining!");
  const dctl::RecordFields f(fields);
  const std::string head = "DCTL RT " + std::string(name.view());
  if (f.count() != 1 && f.count() != 2) return dctl::stop_request(tag, head + " needs 1 or 2 fields");
  if (const std::int32_t bad = f.reals(1, f.count(), w, ratio))
    return dctl::stop_request(tag, head + dctl::not_a_number(bad, f[bad]));
  // The pacing divides by the ratio: zero or less has no meaning.
  if (!(w(ratio) > 0.0)) return dctl::stop_request(tag, head + " needs a positive ratio");
  NBW = 2;
  dctl::name_slots(WNAME, {{ratio, "ratio"}, {init_time, "init_time"}});
}

void DEF_OBS_DCTL_RT(std::int32_t, std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 1;
  blocks::write_names(OBSNAME, {"elapsed"});
}

void INI_STAT_DCTL_RT(std::int32_t, double*) {}

void UPD_W_DCTL_RT(std::int32_t, double* wp) {
  const W w{wp};
  const double target = (dctl::now() - w(init_time)) / w(ratio);
  const double behind = target - elapsed();
  if (!(behind > 0.0)) return;
  // In double: a target far ahead (init_time far back) must not overflow.
  const double ms = std::round(behind * 1000.0);
  if (ms > 0.0) sleep_in_slices(ms);
}

void EVAL_OBS_DCTL_RT(std::int32_t, double t, const double*, double* obs) { obs[0] = t > 0.0 ? elapsed() : 0.0; }

// It paces the run and touches nothing of the others.
void EQUIPMENT_DCTL_RT(const double*, std::int32_t, dctl::Equipment&) {}
