// The protections, shunt switching, load shedding and fault ride-through
// controllers (line_prot, UVPROT, LOSPROT, VELK, UVLS, FRT) on the four-bus
// fixture, updated at chosen times with chosen voltages: their timers and
// conditions, what they switch, their report lines, and the rebuild of the
// islands once a pass of updates has tripped a machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "builtin_model_cases.hpp"
#include "components/builtin_controllers.hpp"
#include "components/dctl.hpp"
#include "components/dctl_model.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/udim.hpp"
#include "controller_test_support.hpp"
#include "core/search.hpp"
#include "events/disturb.hpp"
#include "events/flows.hpp"
#include "network/branch.hpp"
#include "network/island.hpp"
#include "network/shunt.hpp"

using ctltest::contains;
using ctltest::I;
using namespace builtin_cases;

namespace {

const std::string name20 = fpad("C1", 20);

const std::string load_data = " 1. 0.3 0. 0.3 1. 2. 2. 0.2 0. 0.3 1. 2.";
// A LOAD injector taking half of B's load.
const std::string load_lb = "INJEC LOAD LB B 0.5 0.5 0. 0." + load_data + " ;\n";
// 20 Mvar in service at C, 30 Mvar out of service.
const std::string shunts_c = "SHUNT SC1 C 20. 1 ;\nSHUNT SC2 C 30. 0 ;\n";

// The seven stages' (threshold, delay, amount) in the record order S01, S02,
// SH1, SH2, SH3, SU1, SU2, then LMLN and LMLP.
const std::string velk_fields =
    "C 0.9 1 10  0.85 0.5 10  0.1 1 5  0.15 1 5  0.2 1 5  1.1 1 -10  1.15 1 -10  50 -50";

const RegisterControllerCases protection_cases{{
    // factor, count, branches
    {"line_prot", "1.2 1 L1", 4, {{1, "Oversize"}, {2, "ProtLines"}}, 0,
     [](std::size_t n) {
       return n < 3 ? "DCTL_line_prot " + name20 + " has less than 3 fields!! " + I(n, 3)
                    : "DCTL_line_prot " + name20 + " protects " + I(n - 2, 3) + " branches, not 1";
     }},
    // bus, machine, Vmin, delay
    {"UVPROT", "C G1 0.8 0.5", 8, {{3, "Vmin"}}, 8,
     [](std::size_t n) { return "UVPROT " + name20 + (n < 4 ? " has less than 4 fields" : " has more than 4 fields"); }},
    {"VELK", velk_fields, 34, {}, 0,
     [](std::size_t n) { return "VELK " + name20 + " has less than 24 fields " + I(n, 3); }, shunts_c},
    // bus, load, vth, Imax, tmin, tmax, f, gain, min, max, steps
    {"UVLS", "C LB 0.8 0.5 1 10 0.3 100 5 50 3", 18, {{3, "vth"}}, 16,
     [](std::size_t n) { return "UVLS " + name20 + " has less than " + I(n, 3) + " fields"; }, load_lb},
    // injector, V1 T1 V2 T2 Vd T3 Vr
    {"FRT", "LB 0.3 0.2 0.8 1.5 0.7 2 0.9", 12, {}, 0,
     [](std::size_t) { return std::string("DCTL FRT C1 needs 8 fields"); }, load_lb},
}};

class Protections : public ctltest::ControllerTest {
 protected:
  void begin(const std::string& records) {
    ASSERT_TRUE(start(records)) << log_.text();
    open_traces();
  }
  // The updates of one pass at time t over the given controllers, then
  // what the pass left to do.
  static void pass(double t, std::initializer_list<std::int32_t> controllers) {
    SIMTIME_mp_T_H[3] = t;
    for (std::int32_t c : controllers) UPD_W_DCTL(c);
    END_DCTL_PASS();
  }
};

}  // namespace

// --- line_prot -------------------------------------------------------------

