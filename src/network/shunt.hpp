// Module SHUNT: shunt susceptances at buses, including the compensation
// shunts of distribution transformers (names beginning with "D_").
#pragma once

#include <cstdint>

#include "core/ftypes.hpp"

constexpr std::int32_t mxshunt = 7000;

extern "C" {
extern fchar<20> SHUNT_mp_SHUNAME[mxshunt + 1];
extern double SHUNT_mp_BSH[mxshunt + 1];         // pu on the bus base, positive for a capacitor
extern std::int32_t SHUNT_mp_SHUBR[mxshunt + 1];  // breaker, 1 closed, 0 open
}

extern std::int32_t NBSHUNT;
extern std::int32_t SHUBUS[mxshunt + 1];
