// The Jacobian dump of the decomposed engine.
#include "core/messages.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "events/disturb.hpp"

void SIMUL_DECOMPOSED_ip_DUMP_JACOBIAN() {
  write_msg_warning("dampjac", "The Jacobian dump of the decomposed scheme is not written in this version");
  JAC_DUMP_REQ = 0;
  JAC_REFRESH = 1;
}
