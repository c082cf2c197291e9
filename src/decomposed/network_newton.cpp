// The network Newton iteration of the decomposed engine: one attempt (a
// pass) at a time step, with the refresh policy that decides which Jacobians
// each iteration renews and the failures that give the attempt up.
//
// An iteration: the Jacobian pass under the refresh flags, the units' and
// sub-networks' elimination onto the transmission network, its correction
// and the sub-networks', one Newton step of every unit with its voltages
// fixed, then the mismatch after the correction and the decisions on
// refreshes, alarms and the iteration limit. Jacobians are reused over
// iterations and steps (a simplified Newton method) until a flag asks for
// them: the convergence is judged on the true mismatches, so a stale
// Jacobian costs iterations, never accuracy.
//
// The iteration limit counts every iteration, those that corrected nothing
// included, so no run of idle iterations can keep a pass going forever.
//
// On the team an iteration is at most two jobs. The Jacobian pass is one,
// when something asks for it; everything from the transmission network's
// substitutions to the mismatch after the units' step is the other, whose
// members meet only where the data need it: between the phases of the
// substitutions, before the units read the corrected voltages, and before
// the buses read the units' new currents. The bookkeeping between those
// phases is done by the member that arrives last at the meeting, the trace
// pieces and profile marks by member 0 (the calling thread), so every
// result, count and line is the one of the loops run one after the other.
//
// The units' reduction terms of the next iteration (w . r, which the
// Jacobian pass computes for every unit still iterated) are made at the end
// of the second job, each by the member that has just evaluated its unit;
// when the next iteration needs no Jacobian, no first job is started.
#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <ctime>
#include <string>

#include <omp.h>

#include "components/sync.hpp"
#include "components/inj.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/units.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "network/bus.hpp"
#include "network/net_topo.hpp"

using namespace decomp;

namespace {

// Iterations of the pass, idle ones included (the limit's own count).
std::int32_t ITER_ALL = 0;

// The machines' and injectors' reduction terms were made at the end of the
// last iteration of this pass, for the point its Jacobian pass would see;
// the floating-point exceptions that raised, for that pass to raise.
bool reduction_terms_ready = false;
int reduction_terms_exceptions = 0;


std::string g11(double v) { return ff::G(v, 11, 4); }

bool any_of(const std::vector<logical>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](logical f) { return f != 0; });
}

double largest(const std::vector<double>& v, std::size_t from) {
  double m = most_negative;
  for (std::size_t i = from; i < v.size(); ++i)
    if (v[i] > m) m = v[i];
  return m;
}

void activate_everything() {
  std::fill(INJACTIVE.begin() + 1, INJACTIVE.end(), 1);
  std::fill(SUBNETACTIVE.begin(), SUBNETACTIVE.end(), 1);
  std::fill(COMPSOLVE.begin() + 1, COMPSOLVE.end(), 1);
}

double prof_mark() { return DISP_PROF ? omp_get_wtime() : 0.0; }
void prof_add(std::int32_t row, double& mark) {
  if (!DISP_PROF) return;
  const double now = omp_get_wtime();
  PROF_TIME[row] += now - mark;
  mark = now;
}

// --- Failures ---------------------------------------------------------------------

void high_mismatch_test() {
  if (!(NETMISM_MAX > MISM_ALARM)) return;
  ++NBHIGHMISM;
  if (NBHIGHMISM > NBHIGHMISM_MAX) {
    JAC_REFRESH = 1;
    activate_everything();
    if (TSTEP > hmin)
      iteration_retry(ff::X(25) + "it " + ff::I(ITER_NET + 1, 2) + " Frequent high network mismatches ");
  } else if (!FULL_UPDATE) {
    for (std::int32_t s = 1; s <= NET_TOPO_mp_NBSUBNET; ++s)
      if (SUBNETMISM[s] > NETTOL) SUBNETJACUPD[s] = 1;
  }
}

bool converged() { return !(NETMISM_MAX > NETTOL || INJCORR_MAX > SETTINGS_mp_BLOCKTOL1); }

// True when the pass failed at the limit (a retry, or the end of the run at
// the minimum step).
bool iteration_limit_test() {
  if (any_of(SUBNOTCONV)) ++ITER_NET;
  const bool at_limit = ITER_NET == MAXITER || ITER_INJ == MAXITER || ITER_ALL >= MAXITER;
  if (!at_limit || converged()) return false;
  JAC_REFRESH = 1;
  if (TSTEP > hmin) {
    activate_everything();
    iteration_retry(ff::X(25) + "it " + ff::I(ITER_NET, 2) + " Maximum number of iterations reached ");
  } else {
    const std::string t = time_head(SIMTIME_mp_T_H[3]);
    write_log_line(t + "            Divergence. Simulation stopped ");
    trace_line(t + " Integration failed at minimum step size ");
    SETTINGS_mp_END_SIMUL = true;
  }
  return true;
}

