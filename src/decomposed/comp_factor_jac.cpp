// COMP_FACTOR_JAC: the Jacobian pass of the decomposed engine.
//
// Each unit (machine, injector, two-port) enters the network equations
// through its Schur complement. With A = dr/dx of the unit (the formula's
// terms included), b = dr/dV at a bus and c the selector of an injected
// current (-1 at that state), the Schur factor w solves A^T w = c, so that
// w . v = c^T A^-1 v for any v; the Schur block entries are w . b and the
// reduction terms w . r with the unit's current residuals r.
//
// One loop runs over the network systems (items -NBSUBNET .. 0) and the
// units (1 .. NB_UNITS) on the run-time schedule. A sub-network's coupling
// columns read values 1 to 4 of its SUBNETCPL blocks, which the
// transmission network's item rewrites: they are built in a second loop,
// after the barrier that ends the first, so they always see a complete set.
#include <algorithm>
#include <cmath>
#include <string>

#include "components/inj.hpp"
#include "components/injection_dispatch.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/lapack.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "network/net_jacob.hpp"
#include "network/net_topo.hpp"
#include "network/network_equations.hpp"
#include "network/voltage.hpp"

using namespace decomp;

namespace {

// The unit's name in the kernel's messages, with its kind word.
std::string kind_and_name(std::int32_t u) {
  const char* kind = u <= SYNC_mp_NBSYNC ? "sync: " : u <= NB_INJECTIONS ? "inj: " : "twop: ";
  return kind + unit_name(u);
}

// LU factors of the unit's block in place, with the report of a singular
// or illegal matrix; the work goes on with the factors as they are.
void factorise(std::int32_t u, double t, std::int32_t n, double* A, std::int32_t ld, std::int32_t* ipiv) {
  int info = 0;
  dgetf2_(&n, &n, A, &ld, ipiv, &info);
  if (info > 0)
    report_error(time_head(t) + " The Jacobian matrix of " + kind_and_name(u) + " is singular!");
  else if (info < 0)
    report_error(time_head(t) + " The " + ff::I(info, 2) + " of Jacobian matrix of " + kind_and_name(u) +
                 " is illegal!");
}

// w := A^-T c with the factors of A; c is left as it is.
void schur_factor(std::int32_t n, const double* A, std::int32_t ld, const std::int32_t* ipiv, const double* c,
                  double* w) {
  std::copy_n(c, n, w);
  const int one = 1;
  int info = 0;
  dgetrs_("T", &n, &one, A, &ld, ipiv, w, &ld, &info, 1);
}

// A network system: its Jacobian values (and, for system 0, values 1 to 4
// of every coupling block; for a sub-network, values 5 to 8 of its own).
void network_item(std::int32_t s) {
  if (system_flagged(s)) COMP_NET_JACOB(s);
}

// The coupling columns of sub-network s from its SUBNETCPL blocks:
// connections of one group add into the column of the group's first.
void coupling_columns(std::int32_t s) {
  if (!system_flagged(s)) return;
  const std::int32_t rows = 2 * (SUBNETPTR[s + 1] - SUBNETPTR[s]);
  for (std::int32_t k = 1; k <= NET_TOPO_mp_NBSUBNETCONN[s]; ++k) {
    const std::int32_t g = CONNGROUP[s][k];
    double* rowy = coupling_column(CPLROWY, s, g, CPL_ROWS);
    double* rowx = coupling_column(CPLROWX, s, g, CPL_ROWS);
    double* colvx = coupling_column(CPLCOLVX, s, g, CPL_ROWS);
    double* colvy = coupling_column(CPLCOLVY, s, g, CPL_ROWS);
    if (g == k)
      for (double* c : {rowy, rowx, colvx, colvy}) std::fill_n(c, rows, 0.0);
    const std::int32_t q = SUBBUSCONN[s][k] - SUBNETPTR[s] + 1;
    const double* tn = SUBNETCPL[s][k][0];   // values 1..4: transmission rows, sub-network voltages
    const double* sub = SUBNETCPL[s][k][1];  // values 5..8: sub-network rows, transmission voltages
    rowy[2 * q - 2] += tn[0];
    rowy[2 * q - 1] += tn[1];
    rowx[2 * q - 2] += tn[2];
    rowx[2 * q - 1] += tn[3];
    colvx[2 * q - 2] += sub[0];
    colvx[2 * q - 1] += sub[2];
    colvy[2 * q - 2] += sub[1];
    colvy[2 * q - 1] += sub[3];
  }
}

void injection_item(std::int32_t u, bool discretise, bool factor, double t, std::int64_t& count) {
  if (INJBR[u] != 1) return;
  const std::int32_t bus = INJ_mp_BUS_INJ[u], n = nx_of(u), s = NET_TOPO_mp_BUSSUBNET[bus];
  const double vx = VOLTAGE_mp_VX[bus], vy = VOLTAGE_mp_VY[bus];
  const double* x = &XCOMP[ADXCOMP[u]];
  const fchar<4>& tag = INJTYPE[u];
  double* A = AINJ[u];
  double* wiy = WIYINJ[u];
  double* wix = WIXINJ[u];
  if (BUSJACUPD[bus]) {
    INJACTIVE[u] = 1;
    COMPSOLVE[u] = 1;
  }
  if (BUSJACUPD[bus] || JAC_REFRESH || JACUPD[u]) {
    ++count;
    EVAL_A(u, tag, t, bus, vx, vy, x, n, LD_INJ, A);
    if (discretise) ALG_A(u, tag, TSTEP, INTCOEF0, n, LD_INJ, A);
    if (factor) {
      factorise(u, t, n, A, LD_INJ, IPIVINJ[u]);
      schur_factor(n, A, LD_INJ, IPIVINJ[u], CIYINJ[u], wiy);
      schur_factor(n, A, LD_INJ, IPIVINJ[u], CIXINJ[u], wix);
    }
  }
  if (SUBNETJACUPD[s] || JAC_REFRESH || JACUPD[u]) {
    const double* bvx = BVXINJ[u];
    const double* bvy = BVYINJ[u];
    EVAL_B(u, tag, t, bus, vx, vy, x, BVXINJ[u], BVYINJ[u]);
    if (factor) {
      double* schur = SCHURINJ[u];
      schur[0] = dot(wiy, bvx, n);
      schur[1] = dot(wiy, bvy, n);
      schur[2] = dot(wix, bvx, n);
      schur[3] = dot(wix, bvy, n);
    }
  }
  if (factor) injection_reduction_terms(u, COMPSOLVE[u] != 0);
  JACUPD[u] = 0;
}

}  // namespace

