// Synchronous machines: reading, the conversion of reactance data into Park
// parameters, the initial state against a phasor diagram of the machine,
// the analytic Jacobian against central differences, the discretised
// residual, the reference speed, and the refusals of the whole program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "core/search.hpp"
#include "events/disturb.hpp"
#include "core/settings.hpp"
#include "network/bus.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/load.hpp"
#include "network/network_readers.hpp"
#include "network/voltage.hpp"
#include "model_test_support.hpp"
#include "network/network_test_support.hpp"
#include "support/log_capture.hpp"
#include "support/test_support.hpp"

using comptest::max_abs;
using testsupport::LogCapture;
using cplx = std::complex<double>;

namespace {

const double pi = std::acos(-1.0);
const double wn = 2.0 * pi * 50.0;

std::string fixture() { return nettest::data_file("three_bus_sync.dat"); }

// Reads the fixture with `extra` records appended, through the machine reader.
void read_machines(LogCapture& log, const std::string& extra = "", bool interactive = false) {
  nettest::read_case(log, {fixture() + extra}, nettest::Upto::dist_buses, interactive);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  GET_SYNC_MACH();
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
}

// A machine at bus G producing 150 MW and 40 Mvar, rated 250 MVA / 200 MW,
// with the Park data `park` (field 12 onwards up to field 26).
std::string machine(const std::string& name, const std::string& park,
                    const std::string& controllers = "EXC 1ST_ORDER 80. 0.2 -2. 6. TOR 1ST_ORDER 0.3 7. 0.05") {
  return "SYNC_MACH " + name + " G 0. 0. 150. 40. 250. 200. 3.5 2. 1.5 " + park + " " + controllers + " ;\n";
}

struct Block {
  std::int32_t m;
  std::vector<double> x;
  double vx, vy;
};

// The initial state of machine m and its bus voltage from the load flow.
Block initial(std::int32_t m) {
  const std::int32_t bus = INJ_mp_BUS_INJ[m];
  Block b{m, std::vector<double>(&XSYNC_H[3][ADXSYNC[m]], &XSYNC_H[3][ADXSYNC[m + 1]]),
          BUS_mp_MAGV0[bus] * std::cos(BUS_mp_PHAV0[bus]), BUS_mp_MAGV0[bus] * std::sin(BUS_mp_PHAV0[bus])};
  return b;
}

std::vector<double> residuals(const Block& b, const std::vector<double>& x, double vx, double vy) {
  std::vector<double> f(x.size(), std::nan(""));
  EVAL_F_SYNC(b.m, 0.0, vx, vy, x.data(), f.data());
  return f;
}

// Nominal island speeds and the synchronous or centre-of-inertia frame for
// the life of the object.
class FrameGuard {
 public:
  explicit FrameGuard(const char* frame = "COI") : saved_(SETTINGS_mp_OMEGA_REF) {
    SETTINGS_mp_OMEGA_REF.assign(frame);
    set_omegacoi(1.0);
  }
  ~FrameGuard() {
    SETTINGS_mp_OMEGA_REF = saved_;
    set_omegacoi(1.0);
  }

 private:
  fchar<3> saved_;
};

}  // namespace

