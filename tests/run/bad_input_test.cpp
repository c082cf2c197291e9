// Bad data and failed writes never end as a success: whole runs of the built
// program on the three-bus example with one thing broken at a time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

#include "support/test_support.hpp"

namespace fs = std::filesystem;
using testsupport::example_file;
using testsupport::replaced;
using testsupport::read_file;
using testsupport::run_hovrin;
using testsupport::ScratchDir;

namespace {

using testsupport::contains;

const std::string short_run = "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.1 FAULT BUS A 0. 20.\n0.2 CLEAR BUS A\n0.5 STOP\n";

// The example in a scratch folder, answered from a command file with every
// output: initialisation dump, trajectory, both traces.
struct ExampleRun {
  ScratchDir dir{"bad_input"};
  testsupport::RunResult result;

  explicit ExampleRun(const std::string& data, const std::string& dist = short_run,
                      const std::string& answers = "case.dat\n\ninit.txt\ndist.txt\ntraj.bin\nobs.txt\nout.trace\n"
                                                   "disc.trace\n\n") {
    dir.write("case.dat", data);
    dir.write("dist.txt", dist);
    dir.write("obs.txt", example_file("obs.txt"));
    dir.write("cmd.txt", answers);
  }
  void run() { result = run_hovrin(dir.path(), "-t cmd.txt"); }
};

}  // namespace

// A number that is not finite, in any reader's field, is refused with that
// reader's message naming the record and the field; so is a finite value
// that an initialisation turns into one. The start-up (or the event) ends
// with 255 and no NaN reaches the initialisation dump.
TEST(BadInput, NonFiniteNumbersAreRefused) {
  struct Case {
    const char* from;  // text of the example's data replaced ...
    const char* to;    // ... by this
    const char* message;
  };
  const Case cases[] = {
      {"EXC 1ST_ORDER 100. 0.1 0. 5.", "EXC 1ST_ORDER 100. 0.1 0. nan", "SYNC_MACH G1                   : field 32 is not a valid number: nan"},
      {"0.1 6. 0.0025 6.", "-nan 6. 0.0025 6.", "SYNC_MACH G1                   : field 20 is not a valid number: -nan"},
      {"TOR 1ST_ORDER 0.3 7.", "TOR 1ST_ORDER 0.3 Infinity", "is not a valid number: Infinity"},
      {"IMPLOAD LD B 0.5 0. 0. 40.", "IMPLOAD LD B 0.5 0. -Infinity 40.", "IMPLOAD LD                   : field 5 is not a valid number: -Infinity"},
      {"IMPLOAD LD B 0.5 0. 0. 40.", "IMPLOAD LD B 0.5 0. 0. Infinity", "IMPLOAD LD                   : field 6 is not a valid number: Infinity"},
      {"LINE L1 A B 3.2 32.", "LINE L1 A B -Infinity 32.", "LINE L1                   : field 4 is not a valid number: -Infinity"},
      {"BUS B 400. ;", "BUS B inf ;", "BUS B                    : field 2 is not a valid number: inf"},
      {"LFRESV G 1.02 0. ;", "LFRESV G 1.02 nan ;", "LFRESV G : field 3 is not a valid number"},
      {"FNOM 50. ;", "FNOM 1e400 ;", "FNOM                 1e400"},
      {"$S_BASE 100. ;", "$S_BASE NaN ;", "$S_BASE record has incompatible values!"},
      // Finite data that the initialisation turns into infinities.
      {"LFRESV G 1.02 0. ;", "LFRESV G 1e300 0. ;", "Bus G : the initial active power injection is not a finite number"},
      {"12. 1. 104. 500.", "12. 1. 1e-300 500.", "Bus A : the initial active power injection is not a finite number"},
      {"SYNC_MACH G1 G 1. 1. 0. 0. 500.", "SYNC_MACH G1 G 1. 1. 0. 0. 1e-300",
       "SYNC_MACH G1 : the initial state 3 is not a finite number"},
  };
  const std::string data = example_file("case.dat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    ExampleRun run(replaced(data, c.from, c.to));
    run.run();
    EXPECT_EQ(run.result.exit_code, 255) << run.result.out;
    EXPECT_TRUE(contains(run.result.out, c.message)) << run.result.out;
    EXPECT_FALSE(contains(run.result.out, "**Simulation finished**")) << run.result.out;
    if (fs::exists(run.dir / "init.txt")) {
      const std::string dump = read_file(run.dir / "init.txt");
      EXPECT_FALSE(contains(dump, "NaN") || contains(dump, "Infinity")) << dump;
    }
  }
}

