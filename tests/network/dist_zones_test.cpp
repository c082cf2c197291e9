// Distribution transformers and zones.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "core/search.hpp"
#include "core/settings.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/net_topo.hpp"
#include "network/shunt.hpp"
#include "network/zones.hpp"
#include "network_test_support.hpp"

using nettest::contains;
using nettest::read_case;
using nettest::Upto;
using testsupport::LogCapture;
using cplx = std::complex<double>;

namespace {

// Transmission bus T at 1.0 pu, and bus U joined to it by a line so that
// T has a non-zero injection (T draws power from U).
const std::string two_buses =
    "BUS T 400. ;\nBUS U 400. ;\nLINE L U T 0. 16. 0. 100. 1 ;\nLFRESV T 1.0 0. ;\nLFRESV U 1.02 0.005 ;\n";

// Wraps the fields in a DIST_TRANSFO record. Fields 3 and 4 are the fractions of T's injection to
// pick up, and fields 5 and 6 are the powers to pick up in MW and Mvar.
std::string dist(const std::string& fields) { return "DIST_TRANSFO " + fields + " ;\n"; }

}  // namespace

TEST(DistTransfo, WorkedCases) {
  {
    // No power moved: E = V, the ratio is V(T) / V and the angle that of T.
    LogCapture log;
    read_case(log, {"BUS T 400. ;\nLFRESV T 1.03 0.2 ;\n" + dist("D1 T 0 0 0. 0. 20. 1. 10. 0. 0. 100. 0.98 0.")},
              Upto::dist_buses);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    ASSERT_EQ(NBBUS, 2);
    // Nothing flows through the transformer, so the ratio is simply 1.03 / 0.98.
    EXPECT_DOUBLE_EQ(BRANCH_mp_MAGN[1], 1.03 / 0.98);
    EXPECT_DOUBLE_EQ(BUS_mp_PHAV0[2], 0.2);
    EXPECT_EQ(NBSHUNT, 0);
    // The new distribution bus is numbered 2 and falls in the first group, so that group ends
    // before bus 3.
    EXPECT_EQ(SUBNETPTR[1], 3);
  }
  {
    // R = 0, X = 0.1 pu, V = 1, 100 MW: A = 0, B = -0.1, the new bus lags.
    LogCapture log;
    read_case(log, {"BUS T 400. ;\nLFRESV T 1.0 0. ;\n" + dist("D1 T 0 0 100. 0. 20. 0. 10. 0. 0. 100. 1.0 0.")},
              Upto::dist_buses);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    // e is the larger root of e⁴ − e² + X²P² = e⁴ − e² + 0.01 = 0, so e² = 0.5 + √0.24 and e ≈
    // 0.99494. The angle asin(−0.1 / e) is about −0.1005 rad.
    const double e = std::sqrt(0.5 + std::sqrt(0.24));
    EXPECT_NEAR(BRANCH_mp_MAGN[1], 1.0 / e, 1e-14);
    EXPECT_NEAR(BUS_mp_PHAV0[2], std::asin(-0.1 / e), 1e-14);
    EXPECT_LT(BUS_mp_PHAV0[2], 0.0);
    EXPECT_TRUE(BRANCH_mp_BRANAME[1] == "D1-T");
    // The branch runs from the new bus 2 to T, and is named after the record and the transmission
    // bus.
    EXPECT_EQ(BRANCH_mp_ORIGIN[1], 2);
    EXPECT_EQ(BRANCH_mp_EXTREM[1], 1);
    // The 1 pu moved off T shows up as that much extra mismatch at T.
    EXPECT_NEAR(PMISM[1], 1.0, 1e-14);
    EXPECT_NEAR(PBUS0[2], -1.0, 1e-12);  // lossless: all of it arrives
  }
  {
    // Fractions of T's injection; two records take their shares of the same value.
    LogCapture log;
    read_case(log,
              {two_buses + dist("D1 T 0.5 0 0. 0. 20. 0. 10. 0. 0. 100. 1.0 0.") +
               dist("D2 T 0.5 0 0. 0. 20. 0. 10. 0. 0. 100. 1.0 0.")},
              Upto::dist_buses);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    const double p0 = PBUS0[1];
    ASSERT_LT(p0, -0.1);
    // T's mismatch is zero because the two halves, added together, cancel T's whole injection.
    EXPECT_NEAR(PMISM[1], 0.0, 1e-12);  // both halves moved
    // T's injection is not changed, so each record's share is computed from the same original
    // value.
    EXPECT_EQ(PBUS0[1], p0);
    EXPECT_NEAR(PBUS0[3], PBUS0[4], 1e-15);
  }
}