// The reader's count lines, the share of the bus's injection, and an initial
// state that matches a phasor diagram of the machine worked out here: the q
// axis on E_Q = V + (RA + j Xq) I, the field EMF |E_Q| + (Xd - Xq) id, all
// with the magnetising reactances saturated at the air-gap voltage.
TEST(SyncMachine, StartsFromTheLoadFlow) {
  LogCapture log;
  FrameGuard frame;
  read_machines(log, "", true);
  const std::string text = log.text();
  EXPECT_NE(text.find("    1 synchronous machines extracted from records\n"
                      "       for a total of     13 continuous time states\n"
                      "                           1 discrete exciter states\n"
                      "                           5 exciter parameters\n"
                      "                           0 discrete torque states\n"
                      "                           4 torque parameters\n"),
            std::string::npos)
      << text;
  ASSERT_EQ(SYNC_mp_NBSYNC, 1);
  const std::int32_t g = searn("G");
  EXPECT_EQ(INJ_mp_BUS_INJ[1], g);
  EXPECT_EQ(INJBR[1], 1);
  EXPECT_EQ(INJTYPE[1], "SYNC");
  // G1 takes all of G's injection: no mismatch is left for a load there.
  EXPECT_NEAR(PMISM[g], 0.0, 1e-12);
  EXPECT_NEAR(QMISM[g], 0.0, 1e-12);
  GET_IMPLOADS();
  EXPECT_EQ(searl("M_G"), 0);
  EXPECT_NE(searl("M_B"), 0);

  COMP_INIT_XSYNC();
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  const Block b = initial(1);
  EXPECT_LT(max_abs(residuals(b, b.x, b.vx, b.vy)), 1e-9);
  const std::vector<std::int32_t> types(&EQTYPSYNC[1], &EQTYPSYNC[14]);
  EXPECT_EQ(types, (std::vector<std::int32_t>{0, 0, 0, 0, 5, 6, 7, 8, 9, 10, 1, 1, 0}));

  // The record: Snom 500 MVA, Pnom 450 MW (base 100 MVA), IBRATIO 2, XL 0.15,
  // XD 2.0, XQ 1.8, M 0.1, N 6, RA 0.0025.
  const double sn = 5.0, pn = 4.5, ibratio = 2.0, xl = 0.15, xd = 2.0, xq = 1.8, msat = 0.1, nsat = 6.0,
               ra = 0.0025;
  const cplx v = std::polar(BUS_mp_MAGV0[g], BUS_mp_PHAV0[g]);
  const cplx s(PBUS0[g], QBUS0[g]);
  const cplx i_net = std::conj(s / v);  // injected, system base
  const cplx i = i_net / sn;           // machine rating
  const double k = 1.0 + msat * std::pow(std::abs(v + cplx(ra, xl) * i), nsat);
  const double xq_sat = xl + (xq - xl) / k, xd_sat = xl + (xd - xl) / k;
  const cplx eq = v + cplx(ra, xq_sat) * i;
  const double delta = std::arg(eq);
  const double id = std::real(i * std::polar(1.0, -(delta - pi / 2.0)));
  const double emf = std::abs(eq) + (xd_sat - xq_sat) * id;
  const double field_current = emf / ((xd - xl) / k);
  const double torque = (s.real() / sn + ra * std::norm(i)) * sn / pn;

  EXPECT_NEAR(b.x[0], i_net.imag(), 1e-12);
  EXPECT_NEAR(b.x[1], i_net.real(), 1e-12);
  EXPECT_NEAR(b.x[8], delta, 1e-10);
  EXPECT_NEAR(b.x[OUTPOSEXC[1] - 1], ibratio * field_current, 1e-9);
  EXPECT_NEAR(b.x[OUTPOSTOR[1] - 1], torque, 1e-10);
  EXPECT_DOUBLE_EQ(b.x[9], 1.0);
}

