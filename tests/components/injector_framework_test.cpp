// The injector framework on the three-bus case: the records (explicit,
// implicit and the appended voltage-fault injector), their refusals, the
// initial currents, the engines' services against central differences and
// a restorative load's recovery through the framework's own discretised
// residual, and the network structures that take injectors in.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "component_test_support.hpp"
#include "components/inj.hpp"
#include "core/records.hpp"
#include "core/search.hpp"
#include "events/disturb.hpp"
#include "model_test_support.hpp"
#include "network/bus.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/load.hpp"
#include "network/net_topo.hpp"
#include "network/voltage.hpp"
#include "network/zones.hpp"
#include "support/test_support.hpp"

using comptest::max_abs;
using comptest::start_up;
using comptest::three_bus;
using testsupport::LogCapture;
using cplx = std::complex<double>;

namespace {

// LOAD data: kp a1 al1 a2 al2 al3 kq b1 be1 b2 be2 be3.
const std::string load_data = " 1. 0.3 0. 0.3 1. 2. 2. 0.2 0. 0.3 1. 2.";

// Injector i's states in column 3, its parameter slice.
std::vector<double> states(std::int32_t i) {
  return {&XINJ_H[3][UDIM_mp_ADXINJ[i]], &XINJ_H[3][UDIM_mp_ADXINJ[i + 1]]};
}
std::vector<double> parameters(std::int32_t i) {
  return {&UDIM_mp_PRMINJ[UDIM_mp_ADPRMINJ[i]], &UDIM_mp_PRMINJ[UDIM_mp_ADPRMINJ[i + 1]]};
}

using testsupport::contains;

class InjectorFramework : public comptest::EquipmentTest {};

}  // namespace

TEST_F(InjectorFramework, VoltageFaultInjectorIsAlwaysLastAndStartsOpen) {
  {
    LogCapture log;
    start_up(log, three_bus(""), true);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    ASSERT_EQ(UDIM_mp_NBINJ, 1);
    EXPECT_EQ(UDIM_mp_INJNAME[1], "VFAULT");
    EXPECT_EQ(INJMODEL[1], "VFAULT");
    const std::int32_t inj = SYNC_mp_NBSYNC + 1;
    EXPECT_EQ(INJ_mp_BUS_INJ[inj], 1);
    EXPECT_EQ(INJTYPE[inj], "UDIM");
    EXPECT_EQ(UDIM_mp_PINJ0[1], 0.0);
    EXPECT_EQ(INJBR[inj], 0);  // opened by its model at initialisation
    EXPECT_EQ(DISTURB_mp_VFAULT_INJ_NUM, inj);
    EXPECT_EQ(sear_fault_bus(), 0);
    EXPECT_TRUE(contains(log.text(),
                         "    1 user-defined injectors extracted from records\n"
                         "       for a total of      2 continuous time states\n"
                         "                           1 discrete states\n"
                         "                           0 parameters\n"))
        << log.text();
    EXPECT_TRUE(contains(log.text(), "    0 user-defined two-ports extracted from records\n"));
    EXPECT_TRUE(contains(log.text(), "    0 discrete controllers extracted from records\n"));
  }
  // Behind a user injector; reading the same records again appends nothing.
  LogCapture log;
  start_up(log, three_bus("INJEC LOAD L1 B 0.5 0.5 0. 0." + load_data + " ;\n"));
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  const std::int32_t records = NBREC;
  GET_INJ();
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  EXPECT_EQ(NBREC, records);
  ASSERT_EQ(UDIM_mp_NBINJ, 2);
  EXPECT_EQ(UDIM_mp_INJNAME[2], "VFAULT");
  EXPECT_EQ(SEARCH_MOD_mp_SEARI("VFAULT"), 2);
  EXPECT_EQ(SEARCH_MOD_mp_SEARI("L1"), 1);
  EXPECT_EQ(SEARCH_MOD_mp_SEARI("l1"), 0);
}