TEST(DistTransfo, FlowsOfTheNewBranchMatchWhatIsBooked) {
  // Phase shift, transformer shunt and compensation: the branch model at
  // the load-flow voltages must carry exactly P + jQ out of T, and the new
  // bus's booked injection must balance it.
  LogCapture log;
  // In this record, 1.5 and 12. are R and X in percent, 2. is the transformer shunt in percent,
  // 30. is the phase in degrees, 80. is the rating in MVA, 1.01 is the distribution voltage and
  // 15. is the compensation in percent.
  read_case(log, {two_buses + dist("D1 T 0.4 0.3 0. 0. 20. 1.5 12. 2. 30. 80. 1.01 15.")}, Upto::dist_buses);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  const double s0 = 100.0, snom = 80.0;
  // R and X are converted from percent on 80 MVA to 100 MVA: 0.015 × 1.25 = 0.01875 and 0.12 ×
  // 1.25 = 0.15. The shunt becomes 0.02 × 0.8 = 0.016. The compensation stays 0.15 pu on 100 MVA.
  const double r = 0.015 * s0 / snom, x = 0.12 * s0 / snom, bo = 0.02 * snom / s0, qc = 0.15;
  const double phi = 30.0 * std::acos(-1.0) / 180.0;
  const double p = -0.4 * PBUS0[1], q = -0.3 * QBUS0[1];
  const cplx y = 1.0 / cplx(r, x);
  const cplx vt = std::polar(BUS_mp_MAGV0[1], BUS_mp_PHAV0[1]);
  const cplx vd = std::polar(BUS_mp_MAGV0[3], BUS_mp_PHAV0[3]);
  // The voltage behind the ideal transformer: T's voltage rotated by −30° and divided by the
  // computed ratio.
  const cplx vk = vt * std::polar(1.0, -phi) / BRANCH_mp_MAGN[2];
  const cplx leaving_t = vk * std::conj((vk - vd) * y);
  // Power leaving the distribution end: the series flow plus the transformer shunt at that end,
  // minus the compensation's −qc·|V|².
  const cplx leaving_d = vd * std::conj((vd - vk) * y + cplx(0, bo) * vd) - cplx(0, qc) * std::norm(vd);
  EXPECT_EQ(BUS_mp_MAGV0[3], 1.01);
  EXPECT_NEAR(leaving_t.real(), p, 1e-12);
  EXPECT_NEAR(leaving_t.imag(), q, 1e-12);
  EXPECT_NEAR(PBUS0[3], leaving_d.real(), 1e-12);
  EXPECT_NEAR(QBUS0[3], leaving_d.imag(), 1e-12);
  // The new bus starts with a mismatch equal to its booked injection.
  EXPECT_EQ(PMISM[3], PBUS0[3]);
  ASSERT_EQ(NBSHUNT, 1);
  // The compensation becomes its own shunt, named D_ followed by the transformer's name, with its
  // breaker closed.
  EXPECT_TRUE(SHUNT_mp_SHUNAME[1] == "D_D1");
  EXPECT_DOUBLE_EQ(SHUNT_mp_BSH[1], qc);
  EXPECT_EQ(SHUNT_mp_SHUBR[1], 1);
  EXPECT_DOUBLE_EQ(BSH_ORIG[2], bo);
  // The 80 MVA rating on the 100 MVA base.
  EXPECT_DOUBLE_EQ(BRARATING[2], 0.8);
}

