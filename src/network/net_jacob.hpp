// Module NET_JACOB: the sparse Jacobians of the network systems as one
// coordinate list, each system owning a contiguous slice.
//
// System s owns entries JAC_PTR(s) .. JAC_PTR(s+1) - 1 (1-based, slot 0 of
// the entry arrays unused); rows and columns are local to the system and
// count from 1. The positions are fixed once built; only JAC_VAL changes
// during a run, written by position.
#pragma once

#include <cstdint>

#include "network/net_topo.hpp"

constexpr std::int32_t MXNZEL = 3000000;

extern std::int32_t JAC_IROW[MXNZEL + 1];
extern std::int32_t JAC_ICOL[MXNZEL + 1];
extern double JAC_VAL[MXNZEL + 1];
extern std::int32_t JAC_PTR[mxsubnet + 2];  // indices 0 .. mxsubnet + 1
extern std::int32_t NBNZNET;                // entries of the network part (all systems)
extern std::int32_t NBNZEL;                 // entries of the network and component parts

// Number of machine, injector and two-port states that follow the 2 * NBBUS
// bus unknowns in the integrated numbering.
std::int32_t integrated_state_count();