// --- Refresh policy ----------------------------------------------------------------

void twoport_refresh_rule() {
  for (std::int32_t tp = 1; tp <= NBTWOP; ++tp) {
    const std::int32_t u = NB_INJECTIONS + tp;
    MAXCOMPMISM[u] = largest_abs(FCOMP.data(), ADXCOMP[u], ADXCOMP[u + 1] - 1);
    if (MAXCOMPCORR[u] < SETTINGS_mp_BLOCKTOL1) {
      if (SKIP_CONV) {
        COMPSOLVE[u] = 0;
        PREVCOMPMISM[u] = std::max(PREVCOMPMISM[u], MAXCOMPMISM[u]);
      }
    } else if (MAXCOMPMISM[u] > MISM_RATIO_INJ * PREVCOMPMISM[u] && !FULL_UPDATE) {
      JACUPD[u] = 1;
    }
  }
}

// --- Trace pieces --------------------------------------------------------------------

void network_piece() {
  if (!SETTINGS_mp_DISP_CONT) return;
  if (INJCORR_MAX != huge) trace_piece(ff::X(25));
  if (any_of(SUBNOTCONV))
    trace_piece("net it " + ff::I(ITER_NET, 2) + " NET  " + g11(NETMISM_MAX) + ff::X(9));
  else
    trace_piece("          NET  " + g11(NETMISM_MAX) + ff::X(9));
}

// The system with the largest correction, and within it the bus of the
// largest correction (the first on ties).
void correction_piece() {
  if (!SETTINGS_mp_DISP_CONT) return;
  if (!any_of(SUBNOTCONV)) {
    trace_piece(" ");
    trace_end_line();
    return;
  }
  std::int32_t s = 0;
  for (std::int32_t k = 1; k <= NET_TOPO_mp_NBSUBNET; ++k)
    if (MAXNETCORR[k] > MAXNETCORR[s]) s = k;
  std::int32_t row = 2 * SUBNETPTR[s] - 1;
  for (std::int32_t r = row; r <= 2 * SUBNETPTR[s + 1] - 2; ++r)
    if (std::abs(NETMISM[r]) > std::abs(NETMISM[row])) row = r;
  trace_piece("         => " + g11(NETCORR_MAX) + " (" + SUBNETNAME[s].str() + "," + BUS_mp_BUSNAME[(row + 1) / 2].str() +
              ")");
  trace_end_line();
}

void injector_pieces(bool solved) {
  if (!SETTINGS_mp_DISP_CONT) return;
  if (solved)
    trace_piece(ff::X(25) + "inj it " + ff::I(ITER_INJ, 2) + " INJ  " + g11(INJMISM_MAX) + ff::X(12));
  else
    trace_piece(ff::X(35) + "INJ  " + g11(INJMISM_MAX) + ff::X(12));
  if (NBINJJAC > NBINJJAC_MARK)
    trace_piece(ff::I(NBINJJAC - NBINJJAC_MARK, 5) + "  JU ");
  else
    trace_piece(ff::X(10));
  if (solved) {
    std::int32_t worst = 1;
    for (std::int32_t u = 2; u <= NB_UNITS; ++u)
      if (MAXCOMPCORR[u] > MAXCOMPCORR[worst]) worst = u;
    trace_piece(ff::I(NBINJSOLVE - NBINJSOLVE_MARK, 5) + " S  => " + g11(INJCORR_MAX) + " (" + unit_name(worst) + ")");
  } else {
    trace_piece(" ");
  }
  trace_end_line();
}

void closing_lines() {
  if (!SETTINGS_mp_DISP_CONT) return;
  if (any_of(SUBNOTCONV))
    trace_line(ff::X(25) + "net it " + ff::I(ITER_NET, 2) + " NET  " + g11(NETMISM_MAX) + ff::X(9));
  else
    trace_line(ff::X(35) + "NET  " + g11(NETMISM_MAX) + ff::X(9));
  if (NBINJSOLVE > NBINJSOLVE_MARK)
    trace_line(ff::X(25) + "inj it " + ff::I(ITER_INJ, 2) + " INJ  " + g11(INJMISM_MAX) + ff::X(12));
  else
    trace_line(ff::X(35) + "INJ  " + g11(INJMISM_MAX));
}

