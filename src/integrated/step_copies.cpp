// The step-start copies of the integrated engine: what the models may change
// during a step (equation types, time-constant factors, parameters through
// the ramps, discrete variables), over the used part of each pool.
#include <algorithm>

#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "integrated/integrated_engine.hpp"

namespace integrated {

namespace {

// Used length of a pool addressed by the starts ad(1 .. count + 1).
std::int32_t used(std::int32_t count, const std::int32_t* ad) { return count > 0 ? ad[count + 1] - 1 : 0; }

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
  keep(eqtyp_sync, EQTYPSYNC, used(ns, ADXSYNC));
  keep(eqtc_sync, EQTCSYNC, used(ns, ADXSYNC));
  keep(eqtyp_inj, EQTYPINJ, used(ni, UDIM_mp_ADXINJ));
  keep(eqtc_inj, EQTCINJ, used(ni, UDIM_mp_ADXINJ));
  keep(eqtyp_twop, EQTYPTWOP, used(nt, TWOP_mp_ADXTWOP));
  keep(eqtc_twop, EQTCTWOP, used(nt, TWOP_mp_ADXTWOP));
  keep(prm_exc, SYNC_mp_PRMEXC, used(ns, ADPRMEXC));
  keep(prm_tor, SYNC_mp_PRMTOR, used(ns, ADPRMTOR));
  keep(prm_inj, UDIM_mp_PRMINJ, used(ni, UDIM_mp_ADPRMINJ));
  keep(prm_twop, TWOP_mp_PRMTWOP, used(nt, TWOP_mp_ADPRMTWOP));
  keep(z_exc, ZEXC, used(ns, ADZEXC));
  keep(z_tor, ZTOR, used(ns, ADZTOR));
  keep(z_inj, ZINJ, used(ni, ADZINJ));
  keep(z_twop, ZTWOP, used(nt, ADZTWOP));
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