// The conversion of reactances and open-circuit time constants: the Park
// windings must give back the operational inductances the data describe,
// X (1 + sA)(1 + sB)/((1 + sT1)(1 + sT2)) with A = X' T1 / X, B = X'' T2 / X'
// (one winding: X (1 + sA)/(1 + sT1)), s in per-unit time.
TEST(SyncMachine, ReactanceDataGiveTheirOperationalInductances) {
  struct Case {
    const char* what;
    std::string park;
    // XL, X, X', X'', T1, T2 (s) per axis; X'' 0 for one winding, X' 0 for none.
    double d[6], q[6];
  } cases[] = {
      {"all windings", "XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0 6. 0. 6. 0.05 1. 0.05",
       {0.15, 2.0, 0.35, 0.25, 6.0, 0.05}, {0.15, 1.8, 0.5, 0.25, 1.0, 0.05}},
      {"field and q1 only", "XT 0.1 1.9 0.3 * 1.7 0.6 * 0 6. 0. 5. * 0.8 *",
       {0.1, 1.9, 0.3, 0.0, 5.0, 0.0}, {0.1, 1.7, 0.6, 0.0, 0.8, 0.0}},
      {"q2 only", "xt 0.1 1.9 0.3 0.2 1.7 * 0.4 0 6. 0. 5. 0.04 * 0.06",
       {0.1, 1.9, 0.3, 0.2, 5.0, 0.04}, {0.1, 1.7, 0.4, 0.0, 0.06, 0.0}},
  };
  for (const Case& c : cases) {
    LogCapture log;
    read_machines(log, machine("V", c.park));
    ASSERT_EQ(SYNC_mp_NBSYNC, 2) << c.what;
    const std::int32_t m = 2;
    EXPECT_EQ(HASD1[m], c.d[3] != 0.0 ? 1 : 0) << c.what;
    EXPECT_EQ(HASQ1[m] + HASQ2[m], c.q[3] != 0.0 ? 2 : 1) << c.what;
    auto branch = [](std::int32_t has, double l, double r, cplx s) {
      return has != 0 ? 1.0 / (l + r / s) : cplx(0.0);
    };
    for (double sv : {1e-4, 1e-3, 1e-2, 0.1, 1.0}) {
      const cplx s(0.0, sv);
      const cplx ld = LL[m] + 1.0 / (1.0 / LMD[m] + branch(1, LLF[m], RF[m], s) + branch(HASD1[m], LLD1[m], RD1[m], s));
      const cplx lq = LL[m] + 1.0 / (1.0 / LMQ[m] + branch(HASQ1[m], LLQ1[m], RQ1[m], s) +
                                     branch(HASQ2[m], LLQ2[m], RQ2[m], s));
      auto expected = [&](const double* a) {
        const double T1 = a[4] * wn, T2 = a[5] * wn, X = a[1];
        if (a[3] == 0.0) return X * (1.0 + s * (a[2] * T1 / X)) / (1.0 + s * T1);
        return X * (1.0 + s * (a[2] * T1 / X)) * (1.0 + s * (a[3] * T2 / a[2])) / ((1.0 + s * T1) * (1.0 + s * T2));
      };
      EXPECT_LT(std::abs(ld - expected(c.d)), 1e-9 * std::abs(ld)) << c.what << " d axis, s = " << sv;
      EXPECT_LT(std::abs(lq - expected(c.q)), 1e-9 * std::abs(lq)) << c.what << " q axis, s = " << sv;
    }
  }
}

