// The sub-network side of the elimination: the units' Schur blocks inserted
// into the network Jacobians (PAR_SCHUR_INSERT), and each sub-network
// factorised and reduced onto the transmission buses it connects to
// (PAR_SUBNET_FACTOR).
//
// With J_s the Jacobian of sub-network s, Y and X its coupling rows (the
// y- and x-equations of a transmission bus over the sub-network's voltages)
// and A, B its coupling columns (its equations over VX and VY of that bus),
// a connection group's reduction block is [Y; X] J_s^-1 [A B]. The rows are
// solved transposed once per refresh (Y~ = J_s^-T Y, so Y~ . v = Y J_s^-1 v),
// which serves the block and every later right-hand side.
#include <algorithm>
#include <atomic>
#include <string>

#include "components/inj.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "network/bus.hpp"
#include "network/net_jacob.hpp"
#include "network/net_topo.hpp"
#include "network/sparse_solvers.hpp"

using namespace decomp;

namespace {

void insert_units(std::int32_t s) {
  for (std::int32_t k = 1; k <= NBSUBNETCOMP[s]; ++k) {
    const std::int32_t u = SUBNETCOMP[s][k], b = INJ_mp_BUS_INJ[u];
    if (INJBR[u] != 1 || !below_solid_fault(b)) continue;
    double* block = diagonal_block(b, s);
    for (int e = 0; e < 4; ++e) block[e] -= SCHURINJ[u][e];
  }
}

// Failures of the sub-networks' solver calls in the present region.
std::atomic<std::int32_t> sub_failures{0};

void report_subnet_problem(std::int32_t s, const char* what) {
  sub_failures.fetch_add(1);
  report_error(time_head(SIMTIME_mp_T_H[3]) + " Problem with the DN " + SUBNETNAME[s].str() + what);
}

// v := J_s^-1 v (plain) or J_s^-T v (transposed), with the report of a failure.
void solve_in_place(std::int32_t s, double* v, bool transposed, const char* what) {
  std::int32_t ierr = 0;
  SPARSE_SOLVERS_mp_SUBS_RHS(s, v, transposed ? 1 : 0, ierr);
  if (ierr != 0) report_subnet_problem(s, what);
}

// Factors, solved coupling vectors and reduction blocks of sub-network s.
void factorise(std::int32_t s, std::int64_t& factorisations) {
  std::int32_t ierr = 0;
  SPARSE_SOLVERS_mp_FAC_JACOB(s, ierr);
  ++factorisations;
  if (ierr != 0) report_subnet_problem(s, " Jacobian factorization");
  const std::int32_t n = 2 * (SUBNETPTR[s + 1] - SUBNETPTR[s]);
  for (std::int32_t c = 1; c <= NET_TOPO_mp_NBSUBNETCONN[s]; ++c) {
    if (CONNGROUP[s][c] != c) continue;
    const double* rowy = coupling_column(CPLROWY, s, c, CPL_ROWS);
    const double* rowx = coupling_column(CPLROWX, s, c, CPL_ROWS);
    const double* colvx = coupling_column(CPLCOLVX, s, c, CPL_ROWS);
    const double* colvy = coupling_column(CPLCOLVY, s, c, CPL_ROWS);
    double* rowyt = coupling_column(CPLROWYT, s, c, CPL_ROWS);
    double* rowxt = coupling_column(CPLROWXT, s, c, CPL_ROWS);
    std::copy_n(rowy, n, rowyt);
    std::copy_n(rowx, n, rowxt);
    solve_in_place(s, rowyt, true, " Cy tilded formulation");
    solve_in_place(s, rowxt, true, " Cx tilded formulation");
    double* red = SUBNETRED[s] + 4 * (c - 1);
    red[0] = dot(rowyt, colvx, n);
    red[1] = dot(rowyt, colvy, n);
    red[2] = dot(rowxt, colvx, n);
    red[3] = dot(rowxt, colvy, n);
    if (latenttol > 0.0) {
      // The sensitivity of the sub-network's voltages to the transmission
      // voltages of the group, J_s^-1 [A B], for a latent sub-network: a
      // column is solved by the plain system, not the transposed one.
      double* gvy = coupling_column(CPLCOLVYT, s, c, CPL_ROWS);
      double* gvx = coupling_column(CPLCOLVXT, s, c, CPL_ROWS);
      std::copy_n(colvy, n, gvy);
      std::copy_n(colvx, n, gvx);
      solve_in_place(s, gvy, false, " GVy formulation");
      solve_in_place(s, gvx, false, " GVx formulation");
    }
  }
}

// The active sub-network's mismatch reduced by its units' terms.
void reduce_mismatch(std::int32_t s) {
  subtract_unit_terms(s);
  SUBNETMISM[s] =
      std::max(SUBNETMISM[s], largest_abs(NETMISM.data(), 2 * SUBNETPTR[s] - 1, 2 * SUBNETPTR[s + 1] - 2));
}

}  // namespace

void subtract_unit_terms(std::int32_t s) {
  for (std::int32_t k = 1; k <= NBSUBNETCOMP[s]; ++k) {
    const std::int32_t u = SUBNETCOMP[s][k], b = INJ_mp_BUS_INJ[u];
    if (!INJACTIVE[u] || !COMPSOLVE[u] || INJBR[u] != 1 || !below_solid_fault(b)) continue;
    NETMISM[2 * b - 1] -= SCHURRHS[u][0];
    NETMISM[2 * b] -= SCHURRHS[u][1];
  }
}

void PAR_SCHUR_INSERT() {
  const std::int32_t nsub = NET_TOPO_mp_NBSUBNET;
  region(fork_systems(nsub + 1), [&] {
    static_loop(0, nsub, subnet_chunk(), [](std::int32_t s) {
      if (system_flagged(s)) insert_units(s);
    });
    gather_fp_exceptions();
  });
}

void PAR_SUBNET_FACTOR() {
  const std::int32_t nsub = NET_TOPO_mp_NBSUBNET;
  std::atomic<std::int64_t> factorisations{0};
  const bool ending = end_flag_before_solver();
  region(fork_systems(nsub + 1), [&] {
    std::int64_t mine = 0;
    static_loop(1, nsub, subnet_chunk(), [&](std::int32_t s) {
      if (system_flagged(s)) factorise(s, mine);
      if (SUBNETACTIVE[s]) reduce_mismatch(s);
    });
    factorisations += mine;
    gather_fp_exceptions();
  });
  if (sub_failures.exchange(0) != 0) keep_running_after_solver(ending);
  NBSUBFACT += factorisations;
}
