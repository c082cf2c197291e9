// The monitors of a whole run in runs of the decomposed scheme started
// through the interface: bounds monitors ending or reporting a run, the
// real-time pacing against the wall clock (paused time left out, the end
// flag obeyed while pacing), and the variability report at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "c_interface/api_test_support.hpp"

namespace {

using apitest::EmbeddedCase;
using Clock = std::chrono::steady_clock;

std::string decomposed(const std::string& records) {
  return "$SCHEME DE ;\n$NB_THREADS 1 ;\n" + apitest::data_file("api_case.dat") + records;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::size_t count(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

class MonitorRuns : public EmbeddedCase {};

TEST_F(MonitorRuns, VoltageBoundsAfterTheDeadTime) {
  const std::string monitor = "DCTL SIM_MINMAXVOLT MV 0.8 1.2 0.5 0 ;\n";
  // A fault before the dead time ends: no report.
  write_case(decomposed(monitor), "0.2 FAULT BUS A 0. 20.\n0.3 CLEAR BUS A\n1.0 STOP\n");
  EXPECT_EQ(run(), 0) << log();
  EXPECT_EQ(log().find("out of bounds"), std::string::npos);

  // After it: every bus below 0.8 at the first step of the fault, in bus
  // order, and the run ends with an error.
  write_case(decomposed(monitor), "0.6 FAULT BUS A 0. 20.\n0.7 CLEAR BUS A\n1.0 STOP\n");
  EXPECT_EQ(run(), -1);
  const std::string text = log();
  const std::size_t g = text.find("Voltage out of bounds at bus G : "), a = text.find("Voltage out of bounds at bus A : "),
                    b = text.find("Voltage out of bounds at bus B : ");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos) << text;
  if (g != std::string::npos) {
    EXPECT_LT(g, a);
  }
  EXPECT_LT(a, b);
  EXPECT_NE(text.find("STOP CALL FROM DCTL sim_minmaxvolt MV: \nt =    0.6"), std::string::npos) << text;
  EXPECT_LT(get_sim_time(), 0.7);
}

TEST_F(MonitorRuns, VoltageBoundsOnlyReportingLetTheRunEnd) {
  write_case(decomposed("DCTL SIM_MINMAXVOLT MV 0.8 1.2 0.5 1 ;\n"),
             "0.6 FAULT BUS A 0. 20.\n0.7 CLEAR BUS A\n0.8 FAULT BUS A 0. 20.\n0.9 CLEAR BUS A\n1.0 STOP\n");
  EXPECT_EQ(run(), 0) << log();
  const std::string text = log();
  // One step's lines, the second fault unreported.
  EXPECT_EQ(count(text, "Voltage out of bounds at bus A : "), 1u) << text;
  EXPECT_EQ(count(text, "t =    0.6"), count(text, "Voltage out of bounds"));
}

TEST_F(MonitorRuns, PacedRunTakesItsWallTime) {
  // Ratio 4: two simulated seconds take at least half a second.
  write_case(decomposed("DCTL RT P1 4. ;\n"), "2.0 STOP\n");
  const Clock::time_point t0 = Clock::now();
  EXPECT_EQ(run(), 0) << log();
  EXPECT_GE(seconds_since(t0), 0.5);
}

TEST_F(MonitorRuns, PacingFarAheadObeysTheEndFlag) {
  // From an initial time far back, the first step alone would sleep for
  // ages: the end flag set from another thread ends the run at once.
  write_case(decomposed("DCTL RT P1 1. -1e9 ;\n"), "2.0 STOP\n");
  Clock::time_point ended;
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ended = Clock::now();
    set_end_simul();
  });
  EXPECT_EQ(run(), 0) << log();
  const double late = seconds_since(ended);
  other.join();
  EXPECT_LT(late, 0.5);
}

TEST_F(MonitorRuns, PausedTimeIsNotPaced) {
  // Ratio 1, paused at 0.5 s for one second: resumed, the run still keeps
  // to the wall clock and takes a second more for its last simulated one.
  write_case(decomposed("DCTL RT P1 1. ;\n"), "1.5 STOP\n");
  set_pause_time(0.5);
  ASSERT_EQ(run(), 112) << log();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  set_pause_time(get_huge_double());
  const Clock::time_point resumed = Clock::now();
  EXPECT_EQ(continue_simul(), 0);
  EXPECT_GE(seconds_since(resumed), 0.9);
}

TEST_F(MonitorRuns, VariabilityReportAtTheEndOnly) {
  write_case(decomposed("DCTL VOLT_VAR VV 0.1 2 ;\n"), "0.2 FAULT BUS A 0. 20.\n0.3 CLEAR BUS A\n1.0 STOP\n");
  set_pause_time(0.5);
  ASSERT_EQ(run(), 112) << log();
  EXPECT_EQ(log().find("The buses with higher variability are:"), std::string::npos);
  set_pause_time(get_huge_double());
  ASSERT_EQ(continue_simul(), 0);
  const std::string text = log();
  const std::size_t at = text.find("The buses with higher variability are:\n");
  ASSERT_NE(at, std::string::npos) << text;
  // Two lines, the faulted bus A first (name in 18 characters, F10.4).
  const std::string lines = text.substr(at + 39);
  EXPECT_EQ(lines.substr(0, 18), fpad("A", 18));
  EXPECT_EQ(lines[28], '\n');
  EXPECT_EQ(lines.substr(29 + 28, 1), "\n");
}

}  // namespace
