// The accepted point of the decomposed engine and the way back to it: the
// save that makes the working point the last accepted one, the restores
// after a failed or repeated attempt, and the parameter copies taken at
// each step head.
//
// The copies (_BAK) cover the used part of each pool with the pool's own
// 1-based indexing. Each copy is a whole-array assignment over disjoint
// data: the same arrays whether it runs on one thread or several, so the
// save and the restores run on the calling thread between parallel regions.
#include <algorithm>

#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/simtime.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/voltage.hpp"

namespace {

// The used part of a pool: entries 1 .. copy.size() - 1.
template <class T>
void take(std::vector<T>& copy, const T* pool) {
  if (copy.size() > 1) std::copy(pool + 1, pool + copy.size(), copy.begin() + 1);
}
template <class T>
void give(const std::vector<T>& copy, T* pool) {
  if (copy.size() > 1) std::copy(copy.begin() + 1, copy.end(), pool + 1);
}

// XCOMP's slices of the units first .. first + count - 1 and column 3 of
// their kind's state history (the kind's starts ad, 1-based).
void load_kind(std::int32_t first, std::int32_t count, const std::int32_t* ad, const double* column) {
  if (count <= 0) return;
  std::copy_n(column + ad[1], ad[count + 1] - ad[1], &XCOMP[ADXCOMP[first]]);
}
void store_kind(std::int32_t first, std::int32_t count, const std::int32_t* ad, double* column) {
  if (count <= 0) return;
  std::copy_n(&XCOMP[ADXCOMP[first]], ad[count + 1] - ad[1], column + ad[1]);
}

// Columns c := c + 1 for c = 3 - k .. 2 of a history's used part.
template <std::size_t N>
void age(double (&h)[4][N], std::int32_t used, std::int32_t k) {
  if (used <= 0) return;
  for (std::int32_t c = 3 - k; c <= 2; ++c) std::copy_n(h[c + 1] + 1, used, h[c] + 1);
}

std::int32_t used(std::int32_t count, const std::int32_t* ad) { return count > 0 ? ad[count + 1] - 1 : 0; }

void restore_model_data() {
  give(EQTYPSYNC_BAK, EQTYPSYNC);
  give(EQTYPINJ_BAK, EQTYPINJ);
  give(EQTYPTWOP_BAK, EQTYPTWOP);
  give(EQTCSYNC_BAK, EQTCSYNC);
  give(EQTCINJ_BAK, EQTCINJ);
  give(EQTCTWOP_BAK, EQTCTWOP);
  restore_parameters();
  give(ZEXC_BAK, ZEXC);
  give(ZTOR_BAK, ZTOR);
  give(ZINJ_BAK, ZINJ);
  give(ZTWOP_BAK, ZTWOP);
}

}  // namespace

void load_accepted_states() {
  load_kind(1, SYNC_mp_NBSYNC, ADXSYNC, XSYNC_H[3]);
  load_kind(SYNC_mp_NBSYNC + 1, UDIM_mp_NBINJ, UDIM_mp_ADXINJ, XINJ_H[3]);
  load_kind(NB_INJECTIONS + 1, NBTWOP, TWOP_mp_ADXTWOP, TWOP_mp_XTWOP_H[3]);
}

