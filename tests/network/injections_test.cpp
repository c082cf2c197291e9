// The initial operating point: bus injections at the load-flow voltages,
// impedance loads and the mismatch loads that balance what is left.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "core/settings.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/island.hpp"
#include "network/load.hpp"
#include "network/shunt.hpp"
#include "network/voltage.hpp"
#include "network_test_support.hpp"

using nettest::read_case;
using nettest::Upto;
using testsupport::LogCapture;
using cplx = std::complex<double>;

namespace {
std::string P(std::string_view s, std::size_t n = 20) { return fpad(s, n); }
}  // namespace

namespace {

// Bus voltage from its LFRESV record.
cplx lf_voltage(std::int32_t b) { return std::polar(BUS_mp_MAGV0[b], BUS_mp_PHAV0[b]); }

// Powers leaving G, A and B of the three-bus fixture, from its record data
// converted by hand (100 MVA base): the transformer G-A with R 0.5 %,
// X 12 %, B 1 % on 500 MVA and ratio 1.04 at A; the line A-B with 3.2 ohm,
// 32 ohm and 100 uS at each end on a 400 kV base.
struct ThreeBusFlows {
  cplx g, a, b;
};
ThreeBusFlows three_bus_flows(cplx vg, cplx va, cplx vb) {
  const cplx y_t = 1.0 / cplx(0.005 * 100 / 500, 0.12 * 100 / 500);
  const double bo_t = 0.01 * 500 / 100;
  const double n = 1.04;
  const double zb = 400.0 * 400.0 / 100.0;
  const cplx y_l = 1.0 / cplx(3.2 / zb, 32.0 / zb);
  const double b_l = 100e-6 * zb;
  const cplx vk = va / n;  // inner node of the transformer
  const cplx i_g = (vg - vk) * y_t + cplx(0, bo_t) * vg;
  const cplx i_k = (vk - vg) * y_t;
  const cplx i_ab = (va - vb) * y_l + cplx(0, b_l) * va;
  const cplx i_ba = (vb - va) * y_l + cplx(0, b_l) * vb;
  return {vg * std::conj(i_g), vk * std::conj(i_k) + va * std::conj(i_ab), vb * std::conj(i_ba)};
}

}  // namespace

TEST(Injections, ThreeBusMatchesIndependentLoadFlow) {
  LogCapture log;
  read_case(log, {nettest::data_file("three_bus_lf.dat")}, Upto::injections);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  ASSERT_EQ(NBBUS, 3);
  const ThreeBusFlows s = three_bus_flows(lf_voltage(1), lf_voltage(2), lf_voltage(3));
  const cplx computed[] = {s.g, s.a, s.b};
  for (std::int32_t b = 1; b <= 3; ++b) {
    EXPECT_NEAR(PBUS0[b], computed[b - 1].real(), 1e-8) << b;
    EXPECT_NEAR(QBUS0[b], computed[b - 1].imag(), 1e-8) << b;
    EXPECT_EQ(PMISM[b], PBUS0[b]);
    EXPECT_EQ(QMISM[b], QBUS0[b]);
  }
  // A solved load flow: nothing to inject at A, the load drawn at B.
  EXPECT_NEAR(PBUS0[2], 0.0, 1e-8);
  EXPECT_NEAR(QBUS0[2], 0.0, 1e-8);
  EXPECT_NEAR(PBUS0[3], -3.0, 1e-8);
  EXPECT_NEAR(QBUS0[3], -1.0, 1e-8);
}

TEST(Injections, MismatchLoadsBalanceEveryBus) {
  LogCapture log;
  read_case(log, {nettest::data_file("three_bus_lf.dat")}, Upto::imploads, true);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  // LD takes half of B's active load and 40 Mvar; what B and G still lack
  // becomes M_B and M_G; A is balanced and gets none.
  ASSERT_EQ(NBLOAD, 3);
  EXPECT_TRUE(LOADNAME[1] == "LD");
  EXPECT_TRUE(LOADNAME[2] == "M_G");
  EXPECT_TRUE(LOADNAME[3] == "M_B");
  const double vb2 = std::norm(lf_voltage(3));
  EXPECT_NEAR(GLOAD[1], 1.5 / vb2, 1e-12);
  EXPECT_NEAR(BLOAD[1], 0.4 / vb2, 1e-12);

  // With every load's admittance, no bus injects or draws anything more:
  // the power leaving into the network equals minus the loads' own.
  const ThreeBusFlows s = three_bus_flows(lf_voltage(1), lf_voltage(2), lf_voltage(3));
  cplx net[] = {s.g, s.a, s.b};
  for (std::int32_t l = 1; l <= NBLOAD; ++l) {
    const std::int32_t b = LOADBUS[l];
    net[b - 1] += cplx(GLOAD[l], BLOAD[l]) * std::norm(lf_voltage(b));
    EXPECT_EQ(LOADBR[l], 1);
  }
  for (int b = 0; b < 3; ++b) EXPECT_LT(std::abs(net[b]), 1e-8) << b;
  for (std::int32_t b = 1; b <= 3; ++b) {
    EXPECT_EQ(PMISM[b], b == 2 ? PBUS0[2] : 0.0);
    EXPECT_EQ(QMISM[b], b == 2 ? QBUS0[2] : 0.0);
  }
  EXPECT_TRUE(nettest::contains(log.text(), "    3 impedance loads extracted from records or created from mismatches\n"))
      << log.text();
}

