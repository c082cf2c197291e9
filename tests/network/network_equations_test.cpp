// The network Jacobian values and the current mismatch.
//
// Expected values come from the branch model solved here with complex
// arithmetic (series admittance, shunts at the origin and at the inner node,
// ideal transformer at the extremity), never from the code under test; the
// mismatch is then checked to be the function whose derivative the
// Jacobian is, by exact linearity on small cases and by finite differences
// and a Newton step on the fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/udim.hpp"
#include "core/reuse.hpp"
#include "core/settings.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/connectivity.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/load.hpp"
#include "network/net_jacob.hpp"
#include "network/net_topo.hpp"
#include "network/network_equations.hpp"
#include "network/shunt.hpp"
#include "network/sparse_solvers.hpp"
#include "network/topology.hpp"
#include "network/voltage.hpp"
#include "network_test_support.hpp"

using cplx = std::complex<double>;
using testsupport::LogCapture;

namespace {

constexpr cplx jay{0.0, 1.0};

// The dense matrix of system isub rebuilt from its coordinates (repeated
// positions summed), row-major, order n.
std::vector<double> dense_jacobian(std::int32_t isub, std::int32_t n) {
  std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);
  for (std::int32_t e = JAC_PTR[isub]; e < JAC_PTR[isub + 1]; ++e)
    a[static_cast<std::size_t>(JAC_IROW[e] - 1) * n + (JAC_ICOL[e] - 1)] += JAC_VAL[e];
  return a;
}

// The real form of a complex bus admittance matrix: Y_ij = G + jB becomes
// the block (B, G; G, -B) at rows 2i-1, 2i and columns 2j-1, 2j.
std::vector<double> real_form(const std::vector<std::vector<cplx>>& y) {
  const std::size_t nb = y.size(), n = 2 * nb;
  std::vector<double> a(n * n, 0.0);
  for (std::size_t i = 0; i < nb; ++i)
    for (std::size_t k = 0; k < nb; ++k) {
      const double g = y[i][k].real(), b = y[i][k].imag();
      a[(2 * i) * n + 2 * k] = b;
      a[(2 * i) * n + 2 * k + 1] = g;
      a[(2 * i + 1) * n + 2 * k] = g;
      a[(2 * i + 1) * n + 2 * k + 1] = -b;
    }
  return a;
}

// One branch of the model, in complex form.
struct Branch {
  cplx y_oe, y_eo;  // series admittance for the origin and the extremity end
  double bo = 0.0, be = 0.0, n = 1.0, phi = 0.0;
  bool closed_o = true, closed_e = true;
};

// Series connection of two admittances.
cplx series(cplx a, cplx b) { return 1.0 / (1.0 / a + 1.0 / b); }

// Currents leaving the two ends at the voltages vo, ve. The inner node k
// carries vk = ve e^{-jφ} / n; the ideal transformer passes power, so the
// current at e is e^{jφ} / n times the current leaving k towards o.
std::pair<cplx, cplx> branch_currents(const Branch& b, cplx vo, cplx ve) {
  const cplx t = std::polar(1.0 / b.n, b.phi);  // e^{jφ} / n
  if (b.closed_o && b.closed_e) {
    const cplx vk = ve * std::conj(t);
    return {b.y_oe * (vo - vk) + jay * b.bo * vo, t * (b.y_eo * (vk - vo) + jay * b.be * vk)};
  }
  if (b.closed_o) return {(b.be != 0.0 ? series(b.y_oe, jay * b.be) : 0.0) * vo + jay * b.bo * vo, 0.0};
  if (b.closed_e) {
    const cplx vk = ve * std::conj(t);
    const cplx ik = (b.bo != 0.0 ? series(b.y_eo, jay * b.bo) : 0.0) * vk + jay * b.be * vk;
    return {0.0, t * ik};
  }
  return {0.0, 0.0};
}

// The 2x2 bus admittance matrix of one branch, column by column.
std::vector<std::vector<cplx>> branch_ybus(const Branch& b) {
  const auto [i1o, i1e] = branch_currents(b, 1.0, 0.0);
  const auto [i2o, i2e] = branch_currents(b, 0.0, 1.0);
  return {{i1o, i2o}, {i1e, i2e}};
}

// Two buses joined by one branch, written straight into the tables, with
// both buses energised and nothing else connected.
class TwoBus : public ::testing::Test {
 protected:
  void SetUp() override { nettest::two_bus_tables(); }

