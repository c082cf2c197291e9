/*
 * Defines the FREQUENCY storage with a 50 Hz nominal frequency, and sets every island speed to 1
 * during static initialisation through set_omegacoi.
 */
#include "network/frequency.hpp"

#include <algorithm>
#include <iterator>

extern "C" {
double FREQUENCY_mp_FNOM = 50.0;
double FREQUENCY_mp_OMEGACOI[3 + 1][mxisl + 1];
}

void set_omegacoi(double value) {
  for (auto& column : FREQUENCY_mp_OMEGACOI) std::fill(std::begin(column), std::end(column), value);
}

namespace {
// Speeds are nominal from program start.
const bool omegacoi_started = (set_omegacoi(1.0), true);
}  // namespace