// The record keyed by the model reads as its INJEC form, with a warning;
// the fractions take their share of the bus's load-flow injection.
TEST_F(InjectorFramework, ImplicitRecordReadsAsItsInjecForm) {
  struct Tables {
    std::vector<double> prm, x;
    double p0, q0, pmism, qmism;
    std::int32_t adx, adprm;
  };
  const auto read = [](const std::string& record, std::string& text) {
    LogCapture log;
    start_up(log, three_bus(record));
    text = log.text();
    EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << text;
    const std::int32_t b = searn("B");
    return Tables{parameters(1), states(1), UDIM_mp_PINJ0[1],  UDIM_mp_QINJ0[1],
                  PMISM[b],      QMISM[b],  UDIM_mp_ADXINJ[2], UDIM_mp_ADPRMINJ[2]};
  };
  std::string explicit_log, implicit_log;
  const Tables e = read("INJEC LOAD L1 B 0.5 0. 0. -20." + load_data + " ;\n", explicit_log);
  const Tables i = read("LOAD L1 B 0.5 0. 0. -20." + load_data + " ;\n", implicit_log);
  EXPECT_FALSE(contains(explicit_log, "Implicit"));
  EXPECT_TRUE(contains(implicit_log,
                       "WARNING CALL FROM get_inj: \nImplicit records like LOAD                 should "
                       "be avoided. Please use INJEC LOAD\n"))
      << implicit_log;
  EXPECT_EQ(i.prm, e.prm);
  EXPECT_EQ(i.x, e.x);
  EXPECT_EQ(i.p0, e.p0);
  EXPECT_EQ(i.q0, e.q0);
  EXPECT_EQ(i.adx, e.adx);
  EXPECT_EQ(i.adprm, e.adprm);

  const std::int32_t b = searn("B");
  EXPECT_DOUBLE_EQ(e.p0, 0.5 * PBUS0[b]);  // half of the 300 MW drawn at B
  EXPECT_DOUBLE_EQ(e.q0, -0.2);            // -20 Mvar on 100 MVA
  // The injector's share is no longer left for the mismatch load.
  EXPECT_EQ(e.pmism, 0.0);
  EXPECT_LT(LOADNAME[NBLOAD].str().find("M_B"), 1u);
}

