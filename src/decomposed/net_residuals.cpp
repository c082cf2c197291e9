// PAR_NET_RESIDUALS: the residuals that open a pass of the decomposed
// engine, evaluated at the accepted point (the time of the last accepted
// step), and the two-ports' share of them.
//
// Every NaN is reported and raises the error flag whether or not the
// continuous trace is written: a value lost on a worker thread would let a
// broken step pass as converged.
#include <algorithm>
#include <string>

#include <omp.h>

#include "components/inj.hpp"
#include "components/injection_dispatch.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/net_topo.hpp"
#include "network/network_equations.hpp"
#include "network/voltage.hpp"

using namespace decomp;

namespace {

void report_residual_nans(std::int32_t u, double t, const double* f, std::int32_t n) {
  for (std::int32_t j = 1; j <= n; ++j) {
    if (!std::isnan(f[j - 1])) continue;
    const char* kind = u <= SYNC_mp_NBSYNC ? "SYNC " : u <= NB_INJECTIONS ? "INJ " : "TWOP ";
    report_error(time_head(t) + "--- DERIV NaN: " + kind + unit_name(u) + " eq: " + ff::I(j, 3));
  }
}

// Column 3 of the unit's residual history := its FCOMP slice.
void keep_start_residuals(std::int32_t u, const double* f, std::int32_t n) {
  double* column = u <= SYNC_mp_NBSYNC ? &FSYNC_H[3][ADXSYNC[u]]
                                       : &FINJ_H[3][UDIM_mp_ADXINJ[u - SYNC_mp_NBSYNC]];
  std::copy_n(f, n, column);
}

// Unit u's residuals at the accepted point: raw, kept as the newest
// history column, then discretised.
void unit_residuals(std::int32_t u, double t, std::int64_t& evaluations) {
  const std::int32_t bus = INJ_mp_BUS_INJ[u], n = nx_of(u);
  double* x = &XCOMP[ADXCOMP[u]];
  double* f = &FCOMP[ADXCOMP[u]];
  const bool evaluated = INJACTIVE[u] && INJBR[u] == 1;
  if (evaluated) {
    EVAL_F(u, bus, INJTYPE[u], t, VOLTAGE_mp_VX[bus], VOLTAGE_mp_VY[bus], x, f);
    ++evaluations;
  }
  report_residual_nans(u, t, f, n);
  keep_start_residuals(u, f, n);
  if (evaluated) ALG_F(u, INJTYPE[u], TSTEP, INTCOEF0, INTCOEF_F, INTCOEF_X, x, f);
  MAXCOMPMISM[u] = largest_abs(f, 0, n - 1);
}

}  // namespace

bool unit_system_active(std::int32_t u) { return SUBNETACTIVE[NET_TOPO_mp_BUSSUBNET[INJ_mp_BUS_INJ[u]]] != 0; }

bool fork_network_pass() {
  return fork_systems(NET_TOPO_mp_NBSUBNET + 1) || fork_units(NB_INJECTIONS) || fork_light(NBBUS);
}

void refresh_branches_on_team() {
  // On one thread COMP_NET_MISM takes the admittances itself.
  if (in_team()) static_loop(0, BUS_MISMATCH.inner_count() - 1, 0, [](std::int32_t i) { BUS_MISMATCH.refresh_inner(i); });
}

void refresh_branches_beside_lead() {
  const std::int64_t helpers = team::size() - 1, h = team::me() - 1;
  if (helpers < 1 || h < 0) return;
  const std::int64_t n = BUS_MISMATCH.inner_count();
  for (std::int64_t i = n * h / helpers; i < n * (h + 1) / helpers; ++i)
    BUS_MISMATCH.refresh_inner(static_cast<std::int32_t>(i));
}

namespace {

void report_mismatch_nans(std::int32_t s, double t, bool name_in_nan_lines) {
  for (std::int32_t k = 2 * SUBNETPTR[s] - 1; k <= 2 * SUBNETPTR[s + 1] - 2; ++k)
    if (std::isnan(NETMISM[k]))
      report_error(time_head(t) + "--- MISM NaN in DN: " + (name_in_nan_lines ? SUBNETNAME[s].str() : ff::I(s, 3)) +
                   " BUS: " + BUS_mp_BUSNAME[(k + 1) / 2].str());
}

bool above_tolerance(std::int32_t b) {
  return std::max(std::abs(NETMISM[2 * b - 1]), std::abs(NETMISM[2 * b])) > NETTOL;
}

}  // namespace

void finish_system_mismatch(std::int32_t s, double t, bool name_in_nan_lines) {
  report_mismatch_nans(s, t, name_in_nan_lines);
  SUBNETMISM[s] = largest_abs(NETMISM.data(), 2 * SUBNETPTR[s] - 1, 2 * SUBNETPTR[s + 1] - 2);
}

void flag_buses_above_tolerance(std::int32_t s) {
  for (std::int32_t b = SUBNETPTR[s]; b < SUBNETPTR[s + 1]; ++b)
    if (above_tolerance(b)) BUSJACUPD[b] = 1;
}

void TransmissionMismatch::take(std::int32_t b, bool flag_buses, double& largest_seen, bool& nan_seen) {
  const double ax = std::abs(NETMISM[2 * b - 1]), ay = std::abs(NETMISM[2 * b]);
  nan_seen = nan_seen || std::isnan(ax) || std::isnan(ay);
  if (ax > largest_seen) largest_seen = ax;
  if (ay > largest_seen) largest_seen = ay;
  if (flag_buses && above_tolerance(b)) BUSJACUPD[b] = 1;
}

