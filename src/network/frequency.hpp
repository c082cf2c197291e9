// Module FREQUENCY: the nominal frequency and the centre-of-inertia speed of
// each island.
//
// FREQUENCY_mp_OMEGACOI[c][i] is column c (1..3) of island i: column 3 the
// current speed, 1 and 2 copies the engines keep to restore a step. Row 0
// belongs to the dead buses (island 0) so that a lookup through ISLAND_mp_ISL
// never leaves the table; every element is 1.0 until the island speeds are
// computed.
#pragma once

#include <cstdint>

#include "network/bus.hpp"

// Islands are sets of buses: there are never more islands than buses.
constexpr std::int32_t mxisl = mxbus;

extern "C" {
extern double FREQUENCY_mp_FNOM;  // Hz
extern double FREQUENCY_mp_OMEGACOI[3 + 1][mxisl + 1];
}

// Every island speed, all three columns, to `value`.
void set_omegacoi(double value);

// Current centre-of-inertia speed of island `isl` (0 for a dead bus).
inline double omegacoi(std::int32_t isl) {
  return (isl >= 0 && isl <= mxisl) ? FREQUENCY_mp_OMEGACOI[3][isl] : 1.0;
}