// A flow exactly at the limit does not trip; above it at both ends, both
// breakers open in one update with a line each; with the discrete trace
// closed the trips come without lines.
TEST_F(Protections, BranchOverload) {
  begin("DCTL line_prot LP 1. 1 L1 ;\n");
  const std::int32_t l1 = searb("L1");
  const BranchEndValues s = branch_end_values(l1, true);
  const double so = std::hypot(s.a1, s.a2), se = std::hypot(s.a3, s.a4);
  BRARATING[l1] = std::max(so, se);
  update(1, 1.0);
  EXPECT_EQ(BRANCH_mp_BRABR_ORIG[l1], 1);
  EXPECT_EQ(BRANCH_mp_BRABR_EXTR[l1], 1);
  EXPECT_EQ(disc(), "");

  BRARATING[l1] = std::min(so, se) * 0.999;
  update(1, 2.0);
  EXPECT_EQ(BRANCH_mp_BRABR_ORIG[l1], 0);
  EXPECT_EQ(BRANCH_mp_BRABR_EXTR[l1], 0);
  // Written through the message routine: trailing blanks go.
  const std::string line = "t =    2.000 Tripped protection on Line " + std::string(17, ' ') + "L1\n";
  EXPECT_EQ(disc(), line + line);

  BRANCH_mp_BRABR_ORIG[l1] = BRANCH_mp_BRABR_EXTR[l1] = 1;
  SETTINGS_mp_DISP_DISC = 0;
  update(1, 3.0);
  EXPECT_EQ(BRANCH_mp_BRABR_ORIG[l1] + BRANCH_mp_BRABR_EXTR[l1], 0);
  SETTINGS_mp_DISP_DISC = 1;
  EXPECT_EQ(disc(), line + line);
}

// A count raised by a parameter change past the branches given walks no
// further: the slots after them are the next controller's (here LQ's
// factor 1, read as branch 1, T1, whose flow is over its rating).
TEST_F(Protections, BranchOverloadWalksOnlyItsOwnBranches) {
  begin("DCTL line_prot LP 1. 1 L1 ;\nDCTL line_prot LQ 1. 1 T1 ;\n");
  const std::int32_t t1 = searb("T1");
  ASSERT_EQ(t1, 1);
  BRARATING[t1] = 1e-6;
  w(1, 2) = 5.0;
  update(1, 1.0);
  EXPECT_EQ(BRANCH_mp_BRABR_ORIG[t1] + BRANCH_mp_BRABR_EXTR[t1], 2);
  EXPECT_EQ(disc(), "");
  w(1, 2) = -1.0;
  update(1, 2.0);
  EXPECT_EQ(disc(), "");
}

TEST_F(Protections, BranchOverloadRecords) {
  struct Case {
    std::string fields, line;
  };
  const std::string head = "DCTL_line_prot " + fpad("LP", 20);
  for (const Case& c : {Case{"1.2 1 NONE", head + " monitors an unknown branch " + fpad("NONE", 20)},
                        Case{"1.2 3 L1 T1", head + " protects   2 branches, not 3"},
                        Case{"x 1 L1", head + " field 1 is not a number: x"}}) {
    testsupport::LogCapture log;
    comptest::start_up(log, ctltest::fixture("DCTL line_prot LP " + c.fields + " ;\n"));
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.fields;
    EXPECT_TRUE(contains(log.text(), "\n" + c.line + "\n")) << log.text();
    EXPECT_FALSE(contains(log.text(), "STOP CALL")) << log.text();
    NBDCTL = 0;
  }
}

// --- UVPROT and LOSPROT ----------------------------------------------------

namespace {

// A second machine G2 alone at the 20 kV bus D, with a shunt there: its trip
// leaves D without supply.
const std::string island_d =
    "BUS D 20. ;\nLFRESV D 1. 0. ;\nSHUNT SD D 10. 1 ;\n"
    "SYNC_MACH G2 D 0. 0. 0. 0. 100. 90. 4. 1. 2.\n"
    "  XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0.1 6. 0.0025 6. 0.05 1. 0.05\n"
    "  EXC 1ST_ORDER 100. 0.1 0. 5. TOR 1ST_ORDER 0.3 7. 0.05 ;\n";

}  // namespace

