// SOLVE_INJECTORS: one Newton step of every unit still iterated, with its
// bus voltages held, on the LU factors of its last refresh (a simplified
// Newton method).
//
// A correction is judged by its scale: a current state (at the positions
// the unit's model declared, which are not always its first states) against
// NETTOL, since a current error is a mismatch error; any other state
// absolutely below |x| = 1 and relatively above, both against BLOCKTOL1. The
// scaled corrections land in FCOMP, so that a unit is converged when their
// largest magnitude is below BLOCKTOL1.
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
#include "network/net_topo.hpp"
#include "network/voltage.hpp"

using namespace decomp;

namespace {

// Positions (1-based) of a unit's current states: two for a machine or an
// injector, four for a two-port.
struct Currents {
  std::int32_t n = 0;
  std::int32_t at[4] = {0, 0, 0, 0};
  bool holds(std::int32_t j) const { return std::find(at, at + n, j) != at + n; }
};

Currents currents_of(std::int32_t u) {
  if (u <= SYNC_mp_NBSYNC) return {2, {1, 2}};
  if (u <= NB_INJECTIONS) {
    const std::int32_t i = u - SYNC_mp_NBSYNC;
    return {2, {POSIYINJ[i], POSIXINJ[i]}};
  }
  const std::int32_t tp = u - NB_INJECTIONS;
  return {4, {POSIYORIG[tp], POSIXORIG[tp], POSIYEXTR[tp], POSIXEXTR[tp]}};
}

// The unit's name in the NaN lines, with the text before it.
std::string who(std::int32_t u) {
  const char* kind = u <= SYNC_mp_NBSYNC ? " SYNC: " : u <= NB_INJECTIONS ? " INJ: " : "TWOP: ";
  return kind + unit_name(u);
}

void check_nans(std::int32_t u, const double* f, std::int32_t n, const char* what, double t) {
  for (std::int32_t j = 1; j <= n; ++j)
    if (std::isnan(f[j - 1]))
      report_error(time_head(t) + " iter: " + ff::I(ITER_INJ, 3) + what + (is_twoport_unit(u) ? " " : "") + who(u) +
                   " eq: " + ff::I(j, 3));
}

// f := the discretised residuals of unit u at its states x.
void evaluate(std::int32_t u, double t, const double* x, double* f) {
  if (!is_twoport_unit(u)) {
    const std::int32_t bus = INJ_mp_BUS_INJ[u];
    EVAL_F(u, bus, INJTYPE[u], t, VOLTAGE_mp_VX[bus], VOLTAGE_mp_VY[bus], x, f);
    ALG_F(u, INJTYPE[u], TSTEP, INTCOEF0, INTCOEF_F, INTCOEF_X, x, f);
  } else {
    const std::int32_t tp = u - NB_INJECTIONS, o = TWOPORIG[tp], e = TWOPEXTR[tp];
    EVAL_F_TWOP(tp, t, VOLTAGE_mp_VX[o], VOLTAGE_mp_VY[o], VOLTAGE_mp_VX[e], VOLTAGE_mp_VY[e], x, f);
    ALG_F_TWOP(tp, TSTEP, INTCOEF0, INTCOEF_F, INTCOEF_X, x, f);
  }
}

struct Counts {
  std::int64_t evaluations = 0, solutions = 0, injections_solved = 0;
};

// The largest magnitude of the scaled corrections, NaN as soon as one is.
double largest_scaled(const double* e, std::int32_t n) {
  double m = 0.0;
  for (std::int32_t j = 0; j < n; ++j) {
    const double a = std::abs(e[j]);
    if (std::isnan(a)) return a;
    m = std::max(m, a);
  }
  return m;
}

void newton_step(std::int32_t u, double t, const double* A, std::int32_t ld, const std::int32_t* ipiv, Counts& c) {
  const std::int32_t n = nx_of(u);
  double* x = &XCOMP[ADXCOMP[u]];
  double* f = &FCOMP[ADXCOMP[u]];
  ++c.solutions;
  for (std::int32_t j = 0; j < n; ++j) f[j] = -f[j];
  const int one = 1;
  int info = 0;
  dgetrs_("N", &n, &one, A, &ld, ipiv, f, &ld, &info, 1);
  check_nans(u, f, n, "--- CORR NaN:", t);
  const Currents cur = currents_of(u);
  for (std::int32_t j = 1; j <= n; ++j) {
    const double d = f[j - 1];
    double& xj = x[j - 1];
    xj += d;
    if (cur.holds(j))
      f[j - 1] = d * SETTINGS_mp_BLOCKTOL1 / NETTOL;
    else if (std::abs(xj) > 1.0)
      f[j - 1] = d * SETTINGS_mp_BLOCKTOL1 / (xj * SETTINGS_mp_BLOCKTOL2);
    else
      f[j - 1] = d;
  }
  MAXCOMPCORR[u] = largest_scaled(f, n);
  evaluate(u, t, x, f);
  ++c.evaluations;
  check_nans(u, f, n, "--- MISM NaN:", t);
}

void twoport_unit(std::int32_t u, double t, Counts& c) {
  const std::int32_t tp = u - NB_INJECTIONS, n = nx_of(u);
  if (TWOP_mp_TWOPBR[tp] != 1) return;
  double* f = &FCOMP[ADXCOMP[u]];
  evaluate(u, t, &XCOMP[ADXCOMP[u]], f);
  ++c.evaluations;
  MAXCOMPMISM[u] = largest_abs(f, 0, n - 1);
  if (MAXCOMPMISM[u] > PREVCOMPMISM[u]) COMPSOLVE[u] = 1;
  check_nans(u, f, n, "--- MISM NaN:", t);
  if (COMPSOLVE[u]) newton_step(u, t, ATWOP[tp], LD_TWOP, IPIVTWOP[tp], c);
}

// A latent injection's currents: those it had when it turned latent, moved
// linearly with the change of its bus voltage since (its Schur block holds
// d iy/dV and d ix/dV).
void follow_voltage(std::int32_t u, std::int32_t bus) {
  const Currents cur = currents_of(u);
  double* x = &XCOMP[ADXCOMP[u]];
  const double dvx = VOLTAGE_mp_VX[bus] - LATINJVX[u], dvy = VOLTAGE_mp_VY[bus] - LATINJVY[u];
  const double* schur = SCHURINJ[u];
  x[cur.at[0] - 1] = schur[0] * dvx + LATINJIY[u] + schur[1] * dvy;
  x[cur.at[1] - 1] = schur[2] * dvx + LATINJIX[u] + schur[3] * dvy;
}

void injection_unit(std::int32_t u, double t, Counts& c) {
  const std::int32_t bus = INJ_mp_BUS_INJ[u], n = nx_of(u);
  if (!SUBNETACTIVE[NET_TOPO_mp_BUSSUBNET[bus]]) return;
  if (INJBR[u] != 1) return;
  MAXCOMPMISM[u] = 0.0;
  if (!INJACTIVE[u]) {
    follow_voltage(u, bus);
    return;
  }
  double* f = &FCOMP[ADXCOMP[u]];
  evaluate(u, t, &XCOMP[ADXCOMP[u]], f);
  ++c.evaluations;
  check_nans(u, f, n, "--- MISM NaN:", t);
  MAXCOMPMISM[u] = largest_abs(f, 0, n - 1);
  if (MAXCOMPMISM[u] > PREVCOMPMISM[u]) COMPSOLVE[u] = 1;
  if (COMPSOLVE[u]) {
    newton_step(u, t, AINJ[u], LD_INJ, IPIVINJ[u], c);
    ++c.injections_solved;
  }
}

}  // namespace

