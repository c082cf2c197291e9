/*
 * Defines the injection tables declared in inj.hpp, sized for 1-based indexing.
 */
#include "components/inj.hpp"

extern "C" {
std::int32_t INJ_mp_BUS_INJ[mxinjection + 1];
}

std::int32_t INJBR[mxinjection + 1];
fchar<4> INJTYPE[mxinjection + 1];
