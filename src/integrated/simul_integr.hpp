// The integrated scheme's time loop.
#pragma once

#include <cstdint>

// Runs the integrated time loop; status 0 when all went well.
void SIMUL_INTEGRATED(std::int32_t& status);