void SIMUL_DECOMPOSED_ip_SAVEWORKINGVARIABLES() {
  std::copy_n(VOLTAGE_mp_VX + 1, NBBUS, VOLTAGE_mp_VX_H + 1);
  std::copy_n(VOLTAGE_mp_VY + 1, NBBUS, VOLTAGE_mp_VY_H + 1);
  // The first save of a run moves one column, every later one two. The
  // histories move only for a new time point: the save at the head of a
  // disturbance interval (or of a resumption) follows the save of the step
  // that reached that time, and ageing them again would put the same point
  // in two columns, which the second-order formula of the next step would
  // then take for the point one step further back.
  const bool new_point = !(SIMTIME_mp_T_H[2] == SIMTIME_mp_T_H[3]);
  const std::int32_t k = new_point ? std::min(NBSTEP_ACC, 2) : 0;
  for (std::int32_t c = 3 - k; c <= 2; ++c) SIMTIME_mp_T_H[c] = SIMTIME_mp_T_H[c + 1];
  if (new_point) {
    const std::int32_t islands = ISLAND_mp_NBISL;
    std::copy_n(FREQUENCY_mp_OMEGACOI[2] + 1, islands, FREQUENCY_mp_OMEGACOI[1] + 1);
    std::copy_n(FREQUENCY_mp_OMEGACOI[3] + 1, islands, FREQUENCY_mp_OMEGACOI[2] + 1);
  }

  const std::int32_t ns = SYNC_mp_NBSYNC, ni = UDIM_mp_NBINJ, nt = NBTWOP;
  const std::int32_t xs = used(ns, ADXSYNC), xi = used(ni, UDIM_mp_ADXINJ), xt = used(nt, TWOP_mp_ADXTWOP);
  age(XSYNC_H, xs, k);
  age(FSYNC_H, xs, k);
  age(XINJ_H, xi, k);
  age(FINJ_H, xi, k);
  age(TWOP_mp_XTWOP_H, xt, k);
  age(FTWOP_H, xt, k);
  store_kind(1, ns, ADXSYNC, XSYNC_H[3]);
  store_kind(ns + 1, ni, UDIM_mp_ADXINJ, XINJ_H[3]);
  store_kind(NB_INJECTIONS + 1, nt, TWOP_mp_ADXTWOP, TWOP_mp_XTWOP_H[3]);

  take(EQTYPSYNC_BAK, EQTYPSYNC);
  take(EQTYPINJ_BAK, EQTYPINJ);
  take(EQTYPTWOP_BAK, EQTYPTWOP);
  take(EQTCSYNC_BAK, EQTCSYNC);
  take(EQTCINJ_BAK, EQTCINJ);
  take(EQTCTWOP_BAK, EQTCTWOP);
  backup_parameters();
  take(ZEXC_BAK, ZEXC);
  take(ZTOR_BAK, ZTOR);
  take(ZINJ_BAK, ZINJ);
  take(ZTWOP_BAK, ZTWOP);
}

void backup_parameters() {
  take(PRMEXC_BAK, SYNC_mp_PRMEXC);
  take(PRMTOR_BAK, SYNC_mp_PRMTOR);
  take(PRMINJ_BAK, UDIM_mp_PRMINJ);
  take(PRMTWOP_BAK, TWOP_mp_PRMTWOP);
}

void restore_parameters() {
  give(PRMEXC_BAK, SYNC_mp_PRMEXC);
  give(PRMTOR_BAK, SYNC_mp_PRMTOR);
  give(PRMINJ_BAK, UDIM_mp_PRMINJ);
  give(PRMTWOP_BAK, TWOP_mp_PRMTWOP);
}

void PAR_RESTORE_MODEL_DATA() { restore_model_data(); }

void PAR_RESTORE_SOLUTION() {
  std::copy_n(VOLTAGE_mp_VX_H + 1, NBBUS, VOLTAGE_mp_VX + 1);
  std::copy_n(VOLTAGE_mp_VY_H + 1, NBBUS, VOLTAGE_mp_VY + 1);
  load_accepted_states();
  std::copy_n(FREQUENCY_mp_OMEGACOI[2] + 1, ISLAND_mp_NBISL, FREQUENCY_mp_OMEGACOI[3] + 1);
}

void PAR_RESTORE_PRM_SOLUTION() {
  restore_parameters();
  PAR_RESTORE_SOLUTION();
}

void PAR_RESTORE_ALL() {
  restore_model_data();
  PAR_RESTORE_SOLUTION();
}

void store_ramp_value(char kind, std::int32_t iprm, double value) {
  auto put = [iprm, value](std::vector<double>& copy) {
    if (iprm >= 1 && static_cast<std::size_t>(iprm) < copy.size()) copy[static_cast<std::size_t>(iprm)] = value;
  };
  switch (kind) {
    case 'e': put(PRMEXC_BAK); break;
    case 't': put(PRMTOR_BAK); break;
    case 'i': put(PRMINJ_BAK); break;
    case 'p': put(PRMTWOP_BAK); break;
    default: break;  // controller data have no copy
  }
}
