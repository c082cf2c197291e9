// A run of the decomposed scheme paused by an embedding program at a pause
// time and resumed by a second call of the main routine: the pause returns
// 112 with its log line, the resumed run ends normally and records what the
// same run without a pause records (every step is recorded, the pause's
// point once), with the same statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "cases/case_run.hpp"
#include "c_interface/api_test_support.hpp"
#include "core/settings.hpp"

namespace fs = std::filesystem;
using testsupport::read_file;

namespace {

std::string case_data() {
  return "$SCHEME DE ;\n$NB_THREADS 1 ;\n$PLOT_STEP 0. ;\n" +
         std::regex_replace(read_file(fs::path(TEST_DATA_DIR) / "two_machines.dat"), std::regex(R"(\$SCHEME IN ;\n)"), "");
}

constexpr const char* kEvents =
    "0.0 CONTINUE SOLVER BD 0.02 0.02 0. ALL\n1.0 FAULT BUS A 0. 20.\n1.1 CLEAR BUS A\n4.0 STOP\n";

// The lines of the closing report from "Time steps" on.
std::string statistics(const std::string& log) {
  const std::size_t from = log.find("\nTime steps");
  const std::size_t to = log.find("**Writing output observables");
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  return log.substr(from, to - from);
}

class PauseResume : public apitest::EmbeddedCase {
 protected:
  void SetUp() override {
    EmbeddedCase::SetUp();
    write_case(case_data(), kEvents);
  }
};

}  // namespace

TEST_F(PauseResume, ResumedRunRecordsWhatTheRunWithoutPauseRecords) {
  dir_.write("cmd.txt", "case.dat\n\n\ndist.txt\nwhole.bin\nobs.txt\n\n\n\n");
  const testsupport::RunResult whole = testsupport::run_hovrin(dir_.path(), "-t cmd.txt");
  ASSERT_EQ(whole.exit_code, 0) << whole.out;

  set_pause_time(2.0);
  ASSERT_EQ(kalmir("case.dat\n\n\ndist.txt\npaused.bin\nobs.txt\n\n\n\n", "paused.log"), 112)
      << read_file("paused.log");
  const std::string paused = read_file("paused.log");
  EXPECT_NE(paused.find("\nPausing at        2.000\n"), std::string::npos) << paused.substr(paused.size() - 600);
  EXPECT_EQ(paused.find("**Simulation finished**"), std::string::npos);
  EXPECT_TRUE(SIM_RUNNING);

  set_pause_time(get_huge_double());
  ASSERT_EQ(kalmir(nullptr, nullptr), 0) << read_file("paused.log");
  EXPECT_FALSE(SIM_RUNNING);
  const std::string log = read_file("paused.log");
  EXPECT_NE(log.find("**Simulation finished**"), std::string::npos) << log;
  // The same records: the values bit for bit, the times up to the rounding
  // of their sums (the paused run lands exactly on the pause time).
  const casetest::Trajectory a = casetest::read_trajectory("paused.bin"), b = casetest::read_trajectory("whole.bin");
  ASSERT_EQ(a.rows.size(), b.rows.size());
  ASSERT_GT(a.rows.size(), 150u);
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    EXPECT_NEAR(a.rows[i][0], b.rows[i][0], 1e-12);
    EXPECT_TRUE(std::equal(a.rows[i].begin() + 1, a.rows[i].end(), b.rows[i].begin() + 1)) << "record " << i;
  }
  // The counters and the step count carry on through the pause.
  const std::string stats = statistics(log);
  ASSERT_FALSE(stats.empty()) << log;
  EXPECT_EQ(stats, statistics(whole.out));
}