void injection_reduction_terms(std::int32_t u, bool iterated) {
  if (INJBR[u] != 1) return;
  if (!INJACTIVE[u] || !iterated || !SUBNETACTIVE[NET_TOPO_mp_BUSSUBNET[INJ_mp_BUS_INJ[u]]]) return;
  const double* r = &FCOMP[ADXCOMP[u]];
  const std::int32_t n = nx_of(u);
  SCHURRHS[u][0] = dot(r, WIYINJ[u], n);
  SCHURRHS[u][1] = dot(r, WIXINJ[u], n);
}

void twoport_reduction_terms(std::int32_t u) {
  const std::int32_t tp = u - NB_INJECTIONS;
  if (TWOP_mp_TWOPBR[tp] != 1 || !COMPSOLVE[u]) return;
  const double* r = &FCOMP[ADXCOMP[u]];
  const std::int32_t n = nx_of(u);
  const double* const w[4] = {WIYOTWOP[tp], WIXOTWOP[tp], WIYETWOP[tp], WIXETWOP[tp]};
  for (int k = 0; k < 4; ++k) SCHURRHS[u][k] = dot(r, w[k], n);
}

namespace {

void twoport_item(std::int32_t u, bool discretise, bool factor, double t, std::int64_t& count) {
  const std::int32_t tp = u - NB_INJECTIONS;
  if (TWOP_mp_TWOPBR[tp] != 1) return;
  const std::int32_t o = TWOPORIG[tp], e = TWOPEXTR[tp], n = nx_of(u);
  const double* x = &XCOMP[ADXCOMP[u]];
  if (BUSJACUPD[o] || BUSJACUPD[e]) COMPSOLVE[u] = 1;
  double* const w[4] = {WIYOTWOP[tp], WIXOTWOP[tp], WIYETWOP[tp], WIXETWOP[tp]};
  if (SUBNETJACUPD[NET_TOPO_mp_BUSSUBNET[o]] || SUBNETJACUPD[NET_TOPO_mp_BUSSUBNET[e]] || JAC_REFRESH ||
      BUSJACUPD[o] || BUSJACUPD[e] || JACUPD[u]) {
    ++count;
    const double vxo = VOLTAGE_mp_VX[o], vyo = VOLTAGE_mp_VY[o], vxe = VOLTAGE_mp_VX[e], vye = VOLTAGE_mp_VY[e];
    double* A = ATWOP[tp];
    EVAL_A_TWOP(tp, t, vxo, vyo, vxe, vye, x, n, LD_TWOP, A);
    if (discretise) ALG_A_TWOP(tp, TSTEP, INTCOEF0, n, LD_TWOP, A);
    const double* c[4] = {CIYOTWOP[tp], CIXOTWOP[tp], CIYETWOP[tp], CIXETWOP[tp]};
    if (factor) {
      factorise(u, t, n, A, LD_TWOP, IPIVTWOP[tp]);
      for (int k = 0; k < 4; ++k) schur_factor(n, A, LD_TWOP, IPIVTWOP[tp], c[k], w[k]);
    }
    const double* b[4] = {BVXOTWOP[tp], BVYOTWOP[tp], BVXETWOP[tp], BVYETWOP[tp]};
    EVAL_B_TWOP(tp, t, vxo, vyo, vxe, vye, x, BVXOTWOP[tp], BVYOTWOP[tp], BVXETWOP[tp], BVYETWOP[tp]);
    if (factor) {
      // Blocks OO, EE, OE (origin currents, extremity voltages), EO; each
      // as (iy . VX, iy . VY, ix . VX, ix . VY).
      static constexpr int block_currents[4] = {0, 2, 0, 2};  // first of the (iy, ix) pair in w
      static constexpr int block_voltages[4] = {0, 2, 2, 0};  // first of the (VX, VY) pair in b
      double* schur = SCHURTWOP[tp];
      for (int k = 0; k < 4; ++k) {
        const int ci = block_currents[k], vi = block_voltages[k];
        schur[4 * k + 0] = dot(w[ci], b[vi], n);
        schur[4 * k + 1] = dot(w[ci], b[vi + 1], n);
        schur[4 * k + 2] = dot(w[ci + 1], b[vi], n);
        schur[4 * k + 3] = dot(w[ci + 1], b[vi + 1], n);
      }
    }
  }
  JACUPD[u] = 0;
  if (factor) twoport_reduction_terms(u);
}

}  // namespace

