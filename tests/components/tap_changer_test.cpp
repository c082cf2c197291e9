// The tap changers LTC, LTC2, LTCINV and OLTC2 and the phase shifter PST,
// updated at chosen times with chosen voltages on the four-bus fixture: the
// timers and their margin, the dead band, the ratio limits, the breakers,
// the latency flags of the sub-network and the trace lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "components/dctl.hpp"
#include "components/dctl_model.hpp"
#include "controller_test_support.hpp"
#include "events/flows.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/net_topo.hpp"

using ctltest::contains;

namespace {

class TapChangers : public ctltest::ControllerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start(records())) << log_.text();
    t2_ = searb("T2");
    c_ = searn("C");
    open_traces();
  }
  virtual std::string records() const = 0;

  // Voltage of C exactly v (angle 0), so that |V| is v to the last bit.
  static void set_c_exactly(double v) {
    const std::int32_t c = searn("C");
    VOLTAGE_mp_VX[c] = VOLTAGE_mp_VX_H[c] = v;
    VOLTAGE_mp_VY[c] = VOLTAGE_mp_VY_H[c] = 0.0;
  }

  // Updates controller 1 every 10 ms from step `from` to step `to` (times
  // k / 100 s, exact at whole seconds); returns the time of the first update
  // that moved T2's ratio, or -1.
  double run_until_move(int from, int to) {
    const double r0 = BRANCH_mp_MAGN[t2_];
    for (int k = from; k <= to; ++k) {
      update(1, k / 100.0);
      if (BRANCH_mp_MAGN[t2_] != r0) return k / 100.0;
    }
    return -1.0;
  }

  std::int32_t t2_ = 0, c_ = 0;
};

// LTC on T2 holding C at its initial voltage 0.99 within 0.01; T1 30 s, T2 10 s.
class Ltc : public TapChangers {
  std::string records() const override { return "DCTL LTC TC T2 C 1 90 110 21 0.01 30 10 ;\n"; }
};

}  // namespace

// The voltage leaves the band at t = 10 s and stays low: the first step at
// the first update with t - 10 > 30 - 0.001, the next one T2 later, each with
// its two trace lines; the sub-network's flags follow the update.
TEST_F(Ltc, StepsAfterItsDelays) {
  EXPECT_DOUBLE_EQ(w(1, 10), 0.99);  // V0
  EXPECT_NEAR(w(1, 6), 0.01, 1e-15);  // (1.10 - 0.90) / 20
  ASSERT_EQ(NET_TOPO_mp_SUBNETCONN[1][1], t2_);
  EXPECT_EQ(w(1, 14), 1.0);
  EXPECT_EQ(run_until_move(0, 999), -1.0);
  EXPECT_TRUE(NET_TOPO_mp_INDEADBAND[1]);

  ctltest::ControllerTest::set_voltage(c_, 0.97);
  EXPECT_EQ(run_until_move(1000, 5000), 40.0);
  EXPECT_NEAR(BRANCH_mp_MAGN[t2_], 1.01, 1e-15);
  EXPECT_TRUE(NET_TOPO_mp_TAPACTED[1]);
  EXPECT_FALSE(NET_TOPO_mp_INDEADBAND[1]);
  EXPECT_EQ(disc(), "t =   40.0000 DEL DCTL LTC " + std::string(17, ' ') + fpad("T2", 20) + " MAGN  1.000  1.010\n");
  EXPECT_EQ(cont(), "t =   40.0000          : trfo " + fpad("T2", 20) + " : ratio increased to  1.010\n");

  update(1, 40.01);  // no move: the flag falls
  EXPECT_FALSE(NET_TOPO_mp_TAPACTED[1]);
  EXPECT_EQ(run_until_move(4002, 6000), 50.0);
}

