// The transmission network's reduced system: what remains of the network
// equations once every unit is eliminated through its Schur terms and every
// sub-network through its reduction blocks. All of it runs on the calling
// thread, but the correction solve, whose substitutions and voltage
// corrections the team shares out within the iteration's job.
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
#include "core/thread_team.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "network/bus.hpp"
#include "network/net_jacob.hpp"
#include "network/klu_row_solve.hpp"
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

// A line for every NaN entry of the transmission network's rows of
// NETMISM, in row order.
void report_row_nans(double t, const char* what) {
  for (std::int32_t r = 1; r <= 2 * transmission_buses(); ++r)
    if (std::isnan(NETMISM[r])) report_error(time_head(t) + what + BUS_mp_BUSNAME[(r + 1) / 2].str());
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

namespace {

// SUBNETMISM(0) raised to the largest mismatch of the transmission
// network's rows, and NETMISM_MAX the largest of all systems.
void take_transmission_largest(double largest) {
  SUBNETMISM[transmission] = std::max(SUBNETMISM[transmission], largest);
  NETMISM_MAX = *std::max_element(SUBNETMISM.begin(), SUBNETMISM.end());
}

}  // namespace

void reduce_transmission_rhs(bool defer_largest) {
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
  if (!defer_largest) take_transmission_largest(largest_abs(NETMISM.data(), 1, 2 * transmission_buses()));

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

NetworkCorrection prepare_transmission_solve(TransmissionSolve& ts, int members, bool defer_largest) {
  std::fill(MAXNETCORR.begin(), MAXNETCORR.end(), 0.0);
  NETCORR_MAX = 0.0;
  std::fill(SUBNOTCONV.begin(), SUBNOTCONV.end(), 0);
  if (SKIP_CONV && NETMISM_MAX <= NETTOL) return NetworkCorrection::all_skipped;
  if (SKIP_CONV && SUBNETMISM[transmission] <= NETTOL) return NetworkCorrection::skipped;

  const double t = SIMTIME_mp_T_H[3];
  const std::int32_t rows = 2 * transmission_buses();
  ts.ierr = 0;
  ts.defer_largest = defer_largest;
  ts.rows = nullptr;
  if (!SETTINGS_mp_END_SIMUL) {
    ts.ending = end_flag_before_solver();
    // A team that the machine holds to fewer members than the run may use
    // keeps the factors' rows laid out all the same (uncut, and unused):
    // their memory is taken at the run's first solve, not at a step where
    // the team grows back.
    const bool forked = members > 1 && fork_rows(rows);
    const bool held = team::members_for_loops() < team::members_uncapped();
    KluRowSolver* laid_out = forked || held ? SPARSE_SOLVERS_team_rows(transmission, forked ? members : 1) : nullptr;
    ts.rows = forked && laid_out && laid_out->parts() == members ? laid_out : nullptr;
    // The rows' forward phase reads, tests and negates the mismatch itself.
    if (ts.rows) return NetworkCorrection::solved;
  }
  if (defer_largest) take_transmission_largest(largest_abs(NETMISM.data(), 1, rows));
  bool nan = false;
  for (std::int32_t r = 1; r <= rows; ++r) nan = nan || std::isnan(NETMISM[r]);
  if (nan) report_row_nans(t, "--- TN MISM NaN: BUS");
  if (SETTINGS_mp_END_SIMUL) return NetworkCorrection::ended;
  for (std::int32_t r = 1; r <= rows; ++r) NETMISM[r] = -NETMISM[r];
  return NetworkCorrection::solved;
}

namespace {

// Bus `bus`'s corrections, NETMISM[2 bus - 1] and NETMISM[2 bus] after the
// solve, onto its voltages, with the largest correction and the NaN test.
void correct_bus(std::int32_t bus, double& largest, bool& nan) {
  const double dx = NETMISM[2 * bus - 1], dy = NETMISM[2 * bus];
  nan = nan || std::isnan(dx) || std::isnan(dy);
  for (const double a : {std::abs(dx), std::abs(dy)})
    if (a > largest) largest = a;
  VOLTAGE_mp_VX[bus] += dx;
  VOLTAGE_mp_VY[bus] += dy;
}

// The corrections of the calling member's share of the transmission
// network's buses, an equal run of consecutive buses (their solutions
// final), into the mismatch vector as a solve leaves them and onto the
// voltages. The rows of a part lie all over the network; taken by runs of
// buses, each member writes lines of the voltages and of the mismatch
// vector that no other member writes.
void correct_voltages(const KluRowSolver& rows, double& largest, bool& nan) {
  static_loop(1, transmission_buses(), 0, [&](std::int32_t bus) {
    NETMISM[2 * bus - 1] = rows.solution_of(2 * bus - 2);
    NETMISM[2 * bus] = rows.solution_of(2 * bus - 1);
    correct_bus(bus, largest, nan);
  });
}

}  // namespace

void solve_transmission_on_team(TransmissionSolve& ts) {
  double largest = most_negative;
  bool nan = false;
  KluRowSolver* rows = ts.rows;
  double* b = &NETMISM[1];
  const int me = team::me();
  if (rows) {
    KluRowSolver::RhsSeen read{most_negative};
    rows->forward_part(me, b, &read);
    raise_to(ts.rhs_largest, read.largest);
    if (read.nan) ts.rhs_nan.store(true, std::memory_order_relaxed);
    barrier();
    rows->top_heads(me, b, true);
    if (ts.refresh_branches) refresh_branches_beside_lead();
    if (me == 0) {
      KluRowSolver::RhsSeen top{most_negative};
      rows->top_forward(&top);
      // Every row read, none written yet: the mismatch is still whole.
      if (top.nan || ts.rhs_nan.load(std::memory_order_relaxed))
        report_row_nans(SIMTIME_mp_T_H[3], "--- TN MISM NaN: BUS");
      if (ts.defer_largest) take_transmission_largest(std::max(top.largest, ts.rhs_largest.load()));
      rows->top_backward(nullptr);
    }
    barrier();
    rows->backward_part(me, nullptr);
    barrier();
    correct_voltages(*rows, largest, nan);
  } else if (me == 0) {
    SPARSE_SOLVERS_mp_SUBS_RHS(transmission, b, 0, ts.ierr);
    for (std::int32_t bus = 1; bus <= transmission_buses(); ++bus) correct_bus(bus, largest, nan);
  } else if (ts.refresh_branches) {
    refresh_branches_beside_lead();
  }
  if (nan) ts.nan.store(true, std::memory_order_relaxed);
  raise_to(ts.largest, largest);
}

void finish_transmission_solve(TransmissionSolve& ts) {
  const double t = SIMTIME_mp_T_H[3];
  if (ts.ierr != 0) {
    keep_running_after_solver(ts.ending);
    report_error(time_head(t) + " Problem with the solution on TN system. Stopping simulation.");
  }
  if (ts.nan.load()) report_row_nans(t, "--- TN CORR NaN: BUS");
  MAXNETCORR[transmission] = ts.largest.load();
  ++NBNETSOLVE;
  SUBNOTCONV[transmission] = 1;
}

NetworkCorrection solve_transmission_network() {
  TransmissionSolve ts;
  const bool fork = fork_rows(2 * transmission_buses());
  const NetworkCorrection c = prepare_transmission_solve(ts, fork ? team_members() : 1, false);
  if (c != NetworkCorrection::solved) return c;
  region(fork, [&] {
    solve_transmission_on_team(ts);
    gather_fp_exceptions();
  });
  finish_transmission_solve(ts);
  return c;
}
