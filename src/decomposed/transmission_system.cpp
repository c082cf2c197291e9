// The transmission network's reduced system: what remains of the network
// equations once every unit is eliminated through its Schur terms and every
// sub-network through its reduction blocks. All of it runs on the calling
// thread between parallel regions.
//
// The sparse structure analysed at start-up is never changed: a two-port's
// cross terms go into the entries of its link branch, a sub-network's into
// the link branches made for its pairs of connection groups. The system is
// factorised only when its own refresh flag or the global one is set;
// otherwise the factors in place serve the new right-hand side.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <string>

#include "components/inj.hpp"
#include "components/twop.hpp"
#include "core/fformat.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "network/bus.hpp"
#include "network/net_jacob.hpp"
#include "network/net_topo.hpp"
#include "network/sparse_solvers.hpp"
#include "network/voltage.hpp"

using namespace decomp;

namespace {

constexpr std::int32_t transmission = 0;

std::int32_t transmission_buses() { return SUBNETPTR[1] - SUBNETPTR[0]; }

// The 8 entries of branch block p (1-based) of system s.
double* branch_block(std::int32_t s, std::int32_t p) {
  return &JAC_VAL[JAC_PTR[s] + 4 * (SUBNETPTR[s + 1] - SUBNETPTR[s]) + 8 * (p - 1)];
}

// Branch blocks the structure gives system s.
std::int32_t branch_blocks(std::int32_t s) {
  return (JAC_PTR[s + 1] - JAC_PTR[s] - 4 * (SUBNETPTR[s + 1] - SUBNETPTR[s])) / 8;
}

void subtract(double* block, const double* values) {
  for (int e = 0; e < 4; ++e) block[e] -= values[e];
}

// Link pairs of sub-network s: (k, k2), k < k2, k2 the first of its group.
std::int32_t link_pairs(std::int32_t s) {
  std::int32_t pairs = 0;
  const std::int32_t nconn = NET_TOPO_mp_NBSUBNETCONN[s];
  for (std::int32_t k = 1; k <= nconn; ++k)
    for (std::int32_t k2 = k + 1; k2 <= nconn; ++k2) pairs += CONNGROUP[s][k2] == k2;
  return pairs;
}

// The link entries of sub-network s, one block per pair in pair order.
void link_entries(std::int32_t s, std::int32_t p) {
  const std::int32_t nconn = NET_TOPO_mp_NBSUBNETCONN[s], n = 2 * (SUBNETPTR[s + 1] - SUBNETPTR[s]);
  for (std::int32_t k = 1; k <= nconn; ++k)
    for (std::int32_t k2 = k + 1; k2 <= nconn; ++k2) {
      if (CONNGROUP[s][k2] != k2) continue;
      const double* y1 = coupling_column(CPLROWYT, s, k, CPL_ROWS);
      const double* x1 = coupling_column(CPLROWXT, s, k, CPL_ROWS);
      const double* a1 = coupling_column(CPLCOLVX, s, k, CPL_ROWS);
      const double* b1 = coupling_column(CPLCOLVY, s, k, CPL_ROWS);
      const double* y2 = coupling_column(CPLROWYT, s, k2, CPL_ROWS);
      const double* x2 = coupling_column(CPLROWXT, s, k2, CPL_ROWS);
      const double* a2 = coupling_column(CPLCOLVX, s, k2, CPL_ROWS);
      const double* b2 = coupling_column(CPLCOLVY, s, k2, CPL_ROWS);
      double* e = branch_block(transmission, p);
      e[0] = -dot(y1, a2, n);
      e[1] = -dot(y1, b2, n);
      e[2] = -dot(x1, a2, n);
      e[3] = -dot(x1, b2, n);
      e[4] = -dot(y2, a1, n);
      e[5] = -dot(y2, b1, n);
      e[6] = -dot(x2, a1, n);
      e[7] = -dot(x2, b1, n);
      ++p;
    }
}

// largest_abs, shared out over the team of a region of its own when the
// range is long (the largest value does not depend on the order).
double largest_abs_on_team(const double* v, std::int32_t first, std::int32_t last) {
  if (!fork_rows(last - first + 1)) return largest_abs(v, first, last);
  std::atomic<double> m{most_negative};
  region(true, [&] {
    double mine = most_negative;
    static_loop(first, last, 0, [&](std::int32_t i) {
      const double a = std::abs(v[i]);
      if (a > mine) mine = a;
    });
    raise_to(m, mine);
  });
  return m.load();
}

}  // namespace

