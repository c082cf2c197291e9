// Module LOAD: constant-impedance loads, from IMPLOAD records and from the
// bus mismatches left after all equipment is read (names beginning "M_").
#pragma once

#include <cstdint>

#include "core/ftypes.hpp"

constexpr std::int32_t mxload = 30000;

extern std::int32_t NBLOAD;
extern fchar<20> LOADNAME[mxload + 1];
extern std::int32_t LOADBUS[mxload + 1];
extern double GLOAD[mxload + 1];  // power consumed at 1 pu voltage, pu on the bus base
extern double BLOAD[mxload + 1];  // reactive power consumed at 1 pu, positive for an inductive load
extern std::int32_t LOADBR[mxload + 1];
