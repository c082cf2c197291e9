/*
 * Defines the shunt tables; the C-linkage ones keep their module names, and NBSHUNT counts filled
 * entries from zero.
 */
#include "network/shunt.hpp"

extern "C" {
fchar<20> SHUNT_mp_SHUNAME[mxshunt + 1];
double SHUNT_mp_BSH[mxshunt + 1];
std::int32_t SHUNT_mp_SHUBR[mxshunt + 1];
std::int32_t SHUNT_mp_ADAD_SHU[mxbus + 1];
std::int32_t SHUNT_mp_AD_SHU[mxshunt + 1];
}

std::int32_t NBSHUNT = 0;
std::int32_t SHUBUS[mxshunt + 1];
