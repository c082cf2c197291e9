// The states of every machine, injector and two-port in one vector, as both
// engines hold them: machines 1 .. NBSYNC, injector j at NBSYNC + j,
// two-port p at NBSYNC + NBINJ + p. Unit u owns x(starts(u) .. starts(u + 1)
// - 1) (1-based), each kind with the spacing of its own pool.
#pragma once

#include <cstdint>
#include <vector>

// starts(1 .. units + 1) for the equipment read (slot 0 unused).
void combined_state_starts(std::vector<std::int32_t>& starts);

// x := column 3 of every kind's state history (the last accepted point),
// and back.
void states_from_history(double* x, const std::int32_t* starts);
void states_to_history(const double* x, const std::int32_t* starts);
