// The decomposed scheme's time loop.
#pragma once

#include <cstdint>

// Runs (or continues) the decomposed time loop; status 0 at the end of the
// run, -1 after an error, 112 when the run paused.
void SIMUL_DECOMPOSED(std::int32_t& status);