// The analytic machine rows and the differenced controller rows against
// central differences of the residuals, away from equilibrium, with and
// without saturation and with each damper winding absent.
TEST(SyncMachine, JacobiansMatchCentralDifferences) {
  struct Case {
    const char* what;
    std::string record;
  } cases[] = {
      {"saturated, all windings", machine("V", "XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0.1 6. 0.0025 6. 0.05 1. 0.05")},
      {"no saturation", machine("V", "XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0 6. 0.0025 6. 0.05 1. 0.05")},
      {"saturation exponent below 2", machine("V", "XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0.05 1.5 0.0025 6. 0.05 1. 0.05")},
      {"no d1 (and no q2)", machine("V", "XT 0.15 2.0 0.35 * 1.8 0.5 * 0.1 6. 0.0025 6. * 1. *")},
      {"no q1", machine("V", "XT 0.15 2.0 0.35 0.25 1.8 * 0.25 0.1 6. 0.0025 6. 0.05 * 0.05")},
      {"no q2", machine("V", "XT 0.15 2.0 0.35 0.25 1.8 0.5 * 0.1 6. 0.0025 6. 0.05 1. *")},
      {"no damper", machine("V", "XT 0.15 2.0 0.35 * 1.8 * * 0.1 6. 0.0025 6. * * *")},
      {"RL form", machine("V", "RL 0.15 1.85 0.12 0.1 1.65 0.3 0.2 0.1 6. 0.0025 0.0011 0.03 0.006 0.05")},
      {"GENERIC1 exciter, THERMAL_GENERIC1 governor",
       machine("V", "XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0.1 6. 0.0025 6. 0.05 1. 0.05",
               "EXC GENERIC1 3. -0.3 0.2 0.5 0. 2. -5. 10. 50. 1. 5. 0.1 -4. 6. 0.4 10. 2. 0.3 0.05 0.2 0.05 -0.1 0.1 "
               "TOR THERMAL_GENERIC1 0.05 0.1 0.2 -0.1 0.1 0. 1.2 0.3 0.3 6. 0.4 0.5")},
  };
  for (const Case& c : cases) {
    LogCapture log;
    FrameGuard frame;
    ASSERT_NO_FATAL_FAILURE(read_machines(log, c.record)) << c.what;
    COMP_INIT_XSYNC();
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << c.what << log.text();
    const Block b = initial(2);
    const std::int32_t n = static_cast<std::int32_t>(b.x.size());
    std::vector<double> x = b.x;
    for (std::int32_t j = 0; j < n; ++j) x[j] += 0.01 * ((j % 3) - 1) * std::max(1.0, std::abs(x[j]));
    const double vx = b.vx * 1.01, vy = b.vy - 0.02;

    const std::int32_t ld = n + 3;  // a larger leading dimension, as the engines may pass
    std::vector<double> A(static_cast<std::size_t>(ld) * ld, 99.0);
    EVAL_A_SYNC(2, 0.0, vx, vy, x.data(), n, ld, A.data());
    for (std::int32_t j = 0; j < n; ++j) {
      const double h = 1e-6 * std::max(1.0, std::abs(x[j]));
      std::vector<double> up = x, down = x;
      up[j] += h, down[j] -= h;
      const std::vector<double> fu = residuals(b, up, vx, vy), fd = residuals(b, down, vx, vy);
      for (std::int32_t i = 0; i < n; ++i) {
        const double central = (fu[i] - fd[i]) / (2.0 * h), analytic = A[i + static_cast<std::size_t>(j) * ld];
        EXPECT_NEAR(analytic, central, 1e-6 * (1.0 + std::abs(central))) << c.what << ": df" << i + 1 << "/dx" << j + 1;
      }
    }
    for (std::int32_t j = n; j < ld; ++j) EXPECT_EQ(A[static_cast<std::size_t>(j) * ld + n], 0.0) << c.what;

    std::vector<double> B1(n), B2(n);
    EVAL_B_SYNC(2, 0.0, vx, vy, x.data(), B1.data(), B2.data());
    const double h = 1e-6;
    const auto fxu = residuals(b, x, vx + h, vy), fxd = residuals(b, x, vx - h, vy);
    const auto fyu = residuals(b, x, vx, vy + h), fyd = residuals(b, x, vx, vy - h);
    for (std::int32_t i = 0; i < n; ++i) {
      const double cx = (fxu[i] - fxd[i]) / (2 * h), cy = (fyu[i] - fyd[i]) / (2 * h);
      EXPECT_NEAR(B1[i], cx, 1e-6 * (1.0 + std::abs(cx))) << c.what << ": df" << i + 1 << "/dvx";
      EXPECT_NEAR(B2[i], cy, 1e-6 * (1.0 + std::abs(cy))) << c.what << ": df" << i + 1 << "/dvy";
    }
  }
}