// The edges belong to the band; a return into the band during the first
// delay resets the timer, and a later departure starts the first delay again.
TEST_F(Ltc, BandEdgesAndReset) {
  const double lo = w(1, 10) - w(1, 7), hi = w(1, 10) + w(1, 7);
  for (double v : {lo, hi}) {
    set_c_exactly(v);
    update(1, 1.0);
    EXPECT_EQ(w(1, 13), 0.0) << v;
    EXPECT_TRUE(NET_TOPO_mp_INDEADBAND[1]) << v;
  }
  set_c_exactly(std::nextafter(hi, 2.0));  // high
  update(1, 2.0);
  EXPECT_EQ(w(1, 13), -1.0);
  set_c_exactly(0.97);  // low without passing through the band: first delay again
  update(1, 3.0);
  EXPECT_EQ(w(1, 13), 1.0);
  EXPECT_EQ(w(1, 11), 3.0);
  set_c_exactly(0.99);
  update(1, 20.0);
  set_c_exactly(0.97);
  EXPECT_EQ(run_until_move(2001, 6000), 50.01);  // the first update 30 - 0.001 s after 20.01
}

// At rmax a low voltage moves nothing and writes nothing, and the flag of a
// tap move stays down; the controller keeps trying and steps down again as
// soon as the voltage is high.
TEST_F(Ltc, LimitsAndOpenBreaker) {
  BRANCH_mp_MAGN[t2_] = 1.10;
  ctltest::ControllerTest::set_voltage(c_, 0.97);
  EXPECT_EQ(run_until_move(0, 10000), -1.0);
  EXPECT_FALSE(NET_TOPO_mp_TAPACTED[1]);
  EXPECT_EQ(disc(), "");
  EXPECT_EQ(cont(), "");

  // A ratio that rounding left just above rmax - step still rises to about rmax.
  BRANCH_mp_MAGN[t2_] = 1.10 - 0.01 + 5e-4;
  update(1, 100.01);
  EXPECT_NEAR(BRANCH_mp_MAGN[t2_], 1.1005, 1e-12);

  // An open breaker freezes everything, the sub-network flags included.
  const double state = w(1, 13), t0 = w(1, 11);
  NET_TOPO_mp_INDEADBAND[1] = 1;
  NET_TOPO_mp_TAPACTED[1] = 1;
  BRANCH_mp_BRABR_EXTR[t2_] = 0;
  ctltest::ControllerTest::set_voltage(c_, 0.99);
  update(1, 200.0);
  EXPECT_EQ(w(1, 13), state);
  EXPECT_EQ(w(1, 11), t0);
  EXPECT_TRUE(NET_TOPO_mp_INDEADBAND[1]);
  EXPECT_TRUE(NET_TOPO_mp_TAPACTED[1]);
  BRANCH_mp_BRABR_EXTR[t2_] = 1;
}

namespace {

// A tap changer on T1, which joins no sub-network, and LTC2 with the
// direction -1 (a higher ratio lowers the voltage it controls).
class TwoTapChangers : public TapChangers {
  std::string records() const override {
    return "DCTL LTC ON_T1 T1 A 1 90 110 21 0.01 30 10 ;\n"
           "DCTL LTC2 TC2 T2 C -0.5 80 100 2 0.01 1.02 5 2 ;\n";
  }
};

}  // namespace

