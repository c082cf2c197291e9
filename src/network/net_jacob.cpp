/*
 * Defines the Jacobian coordinate list and its slice pointers, and counts the component states
 * that follow the bus unknowns in the integrated numbering.
 */
#include "network/net_jacob.hpp"

#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"

std::int32_t JAC_IROW[MXNZEL + 1];
std::int32_t JAC_ICOL[MXNZEL + 1];
double JAC_VAL[MXNZEL + 1];
std::int32_t JAC_PTR[mxsubnet + 2];
std::int32_t NBNZNET = 0;
std::int32_t NBNZEL = 0;

std::int32_t integrated_state_count() {
  // ADX tables hold each unit's first state position, so entry count + 1 minus one totals that
  // kind's states; for example, two machines with ADXSYNC 1, 5, 9 give 8. An empty kind adds 0
  // without reading its table.
  const std::int32_t machines = SYNC_mp_NBSYNC > 0 ? ADXSYNC[SYNC_mp_NBSYNC + 1] - 1 : 0;
  const std::int32_t injectors = UDIM_mp_NBINJ > 0 ? UDIM_mp_ADXINJ[UDIM_mp_NBINJ + 1] - 1 : 0;
  const std::int32_t twoports = NBTWOP > 0 ? TWOP_mp_ADXTWOP[NBTWOP + 1] - 1 : 0;
  return machines + injectors + twoports;
}
