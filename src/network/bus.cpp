/*
 * Defines the bus tables declared in bus.hpp, sized for slot 0 plus mxbus buses; names and
 * load-flow voltages have C linkage.
 */
#include "network/bus.hpp"

extern "C" {
fchar<18> BUS_mp_BUSNAME[mxbus + 1];
double BUS_mp_MAGV0[mxbus + 1];
double BUS_mp_PHAV0[mxbus + 1];
}

std::int32_t NBBUS = 0;
double VNOM[mxbus + 1];
logical DCBUS[mxbus + 1];
double PBUS0[mxbus + 1];
double QBUS0[mxbus + 1];
double PMISM[mxbus + 1];
double QMISM[mxbus + 1];
double GFAULT[mxbus + 1];
double BFAULT[mxbus + 1];
double YFAULT[mxbus + 1];
