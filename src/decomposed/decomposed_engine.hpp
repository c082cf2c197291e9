// The routines that make up a time step of the decomposed engine, on the
// module data of decomposed/simul_decomp_mod.hpp. Each kernel is a loop
// over network systems or units that runs as a parallel region when its
// switch is on (PAR_SUBNETS for systems, PARALLEL_ON for units) and as the
// same loop on the calling thread otherwise; every item writes only its own
// system's or unit's slices, so 1 and n threads give the same arrays.
#pragma once

#include <cstdint>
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
void PAR_NET_RESIDUALS();
// Pieces of it shared with the mismatch pass: the mismatch of system s into
// NETMISM with its NaN entries reported (the system named, or numbered) and
// SUBNETMISM(s); BUSJACUPD at the buses of s above NETTOL.
void evaluate_system_mismatch(std::int32_t s, double t, bool name_in_nan_lines);
void flag_buses_above_tolerance(std::int32_t s);
// The same for the two-ports, on the calling thread: raw residuals into
// FCOMP and column 3 of FTWOP_H, then discretised; MAXCOMPMISM.
void opening_twoport_residuals();

// The Jacobian pass: network Jacobians and coupling columns of the flagged
// systems; for every in-service unit under its refresh flags, the Jacobian
// (with the formula's terms when `discretise`), its LU factors and Schur
// factors (when `factor`), dr/dV and the Schur block, and its reduction
// terms. Clears JACUPD of the units visited; counts NBINJJAC.
void COMP_FACTOR_JAC(bool discretise, bool factor);
// The pass as the Newton iteration runs it: both switches on.
void PAR_COMP_JACOBIANS();

// --- The working point ----------------------------------------------------------

// XCOMP := the accepted states (column 3 of every unit's state history).
void load_accepted_states();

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

// The transmission network's own work, on the calling thread (in this order
// within an iteration): the two-ports' Schur blocks; the sub-networks'
// reduction blocks and link entries; the right-hand side reduced by the
// units on it, the two-ports and the sub-networks (NETMISM_MAX then holds
// the largest mismatch of the iteration); its factorisation.
void insert_twoport_schur();
void eliminate_sublinks();
void reduce_transmission_rhs();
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

// Every sub-network after the transmission network's correction: an active
// one adds the effect of that correction to its mismatch and is solved
// (unless $SKIP_CONV holds it); a latent one follows its transmission-side
// voltages linearly.
void PAR_SUBNET_SOLVE();
// One Newton step of every unit still iterated, its bus voltages fixed:
// MAXCOMPMISM before the step, MAXCOMPCORR of the step, FCOMP at the new
// states. Latent machines and injectors follow their bus voltage linearly.
void SOLVE_INJECTORS();
// The mismatch of every active system after the correction, and the
// refresh and convergence flags of its systems, buses and units.
void PAR_SUBNET_MISM();