  void set_branch(const Branch& b, const char* kind) {
    BRANCH_mp_BRATYPE[1].assign(kind);
    GSER_OE[1] = b.y_oe.real();
    BSER_OE[1] = b.y_oe.imag();
    GSER_EO[1] = b.y_eo.real();
    BSER_EO[1] = b.y_eo.imag();
    BSH_ORIG[1] = b.bo;
    BSH_EXTR[1] = b.be;
    BRANCH_mp_MAGN[1] = b.n;
    BRAPHASE[1] = b.phi;
    BRANCH_mp_BRABR_ORIG[1] = b.closed_o ? 1 : 0;
    BRANCH_mp_BRABR_EXTR[1] = b.closed_e ? 1 : 0;
  }

  void build() {
    BUILD_NET_TOPOL_POINTERS();
    BUILD_DDM_TOPOL_POINTERS();
    STRUC_NET_JACOB();
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
    COMP_NET_JACOB(0);
  }

  LogCapture log_;
};

}  // namespace

// Every case: the Jacobian against the admittance matrix of the branch
// model, and the mismatch at arbitrary voltages against J·V (the equations
// are linear, so the mismatch is J·V exactly, apart from the Jacobian-only
// term of DC buses).
TEST_F(TwoBus, JacobianAndMismatchFollowTheBranchModel) {
  const cplx y = {1.0, -10.0};
  struct Case {
    const char* what;
    Branch branch;
    const char* kind;
    std::function<void(std::vector<std::vector<cplx>>&)> extra;  // bus terms set here and added to Y
    bool solid_fault_at_2 = false;
    bool dc_bus_1 = false;
  };
  const Case cases[] = {
      {"closed line", {y, y, 0.1, 0.1}, "line", nullptr},
      {"open extremity", {y, y, 0.1, 0.1, 1.0, 0.0, true, false}, "line", nullptr},
      {"open origin with ratio and phase", {y, y, 0.1, 0.05, 1.05, 0.2, false, true}, "trfo", nullptr},
      {"ratio 1.05 with a phase shift", {y, y, 0.02, 0.03, 1.05, 0.1}, "trfo", nullptr},
      {"ratio 1.05 without phase shift", {y, y, 0.02, 0.0, 1.05, 0.0}, "trfo", nullptr},
      {"non-reciprocal", {y, {0.8, -9.0}, 0.01, 0.02}, "nrtp", nullptr},
      {"both ends open", {y, y, 0.1, 0.1, 1.0, 0.0, false, false}, "line", nullptr},
      {"fault admittance, shunt and load",
       {y, y, 0.1, 0.1},
       "line",
       [](std::vector<std::vector<cplx>>& yb) {
         GFAULT[1] = 2.0, BFAULT[1] = -30.0, YFAULT[1] = std::abs(cplx(2.0, -30.0));
         NBSHUNT = 1, SHUBUS[1] = 2, SHUNT_mp_BSH[1] = 0.3, SHUNT_mp_SHUBR[1] = 1;
         NBLOAD = 1, LOADBUS[1] = 2, GLOAD[1] = 0.5, BLOAD[1] = 0.2, LOADBR[1] = 1;
         yb[0][0] += cplx(2.0, -30.0);
         yb[1][1] += jay * 0.3 + cplx(0.5, -0.2);  // the load draws 0.5 - j0.2 at 1 pu
       }},
      {"solidly faulted bus", {y, y, 0.1, 0.1}, "line",
       [](std::vector<std::vector<cplx>>&) {
         GFAULT[2] = 0.0, BFAULT[2] = -1e5, YFAULT[2] = 1e5;  // exactly the limit
         NBSHUNT = 1, SHUBUS[1] = 2, SHUNT_mp_BSH[1] = 0.3, SHUNT_mp_SHUBR[1] = 1;
       },
       true},
      {"DC bus", {y, y, 0.1, 0.1}, "line", nullptr, false, true},
  };
  for (const Case& c : cases) {
    SetUp();
    set_branch(c.branch, c.kind);
    std::vector<std::vector<cplx>> yb = branch_ybus(c.branch);
    if (c.extra) c.extra(yb);
    DCBUS[1] = c.dc_bus_1 ? 1 : 0;
    build();
    std::vector<double> expected = real_form(yb);
    if (c.solid_fault_at_2) {
      // Bus 2's equation is V2 = 0: identity block, no coupling.
      for (int col = 0; col < 4; ++col) expected[2 * 4 + col] = expected[3 * 4 + col] = 0.0;
      expected[2 * 4 + 2] = expected[3 * 4 + 3] = 1.0;
    }
    if (c.dc_bus_1) expected[0 * 4 + 1] += 1606.0;
    const std::vector<double> jac = dense_jacobian(0, 4);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(jac[i], expected[i], 1e-12) << c.what << " entry " << i;

    const double v[4] = {1.02, -0.1, 0.97, -0.25};  // vx1, vy1, vx2, vy2
    VOLTAGE_mp_VX[1] = v[0], VOLTAGE_mp_VY[1] = v[1], VOLTAGE_mp_VX[2] = v[2], VOLTAGE_mp_VY[2] = v[3];
    double F[5] = {};
    const double x[1] = {};
    const std::int32_t adx[1] = {};
    COMP_NET_MISM(0, F, x, adx);
    for (int r = 0; r < 4; ++r) {
      double jv = 0.0;
      for (int col = 0; col < 4; ++col) jv += jac[r * 4 + col] * v[col];
      if (c.dc_bus_1 && r == 0) jv -= 1606.0 * v[1];
      EXPECT_NEAR(F[r + 1], jv, 1e-12) << c.what << " row " << r + 1;
    }
  }
}

