/*
 * Storage for the synchronous-machine module declared in sync.hpp: the machine count and both
 * parameter pools with C linkage, then the per-machine tables, the address tables, the state and
 * residual histories, and the pooled parameter names and discrete states.
 */
#include "components/sync.hpp"

extern "C" {
// With the count at 0, every lookup by machine number fails until the machines are read.
std::int32_t SYNC_mp_NBSYNC = 0;
double SYNC_mp_PRMEXC[mxallprmexc + 1];
double SYNC_mp_PRMTOR[mxallprmtor + 1];
}

fchar<20> SYNCNAME[mxsync + 1];
fchar<20> EXCMODEL[mxsync + 1];
fchar<20> TORMODEL[mxsync + 1];
double SNOM[mxsync + 1];
double PNOM[mxsync + 1];
double H[mxsync + 1];
double D[mxsync + 1];
double RA[mxsync + 1];
double LL[mxsync + 1];
double LMD[mxsync + 1];
double LMQ[mxsync + 1];
double LLF[mxsync + 1];
double RF[mxsync + 1];
double LLD1[mxsync + 1];
double RD1[mxsync + 1];
double LLQ1[mxsync + 1];
double RQ1[mxsync + 1];
double LLQ2[mxsync + 1];
double RQ2[mxsync + 1];
std::int32_t HASD1[mxsync + 1];
std::int32_t HASQ1[mxsync + 1];
std::int32_t HASQ2[mxsync + 1];
double M[mxsync + 1];
double N[mxsync + 1];
double RF_IBRATIO[mxsync + 1];
double PSYNC0[mxsync + 1];
double QSYNC0[mxsync + 1];
std::int32_t NBXEXC[mxsync + 1];
std::int32_t NBXTOR[mxsync + 1];
std::int32_t OUTPOSEXC[mxsync + 1];
std::int32_t OUTPOSTOR[mxsync + 1];
std::int32_t NBOBSEXC[mxsync + 1];
std::int32_t NBOBSTOR[mxsync + 1];
// The address tables have one extra slot so that entry m + 1 exists for the last machine, as
// sync_block_size and the parameter slices read it.
std::int32_t ADXSYNC[mxsync + 2];
std::int32_t ADPRMEXC[mxsync + 2];
std::int32_t ADPRMTOR[mxsync + 2];
std::int32_t ADZEXC[mxsync + 2];
std::int32_t ADZTOR[mxsync + 2];
double XSYNC_H[3 + 1][mxallxsync + 1];
double FSYNC_H[3 + 1][mxallxsync + 1];
std::int32_t EQTYPSYNC[mxallxsync + 1];
double EQTCSYNC[mxallxsync + 1];
fchar<10> PRMNAMEEXC[mxallprmexc + 1];
fchar<10> PRMNAMETOR[mxallprmtor + 1];
std::int32_t ZEXC[mxallzexc + 1];
std::int32_t ZTOR[mxallztor + 1];

std::int32_t MAXNX = 2;
