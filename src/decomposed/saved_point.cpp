// The accepted point of the decomposed engine and the way back to it: the
// save that makes the working point the last accepted one, the restores
// after a failed or repeated attempt or a step the end of the run cuts
// short, and the parameter copies taken at each step head.
//
// The copies (_BAK) cover the used part of each pool with the pool's own
// 1-based indexing. Each copy is a whole-array assignment over disjoint
// data: the same arrays whether it runs on one thread or several. The save
// of every accepted step moves a few megabytes on a large system, so its
// copies are cut into blocks shared out over the team of one region; the
// restores (after failed attempts only) run on the calling thread.
#include <algorithm>
#include <array>
#include <cstring>

#include "components/pool_extent.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "components/unit_states.hpp"
#include "core/simtime.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/voltage.hpp"
#include "events/chgprm.hpp"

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

// The copies of a save. A job copies `count` elements through up to three
// links, applied in order to each block of indices: a history's columns
// age (1 := 2, then 2 := 3) before column 3 takes the new values, block by
// block, so every link still reads what it would have read in a whole-array
// order. Blocks of all jobs go to the threads of one region.
class SaveCopies {
 public:
  using Link = std::pair<void*, const void*>;  // (to, from)

  // A job of `count` elements of `size` bytes through links[0 .. n - 1].
  // The jobs copy disjoint data, so one that finds no room is copied at
  // once, on the calling thread.
  void add(std::size_t count, std::size_t size, const Link* links, std::int32_t n) {
    if (count == 0 || n == 0) return;
    Job j;
    j.count = count;
    j.size = size;
    for (j.links = 0; j.links < n; ++j.links)
      j.link[j.links] = {static_cast<char*>(links[j.links].first), static_cast<const char*>(links[j.links].second)};
    if (jobs_ == max_jobs) {
      copy(j, 0, count);
      return;
    }
    j.first_block = blocks_;
    job_[jobs_++] = j;
    blocks_ += static_cast<std::int32_t>((count + block - 1) / block);
    bytes_ += count * size * j.links;
  }
  void add(std::size_t count, std::size_t size, std::initializer_list<Link> links) {
    add(count, size, links.begin(), static_cast<std::int32_t>(links.size()));
  }
  template <class T>
  void add(std::vector<T>& copy, const T* pool) {  // the take() of a pool
    if (copy.size() > 1) add(copy.size() - 1, sizeof(T), {{copy.data() + 1, pool + 1}});
  }
  void run() const {
    decomp::region(fork_copies(bytes_), [this] {
      decomp::static_loop(0, blocks_ - 1, 0, [this](std::int32_t b) { copy_block(b); });
    });
  }

 private:
  static constexpr std::size_t block = 2048;
  static constexpr std::int32_t max_jobs = 32;
  struct Job {
    std::size_t count = 0, size = 0;
    struct {
      char* to;
      const char* from;
    } link[3];
    std::int32_t links = 0, first_block = 0;
  };
  // Elements first .. first + n - 1 of the job, link after link.
  static void copy(const Job& j, std::size_t first, std::size_t n) {
    for (std::int32_t l = 0; l < j.links; ++l)
      std::memcpy(j.link[l].to + first * j.size, j.link[l].from + first * j.size, n * j.size);
  }
  void copy_block(std::int32_t b) const {
    std::int32_t k = 0;
    while (k + 1 < jobs_ && job_[k + 1].first_block <= b) ++k;
    const Job& j = job_[k];
    const std::size_t first = static_cast<std::size_t>(b - j.first_block) * block;
    copy(j, first, std::min(block, j.count - first));
  }
  static bool fork_copies(std::size_t bytes);

  std::array<Job, max_jobs> job_{};
  std::int32_t jobs_ = 0, blocks_ = 0;
  std::size_t bytes_ = 0;
};

// A save moves enough to pay for a region from some 64 KB per thread.
bool SaveCopies::fork_copies(std::size_t bytes) { return decomp::fork_light(static_cast<std::int64_t>(bytes / 2048)); }