TEST_F(TwoBus, OneToTenLineGivesTheDocumentedValues) {
  set_branch({{1.0, -10.0}, {1.0, -10.0}, 0.1, 0.1}, "line");
  build();
  // Bus blocks first (4 per bus), then the branch's 8 entries.
  const double expected[16] = {-9.9, 1, 1, 9.9, -9.9, 1, 1, 9.9, 10, -1, -1, -10, 10, -1, -1, -10};
  ASSERT_EQ(JAC_PTR[1] - JAC_PTR[0], 16);
  for (int e = 0; e < 16; ++e) EXPECT_DOUBLE_EQ(JAC_VAL[JAC_PTR[0] + e], expected[e]) << e;
  const std::int32_t rows[16] = {1, 1, 2, 2, 3, 3, 4, 4, 1, 1, 2, 2, 3, 3, 4, 4};
  const std::int32_t cols[16] = {1, 2, 1, 2, 3, 4, 3, 4, 3, 4, 3, 4, 1, 2, 1, 2};
  for (int e = 0; e < 16; ++e) {
    EXPECT_EQ(JAC_IROW[JAC_PTR[0] + e], rows[e]) << e;
    EXPECT_EQ(JAC_ICOL[JAC_PTR[0] + e], cols[e]) << e;
  }
}

// With $NET_FREQ_UPD the admittances follow the island speed: shunt
// capacitances and reactive loads scale as physics says, and a series
// inductive branch's reactance grows with the speed.
TEST_F(TwoBus, MismatchFollowsTheIslandSpeed) {
  const cplx z = {0.01, 0.1};  // series R + jX at nominal speed
  set_branch({1.0 / z, 1.0 / z, 0.0, 0.0}, "line");
  NBSHUNT = 2;
  SHUBUS[1] = 1, SHUNT_mp_BSH[1] = 0.4, SHUNT_mp_SHUBR[1] = 1;   // capacitor
  SHUBUS[2] = 2, SHUNT_mp_BSH[2] = -0.3, SHUNT_mp_SHUBR[2] = 1;  // reactor
  NBLOAD = 1, LOADBUS[1] = 2, GLOAD[1] = 0.8, BLOAD[1] = 0.3, LOADBR[1] = 1;
  build();
  const cplx v1 = {1.0, 0.05}, v2 = {0.95, -0.1};
  VOLTAGE_mp_VX[1] = v1.real(), VOLTAGE_mp_VY[1] = v1.imag(), VOLTAGE_mp_VX[2] = v2.real(), VOLTAGE_mp_VY[2] = v2.imag();

  const auto mismatch = [](double w) {
    NET_FREQ_UPD = 1;
    FREQUENCY_mp_OMEGACOI[3][1] = w;
    double F[5] = {};
    const double x[1] = {};
    const std::int32_t adx[1] = {};
    COMP_NET_MISM(0, F, x, adx);
    NET_FREQ_UPD = 0;
    FREQUENCY_mp_OMEGACOI[3][1] = 1.0;
    return std::pair<cplx, cplx>{{F[2], F[1]}, {F[4], F[3]}};
  };
  for (double w : {1.0, 1.02}) {
    // The load is a series R + jX drawing 0.8 + j0.3 at 1 pu.
    const cplx z_load = 1.0 / cplx(0.8, -0.3);
    const cplx z_load_w = {z_load.real(), z_load.imag() * w};
    const cplx y_line = 1.0 / cplx(z.real(), z.imag() * w);
    const cplx i1 = y_line * (v1 - v2) + jay * 0.4 * w * v1;
    const cplx i2 = y_line * (v2 - v1) + jay * (-0.3 / w) * v2 + v2 / z_load_w;
    const auto [f1, f2] = mismatch(w);
    EXPECT_NEAR(std::abs(f1 - i1), 0.0, 1e-12) << w;
    EXPECT_NEAR(std::abs(f2 - i2), 0.0, 1e-12) << w;
  }
}