// Backward Euler: each differential equation becomes f - T (x_k - XH_k)/h,
// with the controllers' states found through their own numbering and their
// own time constants; algebraic rows keep f. The Jacobian term is -T/h at
// (j, k) and nothing else.
TEST(SyncMachine, BackwardEulerDiscretisation) {
  LogCapture log;
  FrameGuard frame;
  read_machines(log);
  COMP_INIT_XSYNC();
  const Block b = initial(1);
  const std::int32_t n = 13, a = ADXSYNC[1];
  EQTCSYNC[a + 10] = 2.5;  // the exciter's equation: a time constant of its own
  for (std::int32_t j = 0; j < n; ++j) {
    XSYNC_H[1][a + j] = 7.0 + j, XSYNC_H[2][a + j] = -3.0 - j;
    FSYNC_H[1][a + j] = 11.0, FSYNC_H[2][a + j] = 13.0, FSYNC_H[3][a + j] = 17.0;
  }
  std::vector<double> x = b.x;
  for (std::int32_t j = 0; j < n; ++j) x[j] += 1e-3 * (j + 1);
  const std::vector<double> f = residuals(b, x, b.vx, b.vy);
  std::vector<double> r = f;
  const double h = 0.02, a0 = -1.0, coef_x[4] = {0, 0, 0, 1}, coef_f[4] = {0, 0, 0, 0};
  ALG_F_SYNC(1, h, a0, coef_f, coef_x, x.data(), r.data());

  // Equation j (1-based) carries the derivative of state k with constant T.
  struct Derivative {
    std::int32_t j, k;
    double T;
  };
  const Derivative differential[] = {{5, 5, 1}, {6, 6, 1}, {7, 7, 1},    {8, 8, 1},
                                     {9, 9, 1}, {10, 10, 1}, {11, 11, 2.5}, {12, 12, 1}};
  std::vector<double> expected = f;
  for (const Derivative& d : differential)
    expected[d.j - 1] = f[d.j - 1] - d.T * (x[d.k - 1] - b.x[d.k - 1]) / h;
  for (std::int32_t j = 0; j < n; ++j) EXPECT_NEAR(r[j], expected[j], 1e-9 * (1 + std::abs(expected[j]))) << j + 1;

  std::vector<double> A(n * n, 0.0);
  ALG_A_SYNC(1, h, a0, n, n, A.data());
  std::vector<double> expected_A(n * n, 0.0);
  for (const Derivative& d : differential) expected_A[(d.j - 1) + (d.k - 1) * n] = -d.T / h;
  EXPECT_EQ(A, expected_A);
  EQTCSYNC[a + 10] = 1.0;
}

// The discrete update reaches each controller with its own slices: an
// exciter that hits its ceiling switches its own equation to algebraic, and
// the next discretised residual leaves that row as it is.
TEST(SyncMachine, DiscreteUpdateSwitchesControllerEquations) {
  LogCapture log;
  FrameGuard frame;
  read_machines(log);
  COMP_INIT_XSYNC();
  const Block b = initial(1);
  const std::int32_t g = INJ_mp_BUS_INJ[1], a = ADXSYNC[1];
  VOLTAGE_mp_VX[g] = b.vx, VOLTAGE_mp_VY[g] = b.vy;
  std::vector<double> x = b.x;
  x[10] = 5.5;   // above the exciter's ceiling 5
  x[11] += 0.01;  // the governor's lag, which stays differential
  UPD_Z_SYNC(1, x.data());
  EXPECT_EQ(ZEXC[ADZEXC[1]], 1);
  EXPECT_EQ(EQTYPSYNC[a + 10], 0);
  EXPECT_EQ(EQTYPSYNC[a + 11], 1);  // the governor's lag is untouched
  EXPECT_EQ(EQTYPSYNC[a + 4], 5);
  const std::vector<double> f = residuals(b, x, b.vx, b.vy);
  EXPECT_DOUBLE_EQ(f[10], 5.5 - 5.0);
  std::vector<double> r = f;
  const double coef_x[4] = {0, 0, 0, 1}, coef_f[4] = {0, 0, 0, 0};
  ALG_F_SYNC(1, 0.01, -1.0, coef_f, coef_x, x.data(), r.data());
  EXPECT_EQ(r[10], f[10]);
  EXPECT_NEAR(r[11], f[11] - 0.01 / 0.01, 1e-12);
}

// The reference speed: the synchronous frame, the centre of inertia of the
// machine's island, and row 0 of the island table for a dead bus.
TEST(SyncMachine, ReferenceSpeed) {
  LogCapture log;
  read_machines(log);
  COMP_INIT_XSYNC();
  const Block b = initial(1);
  const std::int32_t g = INJ_mp_BUS_INJ[1];
  const std::int32_t saved_isl = ISLAND_mp_ISL[g];
  struct Case {
    const char* frame;
    std::int32_t island;
    double coi;  // speed of that island
    double wref;
  } cases[] = {{"COI", 2, 1.01, 1.01}, {"SYN", 2, 1.01, 1.0}, {"COI", 0, 1.0, 1.0}};
  for (const Case& c : cases) {
    FrameGuard frame(c.frame);
    ISLAND_mp_ISL[g] = c.island;
    FREQUENCY_mp_OMEGACOI[3][c.island] = c.coi;
    std::vector<double> f(13);
    EVAL_F_PARK(1, b.vx, b.vy, b.x.data(), f.data());
    EXPECT_NEAR(f[8], wn * (1.0 - c.wref), 1e-9) << c.frame << c.island;
    // D = 1, H = 4: the damping acts on the same deviation.
    EXPECT_NEAR(f[9], -1.0 * (1.0 - c.wref) / 8.0, 1e-9) << c.frame << c.island;
  }
  ISLAND_mp_ISL[g] = saved_isl;
}