// An LTC first (its slot 8 holds T1 = 30): the protection defined next
// still starts in the normal state. The trip comes at the first update with
// t - t0 >= 0.5, without margin; the islands are rebuilt after the pass and
// what was fed by the machine alone is cleared.
TEST_F(Protections, UndervoltageTrip) {
  begin(island_d + "DCTL LTC TC T2 C 1 90 110 21 0.01 30 10 ;\nDCTL UVPROT UV D G2 0.9 0.5 ;\n");
  const std::int32_t g2 = searm("G2"), d = searn("D"), sd = sears("SD");
  EXPECT_EQ(w(2, 8), 0.0);
  ASSERT_NE(ISLAND_mp_ISL[d], 0);
  const std::string log0 = log_.text();

  set_voltage(d, 0.9);  // exactly Vmin: normal
  VOLTAGE_mp_VX[d] = 0.9, VOLTAGE_mp_VY[d] = 0.0;
  pass(1.0, {2});
  EXPECT_EQ(w(2, 8), 0.0);
  VOLTAGE_mp_VX[d] = 0.85;
  pass(1.2, {2});  // t0
  EXPECT_EQ(w(2, 8), 1.0);
  for (int k = 121; k < 170; ++k) pass(k / 100.0, {2});
  pass(1.6995, {2});  // t - t0 = 0.4995: the margin of the tap changers would trip here
  EXPECT_EQ(INJBR[g2], 1);
  pass(1.7, {2});
  EXPECT_EQ(INJBR[g2], 0);
  EXPECT_EQ(w(2, 8), -1.0);
  EXPECT_TRUE(contains(log_.text().substr(log0.size()), "t =    1.7000 UVPROT:  Generator G2         tripped\n"))
      << log_.text();
  EXPECT_TRUE(contains(disc(), "t =    1.7000 UVPROT:   Generator G2         tripped\n")) << disc();
  EXPECT_EQ(ISLAND_mp_ISL[d], 0);
  EXPECT_EQ(SHUNT_mp_SHUBR[sd], 0);
  EXPECT_TRUE(contains(disc(), "opening breaker of ")) << disc();
  // Spent: nothing more, even if the voltage recovers and falls again.
  pass(2.0, {2});
  EXPECT_EQ(w(2, 8), -1.0);
}

// A machine opened by someone else before the delay: spent without a trip line.
TEST_F(Protections, UndervoltageOfAMachineAlreadyOut) {
  begin(island_d + "DCTL UVPROT UV D G2 1.0 0.5 ;\n");
  VOLTAGE_mp_VX[searn("D")] = 0.5;
  pass(1.0, {1});
  INJBR[searm("G2")] = 0;
  pass(2.0, {1});
  EXPECT_EQ(w(1, 8), -1.0);
  EXPECT_EQ(disc(), "");
}

TEST_F(Protections, UndervoltageRecords) {
  const std::string head = "UVPROT " + fpad("UV", 20);
  struct Case {
    std::string fields, line;
  };
  for (const Case& c : {Case{"C G1 1.01 0.5", head + " has a large voltage threshold"},
                        Case{"C G1 0.9 0", head + " has a negative time delay before tripping"},
                        Case{"C G1 0 0.5", head + " has a negative voltage threshold"},
                        Case{"C G9 0.9 0.5", head + " involves an unknown generator " + fpad("G9", 20)},
                        Case{"X G1 0.9 0.5", head + " involves an unknown monitored bus " + fpad("X", 18)}}) {
    testsupport::LogCapture log;
    comptest::start_up(log, ctltest::fixture("DCTL UVPROT UV " + c.fields + " ;\n"));
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.fields;
    EXPECT_TRUE(contains(log.text(), "\n" + c.line + "\n")) << log.text();
    NBDCTL = 0;
  }
  testsupport::LogCapture log;
  comptest::start_up(log, ctltest::fixture("DCTL UVPROT UV C G1 1.0 0.5 ;\n"));
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
}

