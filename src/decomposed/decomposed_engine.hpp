// The routines that make up a time step of the decomposed engine, on the
// module data of decomposed/simul_decomp_mod.hpp. Each kernel is a loop
// over network systems or units that runs as a parallel region when its
// switch is on (PAR_SUBNETS for systems, PARALLEL_ON for units) and as the
// same loop on the calling thread otherwise; every item writes only its own
// system's or unit's slices, so 1 and n threads give the same arrays.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// --- Step size and integration formula ----------------------------------------

// TSTEP for the attempt from the restart count, HRESET, AT_HBAR and the
// iteration count of the previous step, clipped to T_BREAK (never below
// hmin); a size that differs from TSTEP_PREV sets JAC_REFRESH.
void choose_step_size();
// INTCOEF0, INTCOEF_X, INTCOEF_F for the attempt: backward Euler for the
// first two steps after a restart, else the formula of INT_SCHEME.
void set_integration_formula();

// --- Kernels of one Newton pass -----------------------------------------------

// The opening residuals of a pass at the accepted point: the mismatch of
// every active network system into NETMISM and SUBNETMISM (flagging the
// buses above NETTOL unless $FULL_UPDATE), and the discretised residuals of
// its active machines and injectors into FCOMP, their raw residuals kept as
// column 3 of the residual histories, with MAXCOMPMISM. Counts NBRESEVAL.
// With `terms`, also the reduction terms of its machines and injectors for
// the first iteration of the pass (every unit iterated), the exceptions
// they raise kept apart into *terms.
void PAR_NET_RESIDUALS(std::atomic<int>* terms = nullptr);
// Pieces of it shared with the mismatch pass. Whether the pass forks a
// region (for its systems, its units or its buses). The NaN entries of
// system s reported (the system named, or numbered) and SUBNETMISM(s);
// BUSJACUPD at the buses of s above NETTOL. Whether unit u's network
// system is active.
bool fork_network_pass();
void finish_system_mismatch(std::int32_t s, double t, bool name_in_nan_lines);
void flag_buses_above_tolerance(std::int32_t s);
bool unit_system_active(std::int32_t u);
// The transmission network's figures (system 0, usually by far the
// largest), gathered bus by bus by the members that evaluate them: take()
// for each of its buses (its bus flag too when asked), finish() once they
// are all taken (the NaN lines in row order, SUBNETMISM(0)). Nothing when
// system 0 is not active.
struct TransmissionMismatch {
  std::atomic<double> largest{std::numeric_limits<double>::lowest()};
  std::atomic<bool> nan{false};
  static void take(std::int32_t b, bool flag_buses, double& largest_seen, bool& nan_seen);
  void finish(double t, bool name_in_nan_lines);
};
// Worksharing loops of a job (or of the calling thread alone), without a
// meeting at their end: the admittances of the systems' inner branches,
// which the buses' evaluation reads (a meeting must come between); the
// mismatch of every bus of the active systems into NETMISM (its entries
// and BUSJACUPD cleared first when asked), with the transmission network's
// figures.
void refresh_branches_on_team();
// The same by the members other than member 0, while member 0 works alone.
void refresh_branches_beside_lead();
void bus_mismatch_on_team(bool clear_first, TransmissionMismatch& transmission, bool flag_buses);
// The same for the two-ports, on the calling thread: raw residuals into
// FCOMP and column 3 of FTWOP_H, then discretised; MAXCOMPMISM.
void opening_twoport_residuals();

// The Jacobian pass: network Jacobians and coupling columns of the flagged
// systems; for every in-service unit under its refresh flags, the Jacobian
// (with the formula's terms when `discretise`), its LU factors and Schur
// factors (when `factor`), dr/dV and the Schur block, and its reduction
// terms. Clears JACUPD of the units visited; counts NBINJJAC. True when
// the reduction terms of some unit (SCHURRHS) hold a NaN.
bool COMP_FACTOR_JAC(bool discretise, bool factor);
// The pass as the Newton iteration runs it: both switches on.
bool PAR_COMP_JACOBIANS();
// The reduction terms (SCHURRHS) of machine or injector u, or of two-port
// unit u, from its residuals in FCOMP and its Schur factors, as the pass
// computes them: only for a unit in service and still iterated (a machine
// or injector also active, on an active system; `iterated` stands for its
// COMPSOLVE, which the opening of a pass sets for every unit after its
// residuals).
void injection_reduction_terms(std::int32_t u, bool iterated);
void twoport_reduction_terms(std::int32_t u);