void solve_units_on_team(UnitSolves& sums) {
  const double t = SIMTIME_mp_T_H[3];
  Counts c;
  double my_mism = most_negative, my_corr = most_negative;
  runtime_loop(1, NB_UNITS, [&](std::int32_t u) {
    if (COMPSOLVE[u]) PREVCOMPMISM[u] = MAXCOMPMISM[u];
    MAXCOMPCORR[u] = 0.0;
    if (is_twoport_unit(u))
      twoport_unit(u, t, c);
    else
      injection_unit(u, t, c);
    if (MAXCOMPMISM[u] > my_mism) my_mism = MAXCOMPMISM[u];
    if (MAXCOMPCORR[u] > my_corr) my_corr = MAXCOMPCORR[u];
  });
  raise_to(sums.mism, my_mism);
  raise_to(sums.corr, my_corr);
  sums.evaluations += c.evaluations;
  sums.solutions += c.solutions;
  sums.injections_solved += c.injections_solved;
}

void finish_unit_solves(const UnitSolves& sums) {
  NBRESEVAL += sums.evaluations.load();
  NBINJSOLVE += sums.solutions.load();
  NSOL_STEP += sums.injections_solved.load();
  INJMISM_MAX = sums.mism.load();
  INJCORR_MAX = sums.corr.load();
}

void SOLVE_INJECTORS() {
  UnitSolves sums;
  region(fork_units(NB_UNITS), [&] {
    solve_units_on_team(sums);
    gather_fp_exceptions();
  });
  finish_unit_solves(sums);
}
