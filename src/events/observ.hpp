// Module OBSERV_MOD: selection and recording of observables in the
// trajectory file.
#pragma once

#include <cstdint>
#include <string_view>

extern std::int64_t OBS_NSTEP_MAX;  // expected number of recorded steps

void OBSERV_MOD_mp_OBSERV_INIT(std::string_view file);
void OBSERV_MOD_mp_ADD_OBSERV(std::string_view line);
void OBSERV_MOD_mp_OBSERV_FIN();
void OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(bool final);
