// Module DISTURB: the disturbance table (timed events ending with STOP) and
// the state of the voltage fault.
//
// Invariants: entries in non-decreasing time order; exactly the last entry's
// text contains "STOP"; DIST_DONE is false for every entry not yet applied.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ftypes.hpp"

constexpr std::int32_t mxdist = 1000002;

extern std::int32_t NBDIST;
extern std::vector<double> TDIST;           // 1-based, seconds
extern std::vector<fchar<256>> DISTTEXT;    // 1-based: the line after its time field
extern std::vector<logical> DIST_DONE;      // 1-based
extern fchar<256> JAC_DUMP_NAME;
extern logical JAC_DUMP_REQ;

extern "C" {
extern double DISTURB_mp_VFAULT_VAL;
extern double DISTURB_mp_VFAULT_BFAULT_VAL;
extern double DISTURB_mp_VFAULT_BFAULT_VAL_PRE;
extern double DISTURB_mp_VFAULT_V_PRE;
extern std::int32_t DISTURB_mp_VFAULT_INJ_NUM;
}

// Reads the disturbance file open on UNITS_mp_DIST into the table and closes
// it; errors are reported through the error flag.
void DISTURB_MOD_mp_GET_DISTURB();
