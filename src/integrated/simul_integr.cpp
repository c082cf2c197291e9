// The integrated engine's run: entry, the disturbance intervals, the time
// steps (size, ramps, Newton solution, discrete pass, acceptance and the
// prelude of the next step), and the end of the run with its statistics.
//
// Every exit goes through the end of the run, so the statistics are always
// written, the trajectory gets its last record and the sparse instance is
// released. The run ends only through SETTINGS_mp_END_SIMUL.
#include "integrated/simul_integr.hpp"

#include <atomic>
#include <ctime>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <omp.h>

#include "components/dctl.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "events/simul_interrupt.hpp"
#include "core/units.hpp"
#include "events/chgprm.hpp"
#include "events/disturb.hpp"
#include "events/gnuplot.hpp"
#include "events/observ.hpp"
#include "integrated/integrated_engine.hpp"
#include "network/connectivity.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/net_jacob.hpp"
#include "network/net_topo.hpp"
#include "network/sparse_solvers.hpp"
#include "network/voltage.hpp"

namespace {

using namespace integrated;

constexpr double most_negative = std::numeric_limits<double>::lowest();
constexpr std::int32_t instance = 0;

// Raised by the quit signal; the loop reports it from ordinary code.
std::atomic<std::int32_t> quit_received{0};

extern "C" void on_quit_signal(int) {
  quit_received.store(1);
  SETTINGS_mp_END_SIMUL.v.store(1);
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

bool cont_on() { return SETTINGS_mp_DISP_CONT != 0; }

// The quit signal's line on the log, once per signal taken.
void announce_quit_signal() {
  if (quit_received.exchange(0) != 0) fio::write_line(UNITS_mp_LOG, " ***Received Quit Signal***");
}

// The interrupt menu when one was asked for, and the quit signal's message;
// true when the run must end.
bool must_end() {
  serve_interrupt_menu();
  announce_quit_signal();
  return SETTINGS_mp_END_SIMUL;
}

void entry(Engine& e) {
  allocate(e);
  // No per-unit Jacobian blocks here: a controller's request for a unit's
  // new block is one for a whole new Jacobian, even after a decomposed run
  // left paused and abandoned.
  DCTL_UNIT_JACUPD = {};
  install_interrupt_handler();
  quit_received.store(0);
  install_quit_handler(on_quit_signal);
  e.dump_jacobian = SIMUL_INTEGRATED_ip_DUMP_JACOBIAN;
  SIMUL_INTEGRATED_ip_ASSOCIATE_JACOBIAN_POINTERS(e);

  e.CPU_TIME0 = cpu_seconds();
  WALL_TIME0 = omp_get_wtime();
  MISM_RATIO_INJ = MISM_RATIO_NET = 9999.0;
  MISM_ALARM = 1.0;

  SIMTIME_mp_T_H[1] = SIMTIME_mp_T_H[2] = most_negative;
  SIMTIME_mp_T_H[3] = 0.0;
  for (std::int32_t c = 1; c <= 3; ++c)
    for (std::int32_t i = 1; i <= ISLAND_mp_NBISL; ++i) FREQUENCY_mp_OMEGACOI[c][i] = 1.0;
  // The initial point is the first accepted one: a step that fails before
  // any acceptance goes back to it, and the first record shows it.
  std::copy(std::begin(VOLTAGE_mp_VX), std::end(VOLTAGE_mp_VX), std::begin(VOLTAGE_mp_VX_H));
  std::copy(std::begin(VOLTAGE_mp_VY), std::end(VOLTAGE_mp_VY), std::begin(VOLTAGE_mp_VY_H));
  load_accepted_states(e);

  initial_discrete_pass(e);

  e.NSTEPS = 1;
  e.FIRST_SOLVE = true;
  e.AT_HBAR = 1;
  TSTEP = e.H_PREV = hbar;
  e.NSTEP_RESTART = 0;
  e.H_RESET = 0;
  e.TPLOT_LAST = e.WALL_PLOT_LAST = most_negative;

  fio::write_line(UNITS_mp_LOG, " ");
  if (cont_on()) {
    fio::write_line(UNITS_mp_OUT);
    fio::write_line(UNITS_mp_OUT, "t = " + ff::F(SIMTIME_mp_T_H[3], 9, 4) + " START");
    fio::write_line(UNITS_mp_OUT);
  }
}

// Solves the step until it is accepted or the run ends; false when it ends.
bool solve_step(Engine& e) {
  e.REPEAT_STEP = false;
  bool attempted = false;
  for (;;) {
    if (must_end()) {
      if (attempted) abandon_step(e);
      return false;
    }
    if (!e.REPEAT_STEP) {
      std::fill(e.ZCHANGES_SYNC.begin(), e.ZCHANGES_SYNC.end(), 0);
      std::fill(e.ZCHANGES_INJ.begin(), e.ZCHANGES_INJ.end(), 0);
      std::fill(e.ZCHANGES_TWOP.begin(), e.ZCHANGES_TWOP.end(), 0);
      choose_step_size(e);
      UPDATE_PRM(SIMTIME_mp_T_H[3] + TSTEP);
      UPDATE_OMEGACOI();
    }
    if (cont_on())
      fio::write(UNITS_mp_OUT, "t = " + ff::F(SIMTIME_mp_T_H[3], 9, 4) + " +" + ff::F(TSTEP, 7, 4) + " : ");
    set_formula_coefficients(e);
    start_step(e);
    attempted = true;
    newton_solve(e);
    if (!e.REDO_STEP) step_discrete_pass(e);
    if (e.REPEAT_STEP || e.REDO_STEP) continue;
    if (must_end()) {
      abandon_step(e);
      return false;
    }
    return true;
  }
}

// An event that moved an injection to another bus (the voltage-fault
// injector) moved its coupling entries with it: the whole system is
// analysed again before its next factorisation.
void follow_moved_injections(Engine& e) {
  if (!follow_injection_buses()) return;
  SPARSE_SOLVERS_mp_ANA_JACOB(instance, e.STATUS);
  e.REFRESH_JAC = 1;
}

void run(Engine& e) {
  std::vector<logical> system_flags(static_cast<std::size_t>(NET_TOPO_mp_NBSUBNET) + 1, 0);
  for (;;) {
    std::fill(system_flags.begin(), system_flags.end(), 0);
    system_flags[0] = e.SYS_REFRESH[0];
    DISTURB_MOD_mp_APPLY_DISTURB(e.TNEXT, e.NSTEP_RESTART, e.H_RESET, e.REFRESH_JAC, std::span(system_flags),
                                 std::span(e.BUS_REFRESH));
    // This engine solves one system: a request for any network system
    // rebuilds the whole Jacobian.
    for (const logical f : system_flags)
      if (f) e.SYS_REFRESH[0] = 1;
    follow_moved_injections(e);
    // A call that ended early leaves TNEXT at the present time too; an
    // interval of no length then leads to the next call.
    if (time_reached(SIMTIME_mp_T_H[3], e.TNEXT) && stop_entry_applied())
      SETTINGS_mp_END_SIMUL = 1;
    else
      e.TPLOT_LAST = most_negative;
    if (must_end()) return;
    e.NSTEPS_LAST_PROGRESS = e.NSTEPS - 1;

    while (!time_reached(SIMTIME_mp_T_H[3], e.TNEXT)) {
      if (e.H_PREV == hbar) e.AT_HBAR = 1;
      step_prelude(e);
      if (!solve_step(e)) return;
      accept_step(e);
    }
  }
}

void write_statistic(const char* label, const std::string& value) {
  fio::write_line(UNITS_mp_LOG, std::string(label) + value);
}

void end_of_run(Engine& e) {
  const double cpu = cpu_seconds();
  const double elapsed = omp_get_wtime() - WALL_TIME0;
  // The last record shows the last accepted point (a step the end cut short
  // was undone): its states join the voltages in column 3, which otherwise
  // the next step would fill. The prelude of the step that was cut short
  // may have recorded and shown it already (TPLOT_LAST is its time): a
  // trajectory and the curves hold each time once.
  store_accepted_states(e);
  const bool recorded = e.TPLOT_LAST == SIMTIME_mp_T_H[3];
  // Written while WALL_TIME0 is still the start of the run: an observable of
  // the wall clock (the pacing controller's elapsed time) reads it.
  if (OBS_FILE_OPEN && !recorded) OBSERV_MOD_mp_WRITE_OBSERV();
  WALL_TIME0 = elapsed;
  std::int32_t ignored = 0;
  SPARSE_SOLVERS_mp_FINALIZE_SPARSE_SOLVER(instance, ignored);
  if (NBCURVE > 0) {
    if (!recorded) write_engine_curve_line(e, elapsed);
    fio::flush(UNITS_mp_DISPLAY);
    if (CALL_GP) CALL_GNUPLOT();
  }

  const std::int32_t steps = e.NSTEPS - 1;
  fio::write_line(UNITS_mp_LOG);
  write_statistic("Total elapsed time     ", ff::F(elapsed, 15, 4) + " s");
  write_statistic("CPU time               ", ff::F(cpu - e.CPU_TIME0, 15, 4) + " s");
  fio::write_line(UNITS_mp_LOG);
  // With no step the average is undefined: the field shows zero.
  write_statistic("Average time step      ",
                  ff::F(steps > 0 ? SIMTIME_mp_T_H[3] / steps : 0.0, 15, 4) + " s");
  fio::write_line(UNITS_mp_LOG);
  write_statistic("Time steps             ", ff::I(steps, 16));
  write_statistic("Integrated Jacobians   ", ff::I(e.NFAC_TOTAL, 16));
  write_statistic("Integrated solutions   ", ff::I(e.NIT_TOTAL, 16));
  write_statistic("Integrated evaluations ", ff::I(e.NEVAL_TOTAL, 16));
  fio::write_line(UNITS_mp_LOG, " ");

  if (DISP_PROF) {
    auto row = [elapsed](const char* label, double time) {
      const double share = elapsed > 0.0 ? 100.0 * time / elapsed : 0.0;
      write_statistic(label, ff::F(time, 15, 4) + " s (" + ff::F(share, 5, 2) + " %)");
    };
    fio::write_line(UNITS_mp_LOG);
    fio::write_line(UNITS_mp_LOG, "Profiling");
    fio::write_line(UNITS_mp_LOG, "=========");
    row("Integrated Jacobian factorization ", e.TIME_FACTOR);
    row("Integrated Jacobian solution      ", e.TIME_SOLVE);
    row("Remaining time                    ", elapsed - e.TIME_FACTOR - e.TIME_SOLVE);
  }
  // Until the main routine has closed the run's files a quit signal is only
  // recorded: one that arrived before is announced as any other.
  record_quit_signal_only();
  announce_quit_signal();
}

}  // namespace

void SIMUL_INTEGRATED(std::int32_t& status) {
  Engine e;
  entry(e);
  if (!must_end()) run(e);
  end_of_run(e);
  status = e.STATUS;
}
