// Module LOAD_MOD_VAR: the random streams of the loads with random
// variability, one per injector.
//
// The stream of injector i is counter-based: draw k is a pure function of
// (i, k), so a unit's sequence does not depend on which thread draws it or
// when, and its whole state is the number of draws made. That count is part
// of the run's state like the parameters: a saved initial state holds it.
#pragma once

#include <cstdint>

#include "components/udim.hpp"

// Draws made from each injector's stream (1-based by injector).
extern std::uint64_t LOAD_VAR_DRAWS[mxinj + 1];

extern "C" {
// Creates (restarts) the stream of injector inj, seeded with inj.
void LOAD_MOD_VAR_mp_INIT_RND_STREAM(const std::int32_t* inj);
// Draws one normally distributed number (Box-Muller) from the stream of
// injector inj into r.
void LOAD_MOD_VAR_mp_RANDOMIZE(double* r, const double* mean, const double* sigma, const std::int32_t* inj);
}
