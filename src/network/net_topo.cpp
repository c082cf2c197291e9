/*
 * Defines the network-system tables declared in net_topo.hpp. The C-linkage ones keep their module
 * names, and the others cover bus ranges, branch incidence lists, per-system unit lists and
 * coupling blocks. NBSUBNET and MXSUBNETSIZE start at zero, and the topology builders fill the
 * rest.
 */
#include "network/net_topo.hpp"

extern "C" {
std::int32_t NET_TOPO_mp_NBSUBNET = 0;
std::int32_t NET_TOPO_mp_BUSSUBNET[mxbus + 1];
double NET_TOPO_mp_SBASES[mxsubnet + 1];
std::int32_t NET_TOPO_mp_NBSUBNETCONN[mxsubnet + 1];
std::int32_t NET_TOPO_mp_SUBNETCONN[mxsubnet + 1][mxsubnetconn + 1];
logical NET_TOPO_mp_TAPACTED[mxsubnet + 1];
logical NET_TOPO_mp_INDEADBAND[mxsubnet + 1];
}

fchar<20> SUBNETNAME[mxsubnet + 1];
// The extra slot lets SUBNETPTR(s+1) bound the last system's bus range.
std::int32_t SUBNETPTR[mxsubnet + 2];
std::int32_t MXSUBNETSIZE = 0;

// Two ends per branch, so 2 * mxbra entries after slot 0.
std::int32_t BRAENTRY[2 * mxbra + 1];
std::int32_t BRAHEAD[mxbus + 1];
std::int32_t BRANEXT[2 * mxbra + 1];
std::int32_t NBSUBNETBRA[mxsubnet + 1];
std::int32_t SUBNETBRA[mxsubnet + 1][mxbra + 1];
std::int32_t NBSUBNETCOMP[mxsubnet + 1];
std::int32_t SUBNETCOMP[mxsubnet + 1][mxsubnetcomp + 1];
std::int32_t NBSUBNETSHU[mxsubnet + 1];
std::int32_t SUBNETSHU[mxsubnet + 1][mxshunt + 1];
std::int32_t NBSUBNETLOAD[mxsubnet + 1];
std::int32_t SUBNETLOAD[mxsubnet + 1][mxload + 1];
std::int32_t NBDEVBUS[mxbus + 1];
std::int32_t TNBUSCONN[mxsubnet + 1][mxsubnetconn + 1];
std::int32_t CONNGROUP[mxsubnet + 1][mxsubnetconn + 1];
std::int32_t SUBNETLINKPTR[mxsubnet + 2];
// [2][4]: block 0 is the transmission side and block 1 the sub-network side, each laid out as b,
// g, g, -b.
double SUBNETCPL[mxsubnet + 1][mxsubnetconn + 1][2][4];
