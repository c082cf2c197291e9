// Module DCTL: discrete controllers. Each controller lives in its slice of
// the pooled working variables WDCTL, from ADWDCTL(i) on, filled by its model.
// Tables are 1-based by controller number (slot 0 unused).
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "core/ftypes.hpp"

constexpr std::int32_t mxdctl = 3000;
constexpr std::int32_t mxwdctl = 100;       // working variables of one controller
constexpr std::int32_t mxallwdctl = 50000;  // working variables of all controllers

extern std::int32_t NBDCTL;
extern fchar<20> DCTLMODEL[mxdctl + 1];
extern fchar<20> DCTLNAME[mxdctl + 1];
extern std::int32_t DCTLON[mxdctl + 1];  // 1 in service
extern std::int32_t ADWDCTL[mxdctl + 2];
extern double WDCTL[mxallwdctl + 1];
extern fchar<10> WNAMEDCTL[mxallwdctl + 1];  // blank for unnamed working variables

// Reader of the start-up chain, initialisation of all controllers in service,
// and one update of controller i (the caller tests DCTLON).
void GET_DCTL();
void INI_STAT_DCTL();
void UPD_W_DCTL(std::int32_t i);

// Requests that controller updates leave to the end of a pass over the
// controllers, so that they are served once and never while another
// controller's update reads the data they rewrite (the passes of the
// decomposed engine run the updates in parallel):
//  - DCTL_REBUILD_ISLANDS: a machine was tripped; the islands are rebuilt
//    and what is left without supply is cleared;
//  - DCTL_JAC_REQUEST: the engine must rebuild its Jacobian before the
//    next solution.
extern std::atomic<bool> DCTL_REBUILD_ISLANDS;
extern std::atomic<bool> DCTL_JAC_REQUEST;
// A controller that rewrites a unit's parameters (units numbered machines,
// injectors, then two-ports) asks for a new Jacobian block of that unit.
// While the decomposed engine runs, DCTL_UNIT_JACUPD holds its per-unit
// refresh flags (JACUPD, 1 .. units), and the request raises the unit's flag:
// the unit alone is renewed at the next pass. Otherwise the flags are empty
// and the request is one for a whole new Jacobian (DCTL_JAC_REQUEST), the
// integrated engine having no per-unit blocks. Safe from any thread.
extern std::span<logical> DCTL_UNIT_JACUPD;
void DCTL_REQUEST_UNIT_JACOBIAN(std::int32_t unit);
// Opens a pass over the controllers, before its first update: the tap
// changers of a sub-network keep its latency flags over the whole pass
// (components/dctl_common).
void BEGIN_DCTL_PASS();
// Serves the requests after a pass; true when the engine must rebuild its
// Jacobian. When no energised island is left the error and end flags are
// raised (the connectivity analysis reports it) and the run ends.
bool END_DCTL_PASS();

// Flows of branch ibra from the working voltages: with form true the active
// and reactive power entering at the origin (a1, a2) and at the extremity
// (a3, a4); with form false the real and imaginary parts of the currents.
void CALC_INIT_MOD_mp_PQBRADCTL(std::int32_t ibra, double& a1, double& a2, double& a3, double& a4,
                                bool form = true);
