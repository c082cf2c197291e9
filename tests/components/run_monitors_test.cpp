// The monitors of a whole run on the controller fixture: the voltage-
// variability monitor VOLT_VAR against the exact response of a first-order
// lag, the real-time pacing RT with its clock and sleep replaced, and the
// bounds monitors SIM_MINMAXVOLT and SIM_MINMAXSPEED.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "builtin_model_cases.hpp"
#include "components/dctl.hpp"
#include "components/dctl_model.hpp"
#include "components/run_monitors.hpp"
#include "components/sync.hpp"
#include "controller_test_support.hpp"
#include "core/fformat.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "network/bus.hpp"
#include "network/island.hpp"

using ctltest::contains;
using namespace builtin_cases;

namespace {

const std::string name20 = fpad("C1", 20);

const RegisterControllerCases monitor_cases{{
    // T N
    {"VOLT_VAR", "1.0 3", 0, {}, 0, [](std::size_t) { return "DCTL VOLT_VAR " + name20 + " needs 2 fields"; }},
    // ratio init_time (far ahead: nothing to pace); one field is accepted too
    {"RT", "2. 1e9", 2, {{1, "ratio"}, {2, "init_time"}}, 0,
     [](std::size_t n) { return n == 1 ? std::string() : "DCTL RT " + name20 + " needs 1 or 2 fields"; }},
    // min max DEADTIME action
    {"SIM_MINMAXVOLT", "0.5 1.5 0 1", 5, {{1, "VMIN"}, {2, "VMAX"}, {3, "DEADTIME"}}, 0,
     [](std::size_t) { return "DCTL SIM_MINMAXVOLT " + name20 + " needs 4 fields"; }},
    {"SIM_MINMAXSPEED", "0.9 1.1 0 1", 5, {{1, "SPEEDMIN"}, {2, "SPEEDMAX"}, {3, "DEADTIME"}}, 0,
     [](std::size_t) { return "DCTL sim_minmaxspeed " + name20 + " needs 4 fields"; }},
}};

class RunMonitors : public ctltest::ControllerTest {
 protected:
  void TearDown() override {
    SETTINGS_mp_END_SIMUL = false;
    ctltest::ControllerTest::TearDown();
  }
  // A start whose refusal is expected: the log.
  static std::string refused(const std::string& records) {
    testsupport::LogCapture log;
    comptest::start_up(log, ctltest::fixture(records));
    if (!SETTINGS_mp_ERROR_FLAG) INI_STAT_DCTL();
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << records;
    NBDCTL = 0;
    return log.text();
  }
};

// --- VOLT_VAR ------------------------------------------------------------------

// The response at the end of a step h of the lag T dy/dt = u - y from y0,
// with u moving linearly from u0 to u1 over the step.
double lag_response(double y0, double u0, double u1, double h, double T) {
  const double kT = (u1 - u0) / h * T;
  return u1 - kT + (y0 - u0 + kT) * std::exp(-h / T);
}

TEST_F(RunMonitors, VoltageVariabilityFollowsTheExactLag) {
  ASSERT_TRUE(start("DCTL VOLT_VAR VV 1.0 4 ;\n")) << log_.text();
  const volt_var::State& s = volt_var::VOLT_VAR_MOD;
  const std::int32_t b = searn("B"), c = searn("C");
  set_voltage(b, 1.0);
  INI_STAT_DCTL();
  TSTEP = 1.0;  // h = T
  set_voltage(b, 0.9);
  update(1, 1.0);
  const double mean = lag_response(1.0, 1.0, 0.9, 1.0, 1.0);
  const double d = (0.9 - mean) * (0.9 - mean);
  EXPECT_NEAR(s.mean[b], mean, 1e-15);
  EXPECT_NEAR(s.variance[b], lag_response(0.0, 0.0, d, 1.0, 1.0), 1e-15);
  EXPECT_NEAR(s.mean[b], 0.96321, 5e-6);
  EXPECT_NEAR(s.variance[b], 0.00147, 5e-6);
  EXPECT_EQ(s.accumulated[b], s.variance[b]);
  // A bus whose voltage does not move keeps nothing.
  EXPECT_EQ(s.variance[c], 0.0);
  EXPECT_EQ(s.accumulated[c], 0.0);

  // A second step with another size: the accumulated sum goes on.
  TSTEP = 0.25;
  const double before = s.accumulated[b];
  const double m1 = s.mean[b], v1 = s.variance[b];
  set_voltage(b, 0.95);
  update(1, 1.25);
  const double m2 = lag_response(m1, 0.9, 0.95, 0.25, 1.0);
  EXPECT_NEAR(s.mean[b], m2, 1e-15);
  const double d2 = (0.95 - m2) * (0.95 - m2);
  EXPECT_NEAR(s.variance[b], lag_response(v1, d, d2, 0.25, 1.0), 1e-15);
  EXPECT_NEAR(s.accumulated[b], before + s.variance[b], 1e-15);
  EXPECT_EQ(log_.text().find("variability"), std::string::npos);  // no report without the end flag
}

TEST_F(RunMonitors, VoltageVariabilityReportAtTheEnd) {
  ASSERT_TRUE(start("DCTL VOLT_VAR VV 1.0 4 ;\n")) << log_.text();
  const std::int32_t a = searn("A"), b = searn("B");
  INI_STAT_DCTL();
  TSTEP = 1.0;
  set_voltage(b, 0.9);
  set_voltage(a, 1.0);
  update(1, 1.0);
  const double vb = volt_var::VOLT_VAR_MOD.accumulated[b], va = volt_var::VOLT_VAR_MOD.accumulated[a];
  ASSERT_GT(vb, va);
  ASSERT_GT(va, 0.0);
  const std::string before = log_.text();
  SETTINGS_mp_END_SIMUL = true;
  TSTEP = 0.0;  // the closing update takes no step
  update(1, 1.0);
  // Largest first; the two buses that did not vary follow in their order,
  // each once.
  const std::string expected = "The buses with higher variability are:\n" + fpad("B", 18) + ff::F(vb, 10, 4) + "\n" +
                               fpad("A", 18) + ff::F(va, 10, 4) + "\n" + fpad("G", 18) + "    0.0000\n" +
                               fpad("C", 18) + "    0.0000\n";
  EXPECT_EQ(log_.text().substr(before.size()), expected);
}

TEST_F(RunMonitors, VoltageVariabilityRecords) {
  EXPECT_TRUE(contains(refused("DCTL VOLT_VAR V1 1.0 3 ;\nDCTL VOLT_VAR V2 1.0 3 ;\n"),
                       "\nOnly one DCTL VOLT_VAR can be used at each system, please delete or comment the remaining!\n"));
  EXPECT_TRUE(contains(refused("DCTL VOLT_VAR V1 1.0 3 2 ;\n"), "\nDCTL VOLT_VAR " + fpad("V1", 20) + " needs 2 fields\n"));
  EXPECT_TRUE(contains(refused("DCTL VOLT_VAR V1 0. 3 ;\n"),
                       "\nDCTL VOLT_VAR " + fpad("V1", 20) + " needs a positive time constant\n"));
}

// --- RT ------------------------------------------------------------------------

// A wall clock and a sleep of the test's own.
struct FakePlatform {
  static inline double now = 0.0;
  static inline std::vector<double> slices;
  static inline bool end_after_first = false;
  static double clock() { return now; }
  static void sleep(double ms) {
    slices.push_back(ms);
    if (end_after_first) SETTINGS_mp_END_SIMUL = true;
  }
};

class Pacing : public RunMonitors {
 protected:
  void SetUp() override {
    saved_ = rt_pacing::platform();
    rt_pacing::platform() = {FakePlatform::clock, FakePlatform::sleep};
    FakePlatform::slices.clear();
    FakePlatform::end_after_first = false;
    WALL_TIME0 = 100.0;
    WALL_TIME_PAUSED = 0.0;
  }
  void TearDown() override {
    rt_pacing::platform() = saved_;
    WALL_TIME_PAUSED = 0.0;
    RunMonitors::TearDown();
  }
  static double slept() {
    double s = 0.0;
    for (double ms : FakePlatform::slices) s += ms;
    return s;
  }
  rt_pacing::Platform saved_{};
};

TEST_F(Pacing, SleepsUntilTheWallClockCatchesUp) {
  ASSERT_TRUE(start("DCTL RT P1 2. ;\n")) << log_.text();
  EXPECT_EQ(WNAMEDCTL[ADWDCTL[1]].str(), "ratio");
  EXPECT_EQ(WNAMEDCTL[ADWDCTL[1] + 1].str(), "init_time");
  // Ratio 2: t = 4 may be reached 2 s after the start; 1.5 s have passed.
  FakePlatform::now = 101.5;
  update(1, 4.0);
  EXPECT_EQ(slept(), 500.0);
  EXPECT_EQ(FakePlatform::slices, std::vector<double>(5, 100.0));  // slices of at most 100 ms
  // Behind the wall clock: no sleep.
  FakePlatform::slices.clear();
  FakePlatform::now = 103.0;
  update(1, 4.0);
  EXPECT_TRUE(FakePlatform::slices.empty());
  // Time spent paused does not count as elapsed.
  WALL_TIME_PAUSED = 1.25;
  update(1, 4.0);
  EXPECT_EQ(slept(), 250.0);
  // Halves of a millisecond round away from zero.
  FakePlatform::slices.clear();
  WALL_TIME_PAUSED = 0.0;
  FakePlatform::now = 101.9995;
  update(1, 4.0);
  EXPECT_EQ(slept(), 1.0);
}

TEST_F(Pacing, NothingBeforeTheInitialTimeAndTheEndFlagBetweenSlices) {
  ASSERT_TRUE(start("DCTL RT P1 1. 5. ;\n")) << log_.text();
  FakePlatform::now = 100.0;
  update(1, 4.9);
  EXPECT_TRUE(FakePlatform::slices.empty());
  update(1, 5.5);  // half a second ahead
  EXPECT_EQ(slept(), 500.0);
  // The end flag is looked at between slices.
  FakePlatform::slices.clear();
  FakePlatform::end_after_first = true;
  update(1, 1e9);
  EXPECT_EQ(FakePlatform::slices, std::vector<double>{100.0});
}

TEST_F(Pacing, ElapsedObservable) {
  ASSERT_TRUE(start("DCTL RT P1 1. ;\n")) << log_.text();
  std::int32_t n = 0;
  std::vector<fchar<10>> names;
  DEF_OBS_DCTL_MODEL(1, DCTLMODEL[1], n, names);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(names[0].str(), "elapsed");
  double obs[100] = {};
  FakePlatform::now = 102.5;
  EVAL_OBS_DCTL_MODEL(1, DCTLMODEL[1], 0.0, &WDCTL[ADWDCTL[1]], obs);
  EXPECT_EQ(obs[0], 0.0);
  EVAL_OBS_DCTL_MODEL(1, DCTLMODEL[1], 0.1, &WDCTL[ADWDCTL[1]], obs);
  EXPECT_EQ(obs[0], 2.5);
}

TEST_F(Pacing, Records) {
  const std::string head = "\nDCTL RT " + fpad("P1", 20);
  EXPECT_TRUE(contains(refused("DCTL RT P1 1. ;\nDCTL RT P2 2. ;\n"),
                       "\nOnly one DCTL RT can be used at each system, please delete or comment the remaining!\n"));
  EXPECT_TRUE(contains(refused("DCTL RT P1 1. 0. 3. ;\n"), head + " needs 1 or 2 fields\n"));
  EXPECT_TRUE(contains(refused("DCTL RT P1 ;\n"), head + " needs 1 or 2 fields\n"));
  EXPECT_TRUE(contains(refused("DCTL RT P1 0. ;\n"), head + " needs a positive ratio\n"));
  EXPECT_TRUE(contains(refused("DCTL RT P1 -2. 1. ;\n"), head + " needs a positive ratio\n"));
}

// --- SIM_MINMAXVOLT and SIM_MINMAXSPEED -------------------------------------------------

TEST_F(RunMonitors, VoltageBoundsReportEveryBusOutOfBandOnce) {
  ASSERT_TRUE(start("DCTL SIM_MINMAXVOLT MV 0.8 1.2 0.5 1 ;\n")) << log_.text();
  open_traces();
  const std::int32_t a = searn("A"), b = searn("B"), c = searn("C");
  EXPECT_EQ(w(1, 5), -999.0);
  set_voltage(a, 0.75);
  set_voltage(b, 0.8);  // exactly at the bound: inside
  update(1, 0.3);        // before DEADTIME
  EXPECT_EQ(disc(), "");
  set_voltage(c, 1.25);
  update(1, 0.6);
  const std::string la = "t =    0.6000         Voltage out of bounds at bus A :  0.75";
  const std::string lc = "t =    0.6000         Voltage out of bounds at bus C :  1.25";
  const std::string head = "MESSAGE FROM DCTL sim_minmaxvolt MV: \n";
  EXPECT_EQ(disc(), head + la + "\n" + head + lc + "\n");
  EXPECT_TRUE(contains(log_.text(), head + la + "\n" + head + lc + "\n")) << log_.text();
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_EQ(w(1, 5), 0.6);
  update(1, 0.7);  // silent from now on
  EXPECT_EQ(disc(), head + la + "\n" + head + lc + "\n");
}

TEST_F(RunMonitors, VoltageBoundsEndTheRunInActionZeroAndSkipDeadBuses) {
  ASSERT_TRUE(start("DCTL SIM_MINMAXVOLT MV 0.8 1.2 0. 0 ;\n")) << log_.text();
  open_traces();
  const std::int32_t c = searn("C"), a = searn("A");
  set_voltage(c, 0.0);
  ISLAND_mp_ISL[c] = 0;  // not energised
  update(1, 0.1);
  EXPECT_EQ(disc(), "");
  set_voltage(a, 0.5);
  update(1, 0.2);
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_TRUE(SETTINGS_mp_END_SIMUL);
  const std::string line = "STOP CALL FROM DCTL sim_minmaxvolt MV: \nt =    0.2000         Voltage out of bounds at bus A :  0.50\n";
  EXPECT_EQ(disc(), line);
  EXPECT_TRUE(contains(log_.text(), line));
  ISLAND_mp_ISL[c] = ISLAND_mp_ISL[a];
}

TEST_F(RunMonitors, SpeedBounds) {
  ASSERT_TRUE(start("DCTL SIM_MINMAXSPEED MS 0.95 1.05 0. 1 ;\n")) << log_.text();
  open_traces();
  double& speed = XSYNC_H[3][ADXSYNC[1] + 9];
  speed = 1.05;
  update(1, 0.1);
  EXPECT_EQ(disc(), "");
  speed = 1.06;
  update(1, 0.2);
  EXPECT_EQ(disc(), "MESSAGE FROM DCTL sim_minmaxspeed MS: \nt =    0.2000         Speed out of bounds at machine G1 :  1.06\n");
  speed = 1.0;
}

TEST_F(RunMonitors, BoundsRecords) {
  EXPECT_TRUE(contains(refused("DCTL SIM_MINMAXVOLT MV 1.0 0.9 0. 0 ;\n"),
                       "STOP CALL FROM DCTL sim_minmaxvolt: \nVMAX must not be smaller than VMIN in DCTL SIM_MINMAXVOLT MV\n"));
  EXPECT_TRUE(contains(refused("DCTL SIM_MINMAXSPEED MS 1.1 0.9 0. 0 ;\n"),
                       "STOP CALL FROM DCTL SIM_MINMAXSPEED: \nSPEEDMAX must not be smaller than SPEEDMIN in DCTL "
                       "sim_minmaxspeed MS\n"));
  EXPECT_TRUE(contains(refused("DCTL SIM_MINMAXSPEED MS 0.9 1.1 0. ;\n"),
                       "\nDCTL sim_minmaxspeed " + fpad("MS", 20) + " needs 4 fields\n"));
  EXPECT_TRUE(contains(refused("DCTL SIM_MINMAXVOLT MV 0.9 x 0. 0 ;\n"),
                       "\nDCTL SIM_MINMAXVOLT MV field 2 is not a number: x\n"));
}

}  // namespace