TEST_F(InjectorFramework, RefusesBadRecords) {
  struct Case {
    std::string records, line;
  };
  const std::string load = " LOAD L1 B 0. 0. -10. -2." + load_data + " ;\n";
  const Case cases[] = {
      {"INJEC" + load + "INJEC" + load, "INJEC L1                   redefined. Not allowed"},
      {"INJEC LOAD M_X1 B 0. 0. -10. -2." + load_data + " ;\n",
       "INJEC M_X1                 starts with the reserved prefix M_"},
      {"INJEC LOAD VFAULT B 0. 0. -10. -2." + load_data + " ;\n",
       "INJEC VFAULT               is a reserved name: the voltage-fault injector VFAULT is added by the program"},
      {"INJEC LOAD L1 C 0. 0. -10. -2." + load_data + " ;\n",
       "INJEC L1                   involves the unknown bus C                 "},
      {"INJEC LOAD L1 B 0.5 0. -10. -2." + load_data + " ;\n",
       "injector L1                  : either the fraction or the active power pickep up must be zero."},
      {"INJEC LOAD L1 B 0. 0.5 -10. -2." + load_data + " ;\n",
       "injector L1                  : either the fraction or the reactive power picked up must be zero."},
      {"INJEC LOAD L1 B 0. 0. -10. -2. 1. 0.3 ;\n",
       "The number of data given for injector L1 do not match the demanded (   2/=  12)."},
      // A record keyed by the model has one field fewer before its data.
      {"LOAD L1 B 0. 0. -10. -2." + load_data + " 7. ;\n",
       "The number of data given for injector L1 do not match the demanded (  13/=  12)."},
      {"INJEC LOAD L1 B 0. 0. -10. x" + load_data + " ;\n",
       "INJEC L1                   : field 7 is not a valid number: x"},
      {"INJEC NOPE L1 B 0. 0. -10. -2. ;\n", "Injector model not found in definition"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    start_up(log, three_bus(c.records));
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.records;
    EXPECT_TRUE(contains(log.text(), "\n" + c.line + "\n")) << c.records << log.text();
  }
}

// A bus without load-flow voltage leaves its injector open and the bus
// powers untouched; its states stay zero.
TEST_F(InjectorFramework, InjectorAtZeroVoltageStartsOpen) {
  LogCapture log;
  start_up(log, three_bus("BUS D 400. ;\nLFRESV D 0. 0. ;\nINJEC LOAD L1 D 0. 0. -10. -2." + load_data + " ;\n"));
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  EXPECT_TRUE(contains(log.text(),
                       "injector L1                   at bus D                  with zero voltage: "
                       "breaker open\n"))
      << log.text();
  EXPECT_EQ(INJBR[SYNC_mp_NBSYNC + 1], 0);
  EXPECT_EQ(UDIM_mp_PINJ0[1], 0.0);
  EXPECT_EQ(PMISM[searn("D")], 0.0);
  EXPECT_EQ(max_abs(states(1)), 0.0);
}

// The initial current carries the injector's powers at the load-flow
// voltage; the model residuals vanish there; the difference Jacobians agree
// with central differences; the discretised residual adds the derivative.
TEST_F(InjectorFramework, InitialStateAndServices) {
  LogCapture log;
  start_up(log, three_bus("INJEC LOAD L1 B 0.4 0.2 0. 0." + load_data + " ;\n"));
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  const std::int32_t b = searn("B"), i = 1;
  const cplx V = std::polar(BUS_mp_MAGV0[b], BUS_mp_PHAV0[b]);
  std::vector<double> x = states(i);
  const cplx I(x[POSIXINJ[i] - 1], x[POSIYINJ[i] - 1]);
  const cplx S = V * std::conj(I);
  EXPECT_NEAR(S.real(), 0.4 * PBUS0[b], 1e-14);
  EXPECT_NEAR(S.imag(), 0.2 * QBUS0[b], 1e-14);

  const std::int32_t n = inj_block_size(i);
  ASSERT_EQ(n, 4);
  std::vector<double> f(n);
  EVAL_F_INJ(i, 0.0, b, V.real(), V.imag(), x.data(), f.data());
  EXPECT_LT(max_abs(f), 1e-12);

  // Off the initial point, at a lower voltage.
  const double vx = 0.95 * V.real(), vy = 0.95 * V.imag();
  x[2] += 0.01;
  const auto residual = [&](const std::vector<double>& s, double ux, double uy) {
    std::vector<double> r(n);
    EVAL_F_INJ(i, 0.0, b, ux, uy, s.data(), r.data());
    return r;
  };
  std::vector<double> A(n * n, -1.0), B1(n), B2(n);
  const std::vector<double> x0 = x;
  EVAL_A_INJ(i, 0.0, b, vx, vy, x.data(), n, n, A.data());
  EVAL_B_INJ(i, 0.0, b, vx, vy, x.data(), B1.data(), B2.data());
  EXPECT_EQ(x, x0);
  const double h = 1e-6;
  for (int j = 0; j < n; ++j) {
    std::vector<double> up = x, down = x;
    up[j] += h, down[j] -= h;
    const auto fu = residual(up, vx, vy), fd = residual(down, vx, vy);
    for (int r = 0; r < n; ++r) EXPECT_NEAR(A[r + j * n], (fu[r] - fd[r]) / (2 * h), 1e-3) << r << "," << j;
  }
  const auto fxu = residual(x, vx + h, vy), fxd = residual(x, vx - h, vy);
  const auto fyu = residual(x, vx, vy + h), fyd = residual(x, vx, vy - h);
  for (int r = 0; r < n; ++r) {
    EXPECT_NEAR(B1[r], (fxu[r] - fxd[r]) / (2 * h), 1e-3) << r;
    EXPECT_NEAR(B2[r], (fyu[r] - fyd[r]) / (2 * h), 1e-3) << r;
  }

  // Backward Euler (a0 = -1, a(3) = 1): the rows of xp and xq gain
  // -(x - x_n)/h, the algebraic rows nothing.
  const double step = 0.01, a0 = -1.0, a[4] = {0, 0, 0, 1}, bcoef[4] = {0, 0, 0, 0};
  std::vector<double> r = residual(x, vx, vy);
  const std::vector<double> model = r;
  ALG_F_INJ(i, step, a0, bcoef, a, x.data(), r.data());
  EXPECT_EQ(r[0], model[0]);
  EXPECT_EQ(r[1], model[1]);
  EXPECT_NEAR(r[2], model[2] - 0.01 / step, 1e-12);
  EXPECT_NEAR(r[3], model[3], 1e-12);
  std::vector<double> D(n * n, 0.0);
  ALG_A_INJ(i, step, a0, n, n, D.data());
  EXPECT_EQ(D[2 + 2 * n], -1.0 / step);
  EXPECT_EQ(D[3 + 3 * n], -1.0 / step);
  EXPECT_EQ(D[0], 0.0);
}

// After a voltage step a LOAD recovers its characteristic power with the
// time constant $T_LOAD_REST: T dxp/dt = PV(V)/PV(V0) - xp (V/V0)^2, so xp
// relaxes to PV(V)/PV(V0) (V0/V)^2 at the rate (V/V0)^2 / T. Integrated by
// Newton on the framework's discretised residual and Jacobian.
TEST_F(InjectorFramework, LoadRecoversWithItsRestorationTimeConstant) {
  LogCapture log;
  start_up(log, three_bus("$T_LOAD_REST 2. ;\nINJEC LOAD L1 B 0.4 0.2 0. 0." + load_data + " ;\n"));
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  const std::int32_t b = searn("B"), i = 1, n = 4, s = UDIM_mp_ADXINJ[i];
  const double V0 = BUS_mp_MAGV0[b], ratio = 0.9, V = ratio * V0;
  const double vx = V * std::cos(BUS_mp_PHAV0[b]), vy = V * std::sin(BUS_mp_PHAV0[b]);
  const auto PV = [](double v) { return 0.3 + 0.3 * v + 0.4 * v * v; };
  const double x_inf = PV(V) / PV(V0) / (ratio * ratio), rate = ratio * ratio / 2.0;
  const double P0 = -0.4 * PBUS0[b] / (V0 * V0);  // conductance drawn at the start

  const double h = 0.001, a0 = -1.0, a[4] = {0, 0, 0, 1}, bc[4] = {0, 0, 0, 0};
  std::vector<double> x = states(i);
  for (int k = 1; k <= 4000; ++k) {
    for (int it = 0; it < 20; ++it) {
      std::vector<double> r(n), A(n * n);
      EVAL_F_INJ(i, 0.0, b, vx, vy, x.data(), r.data());
      ALG_F_INJ(i, h, a0, bc, a, x.data(), r.data());
      if (max_abs(r) < 1e-13) break;
      EVAL_A_INJ(i, 0.0, b, vx, vy, x.data(), n, n, A.data());
      ALG_A_INJ(i, h, a0, n, n, A.data());
      std::vector<std::vector<double>> J(n, std::vector<double>(n));
      for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) J[p][q] = A[p + q * n];
      for (double& e : r) e = -e;
      const std::vector<double> d = comptest::solve(J, r);
      for (int p = 0; p < n; ++p) x[p] += d[p];
    }
    std::copy(x.begin(), x.end(), &XINJ_H[3][s]);
    if (k % 1000 == 0) {
      const double t = k * h;
      const double expected = x_inf + (1.0 - x_inf) * std::exp(-rate * t);
      EXPECT_NEAR(x[2], expected, 2e-4 * std::abs(1.0 - x_inf)) << "t = " << t;
      // The power drawn is the conductance times V^2 with xp applied.
      EXPECT_NEAR(-(vx * x[1] + vy * x[0]), P0 * x[2] * V * V, 1e-10);
    }
  }
}