TEST(DistTransfo, Refusals) {
  // Names are padded to 20 characters in the messages.
  auto P = [](std::string_view s) { return fpad(s, 20); };
  struct Case {
    std::string records;
    std::string line;
  } cases[] = {
      {dist("D1 T 0.3 0 10. 0. 20. 0. 10. 0. 0. 100. 1.0 0."),
       "Dist. transfo " + P("D1") + ": either the fraction or the active power picked up must be zero."},
      {dist("D1 T 0 0.3 0. 10. 20. 0. 10. 0. 0. 100. 1.0 0."),
       "Dist. transfo " + P("D1") + ": either the fraction or the reactive power picked up must be zero."},
      {dist("D1 T 0 0 1000. 0. 20. 0. 100. 0. 0. 100. 1.0 0."), "Power flow impossible in DIST_TRANSFO " + P("D1")},
      {dist("D1 T 0 0 0. 0. 20. 0. 10. 0. 0. 100. 1.0"), "DIST_TRANSFO " + P("D1") + " : record has not 14 fields"},
      {dist("U T 0 0 0. 0. 20. 0. 10. 0. 0. 100. 1.0 0."),
       "DIST_TRANSFO " + P("U") + " assigns an existing name to distribution bus"},
      {dist("D1 X 0 0 0. 0. 20. 0. 10. 0. 0. 100. 1.0 0."), "DIST_TRANSFO " + P("D1") + " refers to unknown transmission bus"},
      {dist("D1 T 0 0 0. 0. 20. 0. 10. 0. 0. 0. 1.0 0."),
       "DIST_TRANSFO " + P("D1") + " has non-positive nominal apparent power"},
      {"BUS Z 400. ;\nLFRESV Z 0. 0. ;\n" + dist("D1 Z 0 0 0. 0. 20. 0. 10. 0. 0. 100. 1.0 0."),
       "DIST_TRANSFO " + P("D1") + " gives the transformer a ratio of  0.0000E+00 (transmission bus voltage  0.0000E+00)"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    read_case(log, {two_buses + c.records}, Upto::dist_buses);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.records;
    EXPECT_TRUE(contains(log.text(), "STOP CALL FROM add_dist_buses")) << log.text();
    EXPECT_TRUE(contains(log.text(), c.line + "\n")) << log.text();
  }
  // A fraction of 0 with a power given moves that power.
  LogCapture log;
  read_case(log, {two_buses + dist("D1 T 0 0 10. 0. 20. 0. 10. 0. 0. 100. 1.0 0.")}, Upto::dist_buses);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  // 10 MW picked up with a fraction of 0 moves 0.1 pu onto T's mismatch.
  EXPECT_NEAR(PMISM[1] - PBUS0[1], 0.1, 1e-14);
}

TEST(Zones, ListsAndLookups) {
  LogCapture log;
  read_case(log, {nettest::data_file("three_bus_lf.dat")}, Upto::zones);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  ASSERT_EQ(NBZON, 2);
  // Zone buses are pooled in one list. Zone z holds ZONBUS[ADZONBUS[z]] up to ZONBUS[ADZONBUS[z+1]
  // − 1], so zone 1 is buses 1 and 2 and zone 2 is buses 3 and 2.
  const std::int32_t buses[] = {1, 2, 3, 2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ZONES_mp_ZONBUS[i + 1], buses[i]);
  EXPECT_EQ(ZONES_mp_ADZONBUS[1], 1);
  EXPECT_EQ(ZONES_mp_ADZONBUS[2], 3);
  EXPECT_EQ(ZONES_mp_ADZONBUS[3], 5);
  // Every injector and machine start equals 1, so every list is empty.
  for (int z = 1; z <= 3; ++z) {
    EXPECT_EQ(ZONES_mp_ADZONINJ[z], 1);
    EXPECT_EQ(ZONES_mp_ADZONSYNC[z], 1);
  }
  EXPECT_EQ(searzon("SOUTH"), 2);
  // Zone search is case-sensitive and gives −1 for a name it does not find.
  EXPECT_EQ(searzon("south"), -1);

  // Reads one bus plus `records`; each call must stop in the zone reader. Returns the log for the
  // message checks.
  auto zone_case = [](const std::string& records) {
    LogCapture l;
    read_case(l, {"BUS B1 400. ;\nLFRESV B1 1. 0. ;\n" + records}, Upto::zones);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << records;
    EXPECT_TRUE(contains(l.text(), "STOP CALL FROM Get ZONE")) << l.text();
    return l.text();
  };
  EXPECT_TRUE(contains(zone_case("ZONE Z1 ;\n"), "\nZONE Z1 : record must have at least 2 fields\n"));
  EXPECT_TRUE(contains(zone_case("ZONE Z1 B1 ;\nZONE Z1 B1 ;\n"), "\nZONE Z1 redefined. Not allowed\n"));
  EXPECT_TRUE(contains(zone_case("ZONE Z1 B1 B2 ;\n"), "\nZONE Z1 involves unknown bus B2\n"));
}

TEST(Zones, CapacitiesAreExact) {
  // Exactly mxzon zones: the start of the last zone's end is written.
  std::string text = "BUS B1 400. ;\nLFRESV B1 1. 0. ;\n";
  for (std::int32_t z = 1; z <= mxzon; ++z) text += "ZONE Z" + std::to_string(z) + " B1 ;\n";
  {
    LogCapture log;
    read_case(log, {text}, Upto::zones);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    EXPECT_EQ(NBZON, mxzon);
    // The end pointer of the last zone lands at index mxzon + 1: one bus per zone puts it at mxzon
    // + 1.
    EXPECT_EQ(ZONES_mp_ADZONBUS[mxzon + 1], mxzon + 1);
    EXPECT_EQ(ZONES_mp_ADZONINJ[mxzon + 1], 1);
  }
  {
    LogCapture log;
    read_case(log, {text + "ZONE ZX B1 ;\n"}, Upto::zones);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
    EXPECT_TRUE(contains(log.text(), "\nmore than 50000 Zones. Increase mxzon\n")) << log.text();
  }
  // The pooled bus list refuses what would pass its end.
  std::string big = "BUS B1 400. ;\nLFRESV B1 1. 0. ;\nZONE Z1";
  // The same bus is listed mxzonbus times, with a line break after every tenth name.
  for (std::int32_t i = 0; i < mxzonbus; ++i) big += i % 10 == 9 ? " B1\n" : " B1";
  {
    LogCapture log;
    read_case(log, {big + " ;\n"}, Upto::zones);
    EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
    // A full list leaves zone 1's end pointer at mxzonbus + 1 without an error.
    EXPECT_EQ(ZONES_mp_ADZONBUS[2], mxzonbus + 1);
  }
  {
    LogCapture log;
    // A single further bus in another zone overflows the pooled list.
    read_case(log, {big + " ;\nZONE Z2 B1 ;\n"}, Upto::zones);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
    EXPECT_TRUE(contains(log.text(), "\nZONE Z2 : more than 100000 buses in all zones. Increase mxzonbus\n"))
        << log.text();
  }
}
