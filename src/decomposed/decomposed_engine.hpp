// The routines that make up a time step of the decomposed engine, on the
// module data of decomposed/simul_decomp_mod.hpp. Each kernel is a loop
// over network systems or units that runs as a parallel region when its
// switch is on (PAR_SUBNETS for systems, PARALLEL_ON for units) and as the
// same loop on the calling thread otherwise; every item writes only its own
// system's or unit's slices, so 1 and n threads give the same arrays.
#pragma once

#include <cstdint>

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