TEST(Injections, MismatchLoadThresholdIsStrict) {
  // One bus with only a shunt: its mismatch current is the shunt's Mvar.
  // With NETTOL at exactly that current no load is made; just below, one is.
  for (const auto& [tol, loads] : {std::pair{"0.5", 0}, std::pair{"0.4999999", 1}}) {
    LogCapture log;
    read_case(log, {std::string("$NEWTON_TOLER ") + tol + " 5.e-4 5.e-4 ;\nBUS B1 400. ;\nLFRESV B1 1.0 0. ;\n"
                    "SHUNT S1 B1 50. 1 ;\n"},
              Upto::imploads);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    EXPECT_EQ(NBLOAD, loads) << tol;
    EXPECT_EQ(QMISM[1], loads ? 0.0 : -0.5) << tol;
  }
}

TEST(Injections, ImpedanceLoadRecords) {
  const std::string net = "BUS B1 400. ;\nBUS B2 400. ;\nLINE L B1 B2 0. 16. 0. 100. 1 ;\n"
                          "LFRESV B1 0.98 0. ;\nLFRESV B2 0. 0. ;\n";
  LogCapture log;
  read_case(log, {net + "IMPLOAD P1 B1 0. 0. 50. 20. ;\nIMPLOAD P2 B2 0. 0. 10. 0. ;\n"}, Upto::imploads);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  // 50 MW, 20 Mvar at 0.98 pu on 100 MVA; the load at the dead bus is skipped.
  ASSERT_GE(NBLOAD, 1);
  EXPECT_TRUE(LOADNAME[1] == "P1");
  EXPECT_DOUBLE_EQ(GLOAD[1], 0.5 / 0.9604);
  EXPECT_DOUBLE_EQ(BLOAD[1], 0.2 / 0.9604);
  EXPECT_TRUE(nettest::contains(log.text(), "Impedance load " + P("P2") + " at bus " + P("B2", 18) + " with zero "
                                            "voltage: record skipped\n"))
      << log.text();

  struct Refusal {
    const char* record;
    std::string line;
  } refusals[] = {
      {"IMPLOAD M_X B1 0. 0. 1. 1. ;", "IMPLOAD " + P("M_X") + " starts with the reserved prefix M_"},
      {"IMPLOAD P B1 0.3 0. 10. 0. ;",
       "Impedance load " + P("P") + ": either the fraction or the active power picked up must be zero."},
      {"IMPLOAD P B9 0. 0. 1. 1. ;", "IMPLOAD " + P("P") + " involves the unknown bus " + P("B9")},
      {"IMPLOAD P B1 0. 0. 1. ;", "IMPLOAD " + P("P") + " : record has not 6 fields"},
      {"IMPLOAD P B1 0. 0. 1. 1. ;\nIMPLOAD P B1 0. 0. 1. 1. ;", "IMPLOAD " + P("P") + " redefined. Not allowed"},
  };
  for (const auto& r : refusals) {
    LogCapture l2;
    read_case(l2, {net + r.record + "\n"}, Upto::imploads);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << r.record;
    EXPECT_TRUE(nettest::contains(l2.text(), "STOP CALL FROM get_imploads")) << l2.text();
    EXPECT_TRUE(nettest::contains(l2.text(), r.line + "\n")) << l2.text();
  }
}

TEST(Injections, OpenBranchEnds) {
  // A line between B1 and B2 at 1 pu: open at both ends it adds nothing;
  // open at the extremity B1 sees its own shunt plus the series branch
  // loaded by the far shunt (a pi line: y in series with jb, in parallel
  // with jb).
  const double zb = 1600.0, r = 3.2 / zb, x = 32.0 / zb, b = 400e-6 * zb;
  const cplx y = 1.0 / cplx(r, x);
  const cplx far = 1.0 / (1.0 / y + 1.0 / cplx(0, b));
  const cplx expected_b1 = std::conj(cplx(0, b) + far);  // V = 1: S = conj(Y)
  struct Case {
    const char* breakers;
    cplx b1, b2;
  } cases[] = {{"0 0", 0.0, 0.0}, {"1 0", expected_b1, 0.0}, {"0 1", 0.0, expected_b1}};
  for (const auto& c : cases) {
    LogCapture log;
    read_case(log, {std::string("BUS B1 400. ;\nBUS B2 400. ;\nLINE L B1 B2 3.2 32. 400. 100. ") + c.breakers +
                    " ;\nLFRESV B1 1. 0. ;\nLFRESV B2 1. 0. ;\n"},
              Upto::injections);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    EXPECT_NEAR(PBUS0[1], c.b1.real(), 1e-12) << c.breakers;
    EXPECT_NEAR(QBUS0[1], c.b1.imag(), 1e-12) << c.breakers;
    EXPECT_NEAR(PBUS0[2], c.b2.real(), 1e-12) << c.breakers;
    EXPECT_NEAR(QBUS0[2], c.b2.imag(), 1e-12) << c.breakers;
  }
}

