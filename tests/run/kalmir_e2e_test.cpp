// Whole-program runs of the built executable through its start-up paths.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/settings_report.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using testsupport::run_hovrin;
using testsupport::ScratchDir;

namespace {

const std::vector<std::string> questions = {
    "Next DATA file (<return> to end) : ",
    "Next DATA file (<return> to end) : ",
    "Dump settings, comments and initialization data in file [press enter to skip] : ",
    "Disturbance file name [compulsory] : ",
    "Dump system trajectory in file [press enter to skip] : ",
    "Dump continuous simulation trace in file [press enter to skip] : ",
    "Dump discrete simulation trace in file [press enter to skip] : ",
    "Output nb.  1 to display [press enter to stop] : ",
};

// The smallest network that passes the whole start-up: one DC bus, which
// energises its island by itself.
const std::string one_bus = "BUSDC B1 400. ;\nLFRESV B1 1. 0. ;\n";

// A case folder with one data file and a disturbance file. The nominal
// frequency is always given: the start-up requires it.
void write_case(const ScratchDir& d, const std::string& data = "$S_BASE 100. ;\n" + one_bus) {
  d.write("case.dat", data + "FNOM 50. ;\n");
  d.write("dist.txt", "0.1 FAULT BUS B1 0. 0.\n1.0 STOP\n");
}

// Answers for the whole question sequence, without dump or traces.
const std::string all_answers = "case.dat\n\n\ndist.txt\n\n\n\n\n";

using testsupport::contains;

}  // namespace

TEST(Program, VersionRequest) {
  for (const char* arg : {"-v", "-V", "-version"}) {
    ScratchDir d("version");
    auto r = run_hovrin(d.path(), arg);
    EXPECT_EQ(r.exit_code, 255) << arg;
    EXPECT_TRUE(contains(r.out, "Version:  3.40\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nExecution time: ")) << r.out;
    EXPECT_FALSE(contains(r.out, "Next DATA file")) << r.out;
    EXPECT_FALSE(fs::exists(d / ".lock_KALMIR"));
  }
}

TEST(Program, CommandFileSwitch) {
  ScratchDir d("cmdswitch");
  auto r = run_hovrin(d.path(), "-t nofile");
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_TRUE(contains(r.err, "File nofile does not exist. Exiting...\n")) << r.err;
  EXPECT_FALSE(fs::exists(d / ".lock_KALMIR"));

  r = run_hovrin(d.path(), "-t");
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_TRUE(contains(r.err, "After -t switch, a command file must be given")) << r.err;
  EXPECT_FALSE(fs::exists(d / ".lock_KALMIR"));

  // -tFILE and -t FILE name the same command file.
  write_case(d);
  d.write("cmd.txt", all_answers);
  auto joined = run_hovrin(d.path(), "-tcmd.txt");
  auto separate = run_hovrin(d.path(), "-t cmd.txt");
  for (const auto& run : {joined, separate}) {
    EXPECT_TRUE(contains(run.out, "SOLVER SETTINGS :")) << run.out;
    EXPECT_FALSE(contains(run.out, "Next DATA file")) << run.out;
  }
}

TEST(Program, TypedAnswersShowEveryQuestionInOrder) {
  ScratchDir d("typed");
  write_case(d);
  auto r = run_hovrin(d.path(), "", all_answers);
  std::size_t pos = 0;
  for (const std::string& q : questions) {
    const std::size_t at = r.out.find("\n" + q, pos);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << q << "\n" << r.out;
    pos = at + q.size();
  }
  // No engine is part of this build: the run ends on its error, closed cleanly.
  EXPECT_TRUE(contains(r.out, "**Simulation finished**")) << r.out;
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_FALSE(fs::exists(d / ".lock_KALMIR"));
}

