// The decomposed engine's working data and its Jacobian pass: the unit
// numbering and current selectors, the Schur blocks and reduction terms of
// every unit against c^T A^-1 b solved here by plain Gaussian elimination,
// what each refresh flag renews, out-of-service units, a singular unit
// block, the coupling columns of grouped connections, and the same arrays
// on 1 and 4 threads.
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
#include "decomposed_test_support.hpp"
#include "network/net_jacob.hpp"
#include "network/network_readers.hpp"

using testsupport::LogCapture;

namespace {

using dectest::Dense;
using dectest::solve;

// What the pass must produce for one unit, computed from the component
// services and the model's declared current positions.
struct Expected {
  std::vector<double> schur;  // 4 (injection) or 16 (two-port)
  std::vector<double> rhs;    // 2 or 4
};

// Discretised A and the voltage columns of unit u at the working point.
Dense unit_matrix(std::int32_t u, std::vector<std::vector<double>>& b) {
  const std::int32_t n = nx_of(u);
  const double t = SIMTIME_mp_T_H[3];
  Dense A(n);
  const double* x = &XCOMP[ADXCOMP[u]];
  if (!is_twoport_unit(u)) {
    const std::int32_t bus = INJ_mp_BUS_INJ[u];
    EVAL_A(u, INJTYPE[u], t, bus, VOLTAGE_mp_VX[bus], VOLTAGE_mp_VY[bus], x, n, n, A.a.data());
    ALG_A(u, INJTYPE[u], TSTEP, INTCOEF0, n, n, A.a.data());
    b.assign(2, std::vector<double>(n));
    EVAL_B(u, INJTYPE[u], t, bus, VOLTAGE_mp_VX[bus], VOLTAGE_mp_VY[bus], x, b[0].data(), b[1].data());
  } else {
    const std::int32_t tp = u - NB_INJECTIONS, o = TWOPORIG[tp], e = TWOPEXTR[tp];
    const double v[4] = {VOLTAGE_mp_VX[o], VOLTAGE_mp_VY[o], VOLTAGE_mp_VX[e], VOLTAGE_mp_VY[e]};
    EVAL_A_TWOP(tp, t, v[0], v[1], v[2], v[3], x, n, n, A.a.data());
    ALG_A_TWOP(tp, TSTEP, INTCOEF0, n, n, A.a.data());
    b.assign(4, std::vector<double>(n));
    EVAL_B_TWOP(tp, t, v[0], v[1], v[2], v[3], x, b[0].data(), b[1].data(), b[2].data(), b[3].data());
  }
  return A;
}

// Positions (1-based) of the current states, (iy, ix) or (iy, ix) at the
// origin then at the extremity.
std::vector<std::int32_t> current_positions(std::int32_t u) {
  if (u <= SYNC_mp_NBSYNC) return {1, 2};
  if (!is_twoport_unit(u)) return {POSIYINJ[u - SYNC_mp_NBSYNC], POSIXINJ[u - SYNC_mp_NBSYNC]};
  const std::int32_t tp = u - NB_INJECTIONS;
  return {POSIYORIG[tp], POSIXORIG[tp], POSIYEXTR[tp], POSIXEXTR[tp]};
}

Expected expected_terms(std::int32_t u) {
  std::vector<std::vector<double>> b;
  const Dense A = unit_matrix(u, b);
  const std::int32_t n = A.n;
  const std::vector<std::int32_t> pos = current_positions(u);
  // c^T y with c = -1 at position p.
  auto c = [](std::int32_t p, const std::vector<double>& y) { return -y[p - 1]; };
  Expected e;
  std::vector<std::vector<double>> y;
  for (const auto& col : b) y.push_back(solve(A, col));
  if (!is_twoport_unit(u)) {
    e.schur = {c(pos[0], y[0]), c(pos[0], y[1]), c(pos[1], y[0]), c(pos[1], y[1])};
  } else {
    // Blocks OO, EE, OE, EO: currents (origin 0,1 / extremity 2,3) by
    // voltages (origin 0,1 / extremity 2,3).
    const int cur[4] = {0, 2, 0, 2}, vol[4] = {0, 2, 2, 0};
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) e.schur.push_back(c(pos[cur[k] + i], y[vol[k] + j]));
  }
  const std::vector<double> r(&FCOMP[ADXCOMP[u]], &FCOMP[ADXCOMP[u]] + n);
  const std::vector<double> z = solve(A, r);
  for (const std::int32_t p : pos) e.rhs.push_back(c(p, z));
  return e;
}

