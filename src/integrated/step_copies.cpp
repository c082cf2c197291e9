// The step-start copies of the integrated engine: what the models may change
// during a step (equation types, time-constant factors, parameters through
// the ramps, discrete variables), over the used part of each pool.
#include <algorithm>

#include "components/pool_extent.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "integrated/integrated_engine.hpp"

namespace integrated {

namespace {

// The vectors keep their capacity, so taking copies again allocates nothing.
template <class T>
void keep(std::vector<T>& copy, const T* pool, std::int32_t n) {
  copy.assign(pool + 1, pool + 1 + n);
}

template <class T>
void put_back(const std::vector<T>& copy, T* pool) {
  std::copy(copy.begin(), copy.end(), pool + 1);
}

}  // namespace

void StepStartCopies::take() {
  const std::int32_t ns = SYNC_mp_NBSYNC, ni = UDIM_mp_NBINJ, nt = NBTWOP;
  keep(eqtyp_sync, EQTYPSYNC, used_entries(ns, ADXSYNC));
  keep(eqtc_sync, EQTCSYNC, used_entries(ns, ADXSYNC));
  keep(eqtyp_inj, EQTYPINJ, used_entries(ni, UDIM_mp_ADXINJ));
  keep(eqtc_inj, EQTCINJ, used_entries(ni, UDIM_mp_ADXINJ));
  keep(eqtyp_twop, EQTYPTWOP, used_entries(nt, TWOP_mp_ADXTWOP));
  keep(eqtc_twop, EQTCTWOP, used_entries(nt, TWOP_mp_ADXTWOP));
  keep(prm_exc, SYNC_mp_PRMEXC, used_entries(ns, ADPRMEXC));
  keep(prm_tor, SYNC_mp_PRMTOR, used_entries(ns, ADPRMTOR));
  keep(prm_inj, UDIM_mp_PRMINJ, used_entries(ni, UDIM_mp_ADPRMINJ));
  keep(prm_twop, TWOP_mp_PRMTWOP, used_entries(nt, TWOP_mp_ADPRMTWOP));
  keep(z_exc, ZEXC, used_entries(ns, ADZEXC));
  keep(z_tor, ZTOR, used_entries(ns, ADZTOR));
  keep(z_inj, ZINJ, used_entries(ni, ADZINJ));
  keep(z_twop, ZTWOP, used_entries(nt, ADZTWOP));
}

void StepStartCopies::restore() const {
  put_back(eqtyp_sync, EQTYPSYNC);
  put_back(eqtc_sync, EQTCSYNC);
  put_back(eqtyp_inj, EQTYPINJ);
  put_back(eqtc_inj, EQTCINJ);
  put_back(eqtyp_twop, EQTYPTWOP);
  put_back(eqtc_twop, EQTCTWOP);
  put_back(prm_exc, SYNC_mp_PRMEXC);
  put_back(prm_tor, SYNC_mp_PRMTOR);
  put_back(prm_inj, UDIM_mp_PRMINJ);
  put_back(prm_twop, TWOP_mp_PRMTWOP);
  put_back(z_exc, ZEXC);
  put_back(z_tor, ZTOR);
  put_back(z_inj, ZINJ);
  put_back(z_twop, ZTWOP);
}

}  // namespace integrated
