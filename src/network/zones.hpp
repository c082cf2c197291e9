// Module ZONES: named sets of buses, with the machines and injectors at
// those buses. Lists are pooled: zone z owns the entries AD(z) .. AD(z+1)-1,
// so every start array holds one entry more than the largest zone count.
#pragma once

#include <cstdint>

#include "core/ftypes.hpp"

constexpr std::int32_t mxzon = 50000;
constexpr std::int32_t mxzonbus = 100000;   // bus entries of all zones together
constexpr std::int32_t mxzoninj = 120000;   // injector entries
constexpr std::int32_t mxzonsync = 4000;    // machine entries

extern "C" {
extern std::int32_t ZONES_mp_ZONBUS[mxzonbus + 1];
extern std::int32_t ZONES_mp_ADZONBUS[mxzon + 2];
extern std::int32_t ZONES_mp_ZONINJ[mxzoninj + 1];
extern std::int32_t ZONES_mp_ADZONINJ[mxzon + 2];
extern std::int32_t ZONES_mp_ZONSYNC[mxzonsync + 1];
extern std::int32_t ZONES_mp_ADZONSYNC[mxzon + 2];
// Exported with fixed shapes for model libraries; nothing fills them.
extern std::int32_t ZONES_mp_ZONINJLD[mxzoninj + 1];
extern std::int32_t ZONES_mp_ADZONINJLD[mxzon + 2];
}

extern std::int32_t NBZON;
extern fchar<20> ZONENAME[mxzon + 1];
