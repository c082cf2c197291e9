// Module SIMUL_DECOMP_MOD: the working data of the decomposed engine.
//
// Everything the time loop, its kernels and its services share lives here,
// not on the stack of the engine routine, so that a run that pauses finds it
// unchanged when it resumes. The arrays are sized by `allocate_working_data`
// at the first entry of a run and released by `release_working_data` at its
// end; nothing is allocated in between.
//
// Units are numbered in one sequence: machines 1 .. NBSYNC, injector j at
// NBSYNC + j, two-port tp at NBSYNC + NBINJ + tp. Unit u owns
// XCOMP(ADXCOMP(u) .. ADXCOMP(u+1) - 1) and the same slice of FCOMP.
// Network systems are 0 (the transmission network) .. NBSUBNET.
//
// Every table indexed from 1 keeps slot 0 unused; tables over the network
// systems are indexed from 0. Logical tables hold 0 or 1 and are written
// with atomic stores where several threads may raise the same entry.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ftypes.hpp"
#include "network/network_equations.hpp"

// Equal slabs of `size` values, one per index 1 .. count (slab 0 unused),
// for the per-unit and per-sub-network blocks: a unit's block is addressed
// by its index alone.
template <class T>
struct SlabPool {
  std::int32_t size = 0;
  std::vector<T> data;

  void allocate(std::int32_t count, std::int32_t slab, T value = T{}) {
    size = slab;
    data.assign(static_cast<std::size_t>(count + 1) * static_cast<std::size_t>(slab), value);
  }
  void release() {
    data = {};
    size = 0;
  }
  T* operator[](std::int32_t i) { return data.data() + static_cast<std::ptrdiff_t>(i) * size; }
  const T* operator[](std::int32_t i) const { return data.data() + static_cast<std::ptrdiff_t>(i) * size; }
};

// Column c (1..5, a connection-group label) of a coupling array of
// sub-network s: 2 MXSUBNETSIZE values, row 2q-1 for local bus q's
// y-equation and VX, row 2q for its x-equation and VY (0-based pointer).
inline double* coupling_column(SlabPool<double>& a, std::int32_t s, std::int32_t c, std::int32_t rows) {
  return a[s] + static_cast<std::ptrdiff_t>(c - 1) * rows;
}

// --- Unit numbering -------------------------------------------------------

extern std::int32_t NB_UNITS;       // machines, injectors and two-ports
extern std::int32_t NB_INJECTIONS;  // machines and injectors
extern std::vector<std::int32_t> ADXCOMP;  // 1 .. NB_UNITS + 1

// --- Combined vectors ---------------------------------------------------

extern std::vector<double> XCOMP;    // working states of every unit
extern std::vector<double> FCOMP;    // their discretised residuals
extern std::vector<double> NETMISM;  // 1 .. 2 NBBUS: bus current mismatches, then corrections
// The terms of every bus's mismatch, for evaluating the buses on all the
// threads (built with the working data, again after an event).
extern BusMismatch BUS_MISMATCH;

// --- Per network system (0 .. NBSUBNET) -------------------------------------

extern std::vector<logical> SUBNETACTIVE;  // not latent
extern std::vector<logical> SUBNETJACUPD;  // refresh the system's Jacobian
extern std::vector<logical> SUBNOTCONV;    // corrected in the current iteration
extern std::vector<double> SUBNETMISM;     // largest bus mismatch
extern std::vector<double> PREVNETMISM;    // SUBNETMISM of the evaluation before
extern std::vector<double> MAXNETCORR;     // largest voltage correction

// --- Per bus and per unit ---------------------------------------------------

extern std::vector<logical> BUSJACUPD;     // 1 .. NBBUS: refresh the units at the bus
extern std::vector<logical> JACUPD;        // 1 .. NB_UNITS: refresh this unit
extern std::vector<logical> INJACTIVE;     // not latent (only injections become latent)
extern std::vector<logical> COMPSOLVE;     // still iterated in this step
extern std::vector<std::int32_t> UNIT_ZCHANGED;  // discrete variables changed in the last update
extern std::vector<double> MAXCOMPMISM;    // largest discretised residual
extern std::vector<double> MAXCOMPCORR;    // largest scaled correction of the last unit step
extern std::vector<double> PREVCOMPMISM;   // reference of the residual growth test
extern SlabPool<double> SCHURRHS;          // 4 per unit: reduction terms w . r