// The end of the command file at a question that may be left blank is a
// blank answer (see answers_test.cpp); at a compulsory one it is an error.
TEST(Program, CommandFileEndingEarly) {
  struct Case {
    std::string answers;
    std::string message;
  };
  const Case cases[] = {
      {"", "\nAt least one data file must be read !\n"},
      {"case.dat\n\n", "\nError reading name of disturbance file.\n"},
      {"case.dat\n\n\n# comment line\n", "\nError reading name of disturbance file.\n"},
      {"case.dat\n\n\ndist.txt\ntraj.bin\n", "\nError reading name of observable file\n"},
  };
  for (const Case& c : cases) {
    ScratchDir d("early");
    write_case(d);
    d.write("cmd.txt", c.answers);
    auto r = run_hovrin(d.path(), "-t cmd.txt");
    EXPECT_EQ(r.exit_code, 255) << c.message;
    EXPECT_TRUE(contains(r.out, c.message)) << c.message << "\n---\n" << r.out;
    EXPECT_FALSE(contains(r.out, "Next DATA file")) << r.out;
    EXPECT_FALSE(fs::exists(d / ".lock_KALMIR"));
  }
}

TEST(Program, MissingFilesWithCommandFile) {
  struct Case {
    std::string answers;
    std::string message;
  };
  const Case cases[] = {
      {"case.dat\n\n\nnodist.txt\n", "Disturbance file nodist.txt not found\n"},
      {"case.dat\n\n/nonexistent/dir/dump.txt\n",
       "STOP CALL FROM KALMIR_init: \nUnable to open initialization dumping file: /nonexistent/dir/dump.txt\n"},
      {"case.dat\n\n\ndist.txt\n\n/nonexistent/dir/cont.txt\n",
       "Error opening continuous simulation trace file: /nonexistent/dir/cont.txt\n"},
  };
  for (const Case& c : cases) {
    ScratchDir d("missing");
    write_case(d);
    d.write("cmd.txt", c.answers);
    auto r = run_hovrin(d.path(), "-t cmd.txt");
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(contains(r.out, c.message)) << c.message << "\n---\n" << r.out;
  }
}

TEST(Program, TypedDisturbanceFileMayBeRetried) {
  ScratchDir d("retry");
  write_case(d);
  auto r = run_hovrin(d.path(), "", "case.dat\n\n\nnodist.txt\ndist.txt\n\n\n\n\n");
  EXPECT_TRUE(contains(r.out, "Cannot open file nodist.txt . Try again!\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Dump system trajectory in file")) << r.out;
}

TEST(Program, DataFileErrors) {
  struct Case {
    std::string data;
    std::string message;
  };
  const Case cases[] = {
      {"BUS ;\n", "Record :BUS has only the type and no fields...\n"},
      {"BUS B1 123456789012345678901 ;\n", "fields with more than 20 characters in the following record:"},
      {"$CALL_GP no ;\n", "$CALL_GP record has incompatible values!\nError in reading settings.\n"},
  };
  for (const Case& c : cases) {
    ScratchDir d("dataerr");
    write_case(d, c.data);
    d.write("cmd.txt", all_answers);
    auto r = run_hovrin(d.path(), "-t cmd.txt");
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(contains(r.out, c.message)) << c.message << "\n---\n" << r.out;
  }
  ScratchDir d("nodata");
  d.write("cmd.txt", "\n");
  auto r = run_hovrin(d.path(), "-t cmd.txt");
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_TRUE(contains(r.out, "STOP CALL FROM Load records: \n\nAt least one data file must be read !\n")) << r.out;
}

TEST(Program, SettingsInTheInitialisationDump) {
  ScratchDir d("dump");
  write_case(d, "! a comment line\n$s_base 50 ;\n" + one_bus);
  d.write("cmd.txt", "case.dat\n\ndump.txt\ndist.txt\n\n\n\n\n");
  auto r = run_hovrin(d.path(), "-t cmd.txt");
  EXPECT_TRUE(contains(r.out, "***Warning: Record of type $s_base is not valid, thus skipped***\n")) << r.out;
  const std::string dump = testsupport::read_file(d / "dump.txt");
  EXPECT_EQ(dump.rfind("COMMENTS FROM DATA FILES:\n\n! a comment line" + std::string(114, ' ') + "\n\n\n", 0), 0u)
      << dump;
  EXPECT_TRUE(contains(dump, testsupport::default_settings_report + "EXTRACTED RECORDS:\n\n"))
      << dump;
}