namespace {

// The states of the machines at their initial point, and their first
// positions, as the engines hand them to the mismatch.
struct MachineStates {
  std::vector<double> x;
  std::vector<std::int32_t> adx;
};

MachineStates initial_machine_states() {
  MachineStates m;
  const std::int32_t n = integrated_state_count();
  m.x.assign(n + 1, 0.0);
  for (std::int32_t i = 1; i <= n; ++i) m.x[i] = XSYNC_H[3][i];
  m.adx.assign(SYNC_mp_NBSYNC + 1, 0);
  for (std::int32_t k = 1; k <= SYNC_mp_NBSYNC; ++k) m.adx[k] = ADXSYNC[k];
  return m;
}

std::vector<double> mismatch(const MachineStates& m) {
  std::vector<double> F(2 * NBBUS + 1, 0.0);
  COMP_NET_MISM(0, F.data(), m.x.data(), m.adx.data());
  return F;
}

void set_voltages(const std::vector<double>& v) {
  for (std::int32_t q = 1; q <= NBBUS; ++q) {
    VOLTAGE_mp_VX[q] = v[2 * q - 2];
    VOLTAGE_mp_VY[q] = v[2 * q - 1];
  }
}

std::vector<double> load_flow_voltages() {
  std::vector<double> v(2 * NBBUS);
  for (std::int32_t q = 1; q <= NBBUS; ++q) {
    v[2 * q - 2] = BUS_mp_MAGV0[q] * std::cos(BUS_mp_PHAV0[q]);
    v[2 * q - 1] = BUS_mp_MAGV0[q] * std::sin(BUS_mp_PHAV0[q]);
  }
  return v;
}

const std::string three_bus_machine =
    "FNOM 50. ;\n"
    "SYNC_MACH G1 G 1. 1. 0. 0. 500. 500. 4. 0. 1. XT 0.15 2.0 0.3 0.25 1.9 0.5 0.3 0. 1. 0.005 8. 0.03 0.4 0.05 "
    "EXC CONSTANT TOR CONSTANT ;\n";

}  // namespace

// At the load-flow voltages every bus is balanced: the branches, shunts and
// loads take what the machine and the mismatch loads were sized for. One
// Newton step on the network alone, the machines held at their currents,
// brings voltages perturbed by 1 % back to the load flow.
TEST(NetworkEquations, LoadFlowIsBalancedAndOneNewtonStepReturnsToIt) {
  for (const std::vector<std::string>& files :
       {std::vector<std::string>{nettest::data_file("three_bus_lf.dat"), three_bus_machine},
        std::vector<std::string>{nettest::data_file("ten_bus.dat")}}) {
    LogCapture log;
    nettest::build_case(log, files);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    const MachineStates m = initial_machine_states();
    const std::vector<double> v0 = load_flow_voltages();
    set_voltages(v0);
    const std::vector<double> F0 = mismatch(m);
    for (std::int32_t r = 1; r <= 2 * NBBUS; ++r) EXPECT_LT(std::abs(F0[r]), 1e-8) << NBBUS << " buses, row " << r;

    std::vector<double> v = v0;
    for (std::size_t i = 0; i < v.size(); ++i) v[i] *= (i % 3 == 0) ? 1.01 : 0.99;
    set_voltages(v);
    std::vector<double> F = mismatch(m);
    COMP_NET_JACOB(0);
    std::int32_t ierr = 0;
    SPARSE_SOLVERS_mp_ANA_JACOB(0, ierr);
    ASSERT_EQ(ierr, 0);
    SPARSE_SOLVERS_mp_FAC_JACOB(0, ierr);
    ASSERT_EQ(ierr, 0);
    SPARSE_SOLVERS_mp_SUBS_RHS(0, F.data() + 1, 0, ierr);
    ASSERT_EQ(ierr, 0);
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i] - F[i + 1], v0[i], 1e-6) << NBBUS << " buses, " << i;
    SPARSE_SOLVERS_mp_FINALIZE_SPARSE_SOLVER(0, ierr);
  }
}

