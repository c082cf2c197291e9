// Flow helpers: branch flows for every breaker state against the phasor
// circuit of the branch (π model, series admittance, end shunts, ideal
// transformer at the extremity), their agreement with the currents of the
// network mismatch, and the shunt, load and machine helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/settings.hpp"
#include "events/flows.hpp"
#include "network/network_test_support.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/island.hpp"
#include "network/load.hpp"
#include "network/net_jacob.hpp"
#include "network/net_topo.hpp"
#include "network/network_equations.hpp"
#include "network/shunt.hpp"
#include "network/topology.hpp"
#include "network/voltage.hpp"
#include "support/log_capture.hpp"

using cplx = std::complex<double>;

namespace {

const cplx j{0.0, 1.0};

struct Branch {
  const char* kind;
  cplx y_oe, y_eo;  // series admittance seen from the origin and from the extremity
  double bo, be, n, phi;
  bool closed_o, closed_e;
};

// End currents of the branch circuit: origin o, inner node k joined to o by
// the series admittance, shunts at o and k, and an ideal transformer of
// ratio n and phase φ with Vk = Ve e^{-jφ} / n. The transformer conserves
// power, so Ie = Ik e^{+jφ} / n (Ik the current leaving k into the branch).
// An open end disconnects its bus: the branch hangs from the closed one.
std::pair<cplx, cplx> circuit_currents(const Branch& b, cplx vo, cplx ve) {
  const cplx t = std::polar(1.0 / b.n, -b.phi);  // Vk = t Ve
  auto series = [](cplx y, double b_shunt) { return 1.0 / (1.0 / y + 1.0 / (j * b_shunt)); };
  if (b.closed_o && b.closed_e) {
    const cplx vk = t * ve;
    const cplx io = (b.y_oe + j * b.bo) * vo - b.y_oe * vk;
    const cplx ik = (b.y_eo + j * b.be) * vk - b.y_eo * vo;
    return {io, ik * std::conj(t)};
  }
  if (b.closed_o) return {vo * (j * b.bo + (b.be != 0.0 ? series(b.y_oe, b.be) : 0.0)), 0.0};
  if (b.closed_e) {
    const cplx ik = t * ve * (j * b.be + (b.bo != 0.0 ? series(b.y_eo, b.bo) : 0.0));
    return {0.0, ik * std::conj(t)};
  }
  return {0.0, 0.0};
}

// Two buses joined by branch 1, straight in the tables, nothing else.
class FlowsTwoBus : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::two_bus_tables();
    BRATWOP[1] = 0;
    VOLTAGE_mp_VX_H[1] = VOLTAGE_mp_VX[1] = vo.real(), VOLTAGE_mp_VY_H[1] = VOLTAGE_mp_VY[1] = vo.imag();
    VOLTAGE_mp_VX_H[2] = VOLTAGE_mp_VX[2] = ve.real(), VOLTAGE_mp_VY_H[2] = VOLTAGE_mp_VY[2] = ve.imag();
  }

  void set_branch(const Branch& b) {
    BRANCH_mp_BRATYPE[1].assign(b.kind);
    GSER_OE[1] = b.y_oe.real(), BSER_OE[1] = b.y_oe.imag();
    GSER_EO[1] = b.y_eo.real(), BSER_EO[1] = b.y_eo.imag();
    BSH_ORIG[1] = b.bo, BSH_EXTR[1] = b.be;
    BRANCH_mp_MAGN[1] = b.n, BRAPHASE[1] = b.phi;
    BRANCH_mp_BRABR_ORIG[1] = b.closed_o ? 1 : 0;
    BRANCH_mp_BRABR_EXTR[1] = b.closed_e ? 1 : 0;
  }

  const cplx vo{1.02, -0.1}, ve{0.97, -0.25};
  testsupport::LogCapture log_;
};

}  // namespace