std::vector<double> schur_of(std::int32_t u) {
  return is_twoport_unit(u) ? dectest::slab(SCHURTWOP, u - NB_INJECTIONS, 16) : dectest::slab(SCHURINJ, u, 4);
}
std::vector<double> rhs_of(std::int32_t u) { return dectest::slab(SCHURRHS, u, is_twoport_unit(u) ? 4 : 2); }

void expect_close(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-12 * std::max(1.0, std::abs(want[i]))) << what << " entry " << i + 1;
}

// Some residual in every unit's FCOMP slice, the same on every run.
void fill_residuals() {
  for (std::size_t k = 1; k < FCOMP.size(); ++k) FCOMP[k] = 0.01 * std::sin(0.7 * static_cast<double>(k));
}

// A working point away from the initial one, so that re-evaluated blocks
// differ from those of the initial point.
void move_working_point() {
  for (std::int32_t b = 1; b <= NBBUS; ++b) {
    VOLTAGE_mp_VX[b] *= 1.02;
    VOLTAGE_mp_VY[b] += 0.01;
  }
  for (std::size_t k = 1; k < XCOMP.size(); ++k) XCOMP[k] *= 1.01;
}

void clear_flags() {
  JAC_REFRESH = 0;
  std::fill(SUBNETJACUPD.begin(), SUBNETJACUPD.end(), 0);
  std::fill(BUSJACUPD.begin(), BUSJACUPD.end(), 0);
  std::fill(JACUPD.begin(), JACUPD.end(), 0);
}

std::int32_t unit_named(const char* name) {
  if (const std::int32_t m = searm(name)) return m;
  if (const std::int32_t i = SEARCH_MOD_mp_SEARI(name)) return SYNC_mp_NBSYNC + i;
  return NB_INJECTIONS + seart(name);
}

class UnitJacobians : public comptest::EquipmentTest {
 protected:
  void start(const std::string& records) {
    ASSERT_NO_FATAL_FAILURE(dectest::start_case(c_, records));
    fill_residuals();
  }
  dectest::StartedCase c_;
};

// Everything a pass may write for unit u, to see what it renewed.
struct UnitSnapshot {
  std::vector<double> A, w, b, schur, rhs;
  explicit UnitSnapshot(std::int32_t u) {
    const std::int32_t n = nx_of(u);
    if (is_twoport_unit(u)) {
      const std::int32_t tp = u - NB_INJECTIONS;
      A = dectest::slab(ATWOP, tp, LD_TWOP * LD_TWOP);
      for (auto* p : {&WIYOTWOP, &WIXOTWOP, &WIYETWOP, &WIXETWOP}) {
        const auto v = dectest::slab(*p, tp, n);
        w.insert(w.end(), v.begin(), v.end());
      }
      for (auto* p : {&BVXOTWOP, &BVYOTWOP, &BVXETWOP, &BVYETWOP}) {
        const auto v = dectest::slab(*p, tp, n);
        b.insert(b.end(), v.begin(), v.end());
      }
    } else {
      A = dectest::slab(AINJ, u, LD_INJ * LD_INJ);
      w = dectest::slab(WIYINJ, u, n);
      const auto wx = dectest::slab(WIXINJ, u, n);
      w.insert(w.end(), wx.begin(), wx.end());
      b = dectest::slab(BVXINJ, u, n);
      const auto by = dectest::slab(BVYINJ, u, n);
      b.insert(b.end(), by.begin(), by.end());
    }
    schur = schur_of(u);
    rhs = rhs_of(u);
  }
};

}  // namespace