TEST_F(TwoTapChangers, FlagsOnlyTheirOwnSubNetworkAndStepBothWays) {
  EXPECT_EQ(w(1, 14), 0.0);
  NET_TOPO_mp_INDEADBAND[1] = 1;
  NET_TOPO_mp_TAPACTED[1] = 1;
  ctltest::ControllerTest::set_voltage(searn("A"), 0.9);
  for (double t : {1.0, 40.0, 80.0}) update(1, t);
  EXPECT_NEAR(BRANCH_mp_MAGN[searb("T1")], 1.04 + 0.02, 1e-12);
  EXPECT_TRUE(NET_TOPO_mp_INDEADBAND[1]);
  EXPECT_TRUE(NET_TOPO_mp_TAPACTED[1]);

  // LTC2: direction -0.5 stored as -1; two positions make one step rmax - rmin.
  EXPECT_EQ(w(2, 3), -1.0);
  EXPECT_NEAR(w(2, 6), 0.2, 1e-15);
  EXPECT_EQ(w(2, 8), 1.02);  // the set point of the record, not the initial 0.99
  update(2, 1.0);
  EXPECT_EQ(w(2, 13), 1.0);
  update(2, 6.0);  // low and direction -1: lower, to rmin
  EXPECT_NEAR(BRANCH_mp_MAGN[t2_], 0.8, 1e-15);
  EXPECT_TRUE(contains(cont(), " : ratio decreased to  0.800\n")) << cont();
  std::vector<fchar<10>> names;
  std::int32_t n = 0;
  DEF_OBS_DCTL_MODEL(2, DCTLMODEL[2], n, names);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(names[0].str(), "ratio");
  double obs = 0.0;
  EVAL_OBS_DCTL_MODEL(2, DCTLMODEL[2], 6.0, &WDCTL[ADWDCTL[2]], &obs);
  EXPECT_EQ(obs, BRANCH_mp_MAGN[t2_]);
}

namespace {

// LTCINV with K DB = 100 x 0.01 = 1 pu s and no allowance.
class LtcInv : public TapChangers {
  std::string records() const override { return "DCTL LTCINV TI T2 C 1 90 110 21 0.01 0.99 100 0 ;\n"; }
};

}  // namespace

// A constant deviation d steps after 1 / d seconds, to within one update.
TEST_F(LtcInv, DelayShrinksWithTheDeviation) {
  for (double d : {0.05, 0.1}) {
    BRANCH_mp_MAGN[t2_] = 1.0;
    w(1, 13) = 0.0;
    ctltest::ControllerTest::set_voltage(c_, 0.99 - d);
    const double t0 = 10.0;
    const double moved = run_until_move(1000, 10000);
    EXPECT_NEAR(moved - t0, 1.0 / d, 0.01 + 1e-9) << d;
  }
  EXPECT_TRUE(contains(disc(), " DEL DCTL LTC " + std::string(17, ' ') + fpad("T2", 20) + " MAGN  1.000  1.010\n"));
}

// With no threshold the step comes at the second update in the low state,
// the first only starting the integration; the breakers are not looked at.
TEST_F(LtcInv, WithoutThresholdAndWithAnOpenTransformer) {
  w(1, 9) = 0.0;
  BRANCH_mp_BRABR_ORIG[t2_] = 0;
  ctltest::ControllerTest::set_voltage(c_, 0.97);
  update(1, 1.0);
  EXPECT_EQ(BRANCH_mp_MAGN[t2_], 1.0);
  update(1, 1.01);
  EXPECT_NEAR(BRANCH_mp_MAGN[t2_], 1.01, 1e-15);
  BRANCH_mp_BRABR_ORIG[t2_] = 1;
}

namespace {

// OLTC2 on T12#3, a transformer in parallel with T2, with the report option
// of the test.
class Oltc2 : public ctltest::ControllerTest {
 protected:
  void begin(const std::string& option, const std::string& rx = "0 0") {
    ASSERT_TRUE(start("TRFO T12#3 B C 0 0.5 10. 0. 100. 200. 0 0 0 0 0 1 ;\n"
                      "DCTL OLTC2 OT T12#3 C 1 90 110 21 0.01 0.99 2 1 " +
                      rx + " " + option + " 1 ;\n"))
        << log_.text();
    k_ = searb("T12#3");
    c_ = searn("C");
    open_traces();
  }
  std::int32_t k_ = 0, c_ = 0;
};

std::string header(const std::string& word, double t) {
  char time[16];
  std::snprintf(time, sizeof time, "%8.3f", t);
  return " " + word + " CKT 3  FROM       B [" + std::string(12, ' ') + "] TO       C [" + std::string(12, ' ') +
         "] AT TIME=" + time + "\n";
}

}  // namespace

