#include "core/simtime.hpp"

extern "C" {
double SIMTIME_mp_T_H[3 + 1] = {0.0, 0.0, 0.0, 0.0};
}
