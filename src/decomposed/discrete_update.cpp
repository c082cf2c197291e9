// The discrete-variable updates of the decomposed engine: the initial pass
// at the start of a run (PAR_INIT_Z_UPDATE) and the pass after every
// converged solution (SIMUL_DECOMPOSED_ip_UPD_Z_VARIABLES).
//
// After a solution every active unit in service may change its discrete
// variables. A change asks for the step to be solved again (REP) while the
// unit's count of the step is at most ZREP_MAX; beyond it the change stays
// but asks for nothing (LIM), so a unit that keeps switching cannot repeat
// a step forever. Each unit is handled by one thread, which alone writes its
// pools and its count; the pass counts and flags are reductions, the flags
// of buses and systems that several units share are atomic stores.
#include <algorithm>
#include <string>

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/discrete_trace.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/units.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/net_topo.hpp"
#include "network/voltage.hpp"

using namespace decomp;

namespace {

// Changes found by one thread in one pass.
struct PassCounts {
  std::int32_t exc = 0, tor = 0, inj = 0, twop = 0;
  bool repeat = false, refresh = false;
};

// One block of a unit's pool: entries first .. last, their copies in `old`.
struct Block {
  DiscreteKind kind;
  const std::int32_t* pool;
  const std::vector<std::int32_t>& old;
  std::int32_t first, last;
  const fchar<20>& model;
  const fchar<20>& name;
};

void write_change(double t, DiscreteTag tag, const Block& b, std::int32_t j) {
  write_msg("", discrete_trace_line(t, tag, b.kind, b.model.view(), b.name.view(), j - b.first + 1, b.old[j], b.pool[j]),
            UNITS_mp_DISC);
}

std::int32_t& kind_count(PassCounts& c, DiscreteKind kind) {
  switch (kind) {
    case DiscreteKind::exc: return c.exc;
    case DiscreteKind::tor: return c.tor;
    case DiscreteKind::udim: return c.inj;
    case DiscreteKind::twop: break;
  }
  return c.twop;
}

// The initial pass: every change is a limit and nothing else moves.
std::int32_t compare_initial(const Block& b, PassCounts& c) {
  std::int32_t changes = 0;
  for (std::int32_t j = b.first; j <= b.last; ++j) {
    if (b.pool[j] == b.old[j]) continue;
    ++changes;
    ++kind_count(c, b.kind);
    if (SETTINGS_mp_DISP_DISC) write_change(SIMTIME_mp_T_H[3], DiscreteTag::limit, b, j);
  }
  return changes;
}

// The pass after a solution: the unit's count decides REP or LIM at every
// changed variable; `flag` marks the buses and systems to refresh.
template <class Flag>
std::int32_t compare_step(const Block& b, std::int32_t& unit_count, PassCounts& c, Flag flag) {
  std::int32_t changes = 0;
  for (std::int32_t j = b.first; j <= b.last; ++j) {
    if (b.pool[j] == b.old[j]) continue;
    ++changes;
    ++kind_count(c, b.kind);
    flag();
    if (FULL_UPDATE) c.refresh = true;
    const bool repeat = unit_count <= ZREP_MAX;
    if (SETTINGS_mp_DISP_DISC) write_change(SIMTIME_mp_T_H[3], repeat ? DiscreteTag::repeat : DiscreteTag::limit, b, j);
    if (repeat) {
      ++unit_count;
      c.repeat = true;
    }
  }
  return changes;
}

template <class T>
void take_old(std::vector<T>& old, const T* pool, std::int32_t first, std::int32_t last) {
  std::copy(pool + first, pool + last + 1, old.begin() + first);
}

void initial_unit(std::int32_t u, PassCounts& c) {
  const double t = SIMTIME_mp_T_H[3];
  if (u <= SYNC_mp_NBSYNC) {
    const std::int32_t m = u;
    std::copy_n(&XSYNC_H[3][ADXSYNC[m]], nx_of(u), &XCOMP[ADXCOMP[u]]);
    take_old(ZEXC_OLD, ZEXC, ADZEXC[m], ADZEXC[m + 1] - 1);
    take_old(ZTOR_OLD, ZTOR, ADZTOR[m], ADZTOR[m + 1] - 1);
    std::fill_n(AINJ[u], AINJ.size, 0.0);
    if (INJBR[u] != 1) return;
    UPD_Z_SYNC(m, &XSYNC_H[3][ADXSYNC[m]]);
    compare_initial({DiscreteKind::exc, ZEXC, ZEXC_OLD, ADZEXC[m], ADZEXC[m + 1] - 1, EXCMODEL[m], SYNCNAME[m]}, c);
    compare_initial({DiscreteKind::tor, ZTOR, ZTOR_OLD, ADZTOR[m], ADZTOR[m + 1] - 1, TORMODEL[m], SYNCNAME[m]}, c);
  } else if (u <= NB_INJECTIONS) {
    const std::int32_t i = u - SYNC_mp_NBSYNC, bus = INJ_mp_BUS_INJ[u];
    std::copy_n(&XINJ_H[3][UDIM_mp_ADXINJ[i]], nx_of(u), &XCOMP[ADXCOMP[u]]);
    take_old(ZINJ_OLD, ZINJ, ADZINJ[i], ADZINJ[i + 1] - 1);
    std::fill_n(AINJ[u], AINJ.size, 0.0);
    if (INJBR[u] != 1) return;
    UPD_Z_INJ(i, t, bus, VOLTAGE_mp_VX[bus], VOLTAGE_mp_VY[bus], &XINJ_H[3][UDIM_mp_ADXINJ[i]]);
    compare_initial({DiscreteKind::udim, ZINJ, ZINJ_OLD, ADZINJ[i], ADZINJ[i + 1] - 1, INJMODEL[i], UDIM_mp_INJNAME[i]}, c);
  } else {
    const std::int32_t k = u - NB_INJECTIONS, o = TWOPORIG[k], e = TWOPEXTR[k];
    std::copy_n(&TWOP_mp_XTWOP_H[3][TWOP_mp_ADXTWOP[k]], nx_of(u), &XCOMP[ADXCOMP[u]]);
    take_old(ZTWOP_OLD, ZTWOP, ADZTWOP[k], ADZTWOP[k + 1] - 1);
    std::fill_n(ATWOP[k], ATWOP.size, 0.0);
    if (TWOP_mp_TWOPBR[k] != 1) return;
    UPD_Z_TWOP(k, t, VOLTAGE_mp_VX[o], VOLTAGE_mp_VY[o], VOLTAGE_mp_VX[e], VOLTAGE_mp_VY[e],
               &TWOP_mp_XTWOP_H[3][TWOP_mp_ADXTWOP[k]]);
    compare_initial(
        {DiscreteKind::twop, ZTWOP, ZTWOP_OLD, ADZTWOP[k], ADZTWOP[k + 1] - 1, TWOPMODEL[k], TWOP_mp_TWOPNAME[k]}, c);
  }
}

void step_unit(std::int32_t u, PassCounts& c) {
  const double t = SIMTIME_mp_T_H[3];
  double* x = &XCOMP[ADXCOMP[u]];
  std::int32_t changes = 0;
  if (u <= NB_INJECTIONS) {
    const std::int32_t bus = INJ_mp_BUS_INJ[u];
    if (!INJACTIVE[u] || INJBR[u] != 1 || !SUBNETACTIVE[NET_TOPO_mp_BUSSUBNET[bus]]) return;
    auto flag = [bus] { raise(BUSJACUPD[bus]); };
    if (u <= SYNC_mp_NBSYNC) {
      const std::int32_t m = u;
      UPD_Z_SYNC(m, x);
      changes += compare_step({DiscreteKind::exc, ZEXC, ZEXC_OLD, ADZEXC[m], ADZEXC[m + 1] - 1, EXCMODEL[m], SYNCNAME[m]},
                              NBZREP_SYNC[m], c, flag);
      changes += compare_step({DiscreteKind::tor, ZTOR, ZTOR_OLD, ADZTOR[m], ADZTOR[m + 1] - 1, TORMODEL[m], SYNCNAME[m]},
                              NBZREP_SYNC[m], c, flag);
    } else {
      const std::int32_t i = u - SYNC_mp_NBSYNC;
      UPD_Z_INJ(i, t, bus, VOLTAGE_mp_VX[bus], VOLTAGE_mp_VY[bus], x);
      changes += compare_step(
          {DiscreteKind::udim, ZINJ, ZINJ_OLD, ADZINJ[i], ADZINJ[i + 1] - 1, INJMODEL[i], UDIM_mp_INJNAME[i]},
          NBZREP_INJ[i], c, flag);
    }
  } else {
    const std::int32_t k = u - NB_INJECTIONS, o = TWOPORIG[k], e = TWOPEXTR[k];
    if (TWOP_mp_TWOPBR[k] != 1) return;
    UPD_Z_TWOP(k, t, VOLTAGE_mp_VX[o], VOLTAGE_mp_VY[o], VOLTAGE_mp_VX[e], VOLTAGE_mp_VY[e], x);
    auto flag = [o, e] {
      raise(BUSJACUPD[o]);
      raise(BUSJACUPD[e]);
      raise(SUBNETJACUPD[NET_TOPO_mp_BUSSUBNET[o]]);
      raise(SUBNETJACUPD[NET_TOPO_mp_BUSSUBNET[e]]);
    };
    changes += compare_step(
        {DiscreteKind::twop, ZTWOP, ZTWOP_OLD, ADZTWOP[k], ADZTWOP[k + 1] - 1, TWOPMODEL[k], TWOP_mp_TWOPNAME[k]},
        NBZREP_TWOP[k], c, flag);
  }
  UNIT_ZCHANGED[u] = changes > 0;
}

// Runs `unit` over every unit on the run-time schedule and adds the pass
// counts of all threads.
template <class Unit>
PassCounts over_units(Unit unit) {
  const std::int32_t nu = NB_UNITS;
  std::atomic<std::int32_t> exc{0}, tor{0}, inj{0}, twop{0};
  std::atomic<bool> repeat{false}, refresh{false};
  region(fork_units(nu), [&] {
    PassCounts c;
    runtime_loop(1, nu, [&](std::int32_t u) { unit(u, c); });
    exc += c.exc, tor += c.tor, inj += c.inj, twop += c.twop;
    if (c.repeat) repeat = true;
    if (c.refresh) refresh = true;
    gather_fp_exceptions();
  });
  return {exc, tor, inj, twop, repeat, refresh};
}

}  // namespace