// --- Copies of the model data ---------------------------------------------

// Saved after each accepted step (restored after a failed one) and taken
// before each discrete update; 1-based over the used part of each pool.
extern std::vector<std::int32_t> ZEXC_BAK, ZTOR_BAK, ZINJ_BAK, ZTWOP_BAK;
extern std::vector<std::int32_t> ZEXC_OLD, ZTOR_OLD, ZINJ_OLD, ZTWOP_OLD;
extern std::vector<std::int32_t> EQTYPSYNC_BAK, EQTYPINJ_BAK, EQTYPTWOP_BAK;
extern std::vector<double> EQTCSYNC_BAK, EQTCINJ_BAK, EQTCTWOP_BAK;
// Taken at each step head; the parameter ramps write them too.
extern std::vector<double> PRMEXC_BAK, PRMTOR_BAK, PRMINJ_BAK, PRMTWOP_BAK;
// Changes per unit that were allowed to repeat the step (a machine's
// exciter and governor share one count).
extern std::vector<std::int32_t> NBZREP_SYNC, NBZREP_INJ, NBZREP_TWOP;

// --- Latency ----------------------------------------------------------------

// Per injection: bus voltage and injected currents when it turned latent,
// and the filters of its apparent power (previous value, mean, variance).
extern std::vector<double> LATINJVX, LATINJVY, LATINJIY, LATINJIX;
extern std::vector<double> LATPREV_INJ, LATMEAN_INJ, LATVAR_INJ;
// Per sub-network (5 values, one per connection): the same filters on the
// power of its connection branches.
extern SlabPool<double> LATPREV_CONN, LATMEAN_CONN, LATVAR_CONN;
// Per sub-network: its bus voltages when it turned latent (MXSUBNETSIZE) and
// those of the transmission-side buses of its connections (5).
extern SlabPool<double> LATVX, LATVY, LATTNVX, LATTNVY;

// --- Unit blocks (Schur elimination) ------------------------------------------

// Per injection (leading dimension MAXNX): A and then its LU factors, the
// pivots, the current selectors, the Schur factors, dr/dV and the 2x2 Schur
// block (iy.VX, iy.VY, ix.VX, ix.VY).
extern std::int32_t LD_INJ;
extern SlabPool<double> AINJ;
extern SlabPool<std::int32_t> IPIVINJ;
extern SlabPool<double> CIYINJ, CIXINJ, WIYINJ, WIXINJ, BVXINJ, BVYINJ;
extern SlabPool<double> SCHURINJ;
// Per two-port (leading dimension MAXNXTWOP); O the origin, E the extremity;
// SCHURTWOP holds the blocks OO, EE, OE (origin currents, extremity
// voltages), EO, each as (iy.VX, iy.VY, ix.VX, ix.VY).
extern std::int32_t LD_TWOP;
extern SlabPool<double> ATWOP;
extern SlabPool<std::int32_t> IPIVTWOP;
extern SlabPool<double> CIYOTWOP, CIXOTWOP, CIYETWOP, CIXETWOP;
extern SlabPool<double> WIYOTWOP, WIXOTWOP, WIYETWOP, WIXETWOP;
extern SlabPool<double> BVXOTWOP, BVYOTWOP, BVXETWOP, BVYETWOP;
extern SlabPool<double> SCHURTWOP;

// --- Sub-network reduction ----------------------------------------------------

// Per sub-network: 5 columns of 2 MXSUBNETSIZE rows each (coupling_column);
// SUBNETRED 4 x 5 and SUBNETRHS 2 x 5 per sub-network.
extern std::int32_t CPL_ROWS;
extern SlabPool<double> CPLROWY, CPLROWX, CPLCOLVX, CPLCOLVY;
extern SlabPool<double> CPLROWYT, CPLROWXT, CPLCOLVYT, CPLCOLVXT;
extern SlabPool<double> SUBNETRED, SUBNETRHS;
// Per sub-network and connection slot: the sub-network-side bus of the
// connection branch (5 per sub-network, 1-based).
extern SlabPool<std::int32_t> SUBBUSCONN;
// Per two-port: the position of its link branch among the branch blocks of
// its origin bus's system, 0 when it has none.
extern std::vector<std::int32_t> TWOP_LINK_BLOCK;

