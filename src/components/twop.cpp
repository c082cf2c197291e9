/*
 * Storage for the two-port tables declared in twop.hpp. The TWOP_mp_ tables have C linkage and the
 * rest C++ linkage. The address tables hold mxtwop + 2 entries, so entry k + 1 exists even for the
 * last two-port.
 */
#include "components/twop.hpp"

extern "C" {
fchar<20> TWOP_mp_TWOPNAME[mxtwop + 1];
std::int32_t TWOP_mp_TWOPBR[mxtwop + 1];
std::int32_t TWOP_mp_ADXTWOP[mxtwop + 2];
std::int32_t TWOP_mp_ADPRMTWOP[mxtwop + 2];
double TWOP_mp_XTWOP_H[3 + 1][mxallxtwop + 1];
double TWOP_mp_PRMTWOP[mxallprmtwop + 1];
}

std::int32_t NBTWOP = 0;
fchar<20> TWOPMODEL[mxtwop + 1];
std::int32_t TWOPORIG[mxtwop + 1];
std::int32_t TWOPEXTR[mxtwop + 1];
std::int32_t TWOPBRA[mxtwop + 1];
double PORIG0[mxtwop + 1];
double QORIG0[mxtwop + 1];
double PEXTR0[mxtwop + 1];
double QEXTR0[mxtwop + 1];
std::int32_t ADZTWOP[mxtwop + 2];
double FTWOP_H[3 + 1][mxallxtwop + 1];
std::int32_t EQTYPTWOP[mxallxtwop + 1];
double EQTCTWOP[mxallxtwop + 1];
std::int32_t ZTWOP[mxallztwop + 1];
fchar<10> PRMNAMETWOP[mxallprmtwop + 1];
std::int32_t POSIYORIG[mxtwop + 1];
std::int32_t POSIXORIG[mxtwop + 1];
std::int32_t POSIYEXTR[mxtwop + 1];
std::int32_t POSIXEXTR[mxtwop + 1];
// Starts at 4, the count of the end-current states.
std::int32_t MAXNXTWOP = 4;