// LOSPROT, reached through its routines: a speed equal to Wmax resets; with
// a delay of 0 the trip comes at the second update above Wmax, whatever the
// machine's breaker.
TEST_F(Protections, Overspeed) {
  begin(island_d);
  const std::vector<fchar<20>> fields = {make_fchar<20>("G2"), make_fchar<20>("1.02"), make_fchar<20>("0")};
  double w[100] = {};
  std::int32_t nbw = 0;
  char names[100 * 10];
  std::fill(std::begin(names), std::end(names), ' ');
  DEF_EQ_DCTL_LOSPROT(1, make_fchar<20>("OS"), fields, w, nbw, names);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
  EXPECT_EQ(nbw, 7);
  EXPECT_EQ(std::string(names + 10, 10), fpad("Wmax", 10));
  const std::int32_t g2 = searm("G2");
  double& speed = XSYNC_H[3][ADXSYNC[g2] + 9];
  INI_STAT_DCTL_LOSPROT(1, w);
  EXPECT_EQ(w[3], speed);
  INJBR[g2] = 0;  // not looked at
  speed = 1.02;
  SIMTIME_mp_T_H[3] = 1.0;
  UPD_W_DCTL_LOSPROT(1, w);
  EXPECT_EQ(w[6], 0.0);
  speed = 1.03;
  SIMTIME_mp_T_H[3] = 1.1;
  UPD_W_DCTL_LOSPROT(1, w);
  EXPECT_EQ(w[6], 1.0);
  SIMTIME_mp_T_H[3] = 1.2;
  UPD_W_DCTL_LOSPROT(1, w);
  EXPECT_EQ(w[6], -1.0);
  EXPECT_TRUE(contains(log_.text(), "t =    1.2000 LOSPROT: Generator G2         tripped\n")) << log_.text();
  EXPECT_EQ(disc(), "t =    1.2000 LOSPROT: Generator G2         tripped\n");
  EXPECT_TRUE(END_DCTL_PASS());

  const std::vector<fchar<20>> bad = {make_fchar<20>("G2"), make_fchar<20>("1.02"), make_fchar<20>("-1")};
  DEF_EQ_DCTL_LOSPROT(2, make_fchar<20>("OS"), bad, w, nbw, names);
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_TRUE(contains(log_.text(), "LOSPROT " + fpad("OS", 20) + " has a negative time delay before tripping\n"));
}

// --- VELK ------------------------------------------------------------------

namespace {

// Each case: records, then the controller is checked on its own.
class Velk : public Protections {
 protected:
  void begin_velk(const std::string& fields) {
    begin(shunts_c + "DCTL VELK VK " + fields + " ;\n");
    c_ = searn("C");
    sc1_ = sears("SC1");
  }
  std::int32_t c_ = 0, sc1_ = 0;
};

}  // namespace

// V below S01 and S02 at once: S01 acts when its delay is over, which
// restarts the delay of S02, already running; no stage acts twice. The
// limits: 20 Mvar in service allow -0.2 pu, 30 Mvar out of service +0.3 pu.
TEST_F(Velk, StagesInOrderOnce) {
  begin_velk("C 0.9 0.25 10  0.85 0.5 5  0.5 1 5  0.6 1 5  0.7 1 5  1.1 1 -10  1.15 1 -10  50 -50");
  EXPECT_NEAR(w(1, 23), 0.3, 1e-15);
  EXPECT_NEAR(w(1, 24), -0.2, 1e-15);
  const double b0 = SHUNT_mp_BSH[sc1_];
  set_voltage(c_, 0.8);
  update(1, 1.0);
  EXPECT_EQ(w(1, 25), 1.0);
  EXPECT_EQ(w(1, 26), 1.0);
  update(1, 1.25);
  EXPECT_NEAR(SHUNT_mp_BSH[sc1_], b0 + 0.1, 1e-15);
  EXPECT_EQ(w(1, 25), -1.0);
  EXPECT_EQ(w(1, 26), 1.25);
  update(1, 1.5);
  EXPECT_NEAR(SHUNT_mp_BSH[sc1_], b0 + 0.1, 1e-15);
  update(1, 1.75);
  EXPECT_NEAR(SHUNT_mp_BSH[sc1_], b0 + 0.15, 1e-15);
  const std::string head = "t =    1.2500 DEL DCTL VELK " + std::string(16, ' ') + fpad("C", 18);
  EXPECT_TRUE(contains(disc(), head + "   BSH + 0.100 pu due to V<S01\n")) << disc();
  EXPECT_TRUE(contains(cont(), "t =    1.2500 VELK increases Bsh at bus " + fpad("C", 18) +
                                   " by   10.0 Mvar due to V<S01\n"))
      << cont();
  set_voltage(c_, 0.99);
  update(1, 2.0);
  set_voltage(c_, 0.8);
  for (double t : {3.0, 5.0, 10.0}) update(1, t);
  EXPECT_NEAR(SHUNT_mp_BSH[sc1_], b0 + 0.15, 1e-15);  // S01, S02 spent; the SH stages do not hold
}