TEST(Program, ThreadSetUpLines) {
  struct Case {
    std::string settings;
    std::string line;
  };
  const Case cases[] = {
      {"$NB_THREADS 1 ;\n", "**Parallel computing deactivated by user because $NB_THREADS=1 in settings**\n"},
      {"$SCHEME IN ;\n", "**Parallel computing deactivated (integrated scheme)**\n"},
  };
  for (const Case& c : cases) {
    ScratchDir d("threads");
    write_case(d, c.settings + one_bus);
    d.write("cmd.txt", all_answers);
    auto r = run_hovrin(d.path(), "-t cmd.txt");
    EXPECT_TRUE(contains(r.out, c.line)) << r.out;
    EXPECT_FALSE(contains(r.out, "Parallel computing activated")) << r.out;
  }
}

TEST(Program, ControlFiles) {
  ScratchDir d("control");
  write_case(d);
  d.write(".kill_KALMIR", "");
  // Typed answers through a pipe: the program waits at its first question
  // with the lock file present.
  const std::string cmd = "cd '" + d.path().string() + "' && '" + HOVRIN_EXE + "' > out.txt 2>&1";
  FILE* p = popen(cmd.c_str(), "w");
  ASSERT_NE(p, nullptr);
  bool locked = false;
  for (int i = 0; i < 200 && !locked; ++i) {
    locked = fs::exists(d / ".lock_KALMIR");
    if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(locked);
  EXPECT_FALSE(fs::exists(d / ".kill_KALMIR"));  // a stale kill file does not end the new run
  std::fputs(all_answers.c_str(), p);
  pclose(p);
  EXPECT_FALSE(fs::exists(d / ".lock_KALMIR"));
  EXPECT_TRUE(contains(testsupport::read_file(d / "out.txt"), "**Simulation finished**"));
}

// A quit or interrupt signal while the start-up waits at its first question
// ends the start-up through the closing sequence: the signal is named on
// the log, the lock file is removed and the status is 255.
TEST(Program, SignalsDuringTheStartUpEndItCleanly) {
  for (const char* signal : {"TERM", "INT"}) {
    SCOPED_TRACE(signal);
    ScratchDir d("startup_signal");
    write_case(d);
    // Typed answers from a pipe that stays open and silent. The shell starts
    // a background job with SIGINT ignored, which the program would keep.
    d.write("stop.sh", std::string("mkfifo in\nenv --default-signal=INT \"$HOVRIN\" < in > log.txt 2>&1 & pid=$!\n"
                                   "exec 3> in\n") +
                           "for i in $(seq 1 200); do grep -q 'Next DATA' log.txt 2>/dev/null && break; sleep 0.025; done\n" +
                           "test -e .lock_KALMIR && echo locked >> seen.txt\n" + "kill -" + signal +
                           " $pid\nwait $pid\necho \"status $?\" >> seen.txt\nexec 3>&-\n");
    const std::string cmd = "cd '" + d.path().string() + "' && HOVRIN='" + HOVRIN_EXE + "' sh stop.sh";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(testsupport::read_file(d / "seen.txt"), "locked\nstatus 255\n");
    const std::string log = testsupport::read_file(d / "log.txt");
    EXPECT_TRUE(contains(log, std::string(" ***Received ") +
                                  (signal == std::string("TERM") ? "Quit" : "Interuption") + " Signal***\n"))
        << log;
    EXPECT_FALSE(fs::exists(d / ".lock_KALMIR"));
  }
}