// --- The working point and the accepted one ---------------------------------------

// XCOMP := the accepted states (column 3 of every unit's state history).
void load_accepted_states();
// The working point becomes the last accepted one: accepted voltages, the
// time and island-speed histories aged, the state and residual histories
// aged (one column at the first save of a run, two afterwards) with XCOMP
// as the newest states, and the copies of every unit's equation types, time
// constants, parameters and discrete variables.
void SIMUL_DECOMPOSED_ip_SAVEWORKINGVARIABLES();
// The parameter copies := the pools (at every step head), and back.
void backup_parameters();
void restore_parameters();
// The restores after a failed or repeated attempt: the model data
// (equation types, time constants, parameters, discrete variables); the
// working point (voltages, states, current island speeds); the parameters
// and the working point; everything.
void PAR_RESTORE_MODEL_DATA();
void PAR_RESTORE_SOLUTION();
void PAR_RESTORE_PRM_SOLUTION();
void PAR_RESTORE_ALL();
// The run ends within a step that was not accepted (the end flag raised by a
// signal, the kill file, the interrupt menu, an embedding program, a stop
// message or an error, or a failure at the minimum step): the time, the
// working point and the model data of the last accepted point come back, so
// that the step tail saves, and the end of the run records, that point and
// not the abandoned iterate.
void abandon_step();
// A parameter ramp's value written into the parameter copy as well, so that
// a restore keeps it (the ramps' sink).
void store_ramp_value(char kind, std::int32_t iprm, double value);

// --- The reduced network --------------------------------------------------------

// Subtracts the Schur block of every in-service machine and injector from
// the diagonal block of its bus in the refreshed Jacobian of its system
// (not at a solidly faulted bus).
void PAR_SCHUR_INSERT();
// Every refreshed sub-network: its factorisation, the transposed solves of
// its coupling rows (and, with latency on, the plain solves of its coupling
// columns) and the 2x2 reduction block of each connection group; every
// active sub-network: its mismatch reduced by its units' reduction terms.
void PAR_SUBNET_FACTOR();
// The mismatch of system s reduced by the terms w . r of its active
// machines and injectors still iterated (not at a solidly faulted bus).
void subtract_unit_terms(std::int32_t s);

// The transmission network's own work, on the calling thread (in this order
// within an iteration): the two-ports' Schur blocks; the sub-networks'
// reduction blocks and link entries; the right-hand side reduced by the
// units on it, the two-ports and the sub-networks (NETMISM_MAX then holds
// the largest mismatch of the iteration); its factorisation.
void insert_twoport_schur();
void eliminate_sublinks();
// With `defer_largest` the largest mismatch of the transmission network's
// rows is left to its correction solve (TransmissionSolve), which reads
// every row anyway; only without sub-networks and $SKIP_CONV, whose tests
// need it before.
void reduce_transmission_rhs(bool defer_largest = false);
void factorise_transmission_network();
// The factorisation piece of the iteration's trace line.
std::string factorisation_trace_piece();

