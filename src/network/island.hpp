// Module ISLAND: the island of each bus (0 for a dead bus), written by the
// connectivity analysis.
#pragma once

#include <cstdint>

#include "network/bus.hpp"

extern "C" {
extern std::int32_t ISLAND_mp_ISL[mxbus + 1];
extern std::int32_t ISLAND_mp_NBISL;
}