TEST_F(Oltc2, ReportsByOption) {
  struct Case {
    std::string option, word;
    bool timers;
  };
  for (const Case& c : {Case{"0", "OLTC2A", false}, Case{"1", "OLTC2", true}, Case{"2", "OLTC2", false}}) {
    SCOPED_TRACE(c.option);
    begin(c.option);
    ctltest::ControllerTest::set_voltage(c_, 0.97);
    update(1, 1.0);
    update(1, 3.0);
    std::string expected;
    if (c.timers) expected += header(c.word, 1.0) + "     PICKUP TIMER STARTED. V = 0.9700\n";
    expected += header(c.word, 3.0);
    if (c.timers) expected += "     PICKUP TIMER TIMED OUT\n     SUBSEQUENT SIGNAL LOCKOUT TIMER STARTED\n";
    expected += "     TAP RATIO CHANGED FROM 1.00000 TO  1.01000\n";
    EXPECT_EQ(disc(), expected);
    EXPECT_EQ(cont(), expected);
    // Back in the band: the reset report with the timer reports only.
    ctltest::ControllerTest::set_voltage(c_, 0.99);
    update(1, 3.5);
    EXPECT_EQ(disc(), expected + (c.timers ? header(c.word, 3.5) + "     PICKUP TIMER RESET\n" : ""));
    TearDown();
  }
}

// At rmax one limit report, then silence while the voltage stays low; a
// step on high voltage re-arms the low response.
TEST_F(Oltc2, LimitDisarmsUntilTheOtherDirectionSteps) {
  begin("2");
  BRANCH_mp_MAGN[k_] = 1.10;
  ctltest::ControllerTest::set_voltage(c_, 0.97);
  for (double t : {1.0, 3.0, 5.0, 9.0}) update(1, t);
  EXPECT_EQ(disc(), header("OLTC2", 3.0) + "     TAP RATIO AT LIMIT--TIMERS RESET\n");
  EXPECT_EQ(w(1, 15), 0.0);
  ctltest::ControllerTest::set_voltage(c_, 1.01);
  update(1, 10.0);
  update(1, 12.0);
  EXPECT_NEAR(BRANCH_mp_MAGN[k_], 1.09, 1e-15);
  EXPECT_EQ(w(1, 15), 1.0);
  ctltest::ControllerTest::set_voltage(c_, 0.97);
  update(1, 13.0);
  EXPECT_EQ(w(1, 13), 1.0);
}

// The compensated voltage |V + (R + jX) I|, I the transformer's current at
// its end at C, decides both the arming at initialisation (here far below
// the band: only the high response is armed) and the updates.
TEST_F(Oltc2, CompensatedVoltage) {
  begin("1", "0.2 0.5");
  const BranchEndValues i = branch_end_values(k_, false);
  const double vx = VOLTAGE_mp_VX_H[c_], vy = VOLTAGE_mp_VY_H[c_];
  const double vc = std::hypot(vx + 0.2 * i.a3 - 0.5 * i.a4, vy + 0.2 * i.a4 + 0.5 * i.a3);
  ASSERT_LT(vc, 0.98);
  EXPECT_EQ(w(1, 15), 0.0);
  EXPECT_EQ(w(1, 16), 1.0);

  w(1, 8) = vc - 0.005;  // Vsetpt: vc in the band
  w(1, 15) = 1.0;
  update(1, 1.0);
  EXPECT_EQ(w(1, 13), 0.0);
  w(1, 8) = vc + 0.02;  // vc low, although |V| = 0.99 would be high
  update(1, 2.0);
  EXPECT_EQ(w(1, 13), 1.0);
  char v[16];
  std::snprintf(v, sizeof v, "%7.4f", vc);
  EXPECT_TRUE(contains(disc(), std::string("PICKUP TIMER STARTED. V =") + v + "\n")) << disc();
}

