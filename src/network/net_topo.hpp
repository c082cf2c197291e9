// Module NET_TOPO: the network systems (the transmission network 0 and the
// sub-networks 1 to NBSUBNET).
#pragma once

#include <cstdint>

#include "core/ftypes.hpp"

extern "C" {
extern std::int32_t NET_TOPO_mp_NBSUBNET;
}
