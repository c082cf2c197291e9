/*
 * Defines the bus voltage arrays with C linkage, sized mxbus + 1.
 */
#include "network/voltage.hpp"

extern "C" {
double VOLTAGE_mp_VX[mxbus + 1];
double VOLTAGE_mp_VY[mxbus + 1];
double VOLTAGE_mp_VX_H[mxbus + 1];
double VOLTAGE_mp_VY_H[mxbus + 1];
}
