// The main routine called by an embedding program with a command text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run/kalmir.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::ScratchDir;

namespace {

// Runs the test body inside a scratch folder, where the control files and the
// default trace file are written.
class Embedded : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh process state: no run under way or paused, no trajectory open.
    SIM_RUNNING = 0;
    OBS_FILE_OPEN = 0;
    saved_ = fs::current_path();
    fs::current_path(dir_.path());
    dir_.write("case.dat", "FNOM 50. ;\nBUSDC B1 400. ;\nLFRESV B1 1. 0. ;\n");
    dir_.write("dist.txt", "1.0 STOP\n");
  }
  void TearDown() override { fs::current_path(saved_); }

  ScratchDir dir_{"embed"};
  fs::path saved_;
};

}  // namespace

TEST_F(Embedded, CommandTextAnswersWithoutQuestions) {
  const std::int32_t r = kalmir("case.dat\n\n\ndist.txt\n\n\n\n\n", "run.log");
  // No engine is part of this build, so the run ends on its error.
  EXPECT_EQ(r, -1);
  const std::string log = read_file("run.log");
  EXPECT_NE(log.find("Execution time: "), std::string::npos);
  EXPECT_NE(log.find("SOLVER SETTINGS :"), std::string::npos);
  EXPECT_NE(log.find("**Simulation finished**"), std::string::npos);
  EXPECT_EQ(log.find("Next DATA file"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(".lock_KALMIR"));
  EXPECT_FALSE(SIM_RUNNING);
}

TEST_F(Embedded, DefaultTraceFileIsAppendedTo) {
  kalmir("case.dat\n\n\ndist.txt\n\n\n\n\n", nullptr);
  const std::string first = read_file("output.trace");
  kalmir("case.dat\n\n\ndist.txt\n\n\n\n\n", nullptr);
  const std::string both = read_file("output.trace");
  EXPECT_GT(first.size(), 0u);
  EXPECT_EQ(both.size(), 2 * first.size());
  EXPECT_EQ(both.substr(0, first.size()), first);
}

TEST_F(Embedded, LastAnswerWithoutLineFeedIsNeverTaken) {
  const std::int32_t r = kalmir("case.dat\n\n\ndist.txt", "run.log");
  EXPECT_EQ(r, -1);
  const std::string log = read_file("run.log");
  EXPECT_NE(log.find("Disturbance file  not found\n"), std::string::npos) << log;
}

TEST_F(Embedded, CommandFileAfterCommandText) {
  kalmir("case.dat\n\n\ndist.txt\n\n\n\n\n", "run.log");
  dir_.write("cmd.txt", "case.dat\n\n\ndist.txt\n\n\n\n\n");
  const std::int32_t r = kalmir("cmd.txt", "run2.log");
  EXPECT_EQ(r, -1);
  const std::string log = read_file("run2.log");
  EXPECT_NE(log.find("**Simulation finished**"), std::string::npos) << log;
  EXPECT_EQ(log.find("Next DATA file"), std::string::npos) << log;
}
