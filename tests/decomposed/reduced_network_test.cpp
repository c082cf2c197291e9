// The reduced network of the decomposed engine: one iteration with fresh
// Jacobians against the Newton step of the whole system solved densely
// here; solid faults, fault admittances and out-of-service two-ports in the
// Schur insertion; the scaling of the units' corrections; latent units and
// sub-networks; the skip-convergence rules; the mismatch pass's flags; and
// a corrupted link table through the error path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "components/inj.hpp"
#include "components/injection_dispatch.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/search.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed_test_support.hpp"
#include "network/net_jacob.hpp"
#include "network/network_equations.hpp"
#include "network/sparse_solvers.hpp"

namespace {

using dectest::Dense;
using dectest::solve;

Dense transposed(Dense A) {
  for (std::int32_t i = 0; i < A.n; ++i)
    for (std::int32_t j = i + 1; j < A.n; ++j) std::swap(A(i, j), A(j, i));
  return A;
}

// --- The whole system, built here -----------------------------------------------

// Unknowns: VX(b), VY(b) at 2b-1, 2b (0-based 2b-2, 2b-1), then XCOMP.
std::int32_t unknowns() { return 2 * NBBUS + ADXCOMP[NB_UNITS + 1] - 1; }

std::vector<double> network_residual() {
  std::vector<double> f(2 * static_cast<std::size_t>(NBBUS) + 1, 0.0);
  for (std::int32_t s = 0; s <= NET_TOPO_mp_NBSUBNET; ++s) COMP_NET_MISM(s, f.data(), XCOMP.data(), ADXCOMP.data());
  return f;
}

double& unknown(std::int32_t k) {
  if (k < 2 * NBBUS) return k % 2 == 0 ? VOLTAGE_mp_VX[k / 2 + 1] : VOLTAGE_mp_VY[k / 2 + 1];
  return XCOMP[k - 2 * NBBUS + 1];
}

bool in_service(std::int32_t u) {
  return is_twoport_unit(u) ? TWOP_mp_TWOPBR[u - NB_INJECTIONS] == 1 : INJBR[u] == 1;
}

// The Jacobian of the network rows by central differences (they are linear
// in the voltages and currents), and of the unit rows from the component
// services; out-of-service units have identity rows.
Dense whole_jacobian() {
  const std::int32_t n = unknowns(), nb = 2 * NBBUS;
  Dense J(n);
  for (std::int32_t k = 0; k < n; ++k) {
    double& z = unknown(k);
    const double z0 = z, h = 1e-4;
    z = z0 + h;
    const std::vector<double> fp = network_residual();
    z = z0 - h;
    const std::vector<double> fm = network_residual();
    z = z0;
    for (std::int32_t r = 0; r < nb; ++r) J(r, k) = (fp[r + 1] - fm[r + 1]) / (2 * h);
  }
  const double t = SIMTIME_mp_T_H[3];
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) {
    const std::int32_t m = nx_of(u), r0 = nb + ADXCOMP[u] - 1;
    if (!in_service(u)) {
      for (std::int32_t j = 0; j < m; ++j) J(r0 + j, r0 + j) = 1.0;
      continue;
    }
    std::vector<double> A(static_cast<std::size_t>(m * m)), b(4 * static_cast<std::size_t>(m));
    const double* x = &XCOMP[ADXCOMP[u]];
    std::vector<std::int32_t> buses;
    if (!is_twoport_unit(u)) {
      const std::int32_t bus = INJ_mp_BUS_INJ[u];
      EVAL_A(u, INJTYPE[u], t, bus, VOLTAGE_mp_VX[bus], VOLTAGE_mp_VY[bus], x, m, m, A.data());
      ALG_A(u, INJTYPE[u], TSTEP, INTCOEF0, m, m, A.data());
      EVAL_B(u, INJTYPE[u], t, bus, VOLTAGE_mp_VX[bus], VOLTAGE_mp_VY[bus], x, &b[0], &b[m]);
      buses = {bus};
    } else {
      const std::int32_t tp = u - NB_INJECTIONS, o = TWOPORIG[tp], e = TWOPEXTR[tp];
      EVAL_A_TWOP(tp, t, VOLTAGE_mp_VX[o], VOLTAGE_mp_VY[o], VOLTAGE_mp_VX[e], VOLTAGE_mp_VY[e], x, m, m, A.data());
      ALG_A_TWOP(tp, TSTEP, INTCOEF0, m, m, A.data());
      EVAL_B_TWOP(tp, t, VOLTAGE_mp_VX[o], VOLTAGE_mp_VY[o], VOLTAGE_mp_VX[e], VOLTAGE_mp_VY[e], x, &b[0], &b[m],
                  &b[2 * m], &b[3 * m]);
      buses = {o, e};
    }
    for (std::int32_t i = 0; i < m; ++i)
      for (std::int32_t j = 0; j < m; ++j) J(r0 + i, r0 + j) = A[i + j * m];
    for (std::size_t k = 0; k < buses.size(); ++k)
      for (std::int32_t i = 0; i < m; ++i) {
        J(r0 + i, 2 * buses[k] - 2) += b[(2 * k) * m + i];
        J(r0 + i, 2 * buses[k] - 1) += b[(2 * k + 1) * m + i];
      }
  }
  return J;
}

