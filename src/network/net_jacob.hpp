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

// Local number (from 1) of bus b in its network system s: the rows 2k-1
// (imaginary part of the current balance) and 2k (real part), the columns
// 2k-1 (VX) and 2k (VY).
inline std::int32_t local_bus(std::int32_t b, std::int32_t s) { return b - SUBNETPTR[s] + 1; }
// The four values of bus b's 2x2 block in the slice of its system s.
inline double* diagonal_block(std::int32_t b, std::int32_t s) { return &JAC_VAL[JAC_PTR[s] + 4 * (b - SUBNETPTR[s])]; }

// The network part: for each system 0 .. NBSUBNET, its 2x2 bus blocks in bus
// order (4 entries per bus), then 8 entries per branch with both ends in the
// system, in branch order (origin rows, then extremity rows). Distribution
// buses with sub-networks would lie outside every system's bus range and are
// refused. Failures raise the error flag.
void STRUC_NET_JACOB();
// The component part of the integrated scheme, after the network part: the
// dense state block of every unit, its columns of bus voltages and its
// current states in its bus rows. Failures raise the error flag.
void STRUC_INT_JACOB();
// Makes the component part follow the present bus of every machine and
// injector: an event that moves an injection (the voltage-fault injector)
// leaves its voltage columns and current rows at the bus the structure was
// built for. Counts and positions never change, only the bus coordinates.
// True when an entry moved: the sparse analysis of the whole system must
// then be made again before the next factorisation.
bool follow_injection_buses();
// Both structures, for the schemes "DE" and "IN"; nothing for another.
void SIMUL_METHODS_mp_STRUC_JACOB();

// The symbolic analysis of the sparse solver instance of every network
// system, 0 .. NBSUBNET in increasing order. The first failure writes its
// line on the log and returns false; later systems are not analysed.
bool analyse_sparse_structures();