// Every breaker state and branch kind: the currents and powers at both ends
// against the circuit, and the currents the network mismatch sees at each
// bus (the branch is the only thing connected, so they are the same).
TEST_F(FlowsTwoBus, BranchFlowsFollowTheCircuitAndTheNetworkEquations) {
  const cplx y{1.0, -10.0};
  const Branch cases[] = {
      {"trfo", y, y, 0.02, 0.03, 1.05, 0.1, true, true},        // ratio and phase shift
      {"line", y, y, 0.1, 0.1, 1.0, 0.0, true, true},
      {"nrtp", y, {0.8, -9.0}, 0.01, 0.02, 1.0, 0.0, true, true},  // no phase shift, own extremity pair
      {"trfo", y, y, 0.1, 0.05, 1.05, 0.2, true, false},       // extremity open
      {"trfo", y, y, 0.1, 0.05, 1.05, 0.2, false, true},       // origin open: its shunt seen through n
      {"trfo", y, y, 0.1, 0.0, 1.05, 0.0, true, false},        // extremity open without its shunt
      {"line", y, y, 0.1, 0.1, 1.0, 0.0, false, false},
  };
  for (const Branch& b : cases) {
    SetUp();
    set_branch(b);
    const std::string what = std::string(b.kind) + " closed " + std::to_string(b.closed_o) + std::to_string(b.closed_e);
    const auto [io, ie] = circuit_currents(b, vo, ve);

    const std::int32_t k = 1;
    double a[4];
    const logical current = 0, power = 1;
    pqbra(&k, &a[0], &a[1], &a[2], &a[3], &current);
    EXPECT_NEAR(a[0], io.real(), 1e-12) << what;
    EXPECT_NEAR(a[1], io.imag(), 1e-12) << what;
    EXPECT_NEAR(a[2], ie.real(), 1e-12) << what;
    EXPECT_NEAR(a[3], ie.imag(), 1e-12) << what;

    pqbra(&k, &a[0], &a[1], &a[2], &a[3], &power);
    const cplx so = vo * std::conj(io), se = ve * std::conj(ie);
    EXPECT_NEAR(a[0], so.real(), 1e-12) << what;
    EXPECT_NEAR(a[1], so.imag(), 1e-12) << what;
    EXPECT_NEAR(a[2], se.real(), 1e-12) << what;
    EXPECT_NEAR(a[3], se.imag(), 1e-12) << what;

    BUILD_NET_TOPOL_POINTERS();
    BUILD_DDM_TOPOL_POINTERS();
    double F[5] = {};
    const double x[1] = {};
    const std::int32_t adx[1] = {};
    COMP_NET_MISM(0, F, x, adx);
    pqbra(&k, &a[0], &a[1], &a[2], &a[3], &current);
    EXPECT_NEAR(F[2], a[0], 1e-12) << what;  // row 2q is ix, row 2q-1 iy
    EXPECT_NEAR(F[1], a[1], 1e-12) << what;
    EXPECT_NEAR(F[4], a[2], 1e-12) << what;
    EXPECT_NEAR(F[3], a[3], 1e-12) << what;
  }
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
}

TEST_F(FlowsTwoBus, LosslessLineCarriesTheSamePowerAtBothEnds) {
  set_branch({"line", {0.0, -12.0}, {0.0, -12.0}, 0.0, 0.0, 1.0, 0.0, true, true});
  const std::int32_t k = 1;
  double a[4];
  pqbra(&k, &a[0], &a[1], &a[2], &a[3], nullptr);  // no selection: power form
  EXPECT_GT(std::abs(a[0]), 0.1);
  EXPECT_NEAR(a[0] + a[2], 0.0, 1e-12);
  // Without shunts the reactive powers sum to the series losses |I|² X.
  const cplx i = (vo - ve) * cplx(0.0, -12.0);
  EXPECT_NEAR(a[1] + a[3], std::norm(i) / 12.0, 1e-12);
}

TEST_F(FlowsTwoBus, ShuntLoadAndMachineHelpers) {
  NBSHUNT = 1, SHUBUS[1] = 2, SHUNT_mp_BSH[1] = 0.3, SHUNT_mp_SHUBR[1] = 1;
  NBLOAD = 1, LOADBUS[1] = 2, GLOAD[1] = 0.5, BLOAD[1] = 0.2, LOADBR[1] = 1;
  const double v2 = std::norm(ve);
  double p, q;
  OBSERV_MOD_mp_QSHUNT(1, q);
  EXPECT_NEAR(q, 0.3 * v2, 1e-15);
  OBSERV_MOD_mp_PQLOAD(1, p, q);
  EXPECT_NEAR(p, 0.5 * v2, 1e-15);
  EXPECT_NEAR(q, 0.2 * v2, 1e-15);
  SHUNT_mp_SHUBR[1] = 0, LOADBR[1] = 0;
  OBSERV_MOD_mp_QSHUNT(1, q);
  EXPECT_EQ(q, 0.0);
  OBSERV_MOD_mp_PQLOAD(1, p, q);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(q, 0.0);

  // A machine at bus 1 injecting (ix, iy) = (0.8, -0.3): S = V conj(I).
  SYNC_mp_NBSYNC = 1, INJ_mp_BUS_INJ[1] = 1, INJBR[1] = 1, ADXSYNC[1] = 1;
  XSYNC_H[3][1] = -0.3, XSYNC_H[3][2] = 0.8;
  const cplx s = vo * std::conj(cplx(0.8, -0.3));
  OBSERV_MOD_mp_PQSYNC(1, p, q);
  EXPECT_NEAR(p, s.real(), 1e-15);
  EXPECT_NEAR(q, s.imag(), 1e-15);
  INJBR[1] = 0;
  OBSERV_MOD_mp_PQSYNC(1, p, q);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(q, 0.0);
}