// The unit numbering follows the kinds' own pools, and the selectors pick
// each unit's current states: the power the machine produces at the initial
// point, and the power each library model measured from its own currents,
// come back through the selectors.
TEST_F(UnitJacobians, NumberingAndCurrentSelectors) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::twoport_case()));
  ASSERT_EQ(NB_UNITS, 5);  // G1, LD, AD, HV1 and the voltage-fault injector
  const std::int32_t g1 = unit_named("G1"), ad = unit_named("AD"), hv1 = unit_named("HV1");
  EXPECT_EQ(ADXCOMP[1], 1);
  EXPECT_EQ(nx_of(g1), sync_block_size(1));
  for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i) EXPECT_EQ(nx_of(SYNC_mp_NBSYNC + i), inj_block_size(i));
  EXPECT_EQ(nx_of(hv1), twop_block_size(1));
  EXPECT_EQ(ADXCOMP[NB_UNITS + 1] - 1, sync_block_size(1) + (UDIM_mp_ADXINJ[UDIM_mp_NBINJ + 1] - 1) + 5);
  for (std::int32_t j = 0; j < nx_of(hv1); ++j)
    EXPECT_EQ(XCOMP[ADXCOMP[hv1] + j], TWOP_mp_XTWOP_H[3][TWOP_mp_ADXTWOP[1] + j]);

  // Injected power -(vx c_ix.x + vy c_iy.x) through the selectors.
  auto power = [](const double* cy, const double* cx, const double* x, std::int32_t n, std::int32_t bus) {
    double iy = 0.0, ix = 0.0;
    for (std::int32_t k = 0; k < n; ++k) iy -= cy[k] * x[k], ix -= cx[k] * x[k];
    return VOLTAGE_mp_VX[bus] * ix + VOLTAGE_mp_VY[bus] * iy;
  };
  EXPECT_NEAR(power(CIYINJ[g1], CIXINJ[g1], &XCOMP[ADXCOMP[g1]], nx_of(g1), INJ_mp_BUS_INJ[g1]), PSYNC0[1], 1e-12);
  const double* xad = &XCOMP[ADXCOMP[ad]];
  EXPECT_NEAR(power(CIYINJ[ad], CIXINJ[ad], xad, nx_of(ad), INJ_mp_BUS_INJ[ad]), xad[0], 1e-12);
  EXPECT_NE(xad[0], 0.0);
  const double* xhv = &XCOMP[ADXCOMP[hv1]];
  EXPECT_NEAR(power(CIYOTWOP[1], CIXOTWOP[1], xhv, nx_of(hv1), TWOPORIG[1]), xhv[0], 1e-12);
  // Each selector has exactly one -1.
  for (auto* p : {&CIYOTWOP, &CIXOTWOP, &CIYETWOP, &CIXETWOP}) {
    const auto v = dectest::slab(*p, 1, LD_TWOP);
    EXPECT_EQ(std::count(v.begin(), v.end(), -1.0), 1);
    EXPECT_EQ(std::count(v.begin(), v.end(), 0.0), LD_TWOP - 1);
  }
  EXPECT_EQ(CIXETWOP[1][4], -1.0);  // state 5 of HV1
  EXPECT_EQ(CIYOTWOP[1][3], -1.0);  // state 4
  EXPECT_EQ(PAR_SUBNETS, 0);
  EXPECT_EQ(SUBNETACTIVE.size(), 1u);
}

TEST_F(UnitJacobians, SubnetworkCaseWithoutTwoPorts) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::subnets_case()));
  EXPECT_EQ(NBTWOP, 0);
  EXPECT_EQ(ADXCOMP[NB_INJECTIONS + 1], ADXCOMP[NB_UNITS + 1]);
  EXPECT_EQ(ADXCOMP[NB_UNITS + 1] - 1, static_cast<std::int32_t>(XCOMP.size()) - 1);
  EXPECT_EQ(SUBNETACTIVE.size(), 3u);
  EXPECT_EQ(NBCOMP_SUB, 3);  // G3, LD, AD
}