// Injectors in the network's structures: the zones list them, each network
// system and bus counts them, and the integrated Jacobian reserves their
// blocks; a Thevenin equivalent energises its island, and an injector on a
// dead bus is opened.
TEST_F(InjectorFramework, NetworkStructuresTakeInjectorsIn) {
  LogCapture log;
  start_up(log, three_bus("INJEC LOAD L1 B 0.4 0.2 0. 0." + load_data +
                          " ;\nBUS E 400. ;\nBUS F 400. ;\nLFRESV E 1. 0. ;\nLFRESV F 1. 0. ;\n"
                          "LINE EF E F 3.2 32. 100. 1000. 1 ;\nINJEC THEVEQ TH F 0. 0. 10. 0. 1000. ;\n"
                          "INJEC LOAD L2 E 0. 0. -10. -2." +
                          load_data + " ;\nBUS H 400. ;\nLFRESV H 1. 0. ;\nINJEC LOAD L3 H 0. 0. -10. -2." + load_data +
                          " ;\n"));
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  ASSERT_EQ(UDIM_mp_NBINJ, 5);  // L1 TH L2 L3 VFAULT
  // ZONE NORTH: G A; SOUTH: B A.
  EXPECT_EQ(ZONES_mp_ADZONINJ[2] - ZONES_mp_ADZONINJ[1], 1);
  EXPECT_EQ(ZONES_mp_ZONINJ[ZONES_mp_ADZONINJ[1]], 5);  // VFAULT at G
  EXPECT_EQ(ZONES_mp_ZONINJ[ZONES_mp_ADZONINJ[2]], 1);  // L1 at B
  EXPECT_EQ(NBDEVBUS[searn("B")], 1);
  EXPECT_EQ(NBSUBNETCOMP[0], SYNC_mp_NBSYNC + 5);

  const std::int32_t e = searn("E"), f = searn("F"), h = searn("H");
  EXPECT_NE(ISLAND_mp_ISL[f], 0);
  EXPECT_EQ(ISLAND_mp_ISL[e], ISLAND_mp_ISL[f]);
  EXPECT_NE(ISLAND_mp_ISL[e], ISLAND_mp_ISL[searn("G")]);
  EXPECT_TRUE(ISLTHEV[ISLAND_mp_ISL[f]]);
  EXPECT_FALSE(ISLTHEV[ISLAND_mp_ISL[searn("G")]]);
  EXPECT_EQ(ISLAND_mp_ISL[h], 0);
  EXPECT_EQ(INJBR[SYNC_mp_NBSYNC + 4], 0);
  EXPECT_EQ(INJBR[SYNC_mp_NBSYNC + 3], 1);
  UPDATE_OMEGACOI();
  EXPECT_EQ(FREQUENCY_mp_OMEGACOI[3][ISLAND_mp_ISL[f]], 1.0);

  // Integrated Jacobian: each injector of n states n (n + 2) + 2 entries
  // after the network and the machine.
  const std::int32_t states_all = ADXSYNC[SYNC_mp_NBSYNC + 1] - 1 + UDIM_mp_ADXINJ[6] - 1;
  EXPECT_EQ(integrated_state_count(), states_all);
  long long expected = NBNZNET;
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m) expected += sync_block_size(m) * (sync_block_size(m) + 2) + 2;
  for (std::int32_t k = 1; k <= 5; ++k) expected += inj_block_size(k) * (inj_block_size(k) + 2) + 2;
  EXPECT_EQ(NBNZEL, expected);
  // The last entries tie the last injector's currents to its bus rows.
  const std::int32_t last = 2 * NBBUS + states_all - 2 + 1;  // VFAULT: iy state 1
  EXPECT_EQ(JAC_IROW[NBNZEL - 1], 2 * 1 - 1);
  EXPECT_EQ(JAC_ICOL[NBNZEL - 1], last);
  EXPECT_EQ(JAC_ICOL[NBNZEL], last + 1);
}