// A history's used part aged by k columns (c := c + 1 for c = 3 - k .. 2)
// and, when `fresh` is given, its column 3 from the fresh values (fresh[0]
// for index 1).
template <std::size_t N>
void add_history(SaveCopies& copies, double (&h)[4][N], std::int32_t used, std::int32_t k, const double* fresh) {
  if (used <= 0) return;
  SaveCopies::Link links[3];
  std::int32_t n = 0;
  for (std::int32_t c = 3 - k; c <= 2; ++c) links[n++] = {h[c] + 1, h[c + 1] + 1};
  if (fresh) links[n++] = {h[3] + 1, fresh};
  copies.add(static_cast<std::size_t>(used), sizeof(double), links, n);
}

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

void load_accepted_states() { states_from_history(XCOMP.data(), ADXCOMP.data()); }

void SIMUL_DECOMPOSED_ip_SAVEWORKINGVARIABLES() {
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
  const std::int32_t xs = used_entries(ns, ADXSYNC), xi = used_entries(ni, UDIM_mp_ADXINJ),
                     xt = used_entries(nt, TWOP_mp_ADXTWOP);
  // Column 3 of a state history takes the kind's XCOMP slices, which start
  // at its index 1 (the pools are numbered from 1 without gaps).
  auto fresh = [](std::int32_t count, const std::int32_t* ad, std::int32_t first) -> const double* {
    return count > 0 && ad[1] == 1 ? &XCOMP[ADXCOMP[first]] : nullptr;
  };
  const double* xs_new = fresh(ns, ADXSYNC, 1);
  const double* xi_new = fresh(ni, UDIM_mp_ADXINJ, ns + 1);
  const double* xt_new = fresh(nt, TWOP_mp_ADXTWOP, NB_INJECTIONS + 1);

  SaveCopies copies;
  const std::size_t buses = static_cast<std::size_t>(std::max(NBBUS, 0));
  copies.add(buses, sizeof(double), {{VOLTAGE_mp_VX_H + 1, VOLTAGE_mp_VX + 1}});
  copies.add(buses, sizeof(double), {{VOLTAGE_mp_VY_H + 1, VOLTAGE_mp_VY + 1}});
  add_history(copies, XSYNC_H, xs, k, xs_new);
  add_history(copies, FSYNC_H, xs, k, nullptr);
  add_history(copies, XINJ_H, xi, k, xi_new);
  add_history(copies, FINJ_H, xi, k, nullptr);
  add_history(copies, TWOP_mp_XTWOP_H, xt, k, xt_new);
  add_history(copies, FTWOP_H, xt, k, nullptr);
  copies.add(EQTYPSYNC_BAK, EQTYPSYNC);
  copies.add(EQTYPINJ_BAK, EQTYPINJ);
  copies.add(EQTYPTWOP_BAK, EQTYPTWOP);
  copies.add(EQTCSYNC_BAK, EQTCSYNC);
  copies.add(EQTCINJ_BAK, EQTCINJ);
  copies.add(EQTCTWOP_BAK, EQTCTWOP);
  copies.add(PRMEXC_BAK, SYNC_mp_PRMEXC);
  copies.add(PRMTOR_BAK, SYNC_mp_PRMTOR);
  copies.add(PRMINJ_BAK, UDIM_mp_PRMINJ);
  copies.add(PRMTWOP_BAK, TWOP_mp_PRMTWOP);
  copies.add(ZEXC_BAK, ZEXC);
  copies.add(ZTOR_BAK, ZTOR);
  copies.add(ZINJ_BAK, ZINJ);
  copies.add(ZTWOP_BAK, ZTWOP);
  copies.run();
  // A kind whose pool does not start at 1 (never as the readers build them)
  // takes its new states after the ageing.
  if ((ns > 0 && !xs_new) || (ni > 0 && !xi_new) || (nt > 0 && !xt_new))
    states_to_history(XCOMP.data(), ADXCOMP.data());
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

void abandon_step() {
  SIMTIME_mp_T_H[3] = SIMTIME_mp_T_H[2];
  Z_CHANGED = 0;
  PAR_RESTORE_ALL();
  // The restore keeps the ramps' values, which are those of the abandoned
  // step's end: they go back to the accepted time.
  CHGPRM_mp_REWIND(SIMTIME_mp_T_H[2], store_ramp_value);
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