// With every Jacobian to be refreshed, each unit's Schur block and
// reduction terms are c^T A^-1 b and c^T A^-1 r.
TEST_F(UnitJacobians, SchurTermsOfEveryKindOfUnit) {
  for (const std::string& records : {dectest::twoport_case(), dectest::subnets_case()}) {
    ASSERT_NO_FATAL_FAILURE(start(records));
    NBINJJAC = 0;
    PAR_COMP_JACOBIANS();
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << c_.log.text();
    std::int32_t in_service = 0;
    for (std::int32_t u = 1; u <= NB_UNITS; ++u) {
      const bool on = is_twoport_unit(u) ? TWOP_mp_TWOPBR[u - NB_INJECTIONS] == 1 : INJBR[u] == 1;
      if (!on) continue;
      ++in_service;
      const Expected e = expected_terms(u);
      expect_close(schur_of(u), e.schur, "Schur block of unit " + std::to_string(u));
      expect_close(rhs_of(u), e.rhs, "reduction terms of unit " + std::to_string(u));
      EXPECT_FALSE(JACUPD[u]);
    }
    EXPECT_EQ(NBINJJAC, in_service);
    SETTINGS_mp_ERROR_FLAG = false;
  }
}

// A bus flag renews the factors of the units at the bus, a system flag their
// voltage derivatives and Schur blocks (with the factors they have), JACUPD
// everything; a two-port is renewed whole by any flag of its buses.
TEST_F(UnitJacobians, RefreshFlagsRenewWhatTheyAskFor) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::twoport_case()));
  PAR_COMP_JACOBIANS();
  move_working_point();
  const std::int32_t g1 = unit_named("G1"), ld = unit_named("LD"), ad = unit_named("AD"), hv1 = unit_named("HV1");
  const std::int32_t g = INJ_mp_BUS_INJ[g1];
  std::vector<UnitSnapshot> before;
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) before.emplace_back(u);
  auto unchanged = [&](std::int32_t u, auto member) { return UnitSnapshot(u).*member == before[u - 1].*member; };

  // Bus flag alone: the machine at G gets new factors and is made active.
  clear_flags();
  INJACTIVE[g1] = COMPSOLVE[g1] = 0;
  BUSJACUPD[g] = 1;
  NBINJJAC = 0;
  PAR_COMP_JACOBIANS();
  EXPECT_EQ(NBINJJAC, 1);
  EXPECT_TRUE(INJACTIVE[g1] && COMPSOLVE[g1]);
  EXPECT_FALSE(unchanged(g1, &UnitSnapshot::A));
  EXPECT_FALSE(unchanged(g1, &UnitSnapshot::w));
  EXPECT_TRUE(unchanged(g1, &UnitSnapshot::b));
  EXPECT_TRUE(unchanged(g1, &UnitSnapshot::schur));
  for (std::int32_t u : {ld, ad, hv1}) EXPECT_TRUE(unchanged(u, &UnitSnapshot::A)) << u;

  // System flag alone: new voltage derivatives and Schur blocks, formed
  // with the factors in place; the two-port is renewed whole.
  before.clear();
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) before.emplace_back(u);
  clear_flags();
  SUBNETJACUPD[0] = 1;
  NBINJJAC = 0;
  PAR_COMP_JACOBIANS();
  EXPECT_EQ(NBINJJAC, 1);
  for (std::int32_t u : {g1, ld, ad}) {
    EXPECT_TRUE(unchanged(u, &UnitSnapshot::A)) << u;
    EXPECT_TRUE(unchanged(u, &UnitSnapshot::w)) << u;
    EXPECT_FALSE(unchanged(u, &UnitSnapshot::b)) << u;
    const UnitSnapshot now(u);
    const std::int32_t n = nx_of(u);
    const double* wiy = now.w.data();
    const double* bvx = now.b.data();
    double s = 0.0;
    for (std::int32_t k = 0; k < n; ++k) s += wiy[k] * bvx[k];
    EXPECT_EQ(now.schur[0], s) << u;
  }
  EXPECT_FALSE(unchanged(hv1, &UnitSnapshot::A));
  expect_close(schur_of(hv1), expected_terms(hv1).schur, "two-port renewed whole");

  // JACUPD alone renews its unit in full and is cleared.
  before.clear();
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) before.emplace_back(u);
  move_working_point();
  clear_flags();
  JACUPD[ad] = 1;
  PAR_COMP_JACOBIANS();
  EXPECT_FALSE(JACUPD[ad]);
  EXPECT_FALSE(unchanged(ad, &UnitSnapshot::A));
  EXPECT_FALSE(unchanged(ad, &UnitSnapshot::b));
  expect_close(schur_of(ad), expected_terms(ad).schur, "unit refreshed by JACUPD");
  for (std::int32_t u : {g1, ld, hv1}) EXPECT_TRUE(unchanged(u, &UnitSnapshot::A)) << u;

  // Without any flag only the reduction terms follow the residuals.
  before.clear();
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) before.emplace_back(u);
  clear_flags();
  for (std::size_t k = 1; k < FCOMP.size(); ++k) FCOMP[k] *= -2.0;
  NBINJJAC = 0;
  PAR_COMP_JACOBIANS();
  EXPECT_EQ(NBINJJAC, 0);
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) {
    EXPECT_TRUE(unchanged(u, &UnitSnapshot::A)) << u;
    EXPECT_TRUE(unchanged(u, &UnitSnapshot::schur)) << u;
    const std::vector<double> r = rhs_of(u);
    for (std::size_t k = 0; k < r.size(); ++k) EXPECT_DOUBLE_EQ(r[k], -2.0 * before[u - 1].rhs[k]) << u;
  }
}

