// Module OPENMP: the thread set-up of a run. Only the decomposed scheme runs
// parallel regions; each carries an if-clause on PARALLEL_ON so that the same
// loops run on the calling thread when it is false.
#pragma once

#include <cstdint>

extern std::int32_t NB_CPUS;  // processors reported by the parallel run-time

// Decides whether the run is parallel, with how many threads and which loop
// schedules and chunks, and reports the decision on the log.
void OPENMP_mp_OPENMP_INIT();