bool COMP_FACTOR_JAC(bool discretise, bool factor) {
  const double t = SIMTIME_mp_T_H[3];
  const std::int32_t nsub = NET_TOPO_mp_NBSUBNET, nu = NB_UNITS;
  std::atomic<std::int64_t> count{0};
  std::atomic<bool> nan{false};
  region(fork_units(static_cast<std::int64_t>(nu) + nsub + 1), [&] {
    std::int64_t mine = 0;
    bool nan_seen = false;
    runtime_loop(-nsub, nu, [&](std::int32_t i) {
      if (i <= 0) {
        network_item(-i);
        return;
      }
      if (is_twoport_unit(i))
        twoport_item(i, discretise, factor, t, mine);
      else
        injection_item(i, discretise, factor, t, mine);
      const double* r = SCHURRHS[i];
      nan_seen = nan_seen || std::isnan(r[0]) || std::isnan(r[1]) || std::isnan(r[2]) || std::isnan(r[3]);
    });
    if (nan_seen) nan.store(true, std::memory_order_relaxed);
    if (nsub >= 1) {
      barrier();
      static_loop(1, nsub, 0, [](std::int32_t s) { coupling_columns(s); });
    }
    count += mine;
    gather_fp_exceptions();
  });
  NBINJJAC += count;
  return nan.load();
}

bool PAR_COMP_JACOBIANS() { return COMP_FACTOR_JAC(true, true); }