// E'q = ψf Lmd,sat / (Lf + Lmd,sat) and E'd = −ψq1 Lq1 / (Lmq,sat + Lq1),
// the magnetising inductances reduced by 1 / (1 + M |ψa|^N).
TEST(FlowHelpers, TransientVoltagesWithSaturation) {
  LMD[1] = 1.8, LMQ[1] = 1.7, LLF[1] = 0.2, LLQ1[1] = 0.4, M[1] = 0.1, N[1] = 6.0;
  double epq, epd;
  OBSERV_MOD_mp_COMPUTE_EPQ_EPD(1, 0.0, 0.0, 0.0, 0.0, epq, epd);
  EXPECT_EQ(epq, 0.0);
  EXPECT_EQ(epd, 0.0);
  const double psia = std::hypot(0.9, 0.4);
  const double k = 1.0 / (1.0 + 0.1 * std::pow(psia, 6.0));
  OBSERV_MOD_mp_COMPUTE_EPQ_EPD(1, 0.9, 0.4, 1.3, 0.25, epq, epd);
  EXPECT_NEAR(epq, 1.3 * 1.8 * k / (0.2 + 1.8 * k), 1e-14);
  EXPECT_NEAR(epd, -0.25 * 0.4 / (1.7 * k + 0.4), 1e-14);

  // Without saturation (M = 0) the exponent plays no part, even one whose
  // power of a flux below 1 is infinite.
  M[1] = 0.0, N[1] = -1e20;
  OBSERV_MOD_mp_COMPUTE_EPQ_EPD(1, 0.6, 0.3, 1.3, 0.25, epq, epd);
  EXPECT_NEAR(epq, 1.3 * 1.8 / (0.2 + 1.8), 1e-14);
  EXPECT_NEAR(epd, -0.25 * 0.4 / (1.7 + 0.4), 1e-14);
  M[1] = 0.1, N[1] = 6.0;
}

// A "link" branch carries its two-port's end currents, breaker or not; a
// branch between two network systems gives its flows on its own base, the
// system base, by which its recorded powers are scaled.
TEST_F(FlowsTwoBus, LinkBranchesAndBranchesBetweenSystems) {
  const Branch line{"line", {1.0, -10.0}, {1.0, -10.0}, 0.1, 0.1, 1.0, 0.0, true, true};
  set_branch(line);
  const auto [io, ie] = circuit_currents(line, vo, ve);
  NET_TOPO_mp_SBASES[1] = 10.0;
  NET_TOPO_mp_BUSSUBNET[2] = 1;
  const BranchEndValues c = branch_end_values(1, false);
  EXPECT_NEAR(c.a1, io.real(), 1e-12);
  EXPECT_NEAR(c.a4, ie.imag(), 1e-12);
  EXPECT_EQ(branch_power_base(1), 100.0);
  NET_TOPO_mp_SBASES[0] = 50.0;
  NET_TOPO_mp_BUSSUBNET[1] = 1;
  EXPECT_EQ(branch_power_base(1), 10.0);
  NET_TOPO_mp_BUSSUBNET[1] = NET_TOPO_mp_BUSSUBNET[2] = 0;
  NET_TOPO_mp_SBASES[0] = 100.0;

  BRANCH_mp_BRATYPE[1].assign("link");
  BRATWOP[1] = 1;
  TWOP_mp_TWOPBR[1] = 0;
  TWOP_mp_ADXTWOP[1] = 5;
  POSIYORIG[1] = 1, POSIXORIG[1] = 2, POSIYEXTR[1] = 3, POSIXEXTR[1] = 4;
  const double x[4] = {0.1, 0.2, -0.3, -0.4};  // iy1, ix1, iy2, ix2
  for (int k = 0; k < 4; ++k) TWOP_mp_XTWOP_H[3][5 + k] = x[k];
  const BranchEndValues i = branch_end_values(1, false);
  EXPECT_EQ(i.a1, 0.2);
  EXPECT_EQ(i.a2, 0.1);
  EXPECT_EQ(i.a3, -0.4);
  EXPECT_EQ(i.a4, -0.3);
  const BranchEndValues s = branch_end_values(1, true);
  const cplx s1 = vo * std::conj(cplx(0.2, 0.1)), s2 = ve * std::conj(cplx(-0.4, -0.3));
  EXPECT_NEAR(s.a1, s1.real(), 1e-15);
  EXPECT_NEAR(s.a2, s1.imag(), 1e-15);
  EXPECT_NEAR(s.a3, s2.real(), 1e-15);
  EXPECT_NEAR(s.a4, s2.imag(), 1e-15);
  BRATWOP[1] = 0;
}
