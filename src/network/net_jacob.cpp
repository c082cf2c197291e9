#include "network/net_jacob.hpp"

#include "components/sync.hpp"

std::int32_t JAC_IROW[MXNZEL + 1];
std::int32_t JAC_ICOL[MXNZEL + 1];
double JAC_VAL[MXNZEL + 1];
std::int32_t JAC_PTR[mxsubnet + 2];
std::int32_t NBNZNET = 0;
std::int32_t NBNZEL = 0;

std::int32_t integrated_state_count() {
  // The injector and two-port pools add their state counts here once they
  // exist; machines are the only components read in this version.
  return SYNC_mp_NBSYNC > 0 ? ADXSYNC[SYNC_mp_NBSYNC + 1] - 1 : 0;
}
