// Module VOLTAGE: rectangular bus voltages, pu, indexed by bus.
#pragma once

#include "network/bus.hpp"

extern "C" {
extern double VOLTAGE_mp_VX[mxbus + 1];    // current iterate
extern double VOLTAGE_mp_VY[mxbus + 1];
extern double VOLTAGE_mp_VX_H[mxbus + 1];  // last accepted step
extern double VOLTAGE_mp_VY_H[mxbus + 1];
}