void PAR_INIT_Z_UPDATE() {
  SIMTIME_mp_T_H[1] = SIMTIME_mp_T_H[2] = most_negative;
  SIMTIME_mp_T_H[3] = 0.0;
  for (std::int32_t c = 1; c <= 3; ++c) std::fill_n(FREQUENCY_mp_OMEGACOI[c] + 1, ISLAND_mp_NBISL, 1.0);
  const PassCounts c = over_units(initial_unit);
  NBZCHG_EXC += c.exc;
  NBZCHG_TOR += c.tor;
  NBZCHG_INJ += c.inj;
  NBZCHG_TWOP += c.twop;
}

void SIMUL_DECOMPOSED_ip_UPD_Z_VARIABLES() {
  const PassCounts c = over_units(step_unit);
  NBZCHG_EXC += c.exc;
  NBZCHG_TOR += c.tor;
  NBZCHG_INJ += c.inj;
  NBZCHG_TWOP += c.twop;
  if (c.repeat) Z_CHANGED = 1;
  if (c.refresh) JAC_REFRESH = 1;
}

void take_discrete_copies() {
  auto take_all = [](std::vector<std::int32_t>& old, const std::int32_t* pool) {
    if (old.size() > 1) std::copy(pool + 1, pool + old.size(), old.begin() + 1);
  };
  take_all(ZEXC_OLD, ZEXC);
  take_all(ZTOR_OLD, ZTOR);
  take_all(ZINJ_OLD, ZINJ);
  take_all(ZTWOP_OLD, ZTWOP);
}
