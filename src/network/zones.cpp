/*
 * Defines the pooled zone lists and their start arrays with C linkage, along with the zone count
 * and the 20-character zone names.
 */
#include "network/zones.hpp"

extern "C" {
std::int32_t ZONES_mp_ZONBUS[mxzonbus + 1];
std::int32_t ZONES_mp_ADZONBUS[mxzon + 2];
std::int32_t ZONES_mp_ZONINJ[mxzoninj + 1];
std::int32_t ZONES_mp_ADZONINJ[mxzon + 2];
std::int32_t ZONES_mp_ZONSYNC[mxzonsync + 1];
std::int32_t ZONES_mp_ADZONSYNC[mxzon + 2];
std::int32_t ZONES_mp_ZONINJLD[mxzoninj + 1];
std::int32_t ZONES_mp_ADZONINJLD[mxzon + 2];
}

std::int32_t NBZON = 0;
fchar<20> ZONENAME[mxzon + 1];