// A value field of a disturbance event that is not finite is refused when
// the event falls due: the run ends with 255.
TEST(BadInput, NonFiniteEventValuesAreRefused) {
  for (const char* event : {"0.1 CHGPRM EXC G1 K -Infinity 0.", "0.1 CHGPRM BRANCH T1 MAGN inf", "0.1 FAULT BUS A nan 20."}) {
    SCOPED_TRACE(event);
    ExampleRun run(example_file("case.dat"), std::string(event) + "\n0.5 STOP\n");
    run.run();
    EXPECT_EQ(run.result.exit_code, 255) << run.result.out;
    EXPECT_TRUE(contains(run.result.out, "Error in disturbance description:\n" + std::string(event).substr(4)))
        << run.result.out;
  }
}

// Each output in turn on a full device: the first failed write names the
// file and the system's reason on the log, and the run ends with 255; a
// healthy run of the same case ends with 0 and no such line.
TEST(BadInput, FailedWritesEndWithAnError) {
  for (const char* output : {"init.txt", "traj.bin", "out.trace", "disc.trace", ""}) {
    SCOPED_TRACE(output);
    ExampleRun run(example_file("case.dat"));
    if (*output != '\0') fs::create_symlink("/dev/full", run.dir / output);
    run.run();
    if (*output == '\0') {
      EXPECT_EQ(run.result.exit_code, 0) << run.result.out;
      EXPECT_FALSE(contains(run.result.out + run.result.err, "Unable to write")) << run.result.out;
      continue;
    }
    EXPECT_EQ(run.result.exit_code, 255) << run.result.out;
    const std::string line = std::string("\nUnable to write file ") + output + ": No space left on device\n";
    EXPECT_TRUE(contains(run.result.out, line)) << run.result.out;
    EXPECT_EQ(run.result.out.find(line), run.result.out.rfind(line)) << "reported once";
  }
}

// The continuous trace cut at every 4 KiB up to 40 KiB: its failed write
// comes at a different place each time, within the steps (their Newton
// iterations, the acceptance of a converged step, the discrete updates) or
// between them. Wherever it comes it is named once on the log and the run
// ends with 255, never taken for a floating-point exception and retried, in
// both schemes, the decomposed one on one thread and several.
TEST(BadInput, AFailedWriteWithinAStepEndsWithAnError) {
  struct Case {
    const char* scheme;
    int threads;
  };
  for (const Case c : {Case{"DE", 1}, Case{"DE", 4}, Case{"IN", 1}}) {
    std::string data = read_file(fs::path(TEST_DATA_DIR) / "five_bus_int.dat");
    data = replaced(data, "$SCHEME IN ;", std::string("$SCHEME ") + c.scheme + " ;\n$NB_THREADS " +
                                              std::to_string(c.threads) + " ;");
    for (rlim_t k = 1; k <= 10; ++k) {
      SCOPED_TRACE(std::string(c.scheme) + " on " + std::to_string(c.threads) + (c.threads > 1 ? " threads" : " thread") + ", the trace cut at " +
                   std::to_string(4096 * k) + " bytes");
      ScratchDir dir("failed_write_in_step");
      dir.write("case.dat", data);
      dir.write("dist.txt", "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n1.0 FAULT BUS L 0. 20.\n1.1 CLEAR BUS L\n2.0 STOP\n");
      dir.write("cmd.txt", "case.dat\n\n\ndist.txt\n\nout.trace\n\n\n");
      testsupport::Launch limited;
      limited.file_limit = 4096 * k;
      const testsupport::RunResult r = testsupport::run_in(dir.path(), limited);
      EXPECT_EQ(r.exit_code, 255) << r.out;
      const std::string line = "\nUnable to write file out.trace: File too large\n";
      EXPECT_TRUE(contains(r.out, line)) << r.out;
      EXPECT_EQ(r.out.find(line), r.out.rfind(line)) << "reported once";
      EXPECT_FALSE(contains(r.out, "Numerical exception")) << r.out;
    }
  }
}

// The log itself on a full device: the failure goes to standard error.
TEST(BadInput, FailedLogIsReportedOnStandardError) {
  ExampleRun run(example_file("case.dat"));
  const std::string cmd = "cd '" + run.dir.path().string() + "' && '" + HOVRIN_EXE +
                          "' -t cmd.txt > /dev/full 2> err.txt";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(read_file(run.dir / "err.txt"), "Unable to write file standard output: No space left on device\n");
}

