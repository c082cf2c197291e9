// The state of one run of the integrated engine and the routines that make
// up its time step: the whole-system layout and block handles, the step size
// and integration formula, the component dispatch over the injection
// numbering, and the Newton solution on the one sparse Jacobian.
//
// The whole system has NBUNK = 2 NBBUS + n_x unknowns: VX(b), VY(b) at
// columns 2b-1, 2b, then every component state, unit u's state s at
// 2 NBBUS + ADXALL(u) + s - 1. Rows pair the same way, with the imaginary
// (y) current balance of bus b in row 2b-1 and the real (x) one in row 2b.
// Units are the machines, then the injectors, then the two-ports.
//
// Every table below is 1-based (slot 0 unused) and sized once at engine
// entry by `allocate`, so the time loop never allocates.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "components/injection_dispatch.hpp"
#include "core/ftypes.hpp"
#include "network/net_jacob.hpp"

namespace integrated {

// A view of a unit's block inside JAC_VAL: entries first .. first + size - 1.
struct BlockView {
  std::int32_t first = 0;
  std::int32_t size = 0;
  double* data() const { return JAC_VAL + first; }
};

// Copies of the pools the models may change within a step, taken when a new
// step begins and put back when that step is undone after discrete changes.
struct StepStartCopies {
  std::vector<std::int32_t> eqtyp_sync, eqtyp_inj, eqtyp_twop;
  std::vector<double> eqtc_sync, eqtc_inj, eqtc_twop;
  std::vector<double> prm_exc, prm_tor, prm_inj, prm_twop;
  std::vector<std::int32_t> z_exc, z_tor, z_inj, z_twop;

  void take();
  void restore() const;
};

struct Engine {
  // Layout (set by allocate).
  std::int32_t nu = 0;     // units
  std::int32_t nx = 0;     // component states
  std::int32_t NBUNK = 0;  // unknowns of the whole system
  std::vector<std::int32_t> ADXALL;  // nu + 1 starts: unit u owns XALL(ADXALL(u) .. ADXALL(u+1) - 1)
  std::vector<double> XALL;
  // Residual of the whole system in row order; also receives the Newton
  // correction in variable order.
  std::vector<double> FSYS;
  double* fnet = nullptr;   // FSYS network part: fnet[1 .. 2 NBBUS]
  double* fcomp = nullptr;  // FSYS component part: fcomp[1 .. nx], unit u from fcomp[ADXALL(u)]
  std::vector<BlockView> A_BLOCK, B_BLOCK, C_BLOCK;
  std::vector<double> unit_dx;  // largest scaled correction of each unit in the last iteration

  // Step control.
  double TNEXT = 0.0;
  std::int32_t NSTEP_RESTART = 0;
  logical H_RESET = 0;
  logical REFRESH_JAC = 0;
  logical SYS_REFRESH[1] = {0};      // element 0 of the disturbance's system flags
  std::vector<logical> BUS_REFRESH;  // per bus, 1 .. NBBUS
  logical AT_HBAR = 1;
  double NIT_FORCED = 0.0;
  double H_PREV = 0.0;
  bool FIRST_SOLVE = true;
  bool REDO_STEP = false;
  bool REPEAT_STEP = false;

  // The formula the factors in use were built with: INTCOEF0 and TSTEP of
  // their last rebuild (not numbers before the first one).
  double JAC_A0 = std::numeric_limits<double>::quiet_NaN();
  double JAC_H = std::numeric_limits<double>::quiet_NaN();

  // Newton solution.
  std::int32_t NEWTON_IT = 0;
  std::int32_t IT_LAST_FAC = 0;
  std::int32_t NB_HIGH_MISM = 0;
  bool REFRESH_NOW = false;
  double NET_MISM = 0.0, COMP_MISM = 0.0, MAX_DV = 0.0, MAX_DX = 0.0;

  // Counters and timers of the run.
  std::int32_t NIT_STEP = 0, NFAC_STEP = 0;
  std::int32_t NIT_TOTAL = 0, NFAC_TOTAL = 0, NEVAL_TOTAL = 0;
  std::int32_t STATUS = 0;  // code of the last factorisation or solution: the engine's out argument
  double TIME_FACTOR = 0.0, TIME_SOLVE = 0.0;

  StepStartCopies copies;