TEST_F(Oltc2, DefinitionReports) {
  struct Case {
    std::string fields, lines;
    std::int32_t nbw;
  };
  const std::string head = " OLTC2 CKT 3  FROM B       [ ] TO C       [ ]\n";
  const Case cases[] = {
      {"T12#3 C 1 90 110 1 0.01 0.99 2 1 0 0 1 1", head + "     NUMBER OF TAP POSITIONS IS LESS THAN TWO\n", 1},
      {"NONE C 1 90 110 21 0.01 0.99 2 1 0 0 2 1", "OLTC2 : OT\n     BRANCH NOT FOUND NONE\n", 1},
      {"L1 C 1 90 110 21 0.01 0.99 2 1 0 0 1 1",
       " OLTC2 CKT L1 FROM A       [ ] TO B       [ ]\n     BRANCH IS NOT A TRANSFORMER\n", 1},
      {"T12#3 X 1 90 110 21 0.01 0.99 2 1 0 0 1 1", head + "     NO CONTROLLED BUS SPECIFIED\n", 1},
      {"T12#3 C 0 90 110 21 0.01 0.99 2 1 0 0 1 1", head + "     TAP RATIO IS LOCKED\n", 21},
  };
  for (const Case& c : cases) {
    testsupport::LogCapture log;
    comptest::start_up(log, ctltest::fixture("TRFO T12#3 B C 0 0.5 10. 0. 100. 200. 0 0 0 0 0 1 ;\nDCTL OLTC2 OT " +
                                             c.fields + " ;\n"));
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    EXPECT_TRUE(contains(log.text(), "\n" + c.lines)) << log.text();
    EXPECT_EQ(ADWDCTL[2] - ADWDCTL[1], c.nbw) << c.fields;
    // A disabled or locked controller never acts.
    INI_STAT_DCTL();
    ctltest::ControllerTest::set_voltage(searn("C"), 0.9);
    const double r = BRANCH_mp_MAGN[searb("T12#3")];
    for (double t : {1.0, 5.0, 10.0}) update(1, t);
    EXPECT_EQ(BRANCH_mp_MAGN[searb("T12#3")], r);
    NBDCTL = 0;
  }
}

namespace {

// PST on T1 holding the flow of L1, -30 to 30 degrees in 61 positions.
class Pst : public ctltest::ControllerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start("DCTL PST PS T1 L1 1 -30 30 61 0.05 2 1 ;\n")) << log_.text();
    t1_ = searb("T1");
    open_traces();
  }
  std::int32_t t1_ = 0;
};

}  // namespace

TEST_F(Pst, StepsTheAngleOnALowFlow) {
  EXPECT_NEAR(w(1, 6), std::numbers::pi / 180.0, 1e-15);
  EXPECT_NEAR(w(1, 10), branch_end_values(searb("L1"), true).a1, 1e-12);
  w(1, 10) += 0.1;  // as a parameter change of P0 would: the flow is now low
  update(1, 1.0);
  update(1, 3.0);
  EXPECT_NEAR(BRAPHASE[t1_], 0.017453292519943295, 1e-15);
  EXPECT_EQ(disc(), "t =    3.000 DEL DCTL PST " + std::string(17, ' ') + fpad("T1", 20) + " PHAN  0.000  0.017\n");
  EXPECT_EQ(cont(), "t =    3.000 trfo " + fpad("T1", 20) + " : phase shift increased to  0.017\n");

  // At the maximum angle: no move and no line at any update.
  BRAPHASE[t1_] = 30.0 / 180.0 * std::numbers::pi;
  for (double t : {4.0, 5.0, 6.0}) update(1, t);
  EXPECT_EQ(BRAPHASE[t1_], 30.0 / 180.0 * std::numbers::pi);
  const std::string lines = disc();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
}