// An output named like another output or like an input of the run (its
// data, disturbance, observables or command file), directly or through a
// link, and an input named like an output, are refused at their question,
// which ends the start-up with 255 and leaves every input as it was; the
// null device may take several outputs.
TEST(BadInput, OneFilePerUse) {
  struct Case {
    const char* answers;
    const char* message;  // "" for a run that goes through
  };
  const Case cases[] = {
      {"case.dat\n\ninit.txt\ndist.txt\ntraj.bin\nobs.txt\ntraj.bin\ndisc.trace\n\n",
       "\nFile traj.bin is already the system trajectory of this run: give another name\n"},
      {"case.dat\n\ninit.txt\ndist.txt\ntraj.bin\nobs.txt\nout.trace\nalias.trace\n\n",
       "\nFile alias.trace is already the continuous simulation trace of this run: give another name\n"},
      {"case.dat\n\ninit.txt\ndist.txt\ninit.txt\nobs.txt\nout.trace\ndisc.trace\n\n",
       "\nFile init.txt is already the initialization dump of this run: give another name\n"},
      {"case.dat\n\ninit.txt\ndist.txt\ntraj.bin\nobs.txt\n/dev/null\n/dev/null\n\n", ""},
      {"case.dat\n\ninit.txt\ndist.txt\ncase.dat\nobs.txt\nout.trace\ndisc.trace\n\n",
       "\nFile case.dat is already the data file of this run: give another name\n"},
      {"case.dat\n\ncmd.txt\ndist.txt\ntraj.bin\nobs.txt\nout.trace\ndisc.trace\n\n",
       "\nFile cmd.txt is already the command file of this run: give another name\n"},
      {"case.dat\n\ninit.txt\ndist.txt\ntraj.bin\nobs.txt\ndist.txt\ndisc.trace\n\n",
       "\nFile dist.txt is already the disturbance file of this run: give another name\n"},
      {"case.dat\n\ninit.txt\ndist.txt\ntraj.bin\nobs.txt\nout.trace\nobs.txt\n\n",
       "\nFile obs.txt is already the observables file of this run: give another name\n"},
      {"case.dat\n\ninit.txt\ndist.txt\ntraj.bin\nobs.txt\ndata.link\ndisc.trace\n\n",
       "\nFile data.link is already the data file of this run: give another name\n"},
      {"case.dat\n\ninit.txt\ndist.txt\ntraj.bin\nobs.txt\nout.trace\nhard.dat\n\n",
       "\nFile hard.dat is already the data file of this run: give another name\n"},
      {"case.dat\n\ninit.txt\ndist.txt\ntraj.bin\ntraj.bin\nout.trace\ndisc.trace\n\n",
       "\nFile traj.bin is already the system trajectory of this run: give another name\n"},
      {"case.dat\n\ninit.txt\ninit.txt\ntraj.bin\nobs.txt\nout.trace\ndisc.trace\n\n",
       "\nFile init.txt is already the initialization dump of this run: give another name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    ExampleRun run(example_file("case.dat"), short_run, c.answers);
    fs::create_symlink("out.trace", run.dir / "alias.trace");
    fs::create_symlink("case.dat", run.dir / "data.link");
    fs::create_hard_link(run.dir / "case.dat", run.dir / "hard.dat");
    run.run();
    EXPECT_EQ(read_file(run.dir / "case.dat"), example_file("case.dat"));
    EXPECT_EQ(read_file(run.dir / "dist.txt"), short_run);
    EXPECT_EQ(read_file(run.dir / "obs.txt"), example_file("obs.txt"));
    EXPECT_EQ(read_file(run.dir / "cmd.txt"), c.answers);
    if (*c.message == '\0') {
      EXPECT_EQ(run.result.exit_code, 0) << run.result.out;
      continue;
    }
    EXPECT_EQ(run.result.exit_code, 255) << run.result.out;
    EXPECT_TRUE(contains(run.result.out, c.message)) << run.result.out;
    EXPECT_FALSE(contains(run.result.out, "**Simulation finished**")) << run.result.out;
  }
}

// A line without end (a stream, a device) is read up to a bound far above
// any record, then the reader stops with a message naming the file: the
// start-up ends with 255 and the lock removed, whichever input it is. The
// line: a file of 65 MiB of one character and no line end.
TEST(BadInput, EndlessLineStopsTheReader) {
  ScratchDir big_dir("endless_line");
  const fs::path big = big_dir.write("big.txt", std::string((std::size_t{65} << 20) + 1, 'x'));
  struct Case {
    const char* input;
    std::string answers;
  };
  const Case cases[] = {
      {"data file", big.string() + "\n\n\ndist.txt\ntraj.bin\nobs.txt\n\n\n\n"},
      {"disturbance file", "case.dat\n\n\n" + big.string() + "\ntraj.bin\nobs.txt\n\n\n\n"},
      {"observables file", "case.dat\n\n\ndist.txt\ntraj.bin\n" + big.string() + "\n\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ExampleRun run(example_file("case.dat"), short_run, c.answers);
    run.run();
    EXPECT_EQ(run.result.exit_code, 255);
    EXPECT_TRUE(contains(run.result.out, "\nLine longer than 67108864 characters in file " + big.string() +
                                             ": not a text file, the reading stops\n"))
        << run.result.out.substr(0, 2000);
    EXPECT_FALSE(fs::exists(run.dir / ".lock_KALMIR"));
  }
}