void bus_mismatch_on_team(bool clear_first, TransmissionMismatch& transmission, bool flag_buses) {
  double largest_seen = most_negative;
  bool nan_seen = false;
  const std::int32_t last_transmission = SUBNETPTR[1] - 1;
  const bool transmission_active = SUBNETACTIVE[0] != 0;
  if (!in_team()) {
    // On one thread the systems' own evaluation is the faster way to the
    // same values (the bus-by-bus sums are those of COMP_NET_MISM, bit for
    // bit).
    if (clear_first)
      for (std::int32_t b = 1; b <= NBBUS; ++b) {
        NETMISM[2 * b - 1] = NETMISM[2 * b] = 0.0;
        BUSJACUPD[b] = 0;
      }
    for (std::int32_t s = 0; s <= NET_TOPO_mp_NBSUBNET; ++s)
      if (SUBNETACTIVE[s]) COMP_NET_MISM(s, NETMISM.data(), XCOMP.data(), ADXCOMP.data());
    if (transmission_active)
      for (std::int32_t b = SUBNETPTR[0]; b <= last_transmission; ++b)
        transmission.take(b, flag_buses, largest_seen, nan_seen);
  } else {
    // Each bus by one member: its entries (cleared first when asked), then
    // the transmission network's figures of it. The members take runs of
    // buses of equal work, when the cut was made for them.
    const auto bus = [&](std::int32_t b) {
      if (clear_first) {
        NETMISM[2 * b - 1] = NETMISM[2 * b] = 0.0;
        BUSJACUPD[b] = 0;
      }
      if (SUBNETACTIVE[NET_TOPO_mp_BUSSUBNET[b]]) BUS_MISMATCH.evaluate(b, NETMISM.data(), XCOMP.data(), ADXCOMP.data());
      if (transmission_active && b <= last_transmission) transmission.take(b, flag_buses, largest_seen, nan_seen);
    };
    std::int32_t first = 0, last = -1;
    if (BUS_MISMATCH.run(team::me(), team::size(), first, last))
      for (std::int32_t b = first; b <= last; ++b) bus(b);
    else
      static_loop(1, NBBUS, 0, bus);
  }
  if (!transmission_active) return;
  if (nan_seen) transmission.nan.store(true, std::memory_order_relaxed);
  raise_to(transmission.largest, largest_seen);
}

void TransmissionMismatch::finish(double t, bool name_in_nan_lines) {
  if (!SUBNETACTIVE[0]) return;
  if (nan.load()) report_mismatch_nans(0, t, name_in_nan_lines);
  SUBNETMISM[0] = largest.load();
}

// The mismatch of every active system with its bus flags, and the
// residuals of their units: the buses and the units on all the threads,
// whatever the number of systems, with one meeting (two with sub-networks).
void PAR_NET_RESIDUALS(std::atomic<int>* terms) {
  const double t = SIMTIME_mp_T_H[3];
  const std::int32_t nsub = NET_TOPO_mp_NBSUBNET, m = NB_INJECTIONS;
  std::atomic<std::int64_t> evaluations{0};
  TransmissionMismatch transmission;
  const bool fork = fork_network_pass();
  if (fork) BUS_MISMATCH.balance(team_members());
  region(fork, [&] {
    std::int64_t mine = 0;
    int raised = 0;
    runtime_loop(1, m, [&](std::int32_t u) {
      if (!unit_system_active(u)) return;
      unit_residuals(u, t, mine);
      if (terms) raised |= exceptions_apart([u] { injection_reduction_terms(u, true); });
    });
    if (raised != 0) terms->fetch_or(raised, std::memory_order_relaxed);
    refresh_branches_on_team();
    barrier();
    bus_mismatch_on_team(false, transmission, !FULL_UPDATE);
    if (nsub >= 1) {
      barrier();  // a system's figures need all its buses
      static_loop(1, nsub, subnet_chunk(), [&](std::int32_t s) {
        if (!SUBNETACTIVE[s]) return;
        finish_system_mismatch(s, t, true);
        if (!FULL_UPDATE) flag_buses_above_tolerance(s);
      });
    }
    evaluations += mine;
    gather_fp_exceptions();
  });
  transmission.finish(t, true);
  NBRESEVAL += evaluations;
}

void opening_twoport_residuals() {
  const double t = SIMTIME_mp_T_H[3];
  for (std::int32_t tp = 1; tp <= NBTWOP; ++tp) {
    if (TWOP_mp_TWOPBR[tp] != 1) continue;
    const std::int32_t u = NB_INJECTIONS + tp, n = nx_of(u), o = TWOPORIG[tp], e = TWOPEXTR[tp];
    double* f = &FCOMP[ADXCOMP[u]];
    EVAL_F_TWOP(tp, t, VOLTAGE_mp_VX[o], VOLTAGE_mp_VY[o], VOLTAGE_mp_VX[e], VOLTAGE_mp_VY[e], &XCOMP[ADXCOMP[u]], f);
    report_residual_nans(u, t, f, n);
  }
  if (NBTWOP > 0) {
    const std::int32_t first = ADXCOMP[NB_INJECTIONS + 1];
    std::copy_n(&FCOMP[first], ADXCOMP[NB_UNITS + 1] - first, &FTWOP_H[3][1]);
  }
  for (std::int32_t tp = 1; tp <= NBTWOP; ++tp) {
    const std::int32_t u = NB_INJECTIONS + tp;
    double* f = &FCOMP[ADXCOMP[u]];
    if (TWOP_mp_TWOPBR[tp] == 1) ALG_F_TWOP(tp, TSTEP, INTCOEF0, INTCOEF_F, INTCOEF_X, &XCOMP[ADXCOMP[u]], f);
    MAXCOMPMISM[u] = largest_abs(f, 0, nx_of(u) - 1);
  }
  gather_fp_exceptions();
}
