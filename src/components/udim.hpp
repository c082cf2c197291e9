// Module UDIM: injectors (user-defined injection models).
#pragma once

#include <cstdint>

extern "C" {
extern std::int32_t UDIM_mp_NBINJ;
}
