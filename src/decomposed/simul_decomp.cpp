#include "decomposed/simul_decomp.hpp"

#include "core/messages.hpp"

// The decomposed engine is not part of this version: a run in its scheme
// ends with an error instead of pretending to have simulated.
void SIMUL_DECOMPOSED(std::int32_t& status) {
  write_msg_and_stop("simul_decomposed", "The decomposed simulation scheme is not available in this version");
  status = -1;
}