// A stage with delay 0 acts in the update in which its condition first holds.
TEST_F(Velk, DelayZero) {
  begin_velk("C 0.9 0 10  0.85 0.5 5  0.5 1 5  0.6 1 5  0.7 1 5  1.1 1 -10  1.15 1 -10  50 -50");
  const double b0 = SHUNT_mp_BSH[sc1_];
  set_voltage(c_, 0.89);
  update(1, 1.0);
  EXPECT_NEAR(SHUNT_mp_BSH[sc1_], b0 + 0.1, 1e-15);
}

// SU1 of -50 Mvar on the 100 MVA base: 0.500 pu and 50.0 Mvar in the lines,
// within the room of the 60 Mvar in service; the last shunt in service is
// the one changed.
TEST_F(Velk, DecreasingStageAndItsLimit) {
  begin(shunts_c + "SHUNT SC3 C 40. 1 ;\nDCTL VELK VK C 0.5 1 0  0.4 1 0  0.5 1 0  0.6 1 0  0.7 1 0  1.0 0 -50  1.2 1 -10  50 -100 ;\n");
  const std::int32_t c = searn("C"), sc3 = sears("SC3");
  EXPECT_NEAR(w(1, 24), -0.6, 1e-15);  // 60 Mvar in service
  EXPECT_EQ(w(1, 34), sc3);
  const double b0 = SHUNT_mp_BSH[sc3];
  set_voltage(c, 1.05);
  update(1, 1.0);
  EXPECT_NEAR(SHUNT_mp_BSH[sc3], b0 - 0.5, 1e-15);
  EXPECT_TRUE(contains(disc(), "   BSH - 0.500 pu  due to V>SU1\n")) << disc();
  EXPECT_TRUE(contains(cont(), " VELK decreases Bsh at bus " + fpad("C", 18) + " by   50.0 Mvar due to V>SU1\n"))
      << cont();
}

TEST_F(Protections, ShuntSwitchingRecords) {
  const std::string head = "VELK " + fpad("VK", 20);
  struct Case {
    std::string records, line;
  };
  const std::string fields = " 0.9 1 10  0.85 0.5 10  0.1 1 5  0.15 1 5  0.2 1 5  1.1 1 -10  1.15 1 -10  50 -50";
  for (const Case& c : {Case{"SHUNT SC2 C 30. 0 ;\nDCTL VELK VK C" + fields + " ;\n",
                             head + " controlling bus " + fpad("C", 18) +
                                 " : there must be at least one shunt connected to this bus"},
                        Case{shunts_c + "DCTL VELK VK C 0.9 1 -10" + fields.substr(9) + " ;\n",
                             head + " has a negative PXL1 parameter"}}) {
    testsupport::LogCapture log;
    comptest::start_up(log, ctltest::fixture(c.records));
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.records;
    EXPECT_TRUE(contains(log.text(), "STOP CALL FROM def_eq_dctl_velk: VK: \n\n" + c.line + "\n")) << log.text();
    NBDCTL = 0;
  }
}

// --- UVLS ------------------------------------------------------------------

namespace {

// UVLS on LB with f = 0.3, the monitored bus C; the load's initial power
// and parameters are set to PI = -1, QI = -0.5, P0 = 1, Q0 = 0.5 pu.
class Uvls : public Protections {
 protected:
  void begin_uvls(const std::string& tail) {
    begin(load_lb + "DCTL UVLS US C LB 0.8 0.3 1 10 0.3 " + tail + " ;\n");
    const std::int32_t L = SEARCH_MOD_mp_SEARI("LB");
    UDIM_mp_PINJ0[L] = -1.0;
    UDIM_mp_QINJ0[L] = -0.5;
    p0_ = &UDIM_mp_PRMINJ[sear_prm_inj(L, "P0")];
    q0_ = &UDIM_mp_PRMINJ[sear_prm_inj(L, "Q0")];
    *p0_ = 1.0;
    *q0_ = 0.5;
    c_ = searn("C");
  }
  double *p0_ = nullptr, *q0_ = nullptr;
  std::int32_t c_ = 0;
};

}  // namespace

