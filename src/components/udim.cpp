/*
 * Storage for the injector tables declared in udim.hpp; every table is 1-based, with slot 0
 * unused.
 */
#include "components/udim.hpp"

extern "C" {
std::int32_t UDIM_mp_NBINJ = 0;
fchar<20> UDIM_mp_INJNAME[mxinj + 1];
double UDIM_mp_PINJ0[mxinj + 1];
double UDIM_mp_QINJ0[mxinj + 1];
// mxinj + 2 entries, so that ADXINJ(i + 1) exists to close the block of the last injector.
std::int32_t UDIM_mp_ADXINJ[mxinj + 2];
std::int32_t UDIM_mp_ADPRMINJ[mxinj + 2];
double UDIM_mp_PRMINJ[mxallprmxinj + 1];
}

fchar<20> INJMODEL[mxinj + 1];
std::int32_t ADZINJ[mxinj + 2];
double XINJ_H[3 + 1][mxallxinj + 1];
double FINJ_H[3 + 1][mxallxinj + 1];
std::int32_t EQTYPINJ[mxallxinj + 1];
double EQTCINJ[mxallxinj + 1];
std::int32_t ZINJ[mxallzinj + 1];
fchar<10> PRMNAMEINJ[mxallprmxinj + 1];
std::int32_t POSIYINJ[mxinj + 1];
std::int32_t POSIXINJ[mxinj + 1];