TEST_F(InjectorFramework, ParameterLookups) {
  LogCapture log;
  start_up(log, three_bus("INJEC LOAD L1 B 0.4 0.2 0. 0." + load_data + " ;\nINJEC THEVEQ TH A 0. 0. 0. 0. 1000. ;\n"));
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  EXPECT_EQ(sear_prm_inj(1, "P0"), UDIM_mp_ADPRMINJ[1] + 14);
  EXPECT_EQ(sear_prm_inj(1, "P0", true), 14);
  EXPECT_EQ(sear_prm_inj(2, "XTH", true), 0);
  EXPECT_EQ(sear_prm_inj(2, "XTH"), UDIM_mp_ADPRMINJ[2]);
  EXPECT_EQ(sear_prm_inj(2, "P0"), -1);
  EXPECT_EQ(sear_prm_inj(9, "P0"), -1);
  EXPECT_EQ(sear_prm_inj1("TH", "phase"), UDIM_mp_ADPRMINJ[2] + 2);
  EXPECT_EQ(sear_prm_inj1("NONE", "phase"), -1);
  std::int32_t k = 0, rel = 1;
  const std::int32_t one = 1;
  sear_prm_inj(&one, "P0        ", &k, &rel, 10);
  EXPECT_EQ(k, 14);
  sear_prm_inj(&one, "P0        ", &k, nullptr, 10);
  EXPECT_EQ(k, UDIM_mp_ADPRMINJ[1] + 14);
}