// --- One iteration of the engine with fresh Jacobians -------------------------

void opening() {
  std::fill(FCOMP.begin(), FCOMP.end(), 0.0);
  std::fill(SUBNETMISM.begin(), SUBNETMISM.end(), 0.0);
  PAR_NET_RESIDUALS();
  opening_twoport_residuals();
  std::fill(COMPSOLVE.begin(), COMPSOLVE.end(), 1);
}

void iteration() {
  JAC_REFRESH = 1;
  PAR_COMP_JACOBIANS();
  PAR_SCHUR_INSERT();
  insert_twoport_schur();
  if (NET_TOPO_mp_NBSUBNET >= 1) PAR_SUBNET_FACTOR();
  eliminate_sublinks();
  reduce_transmission_rhs();
  factorise_transmission_network();
  solve_transmission_network();
  if (NET_TOPO_mp_NBSUBNET >= 1) PAR_SUBNET_SOLVE();
  std::fill(MAXCOMPCORR.begin(), MAXCOMPCORR.end(), 0.0);
  for (std::int32_t u = 1; u <= NB_UNITS; ++u)
    if (COMPSOLVE[u]) PREVCOMPMISM[u] = MAXCOMPMISM[u];
  SOLVE_INJECTORS();
}

// The opening of a pass, the Jacobian pass with every Jacobian refreshed,
// the Schur insertion and the sub-networks' factorisation.
void factorised() {
  opening();
  JAC_REFRESH = 1;
  PAR_COMP_JACOBIANS();
  PAR_SCHUR_INSERT();
  PAR_SUBNET_FACTOR();
}

// A point away from the equilibrium, for a Newton step worth the name.
void upset(double amount) {
  for (std::int32_t b = 1; b <= NBBUS; ++b) {
    VOLTAGE_mp_VX[b] += amount * std::sin(1.0 + b);
    VOLTAGE_mp_VY[b] += amount * std::cos(2.0 * b);
  }
}

class ReducedNetwork : public comptest::EquipmentTest {
 protected:
  void start(const std::string& records) {
    ASSERT_NO_FATAL_FAILURE(dectest::start_case(c_, records));
    INT_SCHEME.assign("BE");
    set_integration_formula();
  }
  void TearDown() override {
    set_default_settings();
    SETTINGS_mp_ERROR_FLAG = false;
    SETTINGS_mp_END_SIMUL = false;
    comptest::EquipmentTest::TearDown();
  }
  dectest::StartedCase c_;
};

