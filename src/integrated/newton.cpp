// The Newton solution of one time step of the integrated engine: residuals
// at the start of the step, simplified Newton iterations on the one sparse
// Jacobian (rebuilt only when a rule asks for it), scaled corrections, the
// convergence test, the high-mismatch alarm, the failures that redo the step
// or end the run, and the Newton table on the continuous trace.
//
// Convergence needs the network mismatch within NETTOL and every scaled
// state correction within BLOCKTOL1. A value that is not finite (in the
// mismatch, the component residuals or the corrections) never passes: the
// largest magnitude of a vector holding one is NaN, and NaN fails every
// comparison used here.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/units.hpp"
#include "events/chgprm.hpp"
#include "events/disturb.hpp"
#include "integrated/integrated_engine.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/network_equations.hpp"
#include "network/sparse_solvers.hpp"
#include "network/voltage.hpp"

namespace integrated {

namespace {

constexpr std::int32_t max_corrections = 30;
constexpr std::int32_t high_mismatches_allowed = 2;
constexpr std::int32_t iterations_per_rebuild = 3;
constexpr double iteration_count_after_failure = 14.0;
constexpr std::int32_t instance = 0;

std::int32_t machines_and_injectors() { return SYNC_mp_NBSYNC + UDIM_mp_NBINJ; }
std::int32_t twoport_of(std::int32_t u) { return u - machines_and_injectors(); }

// Largest magnitude of v[1 .. n]; NaN as soon as one value is not finite,
// `empty` when n is 0.
double largest_abs(const double* v, std::int32_t n, double empty) {
  if (n <= 0) return empty;
  double m = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const double a = std::abs(v[i]);
    if (!std::isfinite(a)) return std::numeric_limits<double>::quiet_NaN();
    m = std::max(m, a);
  }
  return m;
}

double comp_mism(const Engine& e) { return largest_abs(e.fcomp, e.nx, std::numeric_limits<double>::lowest()); }

bool converged(const Engine& e) {
  return e.NET_MISM <= NETTOL && e.MAX_DX <= SETTINGS_mp_BLOCKTOL1 && !std::isnan(e.COMP_MISM);
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// --- Trace lines --------------------------------------------------------------

bool trace_on() { return SETTINGS_mp_DISP_CONT != 0; }
void trace(const std::string& s) { fio::write(UNITS_mp_OUT, s); }
void trace_line(const std::string& s) { fio::write_line(UNITS_mp_OUT, s); }
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string num(double v) { return ff::E(v, 11, 4); }

// A value as a list-directed write shows it.
std::string free_format(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.16G", v);
  return buf;
}

// A value that is not finite ends the run as an error: no later iterate can
// be trusted, and a run reported as a success must hold no such value. The
// line goes to the log, the console's standard output or the trace file of
// an embedded run.
void report_invalid(const std::string& what) {
  fio::write_line(UNITS_mp_LOG, " " + what);
  SETTINGS_mp_ERROR_FLAG = true;
  SETTINGS_mp_END_SIMUL = 1;
}

// --- Pieces of the iteration -------------------------------------------------

double* unit_states(Engine& e, std::int32_t u) { return e.XALL.data() + e.ADXALL[u]; }
double* unit_residuals(Engine& e, std::int32_t u) { return e.fcomp + e.ADXALL[u]; }

bool in_service(std::int32_t u) {
  return u <= machines_and_injectors() ? INJBR[u] == 1 : TWOP_mp_TWOPBR[twoport_of(u)] == 1;
}

void discretise_unit(Engine& e, std::int32_t u) {
  double* x = unit_states(e, u);
  double* f = unit_residuals(e, u);
  if (u <= machines_and_injectors())
    ALG_F(u, INJTYPE[u], TSTEP, INTCOEF0, INTCOEF_F, INTCOEF_X, x, f);
  else
    ALG_F_TWOP(twoport_of(u), TSTEP, INTCOEF0, INTCOEF_F, INTCOEF_X, x, f);
}

// f of unit u (in service) at time t, discretised when asked.
void evaluate_unit(Engine& e, std::int32_t u, double t, bool discretise) {
  const double* x = unit_states(e, u);
  double* f = unit_residuals(e, u);
  if (u <= machines_and_injectors()) {
    const std::int32_t bus = INJ_mp_BUS_INJ[u];
    EVAL_F(u, bus, INJTYPE[u], t, VOLTAGE_mp_VX[bus], VOLTAGE_mp_VY[bus], x, f);
  } else {
    const std::int32_t p = twoport_of(u), o = TWOPORIG[p], x2 = TWOPEXTR[p];
    EVAL_F_TWOP(p, t, VOLTAGE_mp_VX[o], VOLTAGE_mp_VY[o], VOLTAGE_mp_VX[x2], VOLTAGE_mp_VY[x2], x, f);
  }
  if (discretise) discretise_unit(e, u);
}

// Column 3 of the residual histories := the component part of FSYS.
void keep_start_residuals(const Engine& e) {
  const std::int32_t ns = SYNC_mp_NBSYNC, ni = UDIM_mp_NBINJ;
  auto keep = [&e](std::int32_t first_unit, std::int32_t last_unit, double* column) {
    if (last_unit < first_unit) return;
    const std::int32_t a = e.ADXALL[first_unit], n = e.ADXALL[last_unit + 1] - a;
    std::copy_n(e.fcomp + a, n, column + 1);
  };
  keep(1, ns, FSYNC_H[3]);
  keep(ns + 1, ns + ni, FINJ_H[3]);
  keep(ns + ni + 1, e.nu, FTWOP_H[3]);
}

void identity_block(const BlockView& A, std::int32_t n, const BlockView& B, const BlockView& C) {
  std::fill_n(A.data(), A.size, 0.0);
  for (std::int32_t j = 0; j < n; ++j) A.data()[j * n + j] = 1.0;
  std::fill_n(B.data(), B.size, 0.0);
  std::fill_n(C.data(), C.size, 0.0);
}

// A unit's current enters its bus rows with -1, except at a solidly faulted
// bus, whose rows read V = 0 (the same test as the network equations).
double current_coefficient(std::int32_t bus) { return neteq::solidly_faulted(bus) ? 0.0 : -1.0; }

bool bus_refresh_requested(const Engine& e) {
  for (std::int32_t b = 1; b <= NBBUS; ++b)
    if (e.BUS_REFRESH[b]) return true;
  return false;
}

// Adds the corrections of unit u (in FSYS, at its rows) to its states and
// returns its largest scaled correction. The first `currents` states are the
// terminal currents, judged against NETTOL.
double correct_unit(Engine& e, std::int32_t u, std::int32_t currents) {
  const std::int32_t n = unit_size(e, u);
  double* x = unit_states(e, u);
  const double* d = unit_residuals(e, u);
  double largest = 0.0;
  for (std::int32_t j = 0; j < n; ++j) {
    x[j] += d[j];
    double scaled;
    if (j < currents)
      scaled = d[j] * SETTINGS_mp_BLOCKTOL1 / NETTOL;
    else if (std::abs(x[j]) > 1.0)
      scaled = SETTINGS_mp_BLOCKTOL1 * d[j] / (SETTINGS_mp_BLOCKTOL2 * x[j]);
    else
      scaled = d[j];
    const double a = std::abs(scaled);
    largest = std::isfinite(a) && !std::isnan(largest) ? std::max(largest, a) : std::numeric_limits<double>::quiet_NaN();
  }
  return largest;
}

void newton_head_line(const Engine& e, bool rebuild) {
  if (!trace_on()) return;
  trace((e.NEWTON_IT == 0 ? std::string() : blanks(25)) + "it " + ff::I(e.NEWTON_IT, 2) + " NET  " + num(e.NET_MISM) +
        blanks(9) + (rebuild ? "     INT JU " : blanks(12)));
}

void fail_and_redo(Engine& e, std::int32_t count, const char* what) {
  restore_last_accepted(e);
  if (trace_on()) trace_line(blanks(25) + "it " + ff::I(count, 2) + what);
}

// One iteration (a correction), C of the algorithm. Returns early only when
// the sparse front failed, leaving the iterate as it was.
void iterate(Engine& e, bool rebuild) {
  const double t = SIMTIME_mp_T_H[3];
  if (rebuild) {
    assemble_jacobian(e, t);
    e.IT_LAST_FAC = e.NEWTON_IT;
    const double w0 = DISP_PROF ? wall_seconds() : 0.0;
    SPARSE_SOLVERS_mp_FAC_JACOB(instance, e.STATUS);
    if (DISP_PROF) e.TIME_FACTOR += wall_seconds() - w0;
    ++e.NFAC_STEP;
    if (e.STATUS != 0) {
      // The factors are unusable: no solve is attempted with them.
      if (trace_on()) trace_line(" Problem with the Jacobian factorization");
      SETTINGS_mp_END_SIMUL = 1;
      return;
    }
    e.REFRESH_JAC = 0;
    e.JAC_A0 = INTCOEF0;
    e.JAC_H = TSTEP;
  }

  ++e.NIT_STEP;
  e.COMP_MISM = comp_mism(e);
  const double residual_before = std::max(e.NET_MISM, e.COMP_MISM);
  for (std::int32_t i = 1; i <= e.NBUNK; ++i) e.FSYS[i] = -e.FSYS[i];

  for (std::int32_t i = 1; i <= 2 * NBBUS; ++i)
    if (!std::isfinite(e.fnet[i]))
      report_invalid("MISM (Mismatch on some injector) " + std::string(BUS_mp_BUSNAME[(i + 1) / 2].view()) + " " +
                     free_format(e.fnet[i]));
  for (std::int32_t i = 1; i <= e.nx; ++i)
    if (!std::isfinite(e.fcomp[i]))
      report_invalid("MISM (Mismatch on some injector) on some injector " + free_format(e.fcomp[i]));

  const double w0 = DISP_PROF ? wall_seconds() : 0.0;
  SPARSE_SOLVERS_mp_SUBS_RHS(instance, e.FSYS.data() + 1, 0, e.STATUS);
  if (DISP_PROF) e.TIME_SOLVE += wall_seconds() - w0;
  if (e.STATUS != 0) {
    if (trace_on()) trace_line(" Problem with the solution on Integrated system. Stopping simulation.");
    SETTINGS_mp_END_SIMUL = 1;
    return;
  }

  for (std::int32_t i = 1; i <= e.NBUNK; ++i)
    if (!std::isfinite(e.FSYS[i])) {
      report_invalid("NaN detected in correction " + std::to_string(i) + " " + free_format(e.FSYS[i]));
      break;
    }

  e.MAX_DV = largest_abs(e.fnet, 2 * NBBUS, 0.0);
  for (std::int32_t b = 1; b <= NBBUS; ++b) {
    VOLTAGE_mp_VX[b] += e.fnet[2 * b - 1];
    VOLTAGE_mp_VY[b] += e.fnet[2 * b];
  }
  if (trace_on()) trace_line("        => " + num(e.MAX_DV));

  e.MAX_DX = 0.0;
  for (std::int32_t u = 1; u <= e.nu; ++u) {
    if (!in_service(u)) {
      // Identity rows with a zero residual: the correction is zero; the
      // slice becomes the unit's (zero) residual again.
      e.unit_dx[u] = 0.0;
      std::fill_n(unit_residuals(e, u), unit_size(e, u), 0.0);
      continue;
    }
    e.unit_dx[u] = correct_unit(e, u, u <= machines_and_injectors() ? 2 : 4);
    evaluate_unit(e, u, t, true);
    e.MAX_DX = std::isnan(e.unit_dx[u]) ? e.unit_dx[u] : std::max(e.MAX_DX, e.unit_dx[u]);
  }
  // A state that is not finite after a finite correction (a model whose
  // residual hides it, through a comparison or a limit) would pass the
  // convergence test.
  for (std::int32_t u = 1; u <= e.nu && !SETTINGS_mp_END_SIMUL; ++u) {
    if (!in_service(u)) continue;
    for (std::int32_t i = e.ADXALL[u]; i < e.ADXALL[u + 1]; ++i)
      if (!std::isfinite(e.XALL[i])) {
        report_invalid("NaN detected in state " + std::to_string(i) + " " + free_format(e.XALL[i]));
        break;
      }
  }
  if (trace_on()) trace_line(blanks(31) + "INJ  " + num(e.COMP_MISM) + blanks(21) + "        => " + num(e.MAX_DX));

  e.NET_MISM = network_mismatch(e);
  e.SYS_REFRESH[0] = 0;
  std::fill(e.BUS_REFRESH.begin(), e.BUS_REFRESH.end(), 0);
  e.COMP_MISM = comp_mism(e);
  // Factors under which the residual grew are not kept for the iterations
  // the rule below allows them: after a large correction (a fault cleared
  // while converter limits sit on a steep part of their characteristic)
  // stale factors drive the iterates to overflow within three iterations,
  // where fresh ones converge.
  if (std::max(e.NET_MISM, e.COMP_MISM) > residual_before) e.SYS_REFRESH[0] = 1;

  if (e.NET_MISM > MISM_ALARM) {
    ++e.NB_HIGH_MISM;
    if (e.NB_HIGH_MISM > high_mismatches_allowed) {
      e.REFRESH_JAC = 1;
      if (TSTEP > hmin) fail_and_redo(e, e.NEWTON_IT + 1, " Frequent high network mismatches ");
    }
  }

  ++e.NEWTON_IT;
  if (e.NEWTON_IT == max_corrections && !converged(e)) {
    e.REFRESH_JAC = 1;
    if (TSTEP > hmin) {
      fail_and_redo(e, max_corrections, " Maximum number of iterations reached ");
    } else {
      fio::write_line(UNITS_mp_LOG, "t = " + ff::F(t, 9, 4) + "            Divergence. Simulation stopped ");
      if (trace_on()) trace_line("t = " + ff::F(t, 9, 4) + " Integration failed at minimum step size ");
      SETTINGS_mp_END_SIMUL = 1;
    }
  } else if (e.NEWTON_IT - e.IT_LAST_FAC == iterations_per_rebuild) {
    e.SYS_REFRESH[0] = 1;
  }
}

}  // namespace

double network_mismatch(Engine& e) {
  COMP_NET_MISM(instance, e.fnet, e.XALL.data(), e.ADXALL.data());
  ++e.NEVAL_TOTAL;
  return largest_abs(e.fnet, 2 * NBBUS, 0.0);
}

void component_residuals(Engine& e, double t, bool discretise) {
  std::fill_n(e.fcomp + 1, e.nx, 0.0);
  for (std::int32_t u = 1; u <= e.nu; ++u)
    if (in_service(u)) evaluate_unit(e, u, t, discretise);
}

void assemble_jacobian(Engine& e, double t) {
  std::fill_n(JAC_VAL + 1, NBNZEL, 0.0);
  COMP_NET_JACOB(instance);
  for (std::int32_t u = 1; u <= e.nu; ++u) {
    const std::int32_t n = unit_size(e, u);
    const BlockView &A = e.A_BLOCK[u], &B = e.B_BLOCK[u], &C = e.C_BLOCK[u];
    if (!in_service(u)) {
      identity_block(A, n, B, C);
      continue;
    }
    const double* x = unit_states(e, u);
    if (u <= machines_and_injectors()) {
      const std::int32_t bus = INJ_mp_BUS_INJ[u];
      const double vx = VOLTAGE_mp_VX[bus], vy = VOLTAGE_mp_VY[bus];
      EVAL_A(u, INJTYPE[u], t, bus, vx, vy, x, n, n, A.data());
      EVAL_B(u, INJTYPE[u], t, bus, vx, vy, x, B.data(), B.data() + n);
      C.data()[0] = C.data()[1] = current_coefficient(bus);
    } else {
      const std::int32_t p = twoport_of(u), o = TWOPORIG[p], x2 = TWOPEXTR[p];
      const double v[4] = {VOLTAGE_mp_VX[o], VOLTAGE_mp_VY[o], VOLTAGE_mp_VX[x2], VOLTAGE_mp_VY[x2]};
      EVAL_A_TWOP(p, t, v[0], v[1], v[2], v[3], x, n, n, A.data());
      double* b = B.data();
      EVAL_B_TWOP(p, t, v[0], v[1], v[2], v[3], x, b, b + n, b + 2 * n, b + 3 * n);
      C.data()[0] = C.data()[1] = current_coefficient(o);
      C.data()[2] = C.data()[3] = current_coefficient(x2);
    }
  }
  if (JAC_DUMP_REQ && e.dump_jacobian != nullptr) e.dump_jacobian(e);
  for (std::int32_t u = 1; u <= e.nu; ++u) {
    if (!in_service(u)) continue;
    const std::int32_t n = unit_size(e, u);
    double* A = e.A_BLOCK[u].data();
    if (u <= machines_and_injectors())
      ALG_A(u, INJTYPE[u], TSTEP, INTCOEF0, n, n, A);
    else
      ALG_A_TWOP(twoport_of(u), TSTEP, INTCOEF0, n, n, A);
  }
}

void start_step(Engine& e) {
  e.NET_MISM = network_mismatch(e);
  component_residuals(e, SIMTIME_mp_T_H[3], false);
  SIMTIME_mp_T_H[3] = time_after_step(SIMTIME_mp_T_H[3], TSTEP, e.TNEXT);
  keep_start_residuals(e);
  for (std::int32_t u = 1; u <= e.nu; ++u)
    if (in_service(u)) discretise_unit(e, u);

  if (e.REDO_STEP) {
    e.REDO_STEP = false;
    e.NIT_STEP = e.NFAC_STEP = 0;
  }
  e.MAX_DX = std::numeric_limits<double>::max();
  e.NEWTON_IT = e.IT_LAST_FAC = e.NB_HIGH_MISM = 0;
}

void newton_solve(Engine& e) {
  for (;;) {
    if (converged(e)) {
      if (trace_on()) {
        trace_line(blanks(25) + "it " + ff::I(e.NEWTON_IT, 2) + " NET  " + num(e.NET_MISM) + blanks(9));
        trace_line(blanks(31) + "INJ  " + num(e.COMP_MISM));
      }
      return;
    }
    if (e.REDO_STEP || SETTINGS_mp_END_SIMUL) return;
    if (e.FIRST_SOLVE) {
      e.FIRST_SOLVE = false;
      e.REFRESH_NOW = true;
      e.REFRESH_JAC = 1;
      SIM_RUNNING = 1;
    } else {
      e.REFRESH_NOW = e.REFRESH_JAC != 0;
    }
    const bool rebuild = e.REFRESH_NOW || e.SYS_REFRESH[0] || bus_refresh_requested(e);
    newton_head_line(e, rebuild);
    iterate(e, rebuild);
  }
}

void restore_accepted_solution(Engine& e) {
  std::copy_n(VOLTAGE_mp_VX_H + 1, NBBUS, VOLTAGE_mp_VX + 1);
  std::copy_n(VOLTAGE_mp_VY_H + 1, NBBUS, VOLTAGE_mp_VY + 1);
  load_accepted_states(e);
  std::copy_n(FREQUENCY_mp_OMEGACOI[2] + 1, ISLAND_mp_NBISL, FREQUENCY_mp_OMEGACOI[3] + 1);
}

void abandon_step(Engine& e) {
  SIMTIME_mp_T_H[3] = SIMTIME_mp_T_H[2];
  e.REPEAT_STEP = false;
  e.copies.restore();
  restore_accepted_solution(e);
  CHGPRM_mp_REWIND(SIMTIME_mp_T_H[2]);
}

void restore_last_accepted(Engine& e) {
  SIMTIME_mp_T_H[3] = SIMTIME_mp_T_H[2];
  e.AT_HBAR = 0;
  if (e.REPEAT_STEP) {
    e.REPEAT_STEP = false;
    e.copies.restore();
  }
  restore_accepted_solution(e);
  e.NIT_FORCED = iteration_count_after_failure;
  e.NSTEP_RESTART = 1;
  e.REDO_STEP = true;
}

}  // namespace integrated
