// Module SHUNT: shunt susceptances at buses, including the compensation
// shunts of distribution transformers (names beginning with "D_").
#pragma once

#include <cstdint>

#include "core/ftypes.hpp"
#include "network/bus.hpp"

constexpr std::int32_t mxshunt = 7000;

extern "C" {
extern fchar<20> SHUNT_mp_SHUNAME[mxshunt + 1];
extern double SHUNT_mp_BSH[mxshunt + 1];         // pu on the bus base, positive for a capacitor
extern std::int32_t SHUNT_mp_SHUBR[mxshunt + 1];  // breaker, 1 closed, 0 open
// Per-bus shunt lists (built with the topology): ADAD_SHU(bus) the
// highest-numbered shunt of the bus, AD_SHU(s) the next lower one, 0 ending.
extern std::int32_t SHUNT_mp_ADAD_SHU[mxbus + 1];
extern std::int32_t SHUNT_mp_AD_SHU[mxshunt + 1];
}

extern std::int32_t NBSHUNT;
extern std::int32_t SHUBUS[mxshunt + 1];
