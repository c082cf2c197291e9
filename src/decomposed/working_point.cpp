// The working point of the decomposed engine and the accepted one: the
// unit states in XCOMP against column 3 of the state histories.
#include <algorithm>

#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/simul_decomp_mod.hpp"

namespace {

// XCOMP's slices of the units first .. first + count - 1 := column 3 of
// their kind's state history (the kind's starts ad, 1-based).
void load_kind(std::int32_t first, std::int32_t count, const std::int32_t* ad, const double* column) {
  if (count <= 0) return;
  std::copy_n(column + ad[1], ad[count + 1] - ad[1], &XCOMP[ADXCOMP[first]]);
}

}  // namespace

void load_accepted_states() {
  load_kind(1, SYNC_mp_NBSYNC, ADXSYNC, XSYNC_H[3]);
  load_kind(SYNC_mp_NBSYNC + 1, UDIM_mp_NBINJ, UDIM_mp_ADXINJ, XINJ_H[3]);
  load_kind(NB_INJECTIONS + 1, NBTWOP, TWOP_mp_ADXTWOP, TWOP_mp_XTWOP_H[3]);
}