std::int32_t unit_named(const char* name) {
  if (const std::int32_t m = searm(name)) return m;
  if (const std::int32_t i = SEARCH_MOD_mp_SEARI(name)) return SYNC_mp_NBSYNC + i;
  return NB_INJECTIONS + seart(name);
}

}  // namespace

// With fresh Jacobians one iteration corrects every bus voltage by exactly
// the Newton step of the whole system (units, sub-networks and their
// couplings solved together), and each unit's states by that step to first
// order: the unit steps at the new voltages, the whole system from the old.
TEST_F(ReducedNetwork, OneIterationIsTheWholeSystemsNewtonStep) {
  for (const std::string& records : {dectest::subnets_case(), dectest::twoport_case()}) {
    // Returns the largest gap between the unit states' steps, for an upset
    // of the given size.
    auto step_gap = [&](double amount) {
      start(records);
      upset(amount);
      for (std::size_t k = 1; k < XCOMP.size(); ++k) XCOMP[k] *= 1.0 + 0.1 * amount * std::sin(static_cast<double>(k));
      opening();

      const std::int32_t n = unknowns(), nb = 2 * NBBUS;
      std::vector<double> rhs(n);
      const std::vector<double> f = network_residual();
      for (std::int32_t r = 0; r < nb; ++r) rhs[r] = -f[r + 1];
      for (std::int32_t k = nb; k < n; ++k) rhs[k] = -FCOMP[k - nb + 1];
      const std::vector<double> step = solve(whole_jacobian(), rhs);
      std::vector<double> before(n);
      for (std::int32_t k = 0; k < n; ++k) before[k] = unknown(k);

      iteration();
      EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << c_.log.text();
      double dv = 0.0, dx = 0.0, gap = 0.0;
      for (std::int32_t k = 0; k < nb; ++k) {
        EXPECT_NEAR(unknown(k) - before[k], step[k], 1e-10) << "voltage unknown " << k;
        dv = std::max(dv, std::abs(step[k]));
      }
      for (std::int32_t k = nb; k < n; ++k) {
        dx = std::max(dx, std::abs(step[k]));
        gap = std::max(gap, std::abs(unknown(k) - before[k] - step[k]));
      }
      EXPECT_GT(dv, 0.1 * amount);
      EXPECT_GT(dx, 0.1 * amount);
      EXPECT_LT(gap, 0.2 * dx);
      return gap;
    };
    // The gap is of second order: halving the upset quarters it.
    const double big = step_gap(0.01), small = step_gap(0.005);
    EXPECT_GT(big / small, 3.5);
    EXPECT_LT(big / small, 4.5);
  }
}

// The same iteration on 1 and 4 threads gives the same arrays.
TEST_F(ReducedNetwork, IterationIsTheSameOnOneAndFourThreads) {
  auto run = [&](int threads) {
    start(dectest::subnets_case());
    upset(0.01);
    std::vector<std::vector<double>> out;
    dectest::with_threads(threads, [] {
      opening();
      iteration();
    });
    out.push_back(std::vector<double>(VOLTAGE_mp_VX + 1, VOLTAGE_mp_VX + NBBUS + 1));
    out.push_back(std::vector<double>(VOLTAGE_mp_VY + 1, VOLTAGE_mp_VY + NBBUS + 1));
    out.push_back(XCOMP);
    out.push_back(FCOMP);
    out.push_back(MAXCOMPCORR);
    out.push_back(SUBNETRED.data);
    out.push_back(CPLROWYT.data);
    out.push_back(std::vector<double>(JAC_VAL + 1, JAC_VAL + NBNZNET + 1));
    return out;
  };
  const auto one = run(1), four = run(4);
  for (std::size_t i = 0; i < one.size(); ++i) {
    ASSERT_EQ(one[i].size(), four[i].size());
    EXPECT_EQ(std::memcmp(one[i].data(), four[i].data(), one[i].size() * sizeof(double)), 0) << "array " << i;
  }
}

