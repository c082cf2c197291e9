/*
 * Defines the impedance-load tables; NBLOAD counts the filled entries, starting at zero.
 */
#include "network/load.hpp"

std::int32_t NBLOAD = 0;
fchar<20> LOADNAME[mxload + 1];
std::int32_t LOADBUS[mxload + 1];
double GLOAD[mxload + 1];
double BLOAD[mxload + 1];
std::int32_t LOADBR[mxload + 1];