// A unit out of service is skipped: nothing evaluated or counted, its blocks
// and its JACUPD as they were. A latent one keeps its reduction terms.
TEST_F(UnitJacobians, OutOfServiceAndLatentUnits) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::twoport_case()));
  const std::int32_t ld = unit_named("LD"), ad = unit_named("AD");
  PAR_COMP_JACOBIANS();
  move_working_point();
  for (std::size_t k = 1; k < FCOMP.size(); ++k) FCOMP[k] += 0.5;
  const UnitSnapshot ld_before(ld), ad_before(ad);
  std::int32_t in_service = 0;
  for (std::int32_t u = 1; u <= NB_UNITS; ++u)
    in_service += is_twoport_unit(u) ? TWOP_mp_TWOPBR[u - NB_INJECTIONS] == 1 : INJBR[u] == 1;
  INJBR[ld] = 0;
  JACUPD[ld] = 1;
  INJACTIVE[ad] = 0;
  JAC_REFRESH = 1;
  NBINJJAC = 0;
  PAR_COMP_JACOBIANS();
  EXPECT_EQ(NBINJJAC, in_service - 1);
  const UnitSnapshot ld_after(ld), ad_after(ad);
  EXPECT_EQ(ld_after.A, ld_before.A);
  EXPECT_EQ(ld_after.b, ld_before.b);
  EXPECT_EQ(ld_after.schur, ld_before.schur);
  EXPECT_EQ(ld_after.rhs, ld_before.rhs);
  EXPECT_TRUE(JACUPD[ld]);
  // The latent unit is refreshed but keeps its reduction terms.
  EXPECT_NE(ad_after.A, ad_before.A);
  EXPECT_EQ(ad_after.rhs, ad_before.rhs);
  INJBR[ld] = 1;
}

// A singular unit block: the line with the time and the unit, the error
// flag, and every other unit still processed.
TEST_F(UnitJacobians, SingularMachineBlockIsReportedAndTheOthersGoOn) {
  std::string records = dectest::twoport_case();
  const std::string exc = "EXC 1ST_ORDER 100. 0.1 0. 5.";
  records.replace(records.find(exc), exc.size(), "EXC NULL");
  ASSERT_NO_FATAL_FAILURE(start(records));
  SIMTIME_mp_T_H[3] = 1.5;
  PAR_COMP_JACOBIANS();
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  const std::string log = c_.log.text();
  EXPECT_NE(log.find("\nt =    1.5000 The Jacobian matrix of sync: G1 is singular!\n"), std::string::npos) << log;
  for (const char* name : {"LD", "AD", "HV1"}) {
    const std::int32_t u = unit_named(name);
    expect_close(schur_of(u), expected_terms(u).schur, name);
  }
  SETTINGS_mp_ERROR_FLAG = false;
}

