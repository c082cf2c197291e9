// Module INJ: the injection numbering shared by machines and injectors.
// Injection k is machine k for k = 1..SYNC_mp_NBSYNC and injector
// k - SYNC_mp_NBSYNC after them; the engines loop over this one numbering.
#pragma once

#include <cstdint>

#include "components/sync.hpp"
#include "core/ftypes.hpp"

constexpr std::int32_t mxinj = 60000;
constexpr std::int32_t mxinjection = mxsync + mxinj;

extern "C" {
extern std::int32_t INJ_mp_BUS_INJ[mxinjection + 1];
}

extern std::int32_t INJBR[mxinjection + 1];  // 1 in service, 0 out
extern fchar<4> INJTYPE[mxinjection + 1];    // "SYNC" machine, "UDIM" injector