// The transmission network's correction: what happened to it.
enum class NetworkCorrection {
  solved,           // its voltages were corrected (SUBNOTCONV(0) set)
  skipped,          // $SKIP_CONV and its mismatch within NETTOL
  all_skipped,      // $SKIP_CONV and every mismatch within NETTOL: no network solve at all
  ended             // the end flag was found set before the solve
};
NetworkCorrection solve_transmission_network();
// The same in three parts around a job of the team: before it, on the
// calling thread, the tests, the NaN lines of the mismatch and the negated
// mismatch, and the row solver cut for `members` members (none: member 0
// solves alone); inside it, by every member, the substitutions and the
// voltage corrections, with a meeting between the phases (none after the
// last); after the meeting that ends it, on one thread, the failure and NaN
// lines, MAXNETCORR(0), NBNETSOLVE and SUBNOTCONV(0). With
// `refresh_branches`, the other members refresh the inner branches'
// admittances while member 0 works the solve's serial part.
class KluRowSolver;
struct TransmissionSolve {
  KluRowSolver* rows = nullptr;
  bool refresh_branches = false;
  std::int32_t ierr = 0;
  bool ending = false;
  bool defer_largest = false;  // see reduce_transmission_rhs
  std::atomic<double> largest{std::numeric_limits<double>::lowest()};
  std::atomic<bool> nan{false};
  // The mismatch as the rows' forward phase read it (negated on the fly).
  std::atomic<double> rhs_largest{std::numeric_limits<double>::lowest()};
  std::atomic<bool> rhs_nan{false};
};
NetworkCorrection prepare_transmission_solve(TransmissionSolve& ts, int members, bool defer_largest = false);
void solve_transmission_on_team(TransmissionSolve& ts);
void finish_transmission_solve(TransmissionSolve& ts);

// Every sub-network after the transmission network's correction: an active
// one adds the effect of that correction to its mismatch and is solved
// (unless $SKIP_CONV holds it); a latent one follows its transmission-side
// voltages linearly.
void PAR_SUBNET_SOLVE();
// One Newton step of every unit still iterated, its bus voltages fixed:
// MAXCOMPMISM before the step, MAXCOMPCORR of the step, FCOMP at the new
// states. Latent machines and injectors follow their bus voltage linearly.
// Before its step every unit still iterated keeps its MAXCOMPMISM as
// PREVCOMPMISM, and every MAXCOMPCORR starts at 0; INJMISM_MAX and
// INJCORR_MAX become the largest MAXCOMPMISM and MAXCOMPCORR after it.
void SOLVE_INJECTORS();
// The same as the work of the members of a job (shared loop, no meeting at
// its end), its sums, and their entry into the counts and maxima once the
// job has met.
struct UnitSolves {
  std::atomic<std::int64_t> evaluations{0}, solutions{0}, injections_solved{0};
  std::atomic<double> mism{std::numeric_limits<double>::lowest()}, corr{std::numeric_limits<double>::lowest()};
};
void solve_units_on_team(UnitSolves& sums);
void finish_unit_solves(const UnitSolves& sums);
// The mismatch of every active system after the correction (NETMISM
// cleared first), and the refresh and convergence flags of its systems,
// buses (BUSJACUPD cleared first) and units.
void PAR_SUBNET_MISM();
// The same as the work of a job: the solves (static loop over the
// sub-networks, no meeting at the end), and, once the job has met, their
// count and the end flag put back after a failure.
struct SubnetSolves {
  std::atomic<std::int64_t> solves{0};
  bool ending = false;  // the end flag before the solves
};
void subnet_solves_on_team(SubnetSolves& sums);
void finish_subnet_solves(const SubnetSolves& sums);
// The mismatch pass as the work of a job, after the branches' refresh and
// a meeting (NETMISM and BUSJACUPD cleared bus by bus, a meeting before
// the sub-networks' figures when there are some, the units' convergence;
// no meeting at the end), and its end once the job has met.
void mismatch_on_team(TransmissionMismatch& transmission);
void finish_mismatch(TransmissionMismatch& transmission);

// --- Discrete updates ---------------------------------------------------------------

// Before the first step of a run: the time and island speeds reset, every
// unit's states loaded from its history, its Jacobian block cleared, and
// every unit in service updated once at the initial point; each change is a
// LIM line and is counted (NBZCHG_*), nothing else moves.
void PAR_INIT_Z_UPDATE();
// ZEXC_OLD .. ZTWOP_OLD := the discrete pools (before each update).
void take_discrete_copies();
// After a converged solution: every active unit in service updated; each
// change counted by kind, its bus (a two-port's buses and systems) flagged
// for refresh, and, while the unit's count of the step is at most
// ZREP_MAX, counted to the unit and Z_CHANGED set (REP); otherwise LIM.
void SIMUL_DECOMPOSED_ip_UPD_Z_VARIABLES();

