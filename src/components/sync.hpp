// Module SYNC: synchronous machines.
#pragma once

#include <cstdint>

extern "C" {
extern std::int32_t SYNC_mp_NBSYNC;
}