// A solidly faulted bus keeps its identity block and its units add no Schur
// block and no right-hand-side term; a fault admittance just below the limit
// lets both in. At a faulted connection bus the sub-network's diagonal term
// is left out, but its link entries and right-hand-side term are not.
TEST_F(ReducedNetwork, SolidFaultsAndFaultAdmittancesJustBelowTheLimit) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::subnets_case()));
  upset(0.01);
  const std::int32_t ga = searn("GA"), c = searn("C"), m = unit_named("GA1");
  double* block = &JAC_VAL[JAC_PTR[0] + 4 * (ga - 1)];
  double* cblock = &JAC_VAL[JAC_PTR[0] + 4 * (c - 1)];
  for (const double y : {MAXFAULT, MAXFAULT * (1.0 - 1e-12)}) {
    YFAULT[ga] = YFAULT[c] = y;
    BFAULT[ga] = BFAULT[c] = -y;
    GFAULT[ga] = GFAULT[c] = 0.0;
    const bool solid = y >= MAXFAULT;
    opening();
    JAC_REFRESH = 1;
    PAR_COMP_JACOBIANS();
    const std::vector<double> at_ga(block, block + 4), at_c(cblock, cblock + 4);
    PAR_SCHUR_INSERT();
    PAR_SUBNET_FACTOR();
    const std::int32_t s = searsubnet("SN1");
    const std::int32_t links = SUBNETLINKPTR[s + 1] - SUBNETLINKPTR[s];
    ASSERT_EQ(links, 2);
    double* link = &JAC_VAL[JAC_PTR[0] + 4 * (SUBNETPTR[1] - 1) + 8 * (SUBNETLINKPTR[s] - 1)];
    std::fill_n(link, 16, 7.0);
    eliminate_sublinks();
    // Both links of SN1 are written (zeros where the faulted connection
    // carries no coupling).
    for (int e = 0; e < 16; ++e) EXPECT_NE(link[e], 7.0) << y << " " << e;
    if (!solid) {
      EXPECT_NE(link[4], 0.0);  // C's rows against B's voltages
    }
    for (int e = 0; e < 4; ++e) {
      EXPECT_EQ(block[e], solid ? (e == 0 || e == 3 ? 1.0 : 0.0) : at_ga[e] - SCHURINJ[m][e]) << y << " " << e;
      // Connection group 3 of SN1 reaches C.
      EXPECT_EQ(cblock[e], solid ? at_c[e] : at_c[e] - SUBNETRED[s][8 + e]) << y << " " << e;
    }

    const std::vector<double> before(NETMISM.begin(), NETMISM.end());
    reduce_transmission_rhs();
    EXPECT_EQ(NETMISM[2 * ga - 1], solid ? before[2 * ga - 1] : before[2 * ga - 1] - SCHURRHS[m][0]) << y;
    if (!solid) {
      EXPECT_NE(NETMISM[2 * c - 1], before[2 * c - 1]) << y;
    }
    YFAULT[ga] = YFAULT[c] = BFAULT[ga] = BFAULT[c] = 0.0;
  }
}

// An out-of-service two-port lowers all four entries of the diagonal block
// of each non-faulted terminal by 1.
TEST_F(ReducedNetwork, OutOfServiceTwoPortLowersItsTerminalBlocks) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::twoport_case()));
  const std::int32_t m = TWOPORIG[1], b = TWOPEXTR[1];
  TWOP_mp_TWOPBR[1] = 0;
  YFAULT[b] = MAXFAULT;
  opening();
  JAC_REFRESH = 1;
  PAR_COMP_JACOBIANS();
  double* bm = &JAC_VAL[JAC_PTR[0] + 4 * (m - 1)];
  double* bb = &JAC_VAL[JAC_PTR[0] + 4 * (b - 1)];
  const std::vector<double> at_m(bm, bm + 4), at_b(bb, bb + 4);
  insert_twoport_schur();
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(bm[e], at_m[e] - 1.0) << e;
    EXPECT_EQ(bb[e], at_b[e]) << e;
  }
  TWOP_mp_TWOPBR[1] = 1;
  YFAULT[b] = 0.0;
}