// Machines and their parameters by name.
TEST(SyncMachine, Lookups) {
  LogCapture log;
  read_machines(log, machine("G2", "XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0 6. 0. 6. 0.05 1. 0.05",
                             "EXC CONSTANT TOR CONSTANT"));
  EXPECT_EQ(searm("G1"), 1);
  EXPECT_EQ(searm("G2"), 2);
  EXPECT_EQ(searm("g1"), 0);
  EXPECT_EQ(sear_prm_exc(1, "V0"), ADPRMEXC[1] + 4);
  EXPECT_EQ(sear_prm_exc(1, "K"), 0);  // unnamed data
  EXPECT_EQ(sear_prm_tor(2, "Tm0"), ADPRMTOR[2]);
  EXPECT_EQ(sear_prm_exc(2, "V0"), 0);  // an exciter without parameters of that name
  EXPECT_EQ(sear_prm_exc(3, "V0"), 0);
  std::int32_t k = -1, m = 1;
  sear_prm_exc(&m, "V0        ", &k, 10);
  EXPECT_EQ(k, ADPRMEXC[1] + 4);
  searm("G2                  ", &k, 20);
  EXPECT_EQ(k, 2);

  // The bus of the voltage-fault injection, while it is in service.
  const std::int32_t saved = DISTURB_mp_VFAULT_INJ_NUM;
  DISTURB_mp_VFAULT_INJ_NUM = 2;
  EXPECT_EQ(sear_fault_bus(), INJ_mp_BUS_INJ[2]);
  INJBR[2] = 0;
  EXPECT_EQ(sear_fault_bus(), 0);
  DISTURB_mp_VFAULT_INJ_NUM = saved;
}

// A synchronous condenser: no active power whatever its fractions say, a
// token turbine rating, and a torque that balances its electrical torque
// once scaled back by PNOM/SNOM.
TEST(SyncMachine, Condenser) {
  LogCapture log;
  FrameGuard frame;
  ASSERT_NO_FATAL_FAILURE(read_machines(
      log, "SYNC_MACH SC G 0.5 0. 0. 50. 200. 0. 2. 0. 1. XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0 6. 0.003 6. 0.05 1. "
           "0.05 EXC 1ST_ORDER 80. 0.2 -2. 6. TOR CONSTANT ;\n"));
  EXPECT_EQ(PSYNC0[2], 0.0);
  EXPECT_EQ(PNOM[2], 1e-8);
  EXPECT_NEAR(QSYNC0[2], 0.5, 1e-15);
  COMP_INIT_XSYNC();
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  const Block b = initial(2);
  EXPECT_EQ(SYNC_mp_PRMTOR[ADPRMTOR[2]], b.x[OUTPOSTOR[2] - 1]);
  // Only the armature losses load the shaft: RA |I|^2 with |I| = 0.5 / (V Snom).
  const double i = 0.5 / (BUS_mp_MAGV0[INJ_mp_BUS_INJ[2]] * 2.0);
  EXPECT_NEAR(b.x[OUTPOSTOR[2] - 1] * PNOM[2] / SNOM[2], 0.003 * i * i, 1e-12);
  EXPECT_LT(max_abs(residuals(b, b.x, b.vx, b.vy)), 1e-9);
}