void insert_twoport_schur() {
  for (std::int32_t tp = 1; tp <= NBTWOP; ++tp) {
    const std::int32_t o = TWOPORIG[tp], e = TWOPEXTR[tp];
    const std::int32_t so = NET_TOPO_mp_BUSSUBNET[o], se = NET_TOPO_mp_BUSSUBNET[e];
    if (!JAC_REFRESH && !SUBNETJACUPD[so] && !SUBNETJACUPD[se]) continue;
    if (TWOP_mp_TWOPBR[tp] == 1) {
      const double* schur = SCHURTWOP[tp];
      if (below_solid_fault(o)) subtract(diagonal_block(o, so), schur);
      if (below_solid_fault(e)) subtract(diagonal_block(e, se), schur + 4);
      if (TWOP_LINK_BLOCK[tp] != 0) {
        double* link = branch_block(so, TWOP_LINK_BLOCK[tp]);
        if (below_solid_fault(o))
          for (int k = 0; k < 4; ++k) link[k] = -schur[8 + k];
        if (below_solid_fault(e))
          for (int k = 0; k < 4; ++k) link[4 + k] = -schur[12 + k];
      }
    } else {
      static constexpr double unit[4] = {1.0, 1.0, 1.0, 1.0};
      if (below_solid_fault(o)) subtract(diagonal_block(o, so), unit);
      if (below_solid_fault(e)) subtract(diagonal_block(e, se), unit);
    }
  }
}

void eliminate_sublinks() {
  if (!JAC_REFRESH && !SUBNETJACUPD[transmission]) return;
  const std::int32_t blocks = branch_blocks(transmission);
  for (std::int32_t s = 1; s <= NET_TOPO_mp_NBSUBNET; ++s) {
    for (std::int32_t k = 1; k <= NET_TOPO_mp_NBSUBNETCONN[s]; ++k) {
      const std::int32_t t = TNBUSCONN[s][k];
      if (CONNGROUP[s][k] == k && below_solid_fault(t))
        subtract(diagonal_block(t, transmission), SUBNETRED[s] + 4 * (k - 1));
    }
    // The link table must hold exactly this sub-network's pairs, inside the
    // transmission network's branch blocks; anything else would write the
    // entries of other branches or systems.
    const std::int32_t first = SUBNETLINKPTR[s], pairs = link_pairs(s);
    if (SUBNETLINKPTR[s + 1] - first != pairs || first < 1 || first - 1 + pairs > blocks) {
      write_msg_and_stop("simul_decomposed", "Error in sublink ellimination");
      return;
    }
    link_entries(s, first);
  }
}

void reduce_transmission_rhs() {
  subtract_unit_terms(transmission);
  for (std::int32_t tp = 1; tp <= NBTWOP; ++tp) {
    const std::int32_t u = NB_INJECTIONS + tp, o = TWOPORIG[tp], e = TWOPEXTR[tp];
    if (TWOP_mp_TWOPBR[tp] != 1 || !COMPSOLVE[u]) continue;
    if (below_solid_fault(o)) {
      NETMISM[2 * o - 1] -= SCHURRHS[u][0];
      NETMISM[2 * o] -= SCHURRHS[u][1];
    }
    if (below_solid_fault(e)) {
      NETMISM[2 * e - 1] -= SCHURRHS[u][2];
      NETMISM[2 * e] -= SCHURRHS[u][3];
    }
  }
  SUBNETMISM[transmission] = std::max(SUBNETMISM[transmission], largest_abs_on_team(NETMISM.data(), 1, 2 * transmission_buses()));
  NETMISM_MAX = *std::max_element(SUBNETMISM.begin(), SUBNETMISM.end());

  for (std::int32_t s = 1; s <= NET_TOPO_mp_NBSUBNET; ++s) {
    if (!SUBNETACTIVE[s]) continue;
    const std::int32_t n = 2 * (SUBNETPTR[s + 1] - SUBNETPTR[s]);
    const double* mism = &NETMISM[2 * SUBNETPTR[s] - 1];
    for (std::int32_t k = 1; k <= NET_TOPO_mp_NBSUBNETCONN[s]; ++k) {
      if (CONNGROUP[s][k] != k) continue;
      double* rhs = SUBNETRHS[s] + 2 * (k - 1);
      rhs[0] = dot(mism, coupling_column(CPLROWYT, s, k, CPL_ROWS), n);
      rhs[1] = dot(mism, coupling_column(CPLROWXT, s, k, CPL_ROWS), n);
      const std::int32_t t = TNBUSCONN[s][k];
      NETMISM[2 * t - 1] -= rhs[0];
      NETMISM[2 * t] -= rhs[1];
    }
  }
}

