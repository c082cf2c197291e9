// Islands and energisation (module CONNECTIVITY_MOD) and the
// centre-of-inertia speed of each island.
//
// The island search and the clearing of dead equipment always run as a pair:
// at start-up, after a breaker change, after a machine trip and after a
// restore of the initial state.
#pragma once

#include <cstdint>

// Rebuilds ISLAND_mp_ISL, ISLAND_mp_NBISL, ISLINERTIA and ISLTHEV from the
// breaker states. Islands are seeded, in this order, by the machines in
// service, the DC buses and the Thevenin equivalents in service; a bus no
// seed reaches is dead (island 0). No island at all raises the error flag.
void CONNECTIVITY_MOD_mp_CONNECTIVITY();

// Opens the breakers of everything at a dead bus (shunts, loads, machines,
// injectors, two-ports, branch ends) and sets its voltages to 0. It only
// opens: equipment taken out stays out until a disturbance or restore.
void CONNECTIVITY_MOD_mp_CLEAR_NON_ENERG();

// At start-up, between the search and the clearing: one warning on the log
// for each group of dead buses joined by closed branches (an island that
// no machine, DC bus or Thevenin equivalent holds), with its size and its
// first bus, since the clearing switches it off without a word on the log.
void report_dead_islands();

// Column 3 of FREQUENCY_mp_OMEGACOI for islands 1 .. NBISL: the inertia-
// weighted mean speed of the island's machines at the last accepted step,
// 1 for an island held by a Thevenin equivalent or without inertia.
void UPDATE_OMEGACOI();
// The same from the speeds of another state pool: machine m's states start
// at x[start(m)].
void update_omegacoi_from(const double* x, const std::int32_t* start);