// A machine at a bus without voltage is kept out of service with zero
// powers, whatever its power fields hold, and is not initialised.
TEST(SyncMachine, BusWithoutVoltageOpensTheBreaker) {
  LogCapture log;
  std::string text = fixture();
  const std::string lf = "LFRESV B 1.0093292451055813 -0.12664285130553743";
  text.replace(text.find(lf), lf.size(), "LFRESV B 0. 0.");
  text += "SYNC_MACH GB B x y z w 100. 80. 3. 0. 1. XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0 6. 0. 6. 0.05 1. 0.05 "
          "EXC CONSTANT TOR CONSTANT ;\n";
  nettest::read_case(log, {text}, nettest::Upto::dist_buses);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  GET_SYNC_MACH();
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  EXPECT_NE(log.text().find("synchronous machine " + fpad("GB", 20) + " at bus " + fpad("B", 18) +
                            " with zero voltage: breaker open\n"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(INJBR[2], 0);
  EXPECT_EQ(PSYNC0[2], 0.0);
  COMP_INIT_XSYNC();
  EXPECT_EQ(max_abs(initial(2).x), 0.0);
}

// Every refusal ends the start-up with the reader's line and the chain's.
TEST(SyncMachineProgram, RefusalsEndTheStartUp) {
  const std::string base = fixture();
  auto edit = [&](const std::string& from, const std::string& to) {
    std::string s = base;
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  const std::string name = "SYNC_MACH " + fpad("G1", 20);
  struct Case {
    const char* what;
    std::string data;
    std::string lines;
  } cases[] = {
      {"XPD not below XD", edit("XT 0.15 2.0 0.35", "XT 0.15 2.0 2.0"),
       name + ": XPD must be strictly smaller than XD"},
      {"XSD without TSD0", edit("0.0025 6. 0.05", "0.0025 6. *"),
       name + ": XSD and TSD0 must be either both specified or both skipped"},
      {"no FNOM", edit("FNOM 50. ;\n", ""), " Nominal frequency undefined (FNOM record missing)"},
      {"wrong field count", edit("0.3 7. 0.05 ;", "0.3 7. 0.05 1. ;"),
       name + " : record has  38 not  37 fields\n           as expected from excitation and torque models"},
      {"condenser with a governor", edit("500. 450.", "500. 0."),
       name + " is a synchronous condenser (zero turbine nominal power)\n"
              "      which requires to have a CONSTANT torque controller model"},
      // Data for which the d-axis conversion has no real solution.
      {"unrealistic d axis", edit("XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0.1 6. 0.0025 6. 0.05",
                                  "XT 2.35 2.8 2.3 2.7 2.9 0.5 0.25 0.1 6. 0.0025 2.4 1.9"),
       name + ": unrealistic Park inductances or resistances in d axis"},
  };
  for (const Case& c : cases) {
    testsupport::ScratchDir d("sync_e2e");
    d.write("case.dat", c.data);
    d.write("dist.txt", "1.0 STOP\n");
    d.write("cmd.txt", "case.dat\n\n\ndist.txt\n\n\n\n\n");
    const auto r = testsupport::run_hovrin(d.path(), "-t cmd.txt");
    EXPECT_EQ(r.exit_code, 255) << c.what;
    EXPECT_NE(r.out.find("STOP CALL FROM get_sync_mach: \n\n" + c.lines +
                         "\nError during synchronous machine reading, check output.\n"),
              std::string::npos)
        << c.what << "\n"
        << r.out;
  }
}

// The three-bus example reads and initialises with its machine: the mismatch
// load at the generator bus is gone.
TEST(SyncMachineProgram, ThreeBusCaseWithAMachineStartsUp) {
  testsupport::ScratchDir d("sync_ok");
  d.write("case.dat", fixture());
  d.write("dist.txt", "1.0 STOP\n");
  d.write("cmd.txt", "case.dat\n\ndump.txt\ndist.txt\n\n\n\n\n");
  const auto r = testsupport::run_hovrin(d.path(), "-t cmd.txt");
  EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
  const std::string dump = testsupport::read_file(d / "dump.txt");
  for (const char* line : {"    1 synchronous machines extracted from records\n",
                           "       for a total of     13 continuous time states\n",
                           "    2 impedance loads extracted from records or created from mismatches\n"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << dump;
}
