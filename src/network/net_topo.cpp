#include "network/net_topo.hpp"

extern "C" {
std::int32_t NET_TOPO_mp_NBSUBNET = 0;
std::int32_t NET_TOPO_mp_BUSSUBNET[mxbus + 1];
double NET_TOPO_mp_SBASES[mxsubnet + 1];
}

fchar<20> SUBNETNAME[mxsubnet + 1];
std::int32_t SUBNETPTR[mxsubnet + 2];
std::int32_t MXSUBNETSIZE = 0;
