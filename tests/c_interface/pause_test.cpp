// Pausing and resuming a run of the decomposed scheme through the interface.
#include <gtest/gtest.h>

#include <signal.h>

#include <cfloat>
#include <filesystem>
#include <limits>
#include <string>

#include "c_interface/api_test_support.hpp"
#include "support/test_support.hpp"

namespace {

using apitest::EmbeddedCase;
using testsupport::read_file;

// The case in the decomposed scheme, on one thread (the tests run beside
// others; the threads add nothing to a case of four buses).
std::string decomposed() { return "$SCHEME DE ;\n$NB_THREADS 1 ;\n" + apitest::data_file("api_case.dat"); }

const char* const fault_and_clearing = "1.05 FAULT BUS A 0. 20.\n1.15 CLEAR BUS A\n";

class Pause : public EmbeddedCase {
 protected:
  void SetUp() override {
    EmbeddedCase::SetUp();
    write_case(decomposed(), "1.5 STOP\n");
  }
};

TEST_F(Pause, PausesAtTheLaterTimeAndResumesToTheEnd) {
  set_pause_time(0.5);
  EXPECT_EQ(set_pause_time(1.0), 0);  // the later call wins
  // A time that is not finite is refused and changes nothing.
  for (const double t : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()})
    EXPECT_EQ(set_pause_time(t), -1) << t;
  ASSERT_EQ(run(), 112) << log();
  EXPECT_EQ(get_sim_time(), 1.0);
  EXPECT_NE(log().find("Pausing at        1.000\n"), std::string::npos) << log();
  EXPECT_EQ(get_end_simul(), 0);
  // A pause time already reached pauses again after the next step.
  set_pause_time(0.2);
  ASSERT_EQ(continue_simul(), 112);
  const double t = get_sim_time();
  EXPECT_GT(t, 1.0);
  EXPECT_LT(t, 1.1);
  set_pause_time(get_huge_double());
  EXPECT_EQ(set_pause_time(std::numeric_limits<double>::quiet_NaN()), -1);
  EXPECT_EQ(continue_simul(), 0);
  EXPECT_EQ(get_sim_time(), 1.5);
  EXPECT_NE(log().find("**Simulation finished**"), std::string::npos);
  EXPECT_EQ(continue_simul(), -1);  // nothing left to resume
}

TEST_F(Pause, EventsAddedAtThePauseActAsInTheFile) {
  set_pause_time(1.0);
  ASSERT_EQ(run(), 112) << log();
  EXPECT_EQ(add_disturb(1.05, "FAULT BUS A 0. 20."), 0);
  EXPECT_EQ(add_disturb(1.15, "CLEAR BUS A"), 0);
  set_pause_time(get_huge_double());
  ASSERT_EQ(continue_simul(), 0) << log();
  std::filesystem::rename("traj.bin", "added.bin");

  write_case(decomposed(), std::string(fault_and_clearing) + "1.5 STOP\n");
  set_pause_time(1.0);
  ASSERT_EQ(run(), 112) << log();
  set_pause_time(get_huge_double());
  ASSERT_EQ(continue_simul(), 0) << log();
  const std::string added = read_file("added.bin"), in_file = read_file("traj.bin");
  EXPECT_GT(added.size(), 1000u);
  EXPECT_TRUE(added == in_file);
  // The fault acted: the voltage at A fell during it (checked in the file's
  // run by a pause inside the fault).
  write_case(decomposed(), std::string(fault_and_clearing) + "1.5 STOP\n");
  set_pause_time(1.1);
  ASSERT_EQ(run(), 112) << log();
  double v = 0.0;
  ASSERT_EQ(get_volt_mag("A", &v), 0);
  EXPECT_LT(v, 0.5);
  set_end_simul();
  EXPECT_EQ(continue_simul(), 0);
}

TEST_F(Pause, EndedWhilePausedTheRunClosesItsFiles) {
  set_pause_time(1.0);
  ASSERT_EQ(run(), 112) << log();
  EXPECT_EQ(set_end_simul(), 0);
  EXPECT_EQ(get_end_simul(), 1);
  EXPECT_EQ(continue_simul(), 0);
  EXPECT_EQ(get_sim_time(), 1.0);
  const std::string traj = read_file("traj.bin");
  ASSERT_GE(traj.size(), 16u);
  EXPECT_EQ(traj.substr(traj.size() - 16), std::string("\x08\0\0\0", 4) + std::string(8, '\0') + std::string("\x08\0\0\0", 4));
  EXPECT_FALSE(std::filesystem::exists(".lock_KALMIR"));
  // The next full start clears the end flag: it pauses again.
  ASSERT_EQ(run(), 112) << log();
  EXPECT_EQ(get_end_simul(), 0);
  set_end_simul();
  EXPECT_EQ(continue_simul(), 0);
}

TEST_F(Pause, AResumedRunThatFailsReturnsItsError) {
  set_pause_time(1.0);
  ASSERT_EQ(run(), 112) << log();
  EXPECT_EQ(add_disturb(1.05, "FAULT BUS NOWHERE 0. 20."), 0);
  set_pause_time(get_huge_double());
  EXPECT_EQ(continue_simul(), -1);
  // The host learns why.
  EXPECT_EQ(last_message(),
            "ERROR CALL FROM apply_disturb t =    1.0500Mistake in disturbance description: bus unknown");
  EXPECT_FALSE(std::filesystem::exists(".lock_KALMIR"));
  EXPECT_EQ(continue_simul(), -1);  // the run is closed
  // The process is fit for the next start.
  write_case(decomposed(), "1.2 STOP\n");
  EXPECT_EQ(run(), 0) << log();
}

TEST_F(Pause, JacobianRequestMovesThePauseOnByAMillisecond) {
  set_pause_time(1.0);
  ASSERT_EQ(run(), 112) << log();
  ASSERT_EQ(get_Jac(), 112);
  EXPECT_NEAR(get_sim_time(), 1.001, 1e-12);
  set_end_simul();
  EXPECT_EQ(continue_simul(), 0);
}

TEST_F(Pause, HostSignalHandlersStayInPlaceWhilePaused) {
  struct sigaction host {}, before {}, paused {};
  host.sa_handler = [](int) {};
  sigemptyset(&host.sa_mask);
  sigaction(SIGINT, &host, &before);
  set_pause_time(1.0);
  ASSERT_EQ(run(), 112) << log();
  sigaction(SIGINT, nullptr, &paused);
  EXPECT_EQ(paused.sa_handler, host.sa_handler);
  set_end_simul();
  EXPECT_EQ(continue_simul(), 0);
  sigaction(SIGINT, &before, nullptr);
}

}  // namespace
