// Buses, sub-networks and branches read from their records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/search.hpp"
#include "core/settings.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/net_topo.hpp"
#include "network_test_support.hpp"

using nettest::contains;
using nettest::read_case;
using nettest::Upto;
using testsupport::LogCapture;

namespace {
// A name as the messages print it, blank-padded to its field's width.
std::string P(std::string_view s, std::size_t n = 20) { return fpad(s, n); }
}  // namespace

namespace {

// Three AC buses (two at 400 kV, one at 20 kV) and two DC buses at 300 kV, read before each test's
// own records.
const std::string ac_buses = "BUS B1 400. ;\nBUS B2 400. ;\nBUS G1 20. ;\nBUSDC D1 300. ;\nBUSDC D2 300. ;\n";

// Reads the buses of `ac_buses` and `records`; the run must succeed.
std::string read_ok(const std::string& records, const std::string& settings = "") {
  // `settings` goes in front of the bus records, so $-lines such as ZMIN take effect before any
  // branch is read.
  LogCapture log;
  read_case(log, {settings + ac_buses + records}, Upto::network, true);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  return log.text();
}

}  // namespace

TEST(Branches, UnitConversions) {
  const std::string log = read_ok(
      "LINE L1 B1 B2 3.2 32. 100. 1000. 1 ;\n"
      "LINE L0 B1 B2 0. 0. 0. 100. 1 0 ;\n"
      "LINE LD D1 D2 -0.0001 0. 0. 100. 5 ;\n"
      "TRFO T1 G1 B1 x 0.5 12. 1. 105. 500. x x x x x 1 ;\n"
      "TRANSFO T2 G1 B2 0.5 12. 1. 2. 95. 30. 250. 1 0 ;\n"
      "SWITCH S1 B1 B2 1 ;\n"
      "NRTP N1 B1 B2 1. -10. 2. -20. 0.1 0.2 0.3 0.4 1 ;\n"
      "TWOP HVDC HV1 B1 B2 A ;\n",
      "$ZMIN 1.e-4 ;\n");
  ASSERT_EQ(NBBRA, 8);
  // Base impedance 400² / 100 = 1600 Ω.
  const double zb = 1600.0;
  // L1: R + jX on the 400 kV base; shunt in uS at each end; rating on 100 MVA.
  const double r = 3.2 / zb, x = 32.0 / zb;
  EXPECT_TRUE(BRANCH_mp_BRATYPE[1] == "line");
  EXPECT_DOUBLE_EQ(GSER_OE[1], r / (r * r + x * x));
  EXPECT_DOUBLE_EQ(BSER_OE[1], -x / (r * r + x * x));
  EXPECT_DOUBLE_EQ(BSER_EO[1], BSER_OE[1]);
  // 100 µS times 1600 Ω gives 0.16 pu at each end.
  EXPECT_DOUBLE_EQ(BSH_ORIG[1], 100e-6 * zb);
  EXPECT_DOUBLE_EQ(BSH_EXTR[1], 100e-6 * zb);
  // 1000 MVA on the 100 MVA base gives 10 pu.
  EXPECT_DOUBLE_EQ(BRARATING[1], 10.0);
  EXPECT_EQ(BRANCH_mp_MAGN[1], 1.0);
  EXPECT_EQ(BRANCH_mp_BRABR_EXTR[1], 1);
  // L0: R = X = 0 between AC buses gets the ZMIN reactance, its notice in ohms.
  EXPECT_EQ(GSER_OE[2], 0.0);
  EXPECT_DOUBLE_EQ(BSER_OE[2], -1.0 / 1e-4);
  EXPECT_EQ(BRANCH_mp_BRABR_ORIG[2], 1);
  EXPECT_EQ(BRANCH_mp_BRABR_EXTR[2], 0);
  // ZMIN 1e-4 pu times 1600 Ω gives the 0.16 Ω reported.
  EXPECT_TRUE(contains(log, "LINE " + P("L0") + ": reactance changed to  0.1600E+00 ohms\n")) << log;
  // LD: between DC buses the resistance is raised with its sign, on twice
  // the base impedance; breaker 5 is closed.
  EXPECT_DOUBLE_EQ(GSER_OE[3], -1.0 / 1e-4);
  EXPECT_TRUE(contains(log, "LINE " + P("LD") + ": resistance changed to -0.1800E+00 ohms\n")) << log;
  EXPECT_EQ(BRANCH_mp_BRABR_ORIG[3], 1);
  EXPECT_EQ(BRANCH_mp_BRABR_EXTR[3], 1);
  // T1: percent on 500 MVA, ratio 105 %.
  const double rt = 0.005 * 100 / 500, xt = 0.12 * 100 / 500;
  EXPECT_TRUE(BRANCH_mp_BRATYPE[4] == "trfo");
  EXPECT_DOUBLE_EQ(BRANCH_mp_MAGN[4], 1.05);
  EXPECT_DOUBLE_EQ(GSER_OE[4], rt / (rt * rt + xt * xt));
  // The 1 % shunt on 500 MVA is placed at the origin only: 0.01 × 5 = 0.05 pu.
  EXPECT_DOUBLE_EQ(BSH_ORIG[4], 0.01 * 5.0);
  EXPECT_EQ(BSH_EXTR[4], 0.0);
  EXPECT_DOUBLE_EQ(BRARATING[4], 5.0);
  EXPECT_EQ(BRAPHASE[4], 0.0);
  // T2: phase in degrees, extremity shunt, breakers of their own.
  EXPECT_DOUBLE_EQ(BRAPHASE[5], 30.0 / DEGRAD);
  // The 2 % extremity shunt on 250 MVA gives 0.02 × 2.5 pu.
  EXPECT_DOUBLE_EQ(BSH_EXTR[5], 0.02 * 2.5);
  EXPECT_DOUBLE_EQ(BRANCH_mp_MAGN[5], 0.95);
  EXPECT_EQ(BRANCH_mp_BRABR_EXTR[5], 0);
  // S1: ZMIN reactance, unlimited rating.
  EXPECT_TRUE(BRANCH_mp_BRATYPE[6] == "swit");
  // The switch gets −1/ZMIN = −1e4 as its series susceptance.
  EXPECT_DOUBLE_EQ(BSER_EO[6], -1e4);
  EXPECT_EQ(BRARATING[6], std::numeric_limits<double>::max());
  // N1: per unit as given, one admittance per direction.
  EXPECT_TRUE(BRANCH_mp_BRATYPE[7] == "nrtp");
  // N1's admittances are kept as written, one set per direction.
  EXPECT_EQ(GSER_OE[7], 1.0);
  EXPECT_EQ(BSER_EO[7], -20.0);
  EXPECT_EQ(GSH_EXTR[7], 0.3);
  EXPECT_EQ(BRARATING[7], std::numeric_limits<double>::max());
  // HV1: link of a two-port, mode A.
  EXPECT_TRUE(BRANCH_mp_BRATYPE[8] == "link");
  // The two-port's link carries mode A, while the line carries mode S.
  EXPECT_TRUE(SYNCMODE[8] == "A");
  EXPECT_TRUE(SYNCMODE[1] == "S");
  EXPECT_EQ(BSER_OE[8], 0.0);
  EXPECT_TRUE(contains(log, "    8 branches extracted from records\n")) << log;
}

