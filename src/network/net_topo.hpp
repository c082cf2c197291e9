// Module NET_TOPO: the network systems (the transmission network 0 and the
// sub-networks 1 to NBSUBNET).
//
// After the buses are read in the decomposed scheme, system s holds the
// buses SUBNETPTR(s) .. SUBNETPTR(s+1) - 1; the distribution buses added
// later belong to system 0.
#pragma once

#include <cstdint>

#include "core/ftypes.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/load.hpp"
#include "network/shunt.hpp"

constexpr std::int32_t mxsubnet = 500;

extern "C" {
extern std::int32_t NET_TOPO_mp_NBSUBNET;
extern std::int32_t NET_TOPO_mp_BUSSUBNET[mxbus + 1];  // 0 for the transmission network
extern double NET_TOPO_mp_SBASES[mxsubnet + 1];        // index 0 is SBASE; MVA
}

extern fchar<20> SUBNETNAME[mxsubnet + 1];  // index 0 is "transm"
extern std::int32_t SUBNETPTR[mxsubnet + 2];  // indices 0 .. mxsubnet + 1
extern std::int32_t MXSUBNETSIZE;

// Lists of the network systems, built by BUILD_DDM_TOPOL_POINTERS and
// SUBNET_BRA_TOPO (network/topology.hpp); column s runs over the systems
// 0 .. NBSUBNET. Each list holds every unit of its kind whatever its breaker
// state, so breaker changes never rebuild them.
constexpr std::int32_t mxsubnetconn = 5;   // connection branches of one sub-network
constexpr std::int32_t mxsubnetcomp = 62000;  // injections of one system

extern "C" {
extern std::int32_t NET_TOPO_mp_NBSUBNETCONN[mxsubnet + 1];
// [s][n]: branch of connection n (1..5) of sub-network s, increasing number.
extern std::int32_t NET_TOPO_mp_SUBNETCONN[mxsubnet + 1][mxsubnetconn + 1];
extern logical NET_TOPO_mp_TAPACTED[mxsubnet + 1];
extern logical NET_TOPO_mp_INDEADBAND[mxsubnet + 1];
}

// Incidence lists of branch ends: end 2k-1 is the origin end of branch k,
// end 2k its extremity end; BRAENTRY holds +k and -k. BRAHEAD(b) is the most
// recently added end at bus b, BRANEXT the next one, 0 closing a list.
extern std::int32_t BRAENTRY[2 * mxbra + 1];
extern std::int32_t BRAHEAD[mxbus + 1];
extern std::int32_t BRANEXT[2 * mxbra + 1];

// Column s: branches with both ends in system s, increasing; column 0 also
// holds the connection branches (in the same pass) and, after every other
// branch, the link branches.
extern std::int32_t NBSUBNETBRA[mxsubnet + 1];
extern std::int32_t SUBNETBRA[mxsubnet + 1][mxbra + 1];
// Injection numbers (machines, then injectors) at the buses of system s.
extern std::int32_t NBSUBNETCOMP[mxsubnet + 1];
extern std::int32_t SUBNETCOMP[mxsubnet + 1][mxsubnetcomp + 1];
extern std::int32_t NBSUBNETSHU[mxsubnet + 1];
extern std::int32_t SUBNETSHU[mxsubnet + 1][mxshunt + 1];
extern std::int32_t NBSUBNETLOAD[mxsubnet + 1];
extern std::int32_t SUBNETLOAD[mxsubnet + 1][mxload + 1];
extern std::int32_t NBDEVBUS[mxbus + 1];  // device terminals at each bus

// [s][n] like NET_TOPO_mp_SUBNETCONN: the transmission-side bus of the
// connection, and its group (the first connection reaching the same bus).
extern std::int32_t TNBUSCONN[mxsubnet + 1][mxsubnetconn + 1];
extern std::int32_t CONNGROUP[mxsubnet + 1][mxsubnetconn + 1];
// Sub-network s owns the link positions SUBNETLINKPTR(s) .. SUBNETLINKPTR(s+1)-1
// of the transmission branch list counted without the connection branches;
// position p is also the p-th branch block of system 0 in the Jacobian.
extern std::int32_t SUBNETLINKPTR[mxsubnet + 2];

// Coupling blocks of the connection branches, Y(g, b) as b, g, g, -b:
// [s][n][0] the transmission block (rows of the transmission-side bus,
// columns of the sub-network-side bus, system base), written by the
// transmission network's Jacobian; [s][n][1] the sub-network block (rows
// and columns the other way round, base of s), written by that of s.
extern double SUBNETCPL[mxsubnet + 1][mxsubnetconn + 1][2][4];

// Base power of the network system of bus b, MVA.
inline double bus_base(std::int32_t b) { return NET_TOPO_mp_SBASES[NET_TOPO_mp_BUSSUBNET[b]]; }
