// The sub-networks after the transmission network's correction
// (PAR_SUBNET_SOLVE), and the mismatch and convergence flags of every
// network system after the units' step (PAR_SUBNET_MISM).
//
// A sub-network's correction solves J_s dV_s = -(F_s + G dV_t): its own
// mismatch (already reduced by its units' terms) plus the effect of the
// transmission voltages' correction through its coupling blocks. The
// transmission entries of NETMISM hold that correction and no sub-network
// writes them, so the sub-networks run in parallel.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "components/inj.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "network/bus.hpp"
#include "network/net_topo.hpp"
#include "network/network_equations.hpp"
#include "network/sparse_solvers.hpp"
#include "network/voltage.hpp"

using namespace decomp;

namespace {

// Failures of the sub-networks' solves in the present region.
std::atomic<std::int32_t> solve_failures{0};

// The voltages of latent sub-network s: those it had when it turned latent,
// moved linearly with the change of its transmission-side voltages since.
void follow_transmission(std::int32_t s) {
  const std::int32_t p = SUBNETPTR[s], q = SUBNETPTR[s + 1];
  for (std::int32_t b = p; b < q; ++b) {
    const std::int32_t k = b - p + 1;
    VOLTAGE_mp_VX[b] = LATVX[s][k - 1];
    VOLTAGE_mp_VY[b] = LATVY[s][k - 1];
    for (std::int32_t c = 1; c <= NET_TOPO_mp_NBSUBNETCONN[s]; ++c) {
      if (CONNGROUP[s][c] != c) continue;
      const std::int32_t t = TNBUSCONN[s][c];
      const double dvx = VOLTAGE_mp_VX[t] - LATTNVX[s][c - 1], dvy = VOLTAGE_mp_VY[t] - LATTNVY[s][c - 1];
      const double* gvx = coupling_column(CPLCOLVXT, s, c, CPL_ROWS);
      const double* gvy = coupling_column(CPLCOLVYT, s, c, CPL_ROWS);
      VOLTAGE_mp_VX[b] -= dvx * gvx[2 * k - 2] + dvy * gvy[2 * k - 2];
      VOLTAGE_mp_VY[b] -= dvx * gvx[2 * k - 1] + dvy * gvy[2 * k - 1];
    }
  }
}

void correct(std::int32_t s, double t, std::int64_t& solves) {
  const std::int32_t p = SUBNETPTR[s], q = SUBNETPTR[s + 1];
  if (SUBNOTCONV[0]) {
    for (std::int32_t c = 1; c <= NET_TOPO_mp_NBSUBNETCONN[s]; ++c) {
      const std::int32_t tb = TNBUSCONN[s][c], i = SUBBUSCONN[s][c];
      const double* g = SUBNETCPL[s][c][1];
      NETMISM[2 * i - 1] += g[0] * NETMISM[2 * tb - 1] + g[1] * NETMISM[2 * tb];
      NETMISM[2 * i] += g[2] * NETMISM[2 * tb - 1] + g[3] * NETMISM[2 * tb];
    }
  }
  if (!(SUBNETMISM[s] > NETTOL || !SKIP_CONV || SUBNOTCONV[0])) return;
  const std::int32_t first = 2 * p - 1, last = 2 * q - 2;
  for (std::int32_t k = first; k <= last; ++k) NETMISM[k] = -NETMISM[k];
  std::int32_t ierr = 0;
  SPARSE_SOLVERS_mp_SUBS_RHS(s, &NETMISM[first], 0, ierr);
  if (ierr != 0) {
    solve_failures.fetch_add(1);
    report_error(time_head(t) + " Problem with the solution on DN " + SUBNETNAME[s].str() +
                 " system. Stopping simulation.");
  }
  for (std::int32_t k = first; k <= last; ++k)
    if (std::isnan(NETMISM[k]))
      report_error(time_head(t) + "--- DN: " + SUBNETNAME[s].str() + " CORR NaN: BUS" + BUS_mp_BUSNAME[(k + 1) / 2].str());
  MAXNETCORR[s] = largest_abs(NETMISM.data(), first, last);
  for (std::int32_t b = p; b < q; ++b) {
    VOLTAGE_mp_VX[b] += NETMISM[2 * b - 1];
    VOLTAGE_mp_VY[b] += NETMISM[2 * b];
  }
  ++solves;
  SUBNOTCONV[s] = 1;
}

void growth_test(std::int32_t s) {
  if (SUBNETMISM[s] > MISM_RATIO_NET * PREVNETMISM[s] && SUBNETMISM[s] > NETTOL && ITER_NET >= 1) SUBNETJACUPD[s] = 1;
}

void system_mismatch(std::int32_t s, double t) {
  finish_system_mismatch(s, t, false);
  if (FULL_UPDATE) return;
  growth_test(s);
  flag_buses_above_tolerance(s);
}

void unit_convergence(std::int32_t u) {
  MAXCOMPMISM[u] = largest_abs(FCOMP.data(), ADXCOMP[u], ADXCOMP[u + 1] - 1);
  if (MAXCOMPCORR[u] < SETTINGS_mp_BLOCKTOL1) {
    if (SKIP_CONV && INJACTIVE[u]) {
      COMPSOLVE[u] = 0;
      PREVCOMPMISM[u] = std::max(PREVCOMPMISM[u], MAXCOMPMISM[u]);
    }
  } else if (MAXCOMPMISM[u] > MISM_RATIO_INJ * PREVCOMPMISM[u] && !FULL_UPDATE) {
    JACUPD[u] = 1;
  }
}

}  // namespace