TEST(Branches, TransfoRecordUpdatesExistingBranch) {
  const std::string log = read_ok(
      "TRFO T1 G1 B1 x 0.5 12. 1. 105. 500. x x x x x 1 ;\n"
      "LINE L1 B1 B2 3.2 32. 100. 1000. 1 ;\n"
      "TRANSFO T1 G1 B1 0.5 12. 0. 0. 110. 0. 500. 1 ;\n");
  // The TRANSFO record reuses branch 1 under the same name instead of adding a third branch. Its
  // ratio and its zero shunt replace the TRFO values.
  EXPECT_EQ(NBBRA, 2);
  EXPECT_DOUBLE_EQ(BRANCH_mp_MAGN[1], 1.10);
  EXPECT_EQ(BSH_ORIG[1], 0.0);
  EXPECT_EQ(searb("T1"), 1);
  EXPECT_TRUE(contains(log, "parameters of TRANSFO " + P("T1") + " updated\n")) << log;
}

TEST(Branches, SmallTransformerReactanceNotice) {
  const std::string log = read_ok("TRFO T1 G1 B1 x 0. 0. 0. 100. 500. x x x x x 1 ;\n");
  // ZMIN 1e-5 pu on 100 MVA is 5e-3 % on 500 MVA.
  EXPECT_DOUBLE_EQ(BSER_OE[1], -1e5);
  EXPECT_TRUE(contains(log, "TRFO " + P("T1") + ": reactance changed to  0.5000E-02 %\n")) << log;
}