// --- Discrete controllers ---------------------------------------------------------------

// The run's controllers grouped by what they share (components/dctl_groups),
// once at the start of a run: the parallel pass keeps each group on one
// member.
void group_run_controllers();
// One update of every controller in service (at the head of a step; the
// final one at the end of the run, with the end flag set), the requests of
// the pass served after it (a new Jacobian, the islands rebuilt).
void PAR_DCTL_UPDATE();
void PAR_DCTL_UPDATE_FINAL();
// After a pass, with latency on for the sub-networks: a sub-network whose
// connection ratio a tap changer moved is solved again, latent or not.
void reactivate_tapped_subnetworks();

// --- One attempt at a step, and its acceptance -----------------------------------

// How a pass ended: converged; given up and to be solved again from the last
// accepted point (REDO_STEP); stopped by the end flag at the loop's head (the
// acceptance stage still runs); left by the end flag in mid-iteration.
enum class PassEnd { converged, redo, stopped, ended };
// The network Newton iteration of one attempt: the residuals at the accepted
// point, the time advanced by TSTEP, iterations to convergence with the
// refresh policy, the high-mismatch and iteration-limit failures (a retry
// above hmin, the end of the run at it) and the continuous-trace lines.
PassEnd network_newton_pass();
// After a pass that was not given up: island speeds, the discrete update,
// the floating-point exception test of every thread, then the error of a
// stop message kept (the run ends as an error), a repetition for discrete
// changes (Z_CHANGED), a retry at hmin after a limit cycle or an exception
// (REDO_STEP), the end of the run after an exception at hmin, a limit cycle
// accepted at hmin, or an accepted step.
void acceptance_stage();
// The ways back of a pass, each from the last accepted point:
// - after a high-mismatch or iteration-limit failure: the time back, the
//   model data too when the attempt was a repetition (Z_CHANGED), the
//   working point; the restart count 1, the iteration count charged 14, the
//   message line, REDO_STEP;
// - a repetition for discrete changes: the time back, the parameters and
//   the working point (the new discrete variables stay);
// - after a limit cycle or a numerical exception: everything back, every
//   unit and system active, the interval shortened to half the step (at
//   least hmin), every Jacobian refreshed, the error flag cleared.
void iteration_retry(const std::string& line);
void repeat_for_discrete_changes();
void discrete_stage_retry();
// The refresh rules of the end of an iteration: the global growth test and
// the periodic refreshes of the network and of the units.
void global_refresh_test();
void periodic_refresh();
// The bookkeeping of an accepted step: NBSTEP_ACC, the run totals, the step
// size (a change sets JAC_REFRESH).
void accepted_step_bookkeeping();

// --- Latency --------------------------------------------------------------------------

// The current and bus voltage of machine or injector u at the working point
// (its currents at the states its model declared).
struct InjectionPoint {
  double ix, iy, vx, vy;

  // The apparent power the latency test watches, on the bus's base.
  double apparent_power() const { return std::hypot(ix * vx + iy * vy, ix * vy - iy * vx); }
};
InjectionPoint injection_point(std::int32_t u);
// The apparent power of connection c of sub-network s at its
// transmission-side end, on the transmission network's base.
double connection_power(std::int32_t s, std::int32_t c);
// The latency states of the injections and (with $LAT_SUBNETS) of the
// sub-networks from their filtered apparent powers; `restart_filters`
// restarts every filter from the present values (latency switched on).
void SIMUL_DECOMPOSED_ip_UPDATE_LATENCY(bool restart_filters);

// --- Jacobian dump ------------------------------------------------------------------------

// The Jacobian of the whole system at the working point in the four dump
// files named after JAC_DUMP_NAME; clears JAC_DUMP_REQ and sets JAC_REFRESH.
void SIMUL_DECOMPOSED_ip_DUMP_JACOBIAN();