void factorise_transmission_network() {
  if (JAC_REFRESH || SUBNETJACUPD[transmission]) {
    std::int32_t ierr = 0;
    const bool ending = end_flag_before_solver();
    SPARSE_SOLVERS_mp_FAC_JACOB(transmission, ierr);
    if (ierr != 0) {
      keep_running_after_solver(ending);
      report_error(time_head(SIMTIME_mp_T_H[3]) + " Problem with the TN Jacobian factorization");
    }
    ++NBNETFACT;
  }
  JAC_REFRESH = 0;
}

std::string factorisation_trace_piece() {
  const std::int64_t net = NBNETFACT - NBNETFACT_MARK, sub = NBSUBFACT - NBSUBFACT_MARK;
  if (net + sub == 0) return std::string(13, ' ');
  if (NET_TOPO_mp_NBSUBNET > 0) return ff::I(net, 1) + "+" + ff::I(sub, 3) + " NET JUs";
  return "    " + ff::I(net, 1) + " NET JU ";
}

// The correction solve on the team of a region: every thread negates and
// tests its share of the mismatch rows, the solve shares the substitutions
// out (same bits on any team), and every thread adds its share of the
// corrections to the voltages. NaN lines are written in row order by one
// thread, before the solve for the mismatch, after the region for the
// corrections.
NetworkCorrection solve_transmission_network() {
  std::fill(MAXNETCORR.begin(), MAXNETCORR.end(), 0.0);
  NETCORR_MAX = 0.0;
  std::fill(SUBNOTCONV.begin(), SUBNOTCONV.end(), 0);
  if (SKIP_CONV && NETMISM_MAX <= NETTOL) return NetworkCorrection::all_skipped;
  if (SKIP_CONV && SUBNETMISM[transmission] <= NETTOL) return NetworkCorrection::skipped;

  const double t = SIMTIME_mp_T_H[3];
  const std::int32_t buses = transmission_buses(), rows = 2 * buses;
  auto report_nans = [&](const char* what) {
    for (std::int32_t r = 1; r <= rows; ++r)
      if (std::isnan(NETMISM[r])) report_error(time_head(t) + what + BUS_mp_BUSNAME[(r + 1) / 2].str());
  };
  if (SETTINGS_mp_END_SIMUL) {
    report_nans("--- TN MISM NaN: BUS");
    return NetworkCorrection::ended;
  }

  std::atomic<bool> nan_before{false}, nan_after{false};
  std::atomic<double> largest{most_negative};
  std::int32_t ierr = 0;
  const bool ending = end_flag_before_solver();
  region(fork_rows(rows), [&] {
    bool nan = false;
    static_loop(1, rows, 0, [&](std::int32_t r) {
      nan = nan || std::isnan(NETMISM[r]);
      NETMISM[r] = -NETMISM[r];
    });
    if (nan) nan_before.store(true, std::memory_order_relaxed);
    barrier();
    if (nan_before.load(std::memory_order_relaxed)) team::master_then_meet([&] { report_nans("--- TN MISM NaN: BUS"); });
    SPARSE_SOLVERS_subs_rhs_team(transmission, &NETMISM[1], ierr);
    double mine = most_negative;
    nan = false;
    static_loop(1, buses, 0, [&](std::int32_t b) {
      const double dx = NETMISM[2 * b - 1], dy = NETMISM[2 * b];
      nan = nan || std::isnan(dx) || std::isnan(dy);
      for (const double a : {std::abs(dx), std::abs(dy)})
        if (a > mine) mine = a;
      VOLTAGE_mp_VX[b] += dx;
      VOLTAGE_mp_VY[b] += dy;
    });
    if (nan) nan_after.store(true, std::memory_order_relaxed);
    raise_to(largest, mine);
    gather_fp_exceptions();
  });
  if (ierr != 0) {
    keep_running_after_solver(ending);
    report_error(time_head(t) + " Problem with the solution on TN system. Stopping simulation.");
  }
  if (nan_after.load()) report_nans("--- TN CORR NaN: BUS");

  MAXNETCORR[transmission] = largest.load();
  ++NBNETSOLVE;
  SUBNOTCONV[transmission] = 1;
  return NetworkCorrection::solved;
}