// The scaled corrections of one unit step, with the step itself made known
// by factors of minus the identity (the correction is the residual). The
// admittance injector carries its currents at states 3 and 4: those are
// judged against NETTOL, its states 1 and 2 absolutely up to |x| = 1 and
// relatively above, against BLOCKTOL1.
struct ScalingCase {
  const char* what;
  double p_old;     // state 1 before the step
  double ix_old;    // state 3 (ix) before: the new state 1 is vx ix_old
  double ix_new;    // state 3 after the step (-G at vx = 1, vy = 0)
  double expected;  // MAXCOMPCORR
  bool converged;
};

void PrintTo(const ScalingCase& c, std::ostream* os) { *os << c.what; }

const ScalingCase scaling_cases[] = {
    {"state 1 lands on |x| = 1, absolute", 1.0 - 4e-4, 1.0, 1.0, 4e-4, true},
    {"state 1 lands on |x| = 1, absolute, above the tolerance", 1.0 - 6e-4, 1.0, 1.0, 6e-4, false},
    {"state 1 beyond 1, relative", 2.0 - 9e-4, 2.0, 2.0, 9e-4 * 5e-4 / (2.0 * 5e-4), true},
    {"state 1 negative beyond 1, relative", -2.0 + 1.2e-3, -2.0, -2.0, 1.2e-3 * 5e-4 / (2.0 * 5e-4), false},
    {"a current just under NETTOL", 0.5, 0.5, 0.5 + 0.999e-3, 0.999e-3 * 5e-4 / 1e-3, true},
    {"a current just over NETTOL", 0.5, 0.5, 0.5 + 1.001e-3, 1.001e-3 * 5e-4 / 1e-3, false},
    {"a current beyond 1 stays on the NETTOL scale", 3.0, 3.0, 3.0 + 1.1e-3, 1.1e-3 * 5e-4 / 1e-3, false},
};

class UnitScaling : public ReducedNetwork, public ::testing::WithParamInterface<ScalingCase> {};

TEST_P(UnitScaling, ScaledCorrectionAndConvergence) {
  const ScalingCase& sc = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(dectest::twoport_case()));
  const std::int32_t u = unit_named("AD"), i = u - SYNC_mp_NBSYNC, bus = INJ_mp_BUS_INJ[u], n = nx_of(u);
  ASSERT_EQ(POSIXINJ[i], 3);
  ASSERT_EQ(POSIYINJ[i], 4);
  VOLTAGE_mp_VX[bus] = 1.0;
  VOLTAGE_mp_VY[bus] = 0.0;
  // G = -ix_new and B = 0 make the new ix, and iy stays 0; state 2 sits on
  // its history with state 1 equal to it, so its residual is 0.
  double* prm = &UDIM_mp_PRMINJ[UDIM_mp_ADPRMINJ[i]];
  prm[1] = -sc.ix_new;
  prm[2] = 0.0;
  double* x = &XCOMP[ADXCOMP[u]];
  x[0] = x[1] = sc.p_old;
  XINJ_H[3][UDIM_mp_ADXINJ[i] + 1] = sc.p_old;
  x[2] = sc.ix_old;
  x[3] = 0.0;
  std::fill_n(AINJ[u], LD_INJ * LD_INJ, 0.0);
  for (std::int32_t j = 0; j < n; ++j) {
    AINJ[u][j + j * LD_INJ] = -1.0;
    IPIVINJ[u][j] = j + 1;
  }
  // Only this unit is stepped.
  std::fill(COMPSOLVE.begin(), COMPSOLVE.end(), 0);
  std::fill(PREVCOMPMISM.begin(), PREVCOMPMISM.end(), decomp::huge);
  COMPSOLVE[u] = 1;
  std::fill(MAXCOMPCORR.begin(), MAXCOMPCORR.end(), 0.0);
  SOLVE_INJECTORS();
  EXPECT_NEAR(x[0], sc.ix_old, 1e-15) << sc.what;
  EXPECT_NEAR(x[2], sc.ix_new, 1e-15) << sc.what;
  EXPECT_NEAR(MAXCOMPCORR[u], sc.expected, 1e-12) << sc.what;
  EXPECT_EQ(MAXCOMPCORR[u] < SETTINGS_mp_BLOCKTOL1, sc.converged) << sc.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnitScaling, ::testing::ValuesIn(scaling_cases));

