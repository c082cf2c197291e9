// Acceptance of a converged step and the prelude of the next one: history
// shifts, the accepted point as column 3, the step-start copies, the
// observables and run-time curves every PLOT_STEP, the plot refresh, the
// discrete controllers and the kill file.
#include <algorithm>
#include <cmath>

#include <omp.h>

#include "components/dctl.hpp"
#include "components/inj.hpp"
#include "components/pool_extent.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/units.hpp"
#include "events/gnuplot.hpp"
#include "events/simul_interrupt.hpp"
#include "events/observ.hpp"
#include "integrated/integrated_engine.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/net_topo.hpp"
#include "network/voltage.hpp"

namespace integrated {

namespace {

constexpr std::int32_t steps_per_progress_line = 100;

// Column 1 := column 2 (with two shifts), then column 2 := column 3, over
// the first n entries.
template <std::size_t N>
void shift(double (&h)[4][N], std::int32_t n, std::int32_t shifts) {
  if (shifts >= 2) std::copy_n(h[2] + 1, n, h[1] + 1);
  std::copy_n(h[3] + 1, n, h[2] + 1);
}

// Apparent power (MVA) of machine or injection `unit` from its current
// states and bus voltage.
void unit_power(const Engine& e, std::int32_t unit, double& power, bool& latent) {
  latent = true;  // written as 1: the integrated scheme has no latency
  power = 0.0;
  if (unit < 1 || unit > SYNC_mp_NBSYNC + UDIM_mp_NBINJ) return;
  const double* x = e.XALL.data() + e.ADXALL[unit] - 1;  // 1-based within the unit
  double ix, iy;
  if (unit <= SYNC_mp_NBSYNC) {
    ix = x[2], iy = x[1];
  } else {
    const std::int32_t i = unit - SYNC_mp_NBSYNC;
    ix = x[POSIXINJ[i]], iy = x[POSIYINJ[i]];
  }
  const std::int32_t b = INJ_mp_BUS_INJ[unit];
  const double vx = VOLTAGE_mp_VX[b], vy = VOLTAGE_mp_VY[b];
  const double p = vx * ix + vy * iy, q = vy * ix - vx * iy;
  power = std::hypot(p, q) * NET_TOPO_mp_SBASES[0];
}

}  // namespace

void write_engine_curve_line(const Engine& e, double elapsed) {
  CurveEngineValues values;
  values.elapsed = elapsed;
  values.solutions = (SYNC_mp_NBSYNC + UDIM_mp_NBINJ) * e.NIT_STEP;
  values.latency = [&e](std::int32_t unit, double& power, bool& latent) { unit_power(e, unit, power, latent); };
  write_curve_line(SIMTIME_mp_T_H[3], values);
}

void accept_step(Engine& e) {
  if (e.NSTEPS - e.NSTEPS_LAST_PROGRESS >= steps_per_progress_line) {
    e.NSTEPS_LAST_PROGRESS = e.NSTEPS;
    if (NBCURVE == 0) fio::write_line(UNITS_mp_LOG, "t = " + ff::F(SIMTIME_mp_T_H[3], 9, 4) + " ");
  }
  ++e.NSTEPS;
  std::copy_n(VOLTAGE_mp_VX + 1, NBBUS, VOLTAGE_mp_VX_H + 1);
  std::copy_n(VOLTAGE_mp_VY + 1, NBBUS, VOLTAGE_mp_VY_H + 1);
  e.NFAC_TOTAL += e.NFAC_STEP;
  e.NIT_TOTAL += e.NIT_STEP;
  e.H_PREV = TSTEP;
}

void step_prelude(Engine& e) {
  e.REDO_STEP = true;
  ++e.NSTEP_RESTART;

  const std::int32_t shifts = std::min(2, e.NSTEPS);
  const std::int32_t ns = SYNC_mp_NBSYNC, ni = UDIM_mp_NBINJ, nt = NBTWOP;
  const std::int32_t n_sync = used_entries(ns, ADXSYNC), n_inj = used_entries(ni, UDIM_mp_ADXINJ),
                     n_twop = used_entries(nt, TWOP_mp_ADXTWOP);
  shift(XSYNC_H, n_sync, shifts);
  shift(FSYNC_H, n_sync, shifts);
  shift(XINJ_H, n_inj, shifts);
  shift(FINJ_H, n_inj, shifts);
  shift(TWOP_mp_XTWOP_H, n_twop, shifts);
  shift(FTWOP_H, n_twop, shifts);
  if (shifts >= 2) SIMTIME_mp_T_H[1] = SIMTIME_mp_T_H[2];
  SIMTIME_mp_T_H[2] = SIMTIME_mp_T_H[3];

  store_accepted_states(e);

  const std::int32_t islands = ISLAND_mp_NBISL;
  std::copy_n(FREQUENCY_mp_OMEGACOI[2] + 1, islands, FREQUENCY_mp_OMEGACOI[1] + 1);
  std::copy_n(FREQUENCY_mp_OMEGACOI[3] + 1, islands, FREQUENCY_mp_OMEGACOI[2] + 1);

  e.copies.take();

  const double t = SIMTIME_mp_T_H[3];
  if (time_reached(t, e.TPLOT_LAST + PLOT_STEP)) {
    if (OBS_FILE_OPEN) OBSERV_MOD_mp_WRITE_OBSERV();
    e.TPLOT_LAST = t;
    if (NBCURVE > 0) write_engine_curve_line(e, omp_get_wtime() - WALL_TIME0);
  }

  const double wall = omp_get_wtime();
  if (NBCURVE > 0 && wall - e.WALL_PLOT_LAST >= GP_REFRESH_RATE) {
    fio::flush(UNITS_mp_DISPLAY);
    if (CALL_GP) CALL_GNUPLOT();
    e.WALL_PLOT_LAST = omp_get_wtime();
  }

  BEGIN_DCTL_PASS();
  for (std::int32_t i = 1; i <= NBDCTL; ++i)
    if (DCTLON[i] != 0) UPD_W_DCTL(i);
  if (END_DCTL_PASS()) e.REFRESH_JAC = 1;

  if (kill_file_found()) SETTINGS_mp_END_SIMUL = 1;
}

}  // namespace integrated