TEST(Branches, Refusals) {
  struct Case {
    const char* record;
    const char* tag;
    std::string line;
  } cases[] = {
      {"LINE L1 B1 B2 1. 1. 0. 100. ;", "Get lines", "LINE " + P("L1") + " : record has not 8 or 9 fields"},
      {"LINE L1 B1 G1 1. 1. 0. 100. 1 ;", "Get lines",
       "LINE " + P("L1") + " links two buses with different nominal voltages"},
      {"LINE L1 B1 BX 1. 1. 0. 100. 1 ;", "Get lines", "LINE " + P("L1") + " involves the unknown bus " + P("BX")},
      {"LINE L1 B1 B2 1. 1. 0. 100. 1 ;\nLINE L1 B1 B2 1. 1. 0. 100. 1 ;", "Get lines",
       "LINE " + P("L1") + " redefined. Not allowed"},
      {"BUSDC D3 400. ;\nLINE L1 B1 D3 1. 1. 0. 100. 1 ;", "Get lines", "LINE " + P("L1") + " links an AC with a DC bus"},
      {"LINE L1 B1 B2 1. abc 0. 100. 1 ;", "Get lines", "LINE " + P("L1") + " : field 5 is not a valid number: abc"},
      {"SWITCH S1 B1 G1 1 ;", "Get switches", "SWITCH " + P("S1") + " links two buses with different nominal voltages"},
      {"SWITCH S1 B1 B2 ;", "Get switches", "SWITCH " + P("S1") + " : record has not 4 fields"},
      {"TRFO T1 G1 B1 x 0.5 12. 1. 105. 500. 1 ;", "Get transfos", "TRFO " + P("T1") + " : record has not 15 fields"},
      {"TRFO T1 G1 B1 x 0.5 12. 1. 105. 0. x x x x x 1 ;", "Get transfos",
       "TRFO " + P("T1") + " has non-positive nominal apparent power"},
      {"TRFO T1 G1 B1 x 0.5 12. 1. 0. 500. x x x x x 1 ;", "Get transfos", "TRFO " + P("T1") + " has non-positive ratio"},
      {"TRANSFO T2 G1 B1 0.5 12. 0. 0. 0. 0. 500. 1 ;", "Get transfos",
       "TRANSFO " + P("T2") + " has non-positive ratio"},
      {"TRANSFO T2 G1 BX 0.5 12. 0. 0. 100. 0. 500. 1 ;", "Get transfos",
       "TRANSFO " + P("T2") + " involves the unknown bus " + P("BX")},
      {"NRTP N1 B1 B2 1. 1. 1. 1. 1. 1. 1. ;", "Get non-reciprocal two-ports",
       "NRTP " + P("N1") + " : record has not 12 or 13 fields"},
      {"TWOP HVDC HV1 B1 B2 X ;", "Get two-ports", "TWOP " + P("HV1") + " has an unknown synchronizing mode X"},
      {"TWOP HVDC HV1 B1 B2 ;", "Get two-ports", "TWOP " + P("HV1") + " : record has fewer than 5 fields"},
      // A field of 19 characters must not find the bus named by its first 18.
      {"BUS ABCDEFGHIJKLMNOPQR 400. ;\nLINE L1 B1 ABCDEFGHIJKLMNOPQRS 1. 1. 0. 100. 1 ;", "Get lines",
       "LINE " + P("L1") + " involves the unknown bus ABCDEFGHIJKLMNOPQRS "},
  };
  // Each record is read alone after the base buses. It must raise the error and print its message
  // under the tag of the reader that refused it.
  for (const auto& c : cases) {
    LogCapture log;
    read_case(log, {ac_buses + c.record + "\n"}, Upto::network);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.record;
    const std::string text = log.text();
    EXPECT_TRUE(contains(text, std::string("STOP CALL FROM ") + c.tag)) << text;
    EXPECT_TRUE(contains(text, c.line + "\n")) << text;
  }
}