// A latent machine or injector follows its bus voltage: at the voltage it
// turned latent with, exactly its stored currents, at the states its model
// declared; with a change, the Schur block's linear term.
TEST_F(ReducedNetwork, LatentUnitsFollowTheirBusVoltage) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::twoport_case()));
  opening();
  PAR_COMP_JACOBIANS();
  for (const char* name : {"G1", "AD"}) {
    const std::int32_t u = unit_named(name), bus = INJ_mp_BUS_INJ[u];
    const std::int32_t iy = u <= SYNC_mp_NBSYNC ? 1 : POSIYINJ[u - SYNC_mp_NBSYNC];
    const std::int32_t ix = u <= SYNC_mp_NBSYNC ? 2 : POSIXINJ[u - SYNC_mp_NBSYNC];
    INJACTIVE[u] = 0;
    LATINJVX[u] = VOLTAGE_mp_VX[bus];
    LATINJVY[u] = VOLTAGE_mp_VY[bus];
    LATINJIY[u] = 0.123456789;
    LATINJIX[u] = -0.987654321;
    SOLVE_INJECTORS();
    double* x = &XCOMP[ADXCOMP[u]];
    EXPECT_EQ(x[iy - 1], 0.123456789) << name;
    EXPECT_EQ(x[ix - 1], -0.987654321) << name;
    EXPECT_EQ(MAXCOMPMISM[u], 0.0) << name;
    VOLTAGE_mp_VX[bus] += 0.01;
    SOLVE_INJECTORS();
    EXPECT_NEAR(x[iy - 1], 0.123456789 + 0.01 * SCHURINJ[u][0], 1e-15) << name;
    EXPECT_NEAR(x[ix - 1], -0.987654321 + 0.01 * SCHURINJ[u][2], 1e-15) << name;
    VOLTAGE_mp_VX[bus] -= 0.01;
    INJACTIVE[u] = 1;
  }
}

