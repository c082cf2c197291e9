/*
 * Defines the island tables declared in island.hpp; two have C linkage.
 */
#include "network/island.hpp"

extern "C" {
std::int32_t ISLAND_mp_ISL[mxbus + 1];
std::int32_t ISLAND_mp_NBISL = 0;
}

double ISLINERTIA[mxbus + 1];
logical ISLTHEV[mxbus + 1];
logical BRAVISIT[mxbra + 1];