void lazy_units() {
  if (!SETTINGS_mp_DISP_CONT || any_of(SUBNOTCONV) || ITER_INJ < 16) return;
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) {
    if (!(MAXCOMPCORR[u] > SETTINGS_mp_BLOCKTOL1)) continue;
    const char* kind = u <= SYNC_mp_NBSYNC ? " SYNC: " : u <= NB_INJECTIONS ? " UDIM: " : " TWOP: ";
    write_log_line(time_head(SIMTIME_mp_T_H[3]) + " " + ff::I(ITER_INJ, 3) + " Lazy INJ: " + kind + unit_name(u));
  }
}

void report_reduction_nans() {
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) {
    const double* r = SCHURRHS[u];
    if (!(std::isnan(r[0]) || std::isnan(r[1]) || std::isnan(r[2]) || std::isnan(r[3]))) continue;
    const char* kind = u <= SYNC_mp_NBSYNC ? " SYNC " : u <= NB_INJECTIONS ? " INJ " : " TWOP ";
    report_error(time_head(SIMTIME_mp_T_H[3]) + " --- RHS Ellim. NaN:" + kind + unit_name(u));
  }
}

// --- The pass ---------------------------------------------------------------------

// The residuals at the accepted point, then the time advanced by the step;
// false when the end flag was found set.
bool open_pass() {
  std::fill(SUBNETMISM.begin(), SUBNETMISM.end(), 0.0);
  std::fill(FCOMP.begin(), FCOMP.end(), 0.0);
  std::atomic<int> raised{0};
  PAR_NET_RESIDUALS(&raised);
  // The first iteration's reduction terms, every unit iterated (below).
  reduction_terms_ready = true;
  reduction_terms_exceptions = raised.load();
  ++TOT_NETEVAL;
  TOT_SUBEVAL += NET_TOPO_mp_NBSUBNET;
  if (SETTINGS_mp_END_SIMUL) return false;
  NETMISM_MAX = largest(SUBNETMISM, 0);
  opening_twoport_residuals();
  INJMISM_MAX = largest(MAXCOMPMISM, 1);
  if (SETTINGS_mp_END_SIMUL) return false;
  NBHIGHMISM = ITER_NET = ITER_INJ = ITER_NETJAC = ITER_INJJAC = ITER_ALL = 0;
  INJCORR_MAX = huge;
  SIMTIME_mp_T_H[3] = time_after_step(SIMTIME_mp_T_H[3], TSTEP, T_BREAK);
  std::fill(COMPSOLVE.begin() + 1, COMPSOLVE.end(), 1);
  std::fill(SUBNOTCONV.begin(), SUBNOTCONV.end(), 1);
  return true;
}

enum class Iteration { go_on, ended };

bool in_service(std::int32_t u) {
  return is_twoport_unit(u) ? TWOP_mp_TWOPBR[u - NB_INJECTIONS] == 1 : INJBR[u] == 1;
}

// Whether this iteration's Jacobian pass would do more than the reduction
// terms made at the end of the last one: a refresh asked for at any level
// (an out-of-service unit keeps its JACUPD, which the pass leaves alone).
bool jacobian_pass_needed() {
  if (!reduction_terms_ready || JAC_REFRESH || any_of(SUBNETJACUPD)) return true;
  for (std::int32_t b = 1; b <= NBBUS; ++b)
    if (BUSJACUPD[b]) return true;
  for (std::int32_t u = 1; u <= NB_UNITS; ++u)
    if (JACUPD[u] && in_service(u)) return true;
  return false;
}

// The rest of a Jacobian pass that refreshes nothing: the two-ports'
// reduction terms (their iteration flags move after the last job), the
// exceptions the machines' and injectors' terms raised, the NaN test of
// every unit's terms.
void reuse_reduction_terms() {
  for (std::int32_t u = NB_INJECTIONS + 1; u <= NB_UNITS; ++u) twoport_reduction_terms(u);
  if (reduction_terms_exceptions != 0) std::feraiseexcept(reduction_terms_exceptions);
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) {
    const double* r = SCHURRHS[u];
    if (std::isnan(r[0]) || std::isnan(r[1]) || std::isnan(r[2]) || std::isnan(r[3])) {
      report_reduction_nans();
      return;
    }
  }
}

// Every machine's and injector's reduction terms for the next iteration,
// the member's own exception flags kept apart from those they raise.
void make_reduction_terms(std::atomic<int>& raised) {
  const int now = exceptions_apart([] {
    static_loop(1, NB_INJECTIONS, 0, [](std::int32_t u) { injection_reduction_terms(u, COMPSOLVE[u] != 0); });
  });
  if (now != 0) raised.fetch_or(now, std::memory_order_relaxed);
}

