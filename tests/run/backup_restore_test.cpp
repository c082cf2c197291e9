// The initial state saved once by the main routine and restored before each
// later run of the same process: a run from the restored state is the run
// from a freshly read case, whatever the run before it changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "c_interface/api_test_support.hpp"
#include "components/load_mod_var.hpp"
#include "components/udim.hpp"
#include "core/settings.hpp"
#include "events/reset_to_init.hpp"

namespace fs = std::filesystem;
using testsupport::read_file;

namespace {

// Events that change every restored group: a ramp of an exciter parameter,
// a shunt, a fault and its clearing, and a breaker that leaves a bus (with
// its load and shunts) without energy.
constexpr const char* kEvents =
    "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n"
    "0.2 CHGPRM EXC G1 V0 0.02 0.5\n"
    "0.5 CHGPRM SHUNT C3 QNOM 20.\n"
    "1.0 FAULT BUS B3 0. 20.\n"
    "1.1 CLEAR BUS B3\n"
    "1.5 BREAKER BRANCH L1 1 0\n"
    "2.5 STOP\n";

class BackupRestore : public apitest::EmbeddedCase {
 protected:
  void SetUp() override {
    EmbeddedCase::SetUp();
    write_case(read_file(fs::path(TEST_DATA_DIR) / "events_case.dat"), kEvents);
    dir_.write("obs.txt", "BUS *\nSYNC *\nSHUNT *\nLOAD *\nBRANCH *\n");
  }
};

}  // namespace

TEST_F(BackupRestore, RestoredRunsRepeatTheRunOfAFreshCase) {
  // A reference run in its own process, from the case as read.
  dir_.write("cmd.txt", "case.dat\n\n\ndist.txt\nfresh.bin\nobs.txt\n\n\n\n");
  const testsupport::RunResult fresh = testsupport::run_hovrin(dir_.path(), "-t cmd.txt");
  ASSERT_EQ(fresh.exit_code, 0) << fresh.out;

  BACKUP_REQ = 1;
  ASSERT_EQ(kalmir("case.dat\n\n\n", "backup.log"), 0);
  EXPECT_TRUE(BACKUP_DONE);
  const std::string backup_log = read_file("backup.log");
  EXPECT_NE(backup_log.find("\n\n\nBacked up initial point\n\n\n"), std::string::npos) << backup_log;
  EXPECT_EQ(backup_log.find("**Simulation finished**"), std::string::npos);

  // The restored runs ask no data-file question: the disturbance file is
  // the first answer.
  for (const char* run : {"first", "second"}) {
    const std::string traj = std::string(run) + ".bin";
    ASSERT_EQ(kalmir(("dist.txt\n" + traj + "\nobs.txt\n\n\n\n").c_str(), (std::string(run) + ".log").c_str()), 0)
        << read_file(std::string(run) + ".log");
    const std::string log = read_file(std::string(run) + ".log");
    const std::size_t restoring = log.find("\n\n\nRestoring to initial point\n\n\n");
    const std::size_t reset = log.find("\n\n\nReset to initial point\n\n\n");
    ASSERT_NE(restoring, std::string::npos) << log;
    ASSERT_NE(reset, std::string::npos) << log;
    EXPECT_LT(restoring, reset);
    EXPECT_NE(log.find("**Simulation finished**", reset), std::string::npos) << log;
  }
  const std::string first = read_file("first.bin"), second = read_file("second.bin");
  ASSERT_GT(first.size(), 1000u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, read_file("fresh.bin"));
}

// The random streams of the loads with random variability are part of the
// saved state: after a restore each injector's stream is where it was at
// the backup, so every scenario draws the same factors.
TEST_F(BackupRestore, RandomStreamsGoBackToTheirSavedPoint) {
  write_case(read_file(fs::path(TEST_DATA_DIR) / "omib.dat"), "1.0 STOP\n");
  BACKUP_REQ = 1;
  ASSERT_EQ(kalmir("case.dat\n\n\n", "backup.log"), 0) << read_file("backup.log");
  ASSERT_GE(UDIM_mp_NBINJ, 1);
  const std::int32_t inj = 1;
  const double mean = 1.0, sigma = 0.01;
  const std::uint64_t at_backup = LOAD_VAR_DRAWS[inj];
  std::vector<double> first(5), again(5);
  for (double& r : first) LOAD_MOD_VAR_mp_RANDOMIZE(&r, &mean, &sigma, &inj);
  ASSERT_EQ(LOAD_VAR_DRAWS[inj], at_backup + 5);

  BACKUP_DATA_mp_RESTORE_INIT_STATE();
  EXPECT_EQ(LOAD_VAR_DRAWS[inj], at_backup);
  for (double& r : again) LOAD_MOD_VAR_mp_RANDOMIZE(&r, &mean, &sigma, &inj);
  EXPECT_EQ(first, again);
}
