#include "network/net_topo.hpp"

extern "C" {
std::int32_t NET_TOPO_mp_NBSUBNET = 0;
}
