// The main routine called by an embedding program with a command text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "run/kalmir.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "support/test_support.hpp"

#include <sys/wait.h>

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
  // A lone DC bus with nothing connected makes the network matrix singular:
  // the run ends on that error, after the whole closing sequence.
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
  // On one thread: the team's size, which the load of the machine may
  // change between the runs, is not reported, so both runs write the same.
  dir_.write("case.dat", "$NB_THREADS 1 ;\nFNOM 50. ;\nBUSDC B1 400. ;\nLFRESV B1 1. 0. ;\n");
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

// A C program embeds the simulator and runs the example twice in one process
// with a command text: both runs end normally, no question is written, and
// the trace file holds both logs one after the other.
TEST(EmbeddingHost, RunsTwiceThroughTheMainRoutine) {
  ScratchDir dir("embed_host");
  const fs::path example = fs::path(TEST_DATA_DIR) / ".." / ".." / "examples" / "three_bus";
  dir.write("case.dat", read_file(example / "case.dat"));
  dir.write("dist.txt", "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.1 FAULT BUS A 0. 20.\n0.2 CLEAR BUS A\n0.5 STOP\n");
  const std::string cmd = "cd '" + dir.path().string() + "' && '" + HOVRIN_EMBED_HOST + "' > out.txt 2> err.txt";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir / "err.txt");
  EXPECT_EQ(read_file(dir / "out.txt"), "0 0\n");
  const std::string log = read_file(dir / "host.trace");
  const std::size_t first = log.find("**Simulation finished**");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("**Simulation finished**", first + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("Next DATA file"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(dir / ".lock_KALMIR"));
}