// A deep dip: the integral passes its threshold before the minimum time of
// 1 s; steps of gain x mean deficit (0.5 pu x 40 MW/pu = 20 MW) until 0.3 pu
// of the load is gone; the step asking for more than is left sheds the rest
// and finishes with the impossible report.
TEST_F(Uvls, ShedsAtMostTheFraction) {
  begin_uvls("40 5 100 5");
  set_voltage(c_, 0.3);
  for (int k = 0; k <= 1000; ++k) update(1, 10.0 + k / 100.0);
  EXPECT_NEAR(*p0_, 0.7, 1e-12);
  EXPECT_NEAR(*q0_, 0.35, 1e-12);
  EXPECT_EQ(w(1, 16), -1.0);
  EXPECT_EQ(w(1, 17), 2.0);
  EXPECT_NEAR(w(1, 18), 30.0, 1e-9);
  const std::string bus10 = fpad("C", 10);
  EXPECT_TRUE(contains(disc(), "t =   11.0000 UVLS :   20.0 MW/  10.0  Mvar shed at bus " + bus10 +
                                   " (  20.0/  10.0 shed)\n"))
      << disc();
  EXPECT_TRUE(contains(disc(), "t =   12.0000 UVLS : impossible to shed   20.0 MW at bus " + bus10 +
                                   "\nt =   12.0000 UVLS :   10.0 MW/   5.0  Mvar shed at bus " + bus10 +
                                   " (  30.0/  15.0 shed)\n"))
      << disc();
  EXPECT_TRUE(contains(log_.text(), "UVLS : impossible to shed   20.0 MW")) << log_.text();
}

// Two steps allowed: the last-step line after the second; none allowed: one
// step goes through without it.
TEST_F(Uvls, NumberOfSteps) {
  const std::string last = "UVLS : reached the maximum number of load shedding steps at bus  " + fpad("C", 18) + "\n";
  begin_uvls("10 1 100 2");
  set_voltage(c_, 0.3);
  for (int k = 0; k <= 1000; ++k) update(1, 10.0 + k / 100.0);
  EXPECT_NEAR(*p0_, 0.9, 1e-12);
  EXPECT_TRUE(contains(disc(), "t =   12.0000 " + last)) << disc();
  TearDown();

  begin_uvls("10 1 100 0");
  set_voltage(c_, 0.3);
  for (int k = 0; k <= 1000; ++k) update(1, 10.0 + k / 100.0);
  EXPECT_NEAR(*p0_, 0.95, 1e-12);
  EXPECT_FALSE(contains(disc(), last)) << disc();
}

// A dip shorter than the minimum time sheds nothing and drops the integral.
TEST_F(Uvls, ShortDip) {
  begin_uvls("40 5 100 5");
  set_voltage(c_, 0.3);
  for (int k = 0; k < 90; ++k) update(1, 10.0 + k / 100.0);
  set_voltage(c_, 0.99);
  update(1, 10.9);
  EXPECT_EQ(w(1, 16), 0.0);
  set_voltage(c_, 0.3);
  for (int k = 91; k < 180; ++k) update(1, 10.0 + k / 100.0);
  EXPECT_EQ(*p0_, 1.0);
  EXPECT_EQ(disc(), "");
}

// The summary of what was shed, at each update in the last maximum step of
// the run (STOP at 12 s, steps of 10 ms): at 11.99 s reached as a running
// sum of steps, a rounding error short, and not one step before.
TEST_F(Uvls, SummaryInTheLastMaximumStep) {
  begin_uvls("40 5 100 5");
  const std::int32_t nbdist = NBDIST;
  const std::vector<double> tdist = TDIST;
  const double step = hbar;
  NBDIST = 1;
  TDIST.assign(2, 12.0);
  hbar = 0.01;
  set_voltage(c_, 0.3);
  for (int k = 0; k <= 100; ++k) update(1, 10.0 + k / 100.0);  // 20 MW shed at 11 s
  set_voltage(c_, 0.99);
  const std::string summary = "UVLS at   " + fpad("C", 18) + ": Pshed =   20.0 MW, Qshed =   10.0 MVAr\n";
  update(1, 11.98);
  EXPECT_FALSE(contains(disc(), summary)) << disc();
  update(1, 11.99 - 1e-12);
  EXPECT_TRUE(contains(disc(), summary)) << disc();
  NBDIST = nbdist;
  TDIST = tdist;
  hbar = step;
}

