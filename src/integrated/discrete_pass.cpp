// Discrete updates of the integrated engine: the initial pass before the run
// and the pass after every converged solution, with the per-step change
// counts that turn a unit's repeated changes into limits, and the limit
// cycle that redoes the step from the last accepted point at the minimum
// step.
#include <algorithm>
#include <string>

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/discrete_trace.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/units.hpp"
#include "events/gnuplot.hpp"
#include "integrated/integrated_engine.hpp"
#include "network/voltage.hpp"

namespace integrated {

namespace {

// A unit whose count in the step is at most this has its changes reported
// as repeats; beyond it, as limits.
constexpr std::int32_t change_limit = 5;

std::int32_t used(std::int32_t count, const std::int32_t* ad) { return count > 0 ? ad[count + 1] - 1 : 0; }

void copy_pool(std::vector<std::int32_t>& copy, const std::int32_t* pool, std::int32_t n) {
  copy.assign(pool + 1, pool + 1 + n);
}

bool cont_on() { return SETTINGS_mp_DISP_CONT != 0; }

double* states(Engine& e, std::int32_t u) { return e.XALL.data() + e.ADXALL[u]; }

// Calls the mode-5 operation of every in-service unit and compares its
// pools with the pass copies block by block. With `initial`, every change
// is a limit and no count moves.
void run_pass(Engine& e, bool initial) {
  const std::int32_t ns = SYNC_mp_NBSYNC, ni = UDIM_mp_NBINJ, nt = NBTWOP;
  copy_pool(e.pass_z_exc, ZEXC, used(ns, ADZEXC));
  copy_pool(e.pass_z_tor, ZTOR, used(ns, ADZTOR));
  copy_pool(e.pass_z_inj, ZINJ, used(ni, ADZINJ));
  copy_pool(e.pass_z_twop, ZTWOP, used(nt, ADZTWOP));
  e.NZ_EXC = e.NZ_TOR = e.NZ_INJ = e.NZ_TWOP = 0;
  if (!initial) e.REPEAT_STEP = false;
  const double t = SIMTIME_mp_T_H[3];

  // Compares one block [first, last] of a pool with its pass copy.
  auto compare = [&](DiscreteKind kind, const std::int32_t* pool, const std::vector<std::int32_t>& copy,
                     std::int32_t first, std::int32_t last, std::int32_t& count, std::int32_t& unit_count,
                     const fchar<20>& model, const fchar<20>& name) {
    const DiscreteTag tag = (initial || unit_count > change_limit) ? DiscreteTag::limit : DiscreteTag::repeat;
    for (std::int32_t j = first; j <= last; ++j) {
      const std::int32_t old_value = copy[static_cast<std::size_t>(j) - 1];
      if (pool[j] == old_value) continue;
      ++count;
      if (!initial) e.SYS_REFRESH[0] = 1;
      if (SETTINGS_mp_DISP_DISC)
        fio::write_line(UNITS_mp_DISC, discrete_trace_line(t, tag, kind, model.view(), name.view(), j - first + 1,
                                                           old_value, pool[j]));
      if (tag == DiscreteTag::repeat) {
        ++unit_count;
        e.REPEAT_STEP = true;
      }
    }
  };

  for (std::int32_t m = 1; m <= ns; ++m) {
    if (INJBR[m] != 1) continue;
    UPD_Z_SYNC(m, states(e, m));
    compare(DiscreteKind::exc, ZEXC, e.pass_z_exc, ADZEXC[m], ADZEXC[m + 1] - 1, e.NZ_EXC, e.ZCHANGES_SYNC[m],
            EXCMODEL[m], SYNCNAME[m]);
    compare(DiscreteKind::tor, ZTOR, e.pass_z_tor, ADZTOR[m], ADZTOR[m + 1] - 1, e.NZ_TOR, e.ZCHANGES_SYNC[m],
            TORMODEL[m], SYNCNAME[m]);
  }
  for (std::int32_t i = 1; i <= ni; ++i) {
    const std::int32_t u = ns + i;
    if (INJBR[u] != 1) continue;
    const std::int32_t bus = INJ_mp_BUS_INJ[u];
    UPD_Z_INJ(i, t, bus, VOLTAGE_mp_VX[bus], VOLTAGE_mp_VY[bus], states(e, u));
    compare(DiscreteKind::udim, ZINJ, e.pass_z_inj, ADZINJ[i], ADZINJ[i + 1] - 1, e.NZ_INJ, e.ZCHANGES_INJ[i],
            INJMODEL[i], UDIM_mp_INJNAME[i]);
  }
  for (std::int32_t k = 1; k <= nt; ++k) {
    if (TWOP_mp_TWOPBR[k] != 1) continue;
    const std::int32_t o = TWOPORIG[k], x = TWOPEXTR[k];
    UPD_Z_TWOP(k, t, VOLTAGE_mp_VX[o], VOLTAGE_mp_VY[o], VOLTAGE_mp_VX[x], VOLTAGE_mp_VY[x], states(e, ns + ni + k));
    compare(DiscreteKind::twop, ZTWOP, e.pass_z_twop, ADZTWOP[k], ADZTWOP[k + 1] - 1, e.NZ_TWOP, e.ZCHANGES_TWOP[k],
            TWOPMODEL[k], TWOP_mp_TWOPNAME[k]);
  }
}

std::string by_kind(const Engine& e, bool with_twop) {
  std::string s = ff::I(e.NZ_EXC, 4) + " EXC " + ff::I(e.NZ_TOR, 4) + " TOR " + ff::I(e.NZ_INJ, 4) + " INJ";
  if (with_twop) s += " " + ff::I(e.NZ_TWOP, 4) + " TWOP";
  return s + ")";
}

// Back to the last accepted point after a limit cycle; the limit changes of
// the pass are undone with the other step-start copies.
void undo_limit_cycle(Engine& e) {
  e.REDO_STEP = true;
  e.NSTEP_RESTART = 1;
  SIMTIME_mp_T_H[3] = SIMTIME_mp_T_H[2];
  e.TNEXT = SIMTIME_mp_T_H[2] + 0.5 * TSTEP;
  e.copies.restore();
  restore_accepted_solution(e);

  const std::string head = "t = " + ff::F(SIMTIME_mp_T_H[3], 9, 4) + " +" + ff::F(TSTEP, 7, 4);
  const std::string tail = " Limit cycle detected     (" + by_kind(e, false);
  const std::string reduced = std::string(25, ' ') + "Time step reduced.";
  if (cont_on()) {
    fio::write_line(UNITS_mp_OUT, head + " :" + tail);
    fio::write_line(UNITS_mp_OUT, reduced);
  }
  if (NBCURVE == 0) {
    fio::write_line(UNITS_mp_LOG, head + tail);
    fio::write_line(UNITS_mp_LOG, reduced);
  }
  e.NSTEPS_LAST_PROGRESS = e.NSTEPS;
}

}  // namespace

void initial_discrete_pass(Engine& e) {
  run_pass(e, true);
  const std::int32_t total = e.NZ_EXC + e.NZ_TOR + e.NZ_INJ + e.NZ_TWOP;
  if (total > 0 && cont_on()) {
    fio::write_line(UNITS_mp_OUT);
    fio::write_line(UNITS_mp_OUT, "NOT IN STEADY STATE :  " + ff::I(total, 5) + " z changes applied  (" + by_kind(e, true));
  }
}

void step_discrete_pass(Engine& e) {
  run_pass(e, false);
  const std::int32_t machines_and_injectors = e.NZ_EXC + e.NZ_TOR + e.NZ_INJ;
  if (e.REPEAT_STEP) {
    SIMTIME_mp_T_H[3] = SIMTIME_mp_T_H[2];
    if (cont_on())
      fio::write_line(UNITS_mp_OUT, std::string(25, ' ') + ff::I(machines_and_injectors + e.NZ_TWOP, 5) +
                                        " z changes applied  (" + by_kind(e, true));
  } else if (machines_and_injectors == 0) {
    // Nothing changed, or only two-ports at their limit: accept.
  } else if (TSTEP > hmin) {
    undo_limit_cycle(e);
  } else if (cont_on()) {
    fio::write_line(UNITS_mp_OUT, std::string(25, ' ') + ff::I(machines_and_injectors, 5) + " z changes applied  (" +
                                      by_kind(e, false));
    fio::write_line(UNITS_mp_OUT,
                    std::string(23, ' ') + "Limit cycle detected with minimum time step. Solution accepted.");
  }
}

}  // namespace integrated