// The Jacobian of the ten-bus case against central differences of the
// mismatch, column by column.
TEST(NetworkEquations, JacobianIsTheDerivativeOfTheMismatch) {
  LogCapture log;
  nettest::build_case(log, {nettest::data_file("ten_bus.dat")});
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  ASSERT_EQ(NBBUS, 10);
  const MachineStates m = initial_machine_states();
  const std::int32_t n = 2 * NBBUS;
  COMP_NET_JACOB(0);
  const std::vector<double> jac = dense_jacobian(0, n);
  const std::vector<double> v0 = load_flow_voltages();
  const double h = 1e-6;
  for (std::int32_t col = 0; col < n; ++col) {
    std::vector<double> v = v0;
    v[col] = v0[col] + h;
    set_voltages(v);
    const std::vector<double> fp = mismatch(m);
    v[col] = v0[col] - h;
    set_voltages(v);
    const std::vector<double> fm = mismatch(m);
    for (std::int32_t r = 0; r < n; ++r)
      EXPECT_NEAR((fp[r + 1] - fm[r + 1]) / (2 * h), jac[static_cast<std::size_t>(r) * n + col], 1e-6)
          << "row " << r + 1 << " column " << col + 1;
  }
  set_voltages(v0);
}

// A machine out of service injects nothing; a solidly faulted bus returns
// its own voltage whatever is connected to it.
TEST(NetworkEquations, OutOfServiceMachineAndSolidFault) {
  LogCapture log;
  nettest::build_case(log, {nettest::data_file("three_bus_lf.dat"), three_bus_machine});
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  const MachineStates m = initial_machine_states();
  set_voltages(load_flow_voltages());
  const std::int32_t g = INJ_mp_BUS_INJ[1];
  INJBR[1] = 0;
  std::vector<double> F = mismatch(m);
  INJBR[1] = 1;
  EXPECT_NEAR(F[2 * g - 1], m.x[ADXSYNC[1] + park::iy - 1], 1e-8);
  EXPECT_NEAR(F[2 * g], m.x[ADXSYNC[1] + park::ix - 1], 1e-8);

  YFAULT[g] = MAXFAULT;
  F = mismatch(m);
  YFAULT[g] = 0.0;
  EXPECT_EQ(F[2 * g - 1], VOLTAGE_mp_VX[g]);
  EXPECT_EQ(F[2 * g], VOLTAGE_mp_VY[g]);
}

// Branch admittances are kept between evaluations, yet any change of a
// branch's data reaches the very next evaluation, whoever makes it (here
// written straight into the tables, as events, ramps and model libraries
// do): the mismatch and the Jacobian equal, bit for bit, those computed
// with nothing kept, and differ from the ones before the change.
TEST(NetworkEquations, BranchChangesReachTheNextEvaluation) {
  LogCapture log;
  nettest::build_case(log, {nettest::data_file("ten_bus.dat")});
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  const MachineStates m = initial_machine_states();
  std::vector<double> v = load_flow_voltages();
  for (std::size_t i = 0; i < v.size(); ++i) v[i] *= 1.0 + 0.01 * static_cast<double>(i % 5);
  set_voltages(v);
  auto evaluate = [&m] {
    COMP_NET_JACOB(0);
    std::vector<double> out(JAC_VAL + JAC_PTR[0], JAC_VAL + JAC_PTR[1]);
    const std::vector<double> F = mismatch(m);
    out.insert(out.end(), F.begin(), F.end());
    return out;
  };
  auto branch = [](const char* name) {
    for (std::int32_t k = 1; k <= NBBRA; ++k)
      if (BRANCH_mp_BRANAME[k] == name) return k;
    ADD_FAILURE() << name;
    return 0;
  };
  struct Change {
    const char* what;
    double* value;
    double to;
  };
  const Change changes[] = {
      {"ratio of TP", &BRANCH_mp_MAGN[branch("TP")], 1.03},
      {"phase shift of TQ", &BRAPHASE[branch("TQ")], -0.1},
      {"shunt at the origin of L12", &BSH_ORIG[branch("L12")], 0.5},
      {"shunt at the inner node of TO, open at its origin", &BSH_EXTR[branch("TO")], 0.2},
      {"series conductance of LM", &GSER_OE[branch("LM")], 3.0},
      {"extremity pair of NR", &BSER_EO[branch("NR")], -5.0},
  };
  const std::vector<double> first = evaluate();
  for (const Change& c : changes) {
    const double saved = *c.value;
    *c.value = c.to;
    const std::vector<double> kept = evaluate();
    REUSE.branch_admittances = false;
    const std::vector<double> fresh = evaluate();
    REUSE.branch_admittances = true;
    EXPECT_EQ(kept, fresh) << c.what;
    EXPECT_NE(kept, first) << c.what;
    *c.value = saved;
    EXPECT_EQ(evaluate(), first) << c.what << " undone";
  }
}