void subnet_solves_on_team(SubnetSolves& sums) {
  const double t = SIMTIME_mp_T_H[3];
  std::int64_t mine = 0;
  static_loop(1, NET_TOPO_mp_NBSUBNET, subnet_chunk(), [&](std::int32_t s) {
    if (SUBNETACTIVE[s])
      correct(s, t, mine);
    else if (SUBNOTCONV[0])
      follow_transmission(s);
  });
  sums.solves += mine;
}

void finish_subnet_solves(const SubnetSolves& sums) {
  if (solve_failures.exchange(0) != 0) keep_running_after_solver(sums.ending);
  NBSUBSOLVE += sums.solves.load();
}

void PAR_SUBNET_SOLVE() {
  SubnetSolves sums;
  sums.ending = end_flag_before_solver();
  region(fork_systems(NET_TOPO_mp_NBSUBNET + 1), [&] {
    subnet_solves_on_team(sums);
    gather_fp_exceptions();
  });
  finish_subnet_solves(sums);
}

void mismatch_on_team(TransmissionMismatch& transmission) {
  const double t = SIMTIME_mp_T_H[3];
  bus_mismatch_on_team(true, transmission, !FULL_UPDATE);
  if (NET_TOPO_mp_NBSUBNET >= 1) {
    barrier();  // a system's figures need all its buses
    static_loop(1, NET_TOPO_mp_NBSUBNET, subnet_chunk(), [&](std::int32_t s) {
      if (SUBNETACTIVE[s]) system_mismatch(s, t);
    });
  }
  static_loop(1, NB_INJECTIONS, 0, [](std::int32_t u) {
    if (unit_system_active(u)) unit_convergence(u);
  });
}

void finish_mismatch(TransmissionMismatch& transmission) {
  transmission.finish(SIMTIME_mp_T_H[3], false);
  if (SUBNETACTIVE[0] && !FULL_UPDATE) growth_test(0);
}

// The buses and the units on all the threads, whatever the number of
// systems.
void PAR_SUBNET_MISM() {
  TransmissionMismatch transmission;
  const bool fork = fork_network_pass();
  if (fork) BUS_MISMATCH.balance(team_members());
  region(fork, [&] {
    refresh_branches_on_team();
    barrier();
    mismatch_on_team(transmission);
    gather_fp_exceptions();
  });
  finish_mismatch(transmission);
}
