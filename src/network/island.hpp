// Module ISLAND: the island of each bus (0 for a dead bus) and the inertia
// of each island, written by the connectivity analysis
// (network/connectivity.hpp).
//
// Island numbers run up to the number of buses, so every per-island table
// covers indices 0 .. mxbus.
#pragma once

#include <cstdint>

#include "core/ftypes.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"

extern "C" {
extern std::int32_t ISLAND_mp_ISL[mxbus + 1];
extern std::int32_t ISLAND_mp_NBISL;
}

extern double ISLINERTIA[mxbus + 1];  // sum of 2 H S (system base) of the island's machines in service
extern logical ISLTHEV[mxbus + 1];    // a Thevenin equivalent in service holds the island's speed at 1
extern logical BRAVISIT[mxbra + 1];   // work mark of the island search