// The second job's shared state.
struct Correction {
  NetworkCorrection transmission = NetworkCorrection::solved;
  TransmissionSolve solve;
  SubnetSolves subnets;
  UnitSolves units;
  TransmissionMismatch mismatch;
  bool stop_before_units = false, stop_before_mismatch = false;
  std::atomic<int> raised{0};
};

bool fork_correction() {
  return fork_units(NB_UNITS) || fork_rows(2 * (SUBNETPTR[1] - SUBNETPTR[0])) || fork_light(NBBUS) ||
         fork_systems(NET_TOPO_mp_NBSUBNET + 1);
}

// Whether the transmission network's largest mismatch is left to the
// rows' forward phase of its correction (see reduce_transmission_rhs).
bool defer_transmission_largest() {
  return !SKIP_CONV && NET_TOPO_mp_NBSUBNET == 0 && fork_correction() && team_members() > 1;
}

// Network corrections, the units' step and the mismatch after it: the
// iteration from the transmission network's solve on, in one job.
Iteration correct_and_evaluate(double& mark, bool defer_largest) {
  Correction c;
  const int members = fork_correction() ? team_members() : 1;
  c.transmission = prepare_transmission_solve(c.solve, members, defer_largest);
  if (c.transmission == NetworkCorrection::ended) return Iteration::ended;
  const bool solved = c.transmission == NetworkCorrection::solved;
  const bool subnets = c.transmission != NetworkCorrection::all_skipped && NET_TOPO_mp_NBSUBNET >= 1;
  if (members > 1) BUS_MISMATCH.balance(members);
  // The inner branches' admittances are refreshed while member 0 works
  // the transmission solve's serial part, else after the units' step.
  c.solve.refresh_branches = solved && members > 1;
  // What the loops did between the corrections and the units' step.
  const auto before_units = [&c] {
    c.stop_before_units = SETTINGS_mp_END_SIMUL;
    if (c.stop_before_units) return;
    JAC_REFRESH = 0;
    if (any_of(SUBNOTCONV)) NETCORR_MAX = largest(MAXNETCORR, 0);
    INJMISM_PREV = INJMISM_MAX;
    NBINJSOLVE_MARK = NBINJSOLVE;
  };
  team_region(members, [&] {
    const bool lead = team::me() == 0;
    if (solved) solve_transmission_on_team(c.solve);
    team::barrier([&] {
      if (solved) finish_transmission_solve(c.solve);
      c.subnets.ending = end_flag_before_solver();
      if (!subnets) before_units();
    });
    if (lead && c.transmission != NetworkCorrection::all_skipped) prof_add(3, mark);
    if (subnets) {
      subnet_solves_on_team(c.subnets);
      team::barrier([&] {
        finish_subnet_solves(c.subnets);
        before_units();
      });
    }
    if (c.stop_before_units) return;
    if (lead) {
      correction_piece();
      prof_add(4, mark);
    }
    solve_units_on_team(c.units);
    if (!c.solve.refresh_branches) refresh_branches_on_team();
    team::barrier([&] {
      finish_unit_solves(c.units);
      c.stop_before_mismatch = SETTINGS_mp_END_SIMUL;
      if (c.stop_before_mismatch) return;
      PREVNETMISM = SUBNETMISM;
      std::fill(SUBNETMISM.begin(), SUBNETMISM.end(), 0.0);
      std::fill(SUBNETJACUPD.begin(), SUBNETJACUPD.end(), 0);
    });
    if (lead) prof_add(5, mark);
    if (c.stop_before_mismatch) {
      gather_fp_exceptions();
      return;
    }
    mismatch_on_team(c.mismatch);
    make_reduction_terms(c.raised);
    gather_fp_exceptions();
  });
  if (c.stop_before_units) return Iteration::ended;

  const bool solved_units = NBINJSOLVE > NBINJSOLVE_MARK;
  injector_pieces(solved_units);
  if (solved_units) ++ITER_INJ;
  if (NBINJJAC > NBINJJAC_MARK) ITER_INJJAC = ITER_INJ;
  if (c.stop_before_mismatch) return Iteration::ended;

  finish_mismatch(c.mismatch);
  reduction_terms_ready = true;
  reduction_terms_exceptions = c.raised.load();
  ++TOT_NETEVAL;
  TOT_SUBEVAL += NET_TOPO_mp_NBSUBNET;
  NETMISM_PREV = NETMISM_MAX;
  NETMISM_MAX = largest(SUBNETMISM, 0);
  if (SETTINGS_mp_END_SIMUL) return Iteration::ended;
  return Iteration::go_on;
}

