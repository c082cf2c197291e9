// Whole-program runs about the end of a run and the files it reads and
// writes: signals while it completes its files, outputs that would write
// over inputs, inputs that are no text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cases/case_run.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::start_hovrin;
using testsupport::contains;
using testsupport::read_file;
using testsupport::ScratchDir;

}  // namespace

// Once the time loop runs, the quit signal arrives again and again, every
// tenth of a millisecond, until the process is gone: the first ends the run,
// the others land in the end of the run, the writing of a trajectory of
// megabytes, the closing of the files and the exit. None of them may kill
// the process or cut a file short: the run ends with status 0, the lock
// removed, a whole trajectory and a whole log. Both schemes.
TEST(RunEnd, QuitSignalsDuringTheFinalWritesChangeNothing) {
  for (const std::string scheme : {"DE", "IN"}) {
    SCOPED_TRACE(scheme);
    ScratchDir dir("final_writes_signal");
    // A buffer of 20 MB: the 2 s recorded before the signals stay in it.
    dir.write("case.dat", "$NB_THREADS 1 ;\n$OBS_BUFFER_SIZE 0.02 ;\n$SCHEME " + scheme + " ;\n" +
                              casetest::data_file("decomp_ring.dat"));
    dir.write("dist.txt", "100. STOP\n");
    dir.write("obs.txt", "BUS *\nSYNC *\nINJEC *\nBRANCH *\n");
    dir.write("cmd.txt", "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\nout.trace\n\n\n");
    const pid_t pid = start_hovrin(dir.path());
    ASSERT_GT(pid, 0);

    // Two seconds of simulated time recorded: a trajectory of megabytes.
    int status = 0;
    bool ended = false;
    while (!contains(read_file(dir / "out.trace"), "\nt =    2.0")) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (ended) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(ended) << read_file(dir / "log.txt");

    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > give_up) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the run did not end";
      }
      kill(pid, SIGTERM);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(dir / ".lock_KALMIR"));
    const std::string log = read_file(dir / "log.txt");
    EXPECT_TRUE(contains(log, " ***Received Quit Signal***\n")) << log;
    EXPECT_TRUE(contains(log, "**Writing output observables, please wait**\n**Simulation finished**\n")) << log;
    const casetest::Trajectory t = casetest::read_trajectory(dir / "traj.bin");
    ASSERT_GE(t.rows.size(), 200u);
    EXPECT_EQ(t.header.buses.size(), 64u);
    EXPECT_GE(t.rows.back()[0], 2.0);
    EXPECT_LT(t.rows.back()[0], 100.0);
  }
}

// An event is due once the time has reached it up to the rounding the
// engines allow for, whatever the minimum step: a clearing 0.4 ms after a
// solid fault, with a minimum step of 1 ms, comes one step after the fault
// (which the machine feels), not together with it. A minimum step the clock
// cannot resolve is refused with the error status, where it used to end the
// run at the fault's time as if it were complete. Both schemes.
TEST(RunEnd, EventsDueByTheTimeTolerance) {
  for (const std::string scheme : {"DE", "IN"}) {
    SCOPED_TRACE(scheme);
    std::string data = casetest::data_file("omib.dat");
    data.replace(data.find("$SCHEME IN ;"), 12, "$SCHEME " + scheme + " ;");

    const casetest::CaseRun close(data,
                                  "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n1.0 FAULT BUS M 0. 0.\n"
                                  "1.0004 CLEAR BUS M\n1.2 STOP\n",
                                  "BUS M\n");
    EXPECT_EQ(close.result.exit_code, 0) << close.result.out;
    EXPECT_TRUE(contains(close.disc, "t =    1.0000 FAULT BUS M 0. 0.\n")) << close.disc;
    EXPECT_TRUE(contains(close.disc, "t =    1.0010 CLEAR BUS M\n")) << close.disc;
    double lowest = 1.0;
    for (const auto& row : close.trajectory.rows) lowest = std::min(lowest, row[1]);
    EXPECT_LT(lowest, 0.01);  // |V| at M under the solid fault

    const casetest::CaseRun tiny(data,
                                 "0.0 CONTINUE SOLVER BD 0.01 1e-20 0. ALL\n1.0 FAULT BUS M 0. 20.\n"
                                 "1.1 CLEAR BUS M\n4.0 STOP\n",
                                 "BUS M\n");
    EXPECT_EQ(tiny.result.exit_code, 255) << tiny.result.out;
    EXPECT_TRUE(contains(tiny.result.out, "hmin too small for the time to move in CONTINUE SOLVER statement:\n"
                                          "CONTINUE SOLVER BD 0.01 1e-20 0. ALL\n"))
        << tiny.result.out;
  }
}

// A pass of events that ends early leaves the entries after it for the next
// pass: the JAC entry under the centre-of-inertia frame (a warning) or an
// LFRESV entry without a file name (quietly) at 2 s, before an LFRESV entry
// with one at the same time. The run goes on to its STOP with status 0,
// writes the load-flow dump, and, those entries changing nothing physical,
// records the same trajectory as the run whose pass at 2 s holds only the
// named LFRESV entry (which steps on the same time grid). Both schemes.
TEST(RunEnd, PassOfEventsEndedEarlyLeavesTheRestForTheNextPass) {
  const std::string head = "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n1.0 FAULT BUS A 0. 20.\n1.1 CLEAR BUS A\n";
  const std::string tail = "2.0 LFRESV lf.dat\n10.0 STOP\n";
  for (const std::string scheme : {"DE", "IN"}) {
    const std::string data =
        testsupport::replaced(testsupport::example_file("case.dat"), "$SCHEME DE ;", "$SCHEME " + scheme + " ;");
    const std::string observables = testsupport::example_file("obs.txt");
    const casetest::CaseRun plain(data, head + tail, observables);
    ASSERT_EQ(plain.result.exit_code, 0) << plain.result.out;
    const std::vector<std::vector<double>>& want = plain.trajectory.rows;
    ASSERT_FALSE(want.empty());
    ASSERT_NEAR(want.back()[0], 10.0, 1e-9);
    for (const std::string first : {"2.0 JAC Y\n", "2.0 LFRESV\n"}) {
      SCOPED_TRACE(scheme + " " + first);
      const casetest::CaseRun r(data, head + first + tail, observables);
      EXPECT_EQ(r.result.exit_code, 0) << r.result.out;
      EXPECT_TRUE(contains(r.result.out, "**Simulation finished**")) << r.result.out;
      EXPECT_TRUE(contains(r.disc, "t =    2.0000 LFRESV lf.dat\n")) << r.disc;
      EXPECT_TRUE(contains(r.disc, "t =   10.0000 STOP\n")) << r.disc;
      EXPECT_TRUE(read_file(r.dir / "lf.dat").starts_with("LFRESV G "));
      const std::vector<std::vector<double>>& got = r.trajectory.rows;
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), want[i].size());
        for (std::size_t k = 0; k < got[i].size(); ++k)
          ASSERT_NEAR(got[i][k], want[i][k], 1e-9 * (1.0 + std::abs(want[i][k])))
              << "t = " << want[i][0] << ", column " << k;
      }
    }
  }
}