TEST(Injections, ShuntsAndDeadBuses) {
  LogCapture log;
  read_case(log,
            {"$S_BASE 200. ;\nBUS B1 400. ;\nBUS B2 400. ;\nLFRESV B1 1.01 0. ;\nLFRESV B2 0. 0. ;\n"
             "SHUNT C1 B1 50. 7 ;\nSHUNT C2 B2 50. 1 ;\nSHUNT d_C3 B2 50. 0 ;\n"},
            Upto::injections, true);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  ASSERT_EQ(NBSHUNT, 3);
  EXPECT_DOUBLE_EQ(SHUNT_mp_BSH[1], 0.25);
  EXPECT_EQ(SHUNT_mp_SHUBR[1], 1);
  EXPECT_EQ(SHUNT_mp_SHUBR[2], 0);
  EXPECT_EQ(SHUNT_mp_SHUBR[3], 0);
  EXPECT_DOUBLE_EQ(QBUS0[1], -0.25 * 1.01 * 1.01);
  const std::string text = log.text();
  // Only the shunt that the record had closed is reported.
  EXPECT_TRUE(nettest::contains(text, "shunt " + P("C2") + " at bus " + P("B2", 18) + " with zero voltage: breaker open\n"))
      << text;
  EXPECT_FALSE(nettest::contains(text, "shunt d_C3")) << text;
  EXPECT_TRUE(nettest::contains(text, "    3 shunts extracted from records\n")) << text;

  // Initial rectangular voltages: 0 at a bus of no island.
  ISLAND_mp_ISL[1] = 1;
  ISLAND_mp_ISL[2] = 0;
  BUS_mp_MAGV0[2] = 1.0;
  BUS_mp_PHAV0[1] = 0.3;
  COMP_INIT_VXVY();
  EXPECT_DOUBLE_EQ(VOLTAGE_mp_VX[1], 1.01 * std::cos(0.3));
  EXPECT_DOUBLE_EQ(VOLTAGE_mp_VY[1], 1.01 * std::sin(0.3));
  EXPECT_EQ(VOLTAGE_mp_VX[2], 0.0);
  EXPECT_EQ(VOLTAGE_mp_VY_H[1], VOLTAGE_mp_VY[1]);
  ISLAND_mp_ISL[1] = 0;
}

TEST(Injections, LoadFlowVoltageRecords) {
  const std::string buses = "BUS B1 400. ;\nBUS B2 400. ;\nBUS B3 400. ;\n";
  struct Case {
    const char* records;
    bool error;
    const char* text;
  } cases[] = {
      {"LFRESV B1 1. 0. ;\nLFRESV B2 2.0 0. ;\nLFRESV B3 2.0000001 0. ;\n", false,
       "WARNING CALL FROM get_init_voltages: \ninitial voltage magnitude at bus B3 is too large, recheck\n"},
      {"LFRESV B1 -1. 0. ;\n", true, "initial voltage magnitude at bus B1 is negative\n"},
      {"LFRESV B1 1. ;\n", true, "LFRESV B1 : record must have 3 fields\n"},
      {"LFRESV B9 1. 0. ;\n", true, "LFRESV B9 : involves the unknown bus\n"},
      {"LFRESV B1 1. x ;\n", true, "LFRESV B1 : field 3 is not a valid number\n"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    read_case(log, {buses + c.records}, Upto::voltages);
    EXPECT_EQ(static_cast<bool>(SETTINGS_mp_ERROR_FLAG), c.error) << c.records;
    EXPECT_TRUE(nettest::contains(log.text(), c.text)) << log.text();
    if (!c.error) {
      EXPECT_FALSE(nettest::contains(log.text(), "at bus B2 is too large")) << log.text();
      EXPECT_EQ(BUS_mp_MAGV0[3], 2.0000001);
    }
  }
  // Every bus without a record is reported before the start-up ends.
  LogCapture log;
  read_case(log, {buses}, Upto::voltages);
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  for (const char* b : {"B1\n", "B2\n", "B3\n"})
    EXPECT_TRUE(nettest::contains(log.text(), std::string("LFRESV record missing at bus ") + b)) << log.text();
}
