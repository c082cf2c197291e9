#include "events/observ.hpp"

#include "core/messages.hpp"

std::int64_t OBS_NSTEP_MAX = 0;

// Observables cannot be recorded yet: asking for a trajectory file fails
// openly instead of leaving an empty file behind.
void OBSERV_MOD_mp_OBSERV_INIT(std::string_view file) {
  write_msg_and_stop("observ_init", "Trajectory files are not supported in this version");
}

void OBSERV_MOD_mp_ADD_OBSERV(std::string_view line) {
  write_msg_and_stop("add_observ", "Observables are not supported in this version");
}

void OBSERV_MOD_mp_OBSERV_FIN() { write_msg_and_stop("observ_fin", "Observables are not supported in this version"); }

void OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(bool final) {
  write_msg_and_stop("write_observ_tofile", "Observables are not supported in this version");
}
