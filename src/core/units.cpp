/*
 * Defines the unit numbers and answer-source flags the header declares, each starting at 0, and an
 * empty CMDBUF; the C-linkage block keeps the module variables' names unmangled.
 */
#include "core/units.hpp"

extern "C" {
std::int32_t UNITS_mp_LOG = 0;
std::int32_t UNITS_mp_IN = 0;
std::int32_t UNITS_mp_INIT = 0;
std::int32_t UNITS_mp_DIST = 0;
std::int32_t UNITS_mp_OBS = 0;
std::int32_t UNITS_mp_TRAJ = 0;
std::int32_t UNITS_mp_OUT = 0;
std::int32_t UNITS_mp_DISC = 0;
std::int32_t UNITS_mp_DISPLAY = 0;
std::int32_t UNITS_mp_PLT = 0;
std::int32_t UNITS_mp_ERR = 0;
std::int32_t UNITS_mp_READ_INJ = 0;
logical UNITS_mp_DI = 0;
}

logical IN_BUFFER = 0;
fchar<cmdbuf_len> CMDBUF = make_fchar<cmdbuf_len>("");