// Coupling columns: the two connections of SN1 at B form one group, whose
// column holds both connections' blocks at their own sub-network buses;
// the connection from C has its own column; nothing else is written.
TEST_F(UnitJacobians, CouplingColumnsOfGroupedConnections) {
  ASSERT_NO_FATAL_FAILURE(start(dectest::subnets_case()));
  PAR_COMP_JACOBIANS();
  const std::int32_t s = searsubnet("SN1");
  ASSERT_EQ(NET_TOPO_mp_NBSUBNETCONN[s], 3);
  const std::int32_t rows = 2 * (SUBNETPTR[s + 1] - SUBNETPTR[s]);
  for (std::int32_t k = 1; k <= 3; ++k) {
    const std::int32_t g = CONNGROUP[s][k];
    const std::int32_t q = SUBBUSCONN[s][k] - SUBNETPTR[s] + 1;
    // The bus of each connection in this case is its own: no two
    // connections share a sub-network bus.
    const double* rowy = coupling_column(CPLROWY, s, g, CPL_ROWS);
    const double* colvy = coupling_column(CPLCOLVY, s, g, CPL_ROWS);
    EXPECT_EQ(rowy[2 * q - 2], SUBNETCPL[s][k][0][0]) << k;
    EXPECT_EQ(rowy[2 * q - 1], SUBNETCPL[s][k][0][1]) << k;
    EXPECT_EQ(colvy[2 * q - 2], SUBNETCPL[s][k][1][1]) << k;
    EXPECT_EQ(colvy[2 * q - 1], SUBNETCPL[s][k][1][3]) << k;
    EXPECT_NE(SUBNETCPL[s][k][0][0], 0.0) << k;
  }
  EXPECT_EQ(CONNGROUP[s][2], 1);
  // Column 2 is no group's label; rows past the sub-network are untouched.
  for (auto* p : {&CPLROWY, &CPLROWX, &CPLCOLVX, &CPLCOLVY}) {
    const double* col2 = coupling_column(*p, s, 2, CPL_ROWS);
    for (std::int32_t r = 0; r < CPL_ROWS; ++r) EXPECT_EQ(col2[r], 0.0);
    const double* col1 = coupling_column(*p, s, 1, CPL_ROWS);
    for (std::int32_t r = rows; r < CPL_ROWS; ++r) EXPECT_EQ(col1[r], 0.0);
  }
}

// The pass and the opening residuals give the same arrays, bit for bit, on
// the calling thread alone and on four threads.
TEST_F(UnitJacobians, OneAndFourThreadsGiveTheSameArrays) {
  for (const std::string& records : {dectest::twoport_case(), dectest::subnets_case()}) {
    auto run = [&](int threads) {
      start(records);
      move_working_point();
      std::vector<std::vector<double>> out;
      dectest::with_threads(threads, [&] {
        std::fill(FCOMP.begin(), FCOMP.end(), 0.0);
        PAR_NET_RESIDUALS();
        opening_twoport_residuals();
        PAR_COMP_JACOBIANS();
      });
      out.push_back(FCOMP);
      out.push_back(NETMISM);
      out.push_back(SUBNETMISM);
      out.push_back(MAXCOMPMISM);
      for (auto* p : {&AINJ, &WIYINJ, &WIXINJ, &BVXINJ, &BVYINJ, &SCHURINJ, &SCHURRHS, &ATWOP, &SCHURTWOP, &CPLROWY,
                      &CPLCOLVX})
        out.push_back(p->data);
      out.push_back(std::vector<double>(BUSJACUPD.begin(), BUSJACUPD.end()));
      out.push_back({static_cast<double>(NBINJJAC), static_cast<double>(NBRESEVAL)});
      return out;
    };
    const auto one = run(1);
    const auto four = run(4);
    ASSERT_EQ(one.size(), four.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
      ASSERT_EQ(one[i].size(), four[i].size()) << i;
      // Bit for bit; an empty array has no data to compare (and may have none).
      if (!one[i].empty()) {
        EXPECT_EQ(std::memcmp(one[i].data(), four[i].data(), one[i].size() * sizeof(double)), 0) << "array " << i;
      }
    }
  }
}
