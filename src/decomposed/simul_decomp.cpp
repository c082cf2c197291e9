// SIMUL_DECOMPOSED: the decomposed scheme's time loop.
//
// A run: the set-up at its first entry, then one interval between
// disturbances after another (the disturbances due applied at its head),
// each made of time steps; a step is one or more attempts (passes) of the
// network Newton iteration followed by its acceptance stage; after each
// step the accepted point is saved, the observables are written when due
// and the pause time is tested. Everything the loop needs lives in the
// module data, so a paused run returns 112 and the next call resumes at the
// head of the interval.
//
// The run ends only through SETTINGS_mp_END_SIMUL (the STOP time, the kill
// file, the quit signal, the interrupt menu, an error), and always through
// the end of the run: final observables, the last controller update, the
// statistics, the release of the solvers and the working data. A step the
// end flag interrupts is undone, never accepted: a run ends at its last
// accepted point, whatever stopped it.
#include "decomposed/simul_decomp.hpp"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <ctime>
#include <limits>
#include <span>
#include <string>

#include <omp.h>

#include "components/dctl.hpp"
#include "components/inj.hpp"
#include "components/twop.hpp"
#include "components/sync.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/units.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "decomposed/team_fit.hpp"
#include "events/chgprm.hpp"
#include "events/disturb.hpp"
#include "events/flows.hpp"
#include "events/gnuplot.hpp"
#include "events/observ.hpp"
#include "events/simul_interrupt.hpp"
#include "network/net_topo.hpp"
#include "network/sparse_solvers.hpp"
#include "network/topology.hpp"
#include "network/voltage.hpp"

using namespace decomp;

namespace {


double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// --- Signals ------------------------------------------------------------------------
// The handlers only raise flags; the loop serves them from ordinary code.

extern "C" void SIMUL_DECOMPOSED_ip_h_quit(int) {
  quit_requests.fetch_add(1);
  SETTINGS_mp_END_SIMUL.v.store(1);
}

// The quit signal's lines on standard output, one per signal received.
void announce_quit_signals() {
  for (std::int32_t n = quit_requests.exchange(0); n > 0; --n)
    fio::write_line(fio::STDOUT_UNIT, " ***Received Quit Signal***");
}

// The interrupt menu when one was asked for, the quit signal's lines;
// true when the run must end.
bool must_end() {
  serve_interrupt_menu();
  announce_quit_signals();
  return SETTINGS_mp_END_SIMUL;
}

// --- Profiling ------------------------------------------------------------------------

double prof_start() { return DISP_PROF ? omp_get_wtime() : 0.0; }
void prof_stop(std::int32_t row, double start) {
  if (DISP_PROF) PROF_TIME[row] += omp_get_wtime() - start;
}

// --- Observables and the run-time display -------------------------------------------------

void latency_of(std::int32_t unit, double& power, bool& active) {
  if (unit >= 1 && unit <= NB_INJECTIONS) {
    power = injection_point(unit).apparent_power() * bus_sbase(INJ_mp_BUS_INJ[unit]);
    active = INJACTIVE[unit] != 0;
    return;
  }
  const std::int32_t s = unit - NB_INJECTIONS;
  power = 0.0;
  active = true;
  if (s < 1 || s > NET_TOPO_mp_NBSUBNET) return;
  active = SUBNETACTIVE[s] != 0;
  if (NET_TOPO_mp_NBSUBNETCONN[s] < 1) return;
  power = connection_power(s, 1) * NET_TOPO_mp_SBASES[0];
}

// Times of the last point stored in the trajectory buffer and of the last
// run-time curve line (NaN before the first): the end of the run and a pause
// store no second record of a time, and the end of the run writes no second
// curve line.
double recorded_time = std::numeric_limits<double>::quiet_NaN();
double displayed_time = std::numeric_limits<double>::quiet_NaN();

void record_observables() {
  if (!OBS_FILE_OPEN) return;
  OBSERV_MOD_mp_WRITE_OBSERV();
  recorded_time = SIMTIME_mp_T_H[3];
}

void display_point();
void write_curve_point();
void refresh_display();

}  // namespace

