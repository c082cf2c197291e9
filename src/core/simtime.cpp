#include "core/simtime.hpp"

extern "C" {
double SIMTIME_mp_T_H[3 + 1] = {0.0, 0.0, 0.0, 0.0};
}

double TSTEP = 0.0;
double INTCOEF0 = -1.0;
double INTCOEF_F[3 + 1] = {0.0, 0.0, 0.0, 0.0};
double INTCOEF_X[3 + 1] = {0.0, 0.0, 0.0, 1.0};

double MISM_ALARM = 1.0;
double MISM_RATIO_INJ = 9999.0;
double MISM_RATIO_NET = 9999.0;
double WALL_TIME0 = 0.0;