TEST_F(Protections, LoadSheddingOfAnInjectorWithoutLoadParameters) {
  testsupport::LogCapture log;
  comptest::start_up(log, ctltest::fixture("INJEC vfd_load VFD B 0.5 0.5 0. 0. 1 0.2 0 0.3 1 2 0.5 0.1 0 0.4 1 2 0 0.5 1 0.1 ;\n"
                                           "DCTL UVLS US C VFD 0.8 0.5 1 10 0.3 40 5 100 5 ;\n"));
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  INI_STAT_DCTL();
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_TRUE(contains(log.text(), "UVLS " + fpad("US", 20) + " controls the injector VFD, which has no parameters P0 and Q0\n"))
      << log.text();
}

// --- FRT -------------------------------------------------------------------

namespace {

// V1 0.3 until T2 = 1.5 s, V2 0.8 from then on, grace T1 = 0.2 s; Vd 0.7;
// the second stage: back above Vr = 0.9 within T3 = 2 s.
class Frt : public Protections {
 protected:
  void SetUp() override {
    begin(load_lb + "DCTL FRT FR LB 0.3 0.2 0.8 1.5 0.7 2 0.9 ;\n");
    b_ = searn("B");
    inj_ = SYNC_mp_NBSYNC + SEARCH_MOD_mp_SEARI("LB");
  }
  void at(double t, double v) {
    VOLTAGE_mp_VX[b_] = v, VOLTAGE_mp_VY[b_] = 0.0;
    update(1, t);
  }
  std::int32_t b_ = 0, inj_ = 0;
};

}  // namespace

TEST_F(Frt, FirstStageFloors) {
  at(1.0, 0.2);  // starts the first timer
  EXPECT_EQ(w(1, 8), 1.0);
  at(1.1, 0.2);  // within T1
  EXPECT_EQ(INJBR[inj_], 1);
  at(1.5, 0.35);  // after T1, above V1
  at(2.4, 0.79);  // e1 = 1.4 < T2: V1 applies
  EXPECT_EQ(INJBR[inj_], 1);
  at(2.5, 0.79);  // from T2 on V2 applies
  EXPECT_EQ(INJBR[inj_], 0);
  EXPECT_EQ(disc(), "t =    2.5000 DEL DCTL FRT" + std::string(16, ' ') + fpad("LB", 20) + " has tripped\n");
  at(3.0, 0.1);  // out of service: left alone
  EXPECT_EQ(w(1, 8), 1.0);
}

TEST_F(Frt, SecondStageAndReturnThreshold) {
  at(1.0, 0.9);  // exactly Vr: starts and clears nothing
  EXPECT_EQ(w(1, 8), std::numeric_limits<double>::max());
  EXPECT_EQ(w(1, 9), std::numeric_limits<double>::max());
  at(2.0, 0.8);  // between Vd and Vr: second timer
  EXPECT_EQ(w(1, 9), 2.0);
  at(3.99, 0.85);
  EXPECT_EQ(INJBR[inj_], 1);
  at(4.0, 0.85);
  EXPECT_EQ(INJBR[inj_], 0);
  EXPECT_EQ(disc(), "t =    4.0000 DEL DCTL LVRT" + std::string(16, ' ') + fpad("LB", 20) + " has tripped\n");
  std::vector<fchar<10>> names;
  std::int32_t n = 0;
  DEF_OBS_DCTL_MODEL(1, DCTLMODEL[1], n, names);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(names[2].str(), "tim2");
  double obs[3];
  EVAL_OBS_DCTL_MODEL(1, DCTLMODEL[1], 4.0, &WDCTL[ADWDCTL[1]], obs);
  EXPECT_EQ(obs[0], 0.85);
  EXPECT_EQ(obs[2], 2.0);
}