TEST(Buses, RecordsAndRefusals) {
  const std::string log = read_ok("BUS ABCDEFGHIJKLMNOPQR 220. 1 2 3 4 ;\n");
  // The five buses of ac_buses plus the new one. Its name of 18 characters is the longest
  // accepted.
  EXPECT_EQ(NBBUS, 6);
  EXPECT_TRUE(BUS_mp_BUSNAME[6] == "ABCDEFGHIJKLMNOPQR");
  EXPECT_EQ(VNOM[6], 220.0);
  EXPECT_TRUE(DCBUS[4]);
  EXPECT_FALSE(DCBUS[1]);
  EXPECT_TRUE(contains(log, "    6 buses extracted from records\n")) << log;

  struct Case {
    const char* records;
    const char* tag;
    std::string line;
  } cases[] = {
      {"BUS B1 400. 1 ;", "Get buses", "BUS " + P("B1") + " : record has not 2 or 6 fields"},
      {"BUS ABCDEFGHIJKLMNOPQRS 400. ;", "Get buses",
       "found a bus name with more than 18 characters: ABCDEFGHIJKLMNOPQRS "},
      {"BUS B1 400. ;\nBUSDC B1 400. ;", "Get DC buses", "BUS " + P("B1") + " redefined. Not allowed"},
      {"BUSDC B1 400. 1 ;", "Get DC buses", "BUSDC " + P("B1") + " : record has not 2 fields"},
      {"BUS B1 0. ;", "Get buses", "BUS " + P("B1") + " has non-positive nominal voltage"},
      {"BUS B1 400. ;\nSUBNET SN 0. B1 ;", "Get SUBNET", "SUBNET SN has infeasible base power    0.000E+00"},
      {"BUS B1 400. ;\nSUBNET transm 100. B1 ;", "Get SUBNET", "SUBNET transm redefined. Not allowed"},
      {"BUS B1 400. ;\nSUBNET SN 100. ;", "Get SUBNET", "SUBNET SN : record must have at least 3 fields"},
      {"BUS B1 400. ;\nSUBNET SN 100. B1 B7 ;", "Get SUBNET", "SUBNET SN involves unknown bus B7"},
  };
  for (const auto& c : cases) {
    LogCapture l2;
    read_case(l2, {c.records + std::string("\n")}, Upto::network);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.records;
    EXPECT_TRUE(contains(l2.text(), std::string("STOP CALL FROM ") + c.tag)) << l2.text();
    EXPECT_TRUE(contains(l2.text(), c.line + "\n")) << l2.text();
  }
}

TEST(Buses, CapacityIsExact) {
  // One bus over the limit raises the error, and NBBUS stays at mxbus in both runs.
  for (const std::int32_t count : {mxbus, mxbus + 1}) {
    std::string text;
    for (std::int32_t i = 1; i <= count; ++i) text += "BUS N" + std::to_string(i) + " 400. ;\n";
    LogCapture log;
    read_case(log, {text}, Upto::network);
    EXPECT_EQ(static_cast<bool>(SETTINGS_mp_ERROR_FLAG), count > mxbus);
    EXPECT_EQ(NBBUS, mxbus);
    if (count > mxbus) {
      EXPECT_TRUE(contains(log.text(), "\nmore than 50000 buses. Increase mxbus\n")) << log.text();
    }
  }
}