// A latent sub-network follows its transmission-side voltages through
// J_s^-1 G: its voltages move as the sub-network's own equations say to
// first order (checked against a dense solve of J_s), and stay at the
// stored ones while the transmission voltages do not move.
TEST_F(ReducedNetwork, LatentSubnetworkFollowsTheTransmissionVoltages) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::subnets_case()));
  latenttol = 1e-3;
  factorised();
  const std::int32_t s = searsubnet("SN1"), p = SUBNETPTR[s], nbs = SUBNETPTR[s + 1] - p;
  SUBNETACTIVE[s] = 0;
  for (std::int32_t k = 0; k < nbs; ++k) LATVX[s][k] = VOLTAGE_mp_VX[p + k], LATVY[s][k] = VOLTAGE_mp_VY[p + k];
  for (std::int32_t c = 1; c <= NET_TOPO_mp_NBSUBNETCONN[s]; ++c) {
    LATTNVX[s][c - 1] = VOLTAGE_mp_VX[TNBUSCONN[s][c]];
    LATTNVY[s][c - 1] = VOLTAGE_mp_VY[TNBUSCONN[s][c]];
  }
  std::fill(SUBNOTCONV.begin(), SUBNOTCONV.end(), 0);
  SUBNOTCONV[0] = 1;
  PAR_SUBNET_SOLVE();
  for (std::int32_t k = 0; k < nbs; ++k) EXPECT_EQ(VOLTAGE_mp_VX[p + k], LATVX[s][k]);

  // J_s and G (the sub-network rows against the transmission voltages of
  // each group) from the Jacobian values and the coupling blocks.
  Dense J(2 * nbs);
  for (std::int32_t e = JAC_PTR[s]; e < JAC_PTR[s + 1]; ++e) J(JAC_IROW[e] - 1, JAC_ICOL[e] - 1) += JAC_VAL[e];
  const std::int32_t b = searn("B"), cbus = searn("C");
  const double dvb = 0.01, dvc = -0.02;
  VOLTAGE_mp_VX[b] += dvb;
  VOLTAGE_mp_VY[cbus] += dvc;
  std::vector<double> g(2 * nbs, 0.0);
  for (std::int32_t c = 1; c <= NET_TOPO_mp_NBSUBNETCONN[s]; ++c) {
    const std::int32_t t = TNBUSCONN[s][c], q = SUBBUSCONN[s][c] - p;
    const double dx = t == b ? dvb : 0.0, dy = t == cbus ? dvc : 0.0;
    const double* v = SUBNETCPL[s][c][1];
    g[2 * q] += v[0] * dx + v[1] * dy;
    g[2 * q + 1] += v[2] * dx + v[3] * dy;
  }
  std::vector<double> minus_g(g.size());
  for (std::size_t k = 0; k < g.size(); ++k) minus_g[k] = -g[k];
  const std::vector<double> dv = solve(J, minus_g), wrong = solve(transposed(J), minus_g);
  PAR_SUBNET_SOLVE();
  double differs = 0.0;
  for (std::int32_t k = 0; k < nbs; ++k) {
    EXPECT_NEAR(VOLTAGE_mp_VX[p + k] - LATVX[s][k], dv[2 * k], 1e-12) << k;
    EXPECT_NEAR(VOLTAGE_mp_VY[p + k] - LATVY[s][k], dv[2 * k + 1], 1e-12) << k;
    differs = std::max(differs, std::abs(dv[2 * k] - wrong[2 * k]));
  }
  EXPECT_GT(differs, 1e-6);  // the transposed system would not do
  VOLTAGE_mp_VX[b] -= dvb;
  VOLTAGE_mp_VY[cbus] -= dvc;
}

// Under $SKIP_CONV a sub-network within NETTOL is solved only in an
// iteration that corrected the transmission network; without it always.
TEST_F(ReducedNetwork, SkipConvergenceSolvesASubnetworkOnlyWhenThePartSays) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::subnets_case()));
  factorised();
  const std::int32_t s = searsubnet("SN2");
  struct Row {
    bool skip, tn_corrected, within;
    bool solved;
  };
  for (const Row r : {Row{true, false, true, false}, Row{true, true, true, true}, Row{true, false, false, true},
                      Row{false, false, true, true}}) {
    SKIP_CONV = r.skip;
    std::fill(SUBNOTCONV.begin(), SUBNOTCONV.end(), 0);
    SUBNOTCONV[0] = r.tn_corrected;
    SUBNETMISM[s] = r.within ? NETTOL : 2.0 * NETTOL;
    // SN2's mismatch entries as the solve would take them.
    for (std::int32_t b = SUBNETPTR[s]; b < SUBNETPTR[s + 1]; ++b) NETMISM[2 * b - 1] = 1e-4, NETMISM[2 * b] = 0.0;
    const double before = VOLTAGE_mp_VX[SUBNETPTR[s]];
    PAR_SUBNET_SOLVE();
    EXPECT_EQ(SUBNOTCONV[s] != 0, r.solved) << r.skip << r.tn_corrected << r.within;
    EXPECT_EQ(VOLTAGE_mp_VX[SUBNETPTR[s]] != before, r.solved) << r.skip << r.tn_corrected << r.within;
  }
  SKIP_CONV = 0;
}

