// Module DISTURB: the disturbance table (timed events ending with STOP), the
// state of the voltage fault, and the reading and application of the events.
//
// Invariants: entries in non-decreasing time order; exactly the last entry's
// keyword is STOP; DIST_DONE is false for every entry not yet applied.
// The table is 1-based (slot 0 unused) and grows with the entries read, up to
// mxdist.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/ftypes.hpp"

constexpr std::int32_t mxdist = 1000002;

extern std::int32_t NBDIST;
extern std::vector<double> TDIST;           // seconds
extern std::vector<fchar<256>> DISTTEXT;    // the line after its time field
extern std::vector<logical> DIST_DONE;
extern fchar<256> JAC_DUMP_NAME;            // stem of the requested Jacobian dump files
extern logical JAC_DUMP_REQ;                // cleared by the dump itself

extern "C" {
extern double DISTURB_mp_VFAULT_VAL;              // target voltage of the voltage fault, pu
extern double DISTURB_mp_VFAULT_BFAULT_VAL;       // susceptance of the voltage-fault injector, pu
extern double DISTURB_mp_VFAULT_BFAULT_VAL_PRE;   // its previous value, kept by the injector model
extern double DISTURB_mp_VFAULT_V_PRE;            // bus voltage before the latest susceptance change
extern std::int32_t DISTURB_mp_VFAULT_INJ_NUM;    // injection number of the voltage-fault injector
}

// Reads the disturbance file open on UNITS_mp_DIST into the table, closes it,
// empties the ramp table and sets OBS_NSTEP_MAX; errors are reported through
// the error flag.
void DISTURB_MOD_mp_GET_DISTURB();

// Applies, in table order, every entry due at SIMTIME_mp_T_H(3) and not yet
// applied, and returns in TNEXT the time of the first entry not yet due (the
// current time once the STOP entry is due). The flags tell the engine how to
// restart; a flag no applied entry touches keeps its incoming value.
// SUBNETJACUPD covers the network systems 0..NET_TOPO_mp_NBSUBNET,
// BUSJACUPD the buses 1..NBBUS (element 0 unused). The refresh flags belong
// to the engine that calls: it owns them and passes them in.
// An error in an entry raises the error flag and ends the call.
void DISTURB_MOD_mp_APPLY_DISTURB(double& TNEXT, std::int32_t& NSTEP_RESTART, logical& HRESET,
                                  logical& JAC_REFRESH, std::span<logical> SUBNETJACUPD,
                                  std::span<logical> BUSJACUPD);

// Whether the event text of a line (the line after its time field) is the
// STOP entry: its first word is STOP, whatever follows.
bool is_stop_entry(std::string_view text);

// Whether the STOP entry has been applied: the run has reached its end. A
// call above that ended early (a JAC entry outside the synchronous frame, an
// LFRESV entry without a file name) also returns a TNEXT at the present
// time, that of the entries it left waiting: the run goes on, and the
// engine's next call, at the same time, applies them.
bool stop_entry_applied();

// Diagnostic printers: the n by n matrix a (column after column) on standard
// output in list-directed form, one line per column.
void PRINTMATRIX(const double* a, std::int32_t n);
void PRINTINTMATRIX(const std::int32_t* a, std::int32_t n);