TEST(SubNetworks, BusesGroupedBySystem) {
  const std::string records =
      "BUS T1 400. ;\nBUS S1 20. ;\nBUS T2 400. ;\nBUS R1 10. ;\nBUS S2 20. ;\nBUS T3 400. ;\n"
      "SUBNET SA 50. S2 S1 ;\nSUBNET SB 25. R1 ;\n"
      "TRFO TS T2 S1 x 0.5 12. 0. 100. 100. x x x x x 1 ;\n"
      "LINE LS S1 S2 1. 2. 0. 10. 1 ;\n";
  LogCapture log;
  read_case(log, {records}, Upto::network, true);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  // Transmission buses come first, then the buses of SA and SB. Within a group, buses keep their
  // record order, so S1 precedes S2 although SA lists S2 first.
  const char* order[] = {"T1", "T2", "T3", "S1", "S2", "R1"};
  const double vnom[] = {400, 400, 400, 20, 20, 10};
  for (std::int32_t b = 1; b <= 6; ++b) {
    EXPECT_TRUE(BUS_mp_BUSNAME[b] == order[b - 1]) << b;
    EXPECT_EQ(VNOM[b], vnom[b - 1]) << b;
    EXPECT_EQ(searn(order[b - 1]), b);
  }
  EXPECT_EQ(NET_TOPO_mp_NBSUBNET, 2);
  // SUBNETPTR[k] is the first bus of group k, with group 0 being the transmission buses.
  // SUBNETPTR[3] = 7 is one past the last bus.
  EXPECT_EQ(SUBNETPTR[0], 1);
  EXPECT_EQ(SUBNETPTR[1], 4);
  EXPECT_EQ(SUBNETPTR[2], 6);
  EXPECT_EQ(SUBNETPTR[3], 7);
  EXPECT_EQ(MXSUBNETSIZE, 3);
  EXPECT_EQ(NET_TOPO_mp_BUSSUBNET[4], 1);
  EXPECT_EQ(NET_TOPO_mp_BUSSUBNET[6], 2);
  EXPECT_EQ(NET_TOPO_mp_SBASES[2], 25.0);
  EXPECT_EQ(searsubnet("SB"), 2);
  // "transm" names the transmission group, which is why a SUBNET record of that name is refused.
  EXPECT_EQ(searsubnet("transm"), 0);
  EXPECT_TRUE(contains(log.text(), "    2 subnetworks extracted from records with totally        3 buses\n"))
      << log.text();
  // The transformer between two systems is on SBASE; the line inside SA on 50 MVA.
  const double xt = 0.12 * 100 / 100, rt = 0.005;
  EXPECT_DOUBLE_EQ(BSER_OE[1], -xt / (rt * rt + xt * xt));
  // Inside SA the base is 20² / 50 = 8 Ω, and the 10 MVA rating is 0.2 pu on 50 MVA.
  const double zb = 20.0 * 20.0 / 50.0;
  EXPECT_DOUBLE_EQ(BRARATING[2], 10.0 / 50.0);
  EXPECT_DOUBLE_EQ(GSER_OE[2], (1.0 / zb) / ((1.0 / zb) * (1.0 / zb) + (2.0 / zb) * (2.0 / zb)));

  // The integrated scheme ignores SUBNET records.
  LogCapture l2;
  // With $SCHEME IN, buses stay in record order with S1 second, and the one group runs past all
  // six buses.
  read_case(l2, {"$SCHEME IN ;\n" + records}, Upto::network);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << l2.text();
  EXPECT_EQ(NET_TOPO_mp_NBSUBNET, 0);
  EXPECT_TRUE(BUS_mp_BUSNAME[2] == "S1");
  EXPECT_EQ(SUBNETPTR[1], 7);
}