Iteration iterate(double& mark) {
  if (FIRST_ITER) {
    std::fill(std::begin(PROF_TIME), std::end(PROF_TIME), 0.0);
    PROF_T0 = 0.0;
    CPU_TIME_START = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    WALL_TIME0 = omp_get_wtime();
    FIRST_ITER = 0;
    JAC_REFRESH = 1;
  }
  ++ITER_ALL;
  network_piece();
  mark = prof_mark();
  if (JAC_REFRESH || any_of(SUBNETJACUPD)) ITER_NETJAC = ITER_NET;
  NBINJJAC_MARK = NBINJJAC;
  if (!jacobian_pass_needed())
    reuse_reduction_terms();
  else if (PAR_COMP_JACOBIANS())
    report_reduction_nans();
  reduction_terms_ready = false;
  prof_add(1, mark);
  if (SETTINGS_mp_END_SIMUL) return Iteration::ended;

  PAR_SCHUR_INSERT();
  insert_twoport_schur();
  NBSUBFACT_MARK = NBSUBFACT;
  if (NET_TOPO_mp_NBSUBNET >= 1) PAR_SUBNET_FACTOR();
  if (SETTINGS_mp_END_SIMUL) return Iteration::ended;
  NBNETFACT_MARK = NBNETFACT;
  eliminate_sublinks();
  const bool defer_largest = defer_transmission_largest();
  reduce_transmission_rhs(defer_largest);
  factorise_transmission_network();
  if (SETTINGS_mp_DISP_CONT) trace_piece(factorisation_trace_piece());
  prof_add(2, mark);

  if (correct_and_evaluate(mark, defer_largest) == Iteration::ended) return Iteration::ended;

  lazy_units();
  twoport_refresh_rule();
  INJMISM_MAX = largest(MAXCOMPMISM, 1);
  global_refresh_test();
  high_mismatch_test();
  if (!iteration_limit_test()) periodic_refresh();
  prof_add(6, mark);
  return Iteration::go_on;
}

}  // namespace

// Back to the last accepted point, to solve the step again from its head
// with a new step size (the minimum one, since the restart count is 1).
void iteration_retry(const std::string& line) {
  SIMTIME_mp_T_H[3] = SIMTIME_mp_T_H[2];
  AT_HBAR = 0;
  if (Z_CHANGED) {
    Z_CHANGED = 0;
    PAR_RESTORE_MODEL_DATA();
  }
  PAR_RESTORE_SOLUTION();
  NSTEP_RESTART = 1;
  ITER_LAST = (ITER_TARGET + ITER_BAND) * ITER_FACTOR;
  trace_line(line);
  REDO_STEP = 1;
}

void global_refresh_test() {
  if (NETMISM_MAX > NETTOL && INJCORR_MAX > SETTINGS_mp_BLOCKTOL1 && NETMISM_MAX > MISM_RATIO_NET * NETMISM_PREV &&
      INJMISM_MAX > MISM_RATIO_INJ * INJMISM_PREV && ITER_NET > NETJAC_PERIOD && !Z_CHANGED && !FULL_UPDATE)
    JAC_REFRESH = 1;
}

void periodic_refresh() {
  if (ITER_NET - ITER_NETJAC == NETJAC_PERIOD) {
    if (FULL_UPDATE)
      JAC_REFRESH = 1;
    else if (NETMISM_MAX > NETTOL)
      std::fill(SUBNETJACUPD.begin(), SUBNETJACUPD.end(), 1);
  } else if (ITER_INJ - ITER_INJJAC == INJJAC_PERIOD) {
    for (std::int32_t u = 1; u <= NB_UNITS; ++u)
      if (COMPSOLVE[u]) JACUPD[u] = 1;
  }
}

PassEnd network_newton_pass() {
  double mark = prof_mark();
  if (!open_pass()) return PassEnd::ended;
  prof_add(11, mark);
  for (;;) {
    if (converged()) break;
    if (REDO_STEP || SETTINGS_mp_END_SIMUL) break;
    if (iterate(mark) == Iteration::ended) {
      trace_close_pending();
      return PassEnd::ended;
    }
  }
  if (REDO_STEP) return PassEnd::redo;
  if (SETTINGS_mp_END_SIMUL) return PassEnd::stopped;
  closing_lines();
  return PassEnd::converged;
}
