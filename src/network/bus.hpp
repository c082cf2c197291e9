// Module BUS: the buses of the network, their load-flow voltages, the power
// their equipment must inject at those voltages and their fault admittances.
//
// Tables are 1-based (slot 0 unused); only entries 1..NBBUS are meaningful.
// Per-bus powers are per unit on the base of the bus's network system.
#pragma once

#include <cstdint>

#include "core/ftypes.hpp"

constexpr std::int32_t mxbus = 50000;

extern "C" {
extern fchar<18> BUS_mp_BUSNAME[mxbus + 1];
extern double BUS_mp_MAGV0[mxbus + 1];  // load-flow magnitude, pu of VNOM
extern double BUS_mp_PHAV0[mxbus + 1];  // load-flow angle, radians
}

extern std::int32_t NBBUS;
extern double VNOM[mxbus + 1];    // kV
extern logical DCBUS[mxbus + 1];  // bus of a BUSDC record
extern double PBUS0[mxbus + 1];   // power leaving the bus into branches and shunts at the load-flow voltages
extern double QBUS0[mxbus + 1];
extern double PMISM[mxbus + 1];   // the part of PBUS0, QBUS0 not yet taken by equipment
extern double QMISM[mxbus + 1];
extern double GFAULT[mxbus + 1];  // fault admittance, pu
extern double BFAULT[mxbus + 1];
extern double YFAULT[mxbus + 1];  // its magnitude