void SIMUL_DECOMPOSED_ip_WRITE_OBSERV_DISPLAY() {
  record_observables();
  display_point();
}

namespace {

// The run-time curves of the present point, the plot refreshed at the
// refresh rate, and the active counts under latency.
void display_point() {
  write_curve_point();
  refresh_display();
}

void write_curve_point() {
  if (NBCURVE <= 0) return;
  CurveEngineValues values;
  values.elapsed = FIRST_ITER ? 0.0 : omp_get_wtime() - WALL_TIME0;
  values.solutions = static_cast<std::int32_t>(std::min<std::int64_t>(NSOL_STEP, INT32_MAX));
  values.latency = latency_of;
  write_curve_line(SIMTIME_mp_T_H[3], values);
  displayed_time = SIMTIME_mp_T_H[3];
}

// The plot at the refresh rate (at once when the run ends), with the active
// counts under latency.
void refresh_display() {
  if (NBCURVE <= 0) return;
  if (!SETTINGS_mp_END_SIMUL && omp_get_wtime() - T_LAST_PLOT < GP_REFRESH_RATE) return;
  fio::flush(UNITS_mp_DISPLAY);
  if (CALL_GP) CALL_GNUPLOT();
  T_LAST_PLOT = omp_get_wtime();
  if (!(latenttol > 0.0)) return;
  std::int32_t active = 0;
  for (std::int32_t u = 1; u <= NB_INJECTIONS; ++u) active += INJACTIVE[u] != 0;
  fio::write_line(UNITS_mp_LOG, time_head(SIMTIME_mp_T_H[3]) + " : " + ff::I(active, 8) + "/" + ff::I(NB_INJECTIONS, 8) +
                                    " active injectors.");
  if (NET_TOPO_mp_NBSUBNET >= 1) {
    std::int32_t subnets = 0;
    for (std::int32_t s = 1; s <= NET_TOPO_mp_NBSUBNET; ++s) subnets += SUBNETACTIVE[s] != 0;
    fio::write_line(UNITS_mp_LOG, ff::X(16) + ff::I(subnets, 8) + "/" + ff::I(NET_TOPO_mp_NBSUBNET, 8) +
                                      " active subnetworks.");
  }
}

void observe_if_wanted() {
  if (OBS_FILE_OPEN || NBCURVE > 0) SIMUL_DECOMPOSED_ip_WRITE_OBSERV_DISPLAY();
}

// --- The statistics ---------------------------------------------------------------------

void report_line(const std::string& label, const std::string& value) {
  fio::write_line(UNITS_mp_LOG, label + value);
}

std::string per_unit(std::int64_t total) {
  const std::int64_t units = NB_UNITS;
  return " (on average " + ff::I(units > 0 ? total / units : 0, 16) + " per injector)";
}

void closing_report(double elapsed) {
  fio::write_line(UNITS_mp_LOG);
  report_line("Total elapsed time                   ", ff::F(elapsed, 15, 4) + " s");
  report_line("CPU time per thread                  ",
              ff::F((CPU_TIME_END - CPU_TIME_START) / std::max<std::int32_t>(NB_THREADS, 1), 15, 4) + " s");
  if (DISP_PROF) {
    fio::write_line(UNITS_mp_LOG);
    fio::write_line(UNITS_mp_LOG, "Profiling");
    fio::write_line(UNITS_mp_LOG, "=========");
    static const char* const labels[] = {
        "", "Local system building, factorization and Schur complement factors ",
        "Reduced system eliminations & factorization (network)            ",
        "Reduced system solution (TN network)                              ",
        "Reduced system solution (Sub-networks)                            ",
        "Injector evaluation and solution                                  ",
        "Convergence checks at end of each N-I                             ",
        "Discrete events and other at end of time step                     ",
        "Discrete controller computation (DCTL)                            ",
        "Latency computation                                               ",
        "Writing/displaying Observables                                    ",
        "Time step initialization                                          "};
    auto row = [elapsed](const char* label, double seconds) {
      const double share = elapsed > 0.0 ? 100.0 * seconds / elapsed : 0.0;
      report_line(label, ff::F(seconds, 15, 4) + " s (" + ff::F(share, 5, 2) + " %)");
    };
    double covered = 0.0;
    for (std::int32_t k = 1; k <= 11; ++k) {
      covered += PROF_TIME[k];
      if (k == 4 && NET_TOPO_mp_NBSUBNET < 1) continue;
      row(labels[k], PROF_TIME[k]);
    }
    row("Remaining time                                                    ", elapsed - covered);
  }
  fio::write_line(UNITS_mp_LOG);
  // Without an accepted step the average is undefined: the field shows zero.
  report_line("Average time step                    ",
              ff::F(NBSTEP_ACC > 0 ? SIMTIME_mp_T_H[3] / NBSTEP_ACC : 0.0, 15, 4) + " s");
  fio::write_line(UNITS_mp_LOG);
  report_line("Time steps           ", ff::I(NBSTEP_ACC, 16));
  fio::write_line(UNITS_mp_LOG);
  report_line("Network Jacobians    ", ff::I(TOT_NETJAC, 16));
  report_line("Network solutions    ", ff::I(TOT_NETSOL, 16));
  report_line("Network evaluations  ", ff::I(TOT_NETEVAL, 16));
  if (NET_TOPO_mp_NBSUBNET >= 1) {
    report_line("Subnetwork Jacobians ", ff::I(TOT_SUBJAC, 16));
    report_line("Subnetwork solutions ", ff::I(TOT_SUBSOL, 16));
    report_line("Subnetwork evaluations", ff::I(TOT_SUBEVAL, 15));
  }
  report_line("Injector Jacobians   ", ff::I(TOT_INJJAC, 16) + per_unit(TOT_INJJAC));
  report_line("Injector solutions   ", ff::I(TOT_INJSOL, 16) + per_unit(TOT_INJSOL));
  report_line("Injector evaluations ", ff::I(TOT_INJEVAL, 16) + per_unit(TOT_INJEVAL));
  fio::write_line(UNITS_mp_LOG, " ");
}

// --- The parts of the loop ---------------------------------------------------------------

void first_entry() {
  recorded_time = displayed_time = std::numeric_limits<double>::quiet_NaN();
  install_interrupt_handler();
  quit_requests.store(0);
  install_quit_handler(SIMUL_DECOMPOSED_ip_h_quit);
  // Exceptions raise flags, never traps (the default here).
  clear_fp_exceptions();

  allocate_working_data();
  group_run_controllers();
  SETTINGS_mp_ERROR_FLAG = false;
  // A sub-network counts as settled for the all-latent test until a tap
  // changer of its own says otherwise: its controller clears the flag at
  // each of its updates and raises it again when its voltage is in band,
  // while a sub-network without one has nothing that could move.
  std::fill_n(NET_TOPO_mp_INDEADBAND + 1, NET_TOPO_mp_NBSUBNET, logical{1});
  // The initial point is the first accepted one.
  std::copy_n(VOLTAGE_mp_VX + 1, NBBUS, VOLTAGE_mp_VX_H + 1);
  std::copy_n(VOLTAGE_mp_VY + 1, NBBUS, VOLTAGE_mp_VY_H + 1);

  PAR_INIT_Z_UPDATE();
  const std::int32_t total = NBZCHG_EXC + NBZCHG_TOR + NBZCHG_INJ + NBZCHG_TWOP;
  if (total != 0 && SETTINGS_mp_DISP_CONT) {
    trace_line("");
    trace_line("NOT IN STEADY STATE :  " + ff::I(total, 5) + " z changes applied  (" + ff::I(NBZCHG_EXC, 4) + " EXC " +
               ff::I(NBZCHG_TOR, 4) + " TOR " + ff::I(NBZCHG_INJ, 4) + " INJ " + ff::I(NBZCHG_TWOP, 4) + " LINK)");
  }
  fio::write_line(UNITS_mp_LOG, " ");
  NBSTEP_ACC = 1;
  NSTEP_RESTART = 0;
  TSTEP_PREV = TSTEP = hbar;
  FIRST_ITER = 1;
  AT_HBAR = 1;
  HRESET = 0;
  if (SETTINGS_mp_DISP_CONT) {
    trace_line("");
    trace_line(time_head(SIMTIME_mp_T_H[3]) + " START");
    trace_line("");
  }
  SIM_RUNNING = 1;
  observe_if_wanted();
}

// The head of an interval: its disturbances applied; false when the run
// ends there.
bool interval_head(bool resuming) {
  LATENTTOL_PREV = latenttol;
  const auto applied = [] {
    const auto end = DIST_DONE.begin() + std::min<std::ptrdiff_t>(NBDIST + 1, std::ssize(DIST_DONE));
    return std::count(DIST_DONE.begin(), end, logical{1});
  };
  const auto applied_before = applied();
  DISTURB_MOD_mp_APPLY_DISTURB(TNEXT, NSTEP_RESTART, HRESET, JAC_REFRESH, std::span(SUBNETJACUPD),
                               std::span(BUSJACUPD));
  // An event that moved an injection (the voltage-fault injector) to a bus
  // of another network system moves it into that system's list.
  const bool event_applied = applied() != applied_before;
  if (follow_injection_systems()) NBCOMP_SUB = static_cast<std::int64_t>(NB_INJECTIONS) - NBSUBNETCOMP[0];
  // An event may have moved an injection to another bus.
  if (event_applied) BUS_MISMATCH.build();
  if (JAC_REFRESH) std::fill(SUBNETJACUPD.begin(), SUBNETJACUPD.end(), 1);
  // A call that ended early leaves TNEXT at the present time too; an
  // interval of no length then leads to the next call.
  if (time_reached(SIMTIME_mp_T_H[3], TNEXT) && stop_entry_applied()) {
    SETTINGS_mp_END_SIMUL = true;
  } else {
    // The first step of an interval is recorded whatever $PLOT_STEP says;
    // a resumption that applied no event continues the run as if it had
    // not paused, and records what the run without a pause records.
    if (!resuming || event_applied) T_LAST_OBS = most_negative;
    std::fill(INJACTIVE.begin() + 1, INJACTIVE.end(), 1);
    std::fill(SUBNETACTIVE.begin(), SUBNETACTIVE.end(), 1);
  }
  if (latenttol > 0.0) {
    const double t0 = prof_start();
    if (LATENTTOL_PREV > 0.0) {
      // After an event every unit and sub-network starts its watch afresh,
      // as one that wakes by its own test does. Judged on the statistics
      // they had, on the point before the event, the latent ones would look
      // as quiet as before and meet the event with frozen currents, and
      // those woken by its first step would fall latent again at once, the
      // variance filter being far slower than the step.
      SIMUL_DECOMPOSED_ip_UPDATE_LATENCY(event_applied);
    } else {
      fio::write_line(UNITS_mp_LOG, time_head(SIMTIME_mp_T_H[3]) + " : Latency Activated");
      SIMUL_DECOMPOSED_ip_UPDATE_LATENCY(true);
    }
    prof_stop(9, t0);
  }
  if (JAC_DUMP_REQ) SIMUL_DECOMPOSED_ip_DUMP_JACOBIAN();
  SIMUL_DECOMPOSED_ip_SAVEWORKINGVARIABLES();
  return !must_end();
}

// The step head: false when the step is left for the tail.
bool step_head() {
  ++NSTEP_RESTART;
  REDO_STEP = 1;
  Z_CHANGED = 0;
  if (TSTEP_PREV == hbar) AT_HBAR = 1;
  if (kill_file_found()) SETTINGS_mp_END_SIMUL = true;
  if (must_end()) return false;
  fit_team();
  const double t0 = prof_start();
  PAR_DCTL_UPDATE();
  reactivate_tapped_subnetworks();
  backup_parameters();
  prof_stop(8, t0);
  return !SETTINGS_mp_END_SIMUL;
}

void zero_attempt_counters() {
  NBINJJAC = NBNETFACT = NBSUBFACT = NBINJSOLVE = NBNETSOLVE = NBSUBSOLVE = NBRESEVAL = 0;
  NSOL_STEP = 0;
}

// The attempts of one step until it is accepted or the run ends; true when
// accepted.
bool solve_step() {
  while (REDO_STEP || Z_CHANGED) {
    if (must_end()) return false;
    const double t0 = prof_start();
    if (!Z_CHANGED) {
      std::fill(NBZREP_SYNC.begin(), NBZREP_SYNC.end(), 0);
      std::fill(NBZREP_INJ.begin(), NBZREP_INJ.end(), 0);
      std::fill(NBZREP_TWOP.begin(), NBZREP_TWOP.end(), 0);
      T_BREAK = std::min(PAUSE_TIME.load(), TNEXT);
      choose_step_size();
      CHGPRM_mp_EVALUATE(time_after_step(SIMTIME_mp_T_H[3], TSTEP, T_BREAK), store_ramp_value);
    }
    if (SETTINGS_mp_DISP_CONT) trace_piece(time_head(SIMTIME_mp_T_H[3]) + " +" + ff::F(TSTEP, 7, 4) + " : ");
    set_integration_formula();
    if (REDO_STEP) {
      REDO_STEP = 0;
      zero_attempt_counters();
    }
    prof_stop(11, t0);
    switch (network_newton_pass()) {
      case PassEnd::redo: continue;
      case PassEnd::ended: return false;
      case PassEnd::converged:
      case PassEnd::stopped: acceptance_stage(); break;
    }
    if (SETTINGS_mp_END_SIMUL) return false;
  }
  return true;
}

// An accepted step: latency, the all-latent stop, the bookkeeping.
void after_accepted_step() {
  if (latenttol > 0.0) {
    const double t0 = prof_start();
    SIMUL_DECOMPOSED_ip_UPDATE_LATENCY(false);
    if (LAT_STOP_ALL) {
      // Everything is latent when no in-service machine or injector is
      // active, every sub-network is latent with its tap changers in their
      // dead bands, and no two-port (never latent) is in service. Units out
      // of service are left out: they are never judged, and the voltage-
      // fault injector, out of service but for a voltage fault, would
      // otherwise keep every run from stopping.
      std::int64_t active = 0;
      for (std::int32_t u = 1; u <= NB_INJECTIONS; ++u) active += INJBR[u] == 1 && INJACTIVE[u] != 0;
      for (std::int32_t k = 1; k <= NBTWOP; ++k) active += TWOP_mp_TWOPBR[k] == 1;
      std::int32_t systems = 0, in_band = 0;
      for (std::int32_t s = 1; s <= NET_TOPO_mp_NBSUBNET; ++s) systems += SUBNETACTIVE[s] != 0;
      for (std::int32_t s = 1; s <= NET_TOPO_mp_NBSUBNET; ++s) in_band += NET_TOPO_mp_INDEADBAND[s] != 0;
      if (active == 0 && systems == 0 && in_band == NET_TOPO_mp_NBSUBNET) {
        trace_line("All equipment is latent. So, the simulation stops.");
        fio::write_line(UNITS_mp_LOG, "All equipment is latent. So, the simulation stops.");
        SETTINGS_mp_END_SIMUL = true;
      }
    }
    prof_stop(9, t0);
  }
  const double t0 = prof_start();
  accepted_step_bookkeeping();
  prof_stop(11, t0);
}

enum class Tail { next_step, pause, end };

// An error raised in the step ends the run with -1; true then.
bool end_on_error(std::int32_t& status) {
  if (!SETTINGS_mp_ERROR_FLAG) return false;
  SETTINGS_mp_END_SIMUL = true;
  status = -1;
  return true;
}

// `pause` receives the pause time read for the test. Only an accepted step
// is observed: after a step left unaccepted the working point is the last
// accepted one again (abandon_step), which the end of the run records when
// no step tail did.
Tail step_tail(std::int32_t& status, double& pause, bool accepted) {
  trace_close_pending();
  end_on_error(status);
  SIMUL_DECOMPOSED_ip_SAVEWORKINGVARIABLES();
  const double t = SIMTIME_mp_T_H[3];
  if (accepted && (T_LAST_OBS == most_negative || time_reached(t, T_LAST_OBS + PLOT_STEP))) {
    const double t0 = prof_start();
    observe_if_wanted();
    T_LAST_OBS = t;
    prof_stop(10, t0);
  }
  // Recording the step may fail too (a value that is not finite, a full
  // disk): the run ends there, it never pauses on an error.
  end_on_error(status);
  pause = PAUSE_TIME.load();
  const bool ending = SETTINGS_mp_END_SIMUL;
  if (time_reached(t, pause) && !ending) return Tail::pause;
  return ending ? Tail::end : Tail::next_step;
}

// The point of the pause is recorded (once: not again when the step that
// reached it was) and the plot refreshed at once. False when that failed
// (a value that is not finite, a full disk): the run then ends with -1
// instead of pausing, since a resumed run would go on as if nothing had
// happened.
bool pause_run(double pause, std::int32_t& status) {
  if (SETTINGS_mp_DISP_DISC) fio::flush(UNITS_mp_DISC);
  if (SETTINGS_mp_DISP_CONT) fio::flush(UNITS_mp_OUT);
  T_LAST_PLOT = most_negative;
  if (!(recorded_time == SIMTIME_mp_T_H[3])) record_observables();
  display_point();
  if (end_on_error(status)) return false;
  fio::write_line(UNITS_mp_LOG, "Pausing at " + ff::F(pause, 12, 3));
  return true;
}

// The final point, the last accepted one, is recorded and shown unless the
// last step tail already did: a trajectory and the curves hold each time once.
void end_of_run() {
  // A signal that ended the step in progress is announced here.
  announce_quit_signals();
  if (!(recorded_time == SIMTIME_mp_T_H[3])) record_observables();
  if (!(displayed_time == SIMTIME_mp_T_H[3])) write_curve_point();
  refresh_display();
  const double t0 = prof_start();
  PAR_DCTL_UPDATE_FINAL();
  reactivate_tapped_subnetworks();
  prof_stop(8, t0);
  CPU_TIME_END = cpu_seconds();
  --NBSTEP_ACC;
  const double elapsed = FIRST_ITER ? 0.0 : omp_get_wtime() - WALL_TIME0;
  WALL_TIME0 = elapsed;
  for (std::int32_t s = 0; s <= NET_TOPO_mp_NBSUBNET; ++s) {
    std::int32_t ignored = 0;
    SPARSE_SOLVERS_mp_FINALIZE_SPARSE_SOLVER(s, ignored);
  }
  closing_report(elapsed);
  release_working_data();
  // Until the main routine has closed the run's files a quit signal is only
  // recorded: one that arrived before is announced as any other.
  record_quit_signal_only();
  announce_quit_signals();
}

// Intervals and steps until the run ends (false) or pauses (true).
bool run(std::int32_t& status, bool resuming) {
  for (;;) {
    if (SETTINGS_mp_END_SIMUL || !interval_head(resuming)) return false;
    resuming = false;
    while (!time_reached(SIMTIME_mp_T_H[3], TNEXT)) {
      // A step is either accepted or, the run ending, undone.
      const bool accepted = step_head() && solve_step();
      if (accepted)
        after_accepted_step();
      else
        abandon_step();
      double pause = 0.0;
      switch (step_tail(status, pause, accepted)) {
        case Tail::next_step: break;
        case Tail::end: return false;
        case Tail::pause: return pause_run(pause, status);
      }
    }
  }
}

}  // namespace

void SIMUL_DECOMPOSED(std::int32_t& status) {
  status = 0;
  const bool resuming = SIM_RUNNING;
  start_team_fit();
  if (!resuming)
    first_entry();
  else
    clear_fp_exceptions();  // what the host raised during the pause is not the run's
  if (run(status, resuming)) {
    end_team_fit();
    status = 112;
    return;
  }
  end_of_run();
  end_team_fit();
  if (SETTINGS_mp_ERROR_FLAG) status = -1;
}