// The mismatch pass's flags: a system whose mismatch grows past 100 times
// its previous one (above NETTOL, from the second network iteration on)
// asks for its refresh; a unit that converged leaves the iteration under
// $SKIP_CONV; one whose residual grew past 100 times its reference asks
// for its own refresh; $FULL_UPDATE raises none of them.
TEST_F(ReducedNetwork, MismatchPassFlags) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::subnets_case()));
  upset(0.01);
  opening();
  const std::int32_t s = searsubnet("SN2"), ad = unit_named("AD"), ld = unit_named("LD");
  auto pass = [&](double prev, std::int32_t iter, bool full) {
    std::fill(SUBNETJACUPD.begin(), SUBNETJACUPD.end(), 0);
    std::fill(BUSJACUPD.begin(), BUSJACUPD.end(), 0);
    std::fill(JACUPD.begin(), JACUPD.end(), 0);
    std::fill(PREVNETMISM.begin(), PREVNETMISM.end(), prev);
    ITER_NET = iter;
    FULL_UPDATE = full;
    PAR_SUBNET_MISM();
  };
  pass(0.0, 1, false);
  ASSERT_GT(SUBNETMISM[s], NETTOL);
  EXPECT_TRUE(SUBNETJACUPD[s]);
  const double grown = SUBNETMISM[s];
  pass(grown / 100.0, 1, false);  // exactly 100 times: no growth
  EXPECT_FALSE(SUBNETJACUPD[s]);
  pass(0.0, 0, false);  // the first iteration never asks
  EXPECT_FALSE(SUBNETJACUPD[s]);
  bool some_bus = false;
  pass(0.0, 1, false);
  for (std::int32_t b = 1; b <= NBBUS; ++b) some_bus = some_bus || BUSJACUPD[b];
  EXPECT_TRUE(some_bus);
  pass(0.0, 1, true);
  for (std::int32_t b = 1; b <= NBBUS; ++b) EXPECT_FALSE(BUSJACUPD[b]);
  EXPECT_FALSE(SUBNETJACUPD[s]);

  // Units: AD converged (correction below BLOCKTOL1), LD not and grown.
  SKIP_CONV = 1;
  MAXCOMPCORR[ad] = 0.5 * SETTINGS_mp_BLOCKTOL1;
  MAXCOMPCORR[ld] = SETTINGS_mp_BLOCKTOL1;  // equal is not converged
  PREVCOMPMISM[ad] = 0.0;
  PREVCOMPMISM[ld] = 0.0;
  COMPSOLVE[ad] = COMPSOLVE[ld] = 1;
  pass(0.0, 1, false);
  EXPECT_FALSE(COMPSOLVE[ad]);
  EXPECT_EQ(PREVCOMPMISM[ad], MAXCOMPMISM[ad]);
  EXPECT_TRUE(COMPSOLVE[ld]);
  EXPECT_TRUE(JACUPD[ld]);
  COMPSOLVE[ad] = 1;
  SKIP_CONV = 0;
  pass(0.0, 1, false);
  EXPECT_TRUE(COMPSOLVE[ad]);  // without $SKIP_CONV no unit leaves
}

// A link table that does not match the connections ends the run through the
// error path (message, error and end flags), not the process.
TEST_F(ReducedNetwork, CorruptedLinkTableEndsTheRunThroughTheErrorPath) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::subnets_case()));
  factorised();
  const std::int32_t saved = SUBNETLINKPTR[2];
  ++SUBNETLINKPTR[2];
  const std::vector<double> values(JAC_VAL + 1, JAC_VAL + NBNZNET + 1);
  eliminate_sublinks();
  SUBNETLINKPTR[2] = saved;
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_TRUE(SETTINGS_mp_END_SIMUL);
  EXPECT_NE(c_.log.text().find("Error in sublink ellimination"), std::string::npos) << c_.log.text();
}