// --- Engine scalars -----------------------------------------------------------

extern logical PAR_SUBNETS;      // loops over network systems run in parallel
extern double TNEXT;             // end of the current disturbance interval, s
extern logical JAC_REFRESH;      // every Jacobian is recomputed at the next iteration
extern std::int32_t NSTEP_RESTART;
extern logical HRESET;           // the next step-size choice takes hmin
extern double TSTEP_PREV;        // size of the last accepted step, s
extern logical AT_HBAR;          // the step is held at hbar
extern std::int32_t NBSTEP_ACC;  // 1 plus the accepted steps
extern logical REDO_STEP;        // the step must be (re)attempted with a new size
extern logical Z_CHANGED;        // discrete changes require the same step again
extern logical FIRST_ITER;       // no Newton iteration has run in this run
extern double T_LAST_OBS;        // simulation time of the last observable write
extern double T_LAST_PLOT;       // wall-clock time of the last plot refresh
extern double LATENTTOL_PREV;
extern double T_BREAK;           // min(PAUSE_TIME, TNEXT) at the last step choice
extern std::int32_t NBZCHG_EXC, NBZCHG_TOR, NBZCHG_INJ, NBZCHG_TWOP;
extern std::int64_t NBCOMP_SUB;  // machines and injectors outside the transmission network
extern std::int64_t NSOL_STEP;   // machine and injector solutions of the current step

// --- Pass quantities of the network Newton iteration --------------------------

extern double NETMISM_MAX, NETMISM_PREV, INJMISM_MAX, INJMISM_PREV, INJCORR_MAX, NETCORR_MAX;
extern std::int32_t ITER_NET, ITER_INJ, ITER_NETJAC, ITER_INJJAC, NBHIGHMISM;
extern std::int64_t NBINJJAC_MARK, NBSUBFACT_MARK, NBNETFACT_MARK, NBINJSOLVE_MARK;

// --- Counters and timers --------------------------------------------------------

// Per attempt of a step.
extern std::int64_t NBINJJAC, NBNETFACT, NBSUBFACT, NBINJSOLVE, NBNETSOLVE, NBSUBSOLVE, NBRESEVAL;
// Run totals.
extern std::int64_t TOT_NETEVAL, TOT_SUBEVAL, TOT_NETJAC, TOT_SUBJAC, TOT_NETSOL, TOT_SUBSOL, TOT_INJJAC,
    TOT_INJSOL, TOT_INJEVAL;
extern double CPU_TIME_START, CPU_TIME_END, PROF_T0;
extern double PROF_TIME[11 + 1];

// --- Engine constants, written at every first entry of a run --------------------

extern double ITER_TARGET, ITER_BAND, ITER_FACTOR, ITER_LAST;
extern std::int32_t MAXITER, NBHIGHMISM_MAX, NETJAC_PERIOD, INJJAC_PERIOD, ZREP_MAX;

// Allocates every table for the equipment and network read, gives it its
// initial value, builds ADXCOMP and the current selectors, and writes the
// engine constants and zeroes the counters. A second call without a release
// (a paused run abandoned) starts afresh.
void allocate_working_data();
// Releases every table.
void release_working_data();

// The unit's kind and state count.
inline bool is_twoport_unit(std::int32_t u) { return u > NB_INJECTIONS; }
inline std::int32_t nx_of(std::int32_t u) { return ADXCOMP[u + 1] - ADXCOMP[u]; }
// Whether system s's Jacobian is renewed in the present iteration.
inline bool system_flagged(std::int32_t s) { return JAC_REFRESH || SUBNETJACUPD[s]; }
// Whether bus b takes the terms of its units and connections: not at a
// solidly faulted bus, whose equation is V = 0.
inline bool below_solid_fault(std::int32_t b) { return YFAULT[b] < MAXFAULT; }
// The unit's name without its trailing blanks (machine, injector or
// two-port), for the engine's messages.
std::string unit_name(std::int32_t u);
