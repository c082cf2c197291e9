// Module NET_TOPO: the network systems (the transmission network 0 and the
// sub-networks 1 to NBSUBNET).
//
// After the buses are read in the decomposed scheme, system s holds the
// buses SUBNETPTR(s) .. SUBNETPTR(s+1) - 1; the distribution buses added
// later belong to system 0.
#pragma once

#include <cstdint>

#include "core/ftypes.hpp"
#include "network/bus.hpp"

constexpr std::int32_t mxsubnet = 500;

extern "C" {
extern std::int32_t NET_TOPO_mp_NBSUBNET;
extern std::int32_t NET_TOPO_mp_BUSSUBNET[mxbus + 1];  // 0 for the transmission network
extern double NET_TOPO_mp_SBASES[mxsubnet + 1];        // index 0 is SBASE; MVA
}

extern fchar<20> SUBNETNAME[mxsubnet + 1];  // index 0 is "transm"
extern std::int32_t SUBNETPTR[mxsubnet + 2];  // indices 0 .. mxsubnet + 1
extern std::int32_t MXSUBNETSIZE;

// Base power of the network system of bus b, MVA.
inline double bus_base(std::int32_t b) { return NET_TOPO_mp_SBASES[NET_TOPO_mp_BUSSUBNET[b]]; }