  // Discrete passes: per-unit changes counted in the step in progress
  // (a machine's exciter and governor share one count), and the changes of
  // the last pass by kind.
  std::vector<std::int32_t> ZCHANGES_SYNC, ZCHANGES_INJ, ZCHANGES_TWOP;
  std::int32_t NZ_EXC = 0, NZ_TOR = 0, NZ_INJ = 0, NZ_TWOP = 0;
  std::vector<std::int32_t> pass_z_exc, pass_z_tor, pass_z_inj, pass_z_twop;

  // Accepted steps and run-time display.
  std::int32_t NSTEPS = 1;
  std::int32_t NSTEPS_LAST_PROGRESS = 0;
  double TPLOT_LAST = 0.0;
  double WALL_PLOT_LAST = 0.0;
  double CPU_TIME0 = 0.0;

  // Writes the Jacobian dump when one is pending, at a rebuild, once the
  // blocks hold the derivatives of f and before the formula terms enter.
  void (*dump_jacobian)(Engine&) = nullptr;
};

// --- Layout ----------------------------------------------------------------

// Sizes every table from the equipment counts and builds ADXALL.
void allocate(Engine& e);
// Number of states of unit u.
inline std::int32_t unit_size(const Engine& e, std::int32_t u) { return e.ADXALL[u + 1] - e.ADXALL[u]; }
// The block handles and the two views of FSYS; a count that disagrees with
// the structure stops the run.
void SIMUL_INTEGRATED_ip_ASSOCIATE_JACOBIAN_POINTERS(Engine& e);
// XALL := column 3 of the state histories (the last accepted point).
void load_accepted_states(Engine& e);
// Column 3 of the state histories := XALL, the point the voltages belong to
// (the observables read the states there).
void store_accepted_states(const Engine& e);

// --- Step size and formula ---------------------------------------------------

// TSTEP for a new step from the restart count, the largest-step flag and the
// iteration count of the previous step, clipped to TNEXT; a size that
// differs from the last accepted one requests a Jacobian rebuild.
void choose_step_size(Engine& e);
// INTCOEF0, INTCOEF_X, INTCOEF_F for the step in progress; requests a
// Jacobian rebuild when INTCOEF0 or TSTEP differ from those the factors were
// built with.
void set_formula_coefficients(Engine& e);

// --- Newton solution ---------------------------------------------------------

// The residuals at the start of a step (network mismatch and f of every unit
// at the current point and time), kept as column 3 of the residual
// histories, then the time advanced by TSTEP and the discretised residuals
// of the first iterate.
void start_step(Engine& e);
// Newton iterations from the current iterate; returns with the step
// converged, with REDO_STEP set (the last accepted point restored) or with
// the end flag set.
void newton_solve(Engine& e);
// Back to the last accepted point after a failed step.
void restore_last_accepted(Engine& e);
// The run ends within a step that is not accepted (divergence at the minimum
// step, a value that is not finite, a failed factorisation, the end flag):
// the time, voltages, states, island speeds and model data of the last
// accepted point come back, so that the final record shows that point and
// not the abandoned iterate.
void abandon_step(Engine& e);
// The accepted voltages, states and island speeds as the current ones.
void restore_accepted_solution(Engine& e);

// Pieces of the iteration, callable on their own.
// Network part of FSYS from the current voltages and XALL; returns its
// largest magnitude (NaN when a value is not a number).
double network_mismatch(Engine& e);
// Component part of FSYS at time t: f of every in-service unit, discretised
// by the formula in force when `discretise`; zero for a unit out of service.
void component_residuals(Engine& e, double t, bool discretise);
// Every value of JAC_VAL at the current iterate and time t: network entries,
// unit blocks (identity and zeros for units out of service), the dump hook,
// then the formula terms.
void assemble_jacobian(Engine& e, double t);

// --- Discrete passes, acceptance, display ----------------------------------

// Once before the run: every in-service unit may change its discrete
// variables at the initial point; changes are limits and stay.
void initial_discrete_pass(Engine& e);
// After a Newton solution: sets REPEAT_STEP, or on a limit cycle goes back
// to the last accepted point with REDO_STEP, or leaves the step to accept.
void step_discrete_pass(Engine& e);
// Commits a converged step.
void accept_step(Engine& e);
// The work between two accepted steps (and before the first one).
void step_prelude(Engine& e);
// One run-time curve line at the current point.
void write_engine_curve_line(const Engine& e, double elapsed);

// --- Jacobian dump -------------------------------------------------------------

// The three dump files of the Jacobian of the differential-algebraic system
// (values, equations, variables); clears JAC_DUMP_REQ.
void SIMUL_INTEGRATED_ip_DUMP_JACOBIAN(Engine& e);

}  // namespace integrated
