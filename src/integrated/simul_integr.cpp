#include "integrated/simul_integr.hpp"

#include "core/messages.hpp"

// The integrated engine is not part of this version: a run in its scheme
// ends with an error instead of pretending to have simulated.
void SIMUL_INTEGRATED(std::int32_t& status) {
  write_msg_and_stop("simul_integrated", "The integrated simulation scheme is not available in this version");
  status = -1;
}
