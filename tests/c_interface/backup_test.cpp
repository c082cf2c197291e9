// Scenarios run from one saved initial state through the interface: the
// values at the saved point, identical runs from it, the monitors re-armed
// by each restore, and the Jacobian dump of a paused run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "c_interface/api_test_support.hpp"
#include "support/test_support.hpp"

namespace {

using apitest::EmbeddedCase;
using testsupport::read_file;

std::string decomposed(const std::string& records) {
  return "$SCHEME DE ;\n$NB_THREADS 1 ;\n" + apitest::data_file("api_case.dat") + records;
}

const char* const backup_start = "case.dat\n\n\n";
const char* const scenario = "dist.txt\ntraj.bin\nobs.txt\n\n\n\n";

// The variability report: its head and its lines.
std::string report_of(const std::string& log) {
  const std::size_t at = log.find("The buses with higher variability are:\n");
  if (at == std::string::npos) return "";
  return log.substr(at, 39 + 3 * 29);
}

class Backup : public EmbeddedCase {};

TEST_F(Backup, ValuesAtTheSavedPoint) {
  write_case(decomposed("DCTL RT PACE 50. ;\n"), "1.0 STOP\n");
  set_end_simul();
  EXPECT_EQ(set_to_backup(), 0);
  ASSERT_EQ(kalmir(backup_start, "init.trace"), 0) << read_file("init.trace");
  EXPECT_TRUE(BACKUP_DONE);
  EXPECT_EQ(get_end_simul(), 0);
  EXPECT_EQ(get_sim_time(), 0.0);
  // The load-flow voltages of the record LFRESV B.
  double m = 0.0, a = 0.0, v = 0.0;
  ASSERT_EQ(get_volt_mag("B", &m), 0);
  ASSERT_EQ(get_volt_pha("B", &a), 0);
  EXPECT_NEAR(m, 1.0093292451055813, 1e-12);
  EXPECT_NEAR(a, -0.12664285130553743, 1e-12);
  ASSERT_EQ(get_bus_data("B", "KV", &v), 0);
  EXPECT_NEAR(v, 400.0 * m, 1e-9);
  EXPECT_EQ(get_bus_data("B", "angle", &v), 2);
  EXPECT_EQ(get_volt_mag("NOBUS", &v), 1);
  EXPECT_EQ(v, 0.0);
  // The machine at nominal speed, producing what enters T1 at its bus.
  double omega = 0.0, p = 0.0, p1, q1, p2, q2;
  ASSERT_EQ(get_named_obs("SYN", "G1", "Omega", &omega), 0);
  EXPECT_EQ(omega, 1.0);
  ASSERT_EQ(get_named_obs("SYN", "G1", "P", &p), 0);
  ASSERT_EQ(get_line_pow("T1", &p1, &q1, &p2, &q2), 0);
  EXPECT_NEAR(p, p1 * 100.0, 1e-6);
  double elapsed = -1.0;
  ASSERT_EQ(get_named_obs("DCTL", "PACE", "elapsed", &elapsed), 0);
  EXPECT_EQ(elapsed, 0.0);
  // The saved state keeps its models: no unload.
  EXPECT_EQ(c_unload_MDL("any.so"), -1);
  EXPECT_EQ(last_message(),
            "WARNING CALL FROM unload_MDL Can't unload any.so while an initial state is saved: its models may be in use");
}

TEST_F(Backup, ScenariosFromOneSavedStateAreFreshRuns) {
  const std::string monitors = "DCTL VOLT_VAR VV 0.1 3 ;\nDCTL SIM_MINMAXVOLT MV 0.8 1.2 0.1 1 ;\n";
  write_case(decomposed(monitors), "0.2 FAULT BUS A 0. 20.\n0.3 CLEAR BUS A\n1.0 STOP\n");
  // A full start: the reference.
  ASSERT_EQ(kalmir(apitest::full_start, "fresh.trace"), 0);
  const std::string fresh = read_file("traj.bin"), fresh_report = report_of(read_file("fresh.trace"));
  ASSERT_NE(fresh_report, "");

  set_to_backup();
  ASSERT_EQ(kalmir(backup_start, "init.trace"), 0);
  for (const char* trace : {"run1.trace", "run2.trace"}) {
    ASSERT_EQ(kalmir(scenario, trace), 0) << read_file(trace);
    const std::string log = read_file(trace);
    EXPECT_NE(log.find("Restoring to initial point"), std::string::npos);
    EXPECT_TRUE(read_file("traj.bin") == fresh) << trace;
    // Each restore re-arms the bounds monitor and restarts the variability.
    EXPECT_NE(log.find("Voltage out of bounds at bus A"), std::string::npos) << trace;
    EXPECT_EQ(report_of(log), fresh_report) << trace;
  }
}

TEST_F(Backup, JacobianDumpAtAPause) {
  write_case(decomposed(""), "2.0 STOP\n");
  set_to_backup();
  ASSERT_EQ(kalmir(backup_start, "init.trace"), 0);
  set_pause_time(1.0);
  ASSERT_EQ(kalmir(scenario, "run.trace"), 112);
  ASSERT_EQ(get_Jac(), 112);
  EXPECT_NEAR(get_sim_time(), 1.001, 1e-12);
  for (const char* f : {"py_val.dat", "py_eqs.dat", "py_var.dat", "py_struc.dat"}) {
    EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_GT(std::filesystem::file_size(f), 0u) << f;
  }
  set_end_simul();
  EXPECT_EQ(continue_simul(), 0);
  EXPECT_EQ(get_end_simul(), 1);
  // The next start from the saved state clears the end flag.
  set_pause_time(0.5);
  ASSERT_EQ(kalmir(scenario, "run2.trace"), 112);
  EXPECT_EQ(get_end_simul(), 0);
  set_end_simul();
  EXPECT_EQ(continue_simul(), 0);
}

}  // namespace
