// The main routine called by an embedding program with a command text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "run/kalmir.hpp"
#include "cases/case_run.hpp"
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

namespace {

// A call of the scripted host in a scratch folder, with the case and its
// answers (cmd.txt) there: the host's output is the result's.
struct HostCase {
  std::string data;
  std::string dist;
  std::string answers = "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\n\n\n\n";
  // A run that never ends fills its traces: its first write past the limit stops it.
  rlim_t file_limit = rlim_t{64} << 20;
};

testsupport::RunResult host_calls(const ScratchDir& dir, const HostCase& c, const std::string& steps) {
  dir.write("case.dat", c.data);
  dir.write("dist.txt", c.dist);
  dir.write("obs.txt", "BUS *\nIMPLOAD *\n");
  dir.write("cmd.txt", c.answers);
  testsupport::Launch host;
  host.program = HOVRIN_EMBED_HOST;
  host.args = steps;
  host.errors = "host.err";
  host.file_limit = c.file_limit;
  return testsupport::run_in(dir.path(), host);
}

}  // namespace

// An error raised where the run pauses, while the step or the pause point
// is recorded or the log is stored for the host: the run ends there as an
// error, it never pauses, so no later call can resume it into a success.
TEST(EmbeddingHost, AnErrorWhereTheRunPausesEndsTheRun) {
  // A reactive power of the impedance load that overflows once the
  // excitation has dropped, recorded only at the pause (the pause point) or
  // at the step that reaches the pause time (the step itself).
  const std::string overflowing = testsupport::replaced(
      testsupport::example_file("case.dat"), "IMPLOAD LD B 0.5 0. 0. 40. ;", "IMPLOAD LD B 0.5 0. 0. 1.79e308 ;");
  const std::string ramp = "0.2 CHGPRM EXC G1 V0 -0.3 1.0\n3.0 STOP\n";
  struct Case {
    const char* name;
    HostCase run;
    const char* line;  // on the log, or on standard error once the log is lost
  };
  const Case cases[] = {
      {"a value recorded at the pause point", {"$PLOT_STEP 10. ;\n" + overflowing, ramp},
       "the reactive power is not a finite number at t ="},
      {"a value recorded at the step reaching the pause", {"$PLOT_STEP 0.5 ;\n" + overflowing, ramp},
       "the reactive power is not a finite number at t ="},
      // The log is first written out when the pause flushes it.
      {"the log past a file-size limit at the pause",
       {testsupport::example_file("case.dat"), "2.0 STOP\n", "case.dat\n\n\ndist.txt\n\n\n\n\n", 1024},
       "Unable to write file host.trace: File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("pause_error");
    const testsupport::RunResult r = host_calls(dir, c.run, "pause=0.5 start pause=1e300 continue");
    EXPECT_EQ(r.out,
              "pause 0\nstart -1\npause 0\ncontinue -1\n"
              "last: MESSAGE FROM continue_simul there is no paused run to resume\n");
    const std::string log = read_file(dir / "host.trace") + r.err;
    EXPECT_TRUE(testsupport::contains(log, c.line)) << log;
    EXPECT_FALSE(testsupport::contains(log, "Pausing at")) << log;
    EXPECT_FALSE(fs::exists(dir / ".lock_KALMIR"));
  }
}

// A time that is not finite is refused by every call that takes one: the
// run paused keeps its end and reaches it.
TEST(EmbeddingHost, TimesThatAreNotFiniteAreRefused) {
  ScratchDir dir("infinite_time");
  const testsupport::RunResult r =
      host_calls(dir, {testsupport::example_file("case.dat"), "2.0 STOP\n"},
                 "pause=0.5 start disturb=inf:STOP disturb=inf:'TRIP BRANCH L1' disturb=-inf:STOP disturb=nan:STOP "
                 "pause=inf pause=nan pause=1e300 continue time");
  EXPECT_EQ(r.out,
            "pause 0\nstart 112\ndisturb 2\ndisturb 2\ndisturb 2\ndisturb 2\npause -1\npause -1\npause 0\ncontinue 0\n"
            "time 2.000000\nlast: MESSAGE FROM add_disturb the time of the disturbance is not a finite number\n");
  EXPECT_TRUE(testsupport::contains(read_file(dir / "host.trace"), "**Simulation finished**"));
}

namespace {

using testsupport::no_small_disk;

// The place of `name` on the small disk, as a host's argument.
std::string on(const testsupport::SmallDisk& disk, const std::string& name) { return (disk / name).string(); }

// The example's case, paused at 0.5 s before its end at 1.0 s.
HostCase short_run() { return {testsupport::example_file("case.dat"), "1.0 STOP\n"}; }

// The times the trajectory records.
std::vector<double> recorded_times(const fs::path& file) {
  std::vector<double> times;
  for (const std::vector<double>& row : casetest::read_trajectory(file).rows) times.push_back(row[0]);
  return times;
}

}  // namespace

// A call of the host that fails at a pause and says so (initObserv or
// finalObserv returning 1) leaves the run as it was: the run resumed goes on
// to its STOP, recording into the trajectory it records after the call.
TEST(EmbeddingHost, AHostsCallThatFailsAtAPauseLeavesTheRunGoingOn) {
  testsupport::SmallDisk disk("64k");
  struct Case {
    const char* name;
    std::string calls;
    const char* results;
    double recorded_to;  // the run's own trajectory
  };
  const Case cases[] = {
      // Refused before the run's trajectory is touched: it records on.
      {"a trajectory in a missing folder", "init=/nonexistent-folder/x.bin", "init 1\n", 1.0},
      // The run's trajectory was completed at the pause, for the new one.
      {"a trajectory on a full disk", "fill=" + on(disk, ".fill") + " init=" + on(disk, "late.bin") + " 'add=BUS *' final",
       "fill 0\ninit 0\nadd 0\nfinal 1\n", 0.5},
      // Tried again at the same pause: the error of the first try is still
      // reported, so the second fails too, before anything changes; the end
      // flag tells that the resumption goes on.
      {"a retry after a trajectory in a missing folder",
       "init=/nonexistent-folder/x.bin endsimul init=good.bin 'add=BUS *' final endsimul",
       "init 1\nendsimul 0\ninit 1\nadd 1\nfinal 1\nendsimul 0\n", 1.0},
      {"a retry after a trajectory on a full disk",
       "fill=" + on(disk, ".fill") + " init=" + on(disk, "late.bin") + " 'add=BUS *' final endsimul init=good.bin " +
           "'add=BUS *' final",
       "fill 0\ninit 0\nadd 0\nfinal 1\nendsimul 0\ninit 1\nadd 1\nfinal 1\n", 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.calls.starts_with("fill=") && !disk.mounted()) GTEST_SKIP() << no_small_disk;
    fs::remove(disk / ".fill");
    ScratchDir dir("host_call_fails");
    const testsupport::RunResult r =
        host_calls(dir, short_run(), "pause=0.5 start " + c.calls + " pause=1e300 continue time");
    EXPECT_TRUE(r.out.starts_with("pause 0\nstart 112\n" + std::string(c.results) +
                                  "pause 0\ncontinue 0\ntime 1.000000\n"))
        << r.out;
    const std::vector<double> times = recorded_times(dir / "traj.bin");
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(times.back(), c.recorded_to, 1e-12);
    EXPECT_FALSE(fs::exists(dir / "good.bin"));
    // A run that goes on without a trajectory says so.
    EXPECT_EQ(testsupport::contains(read_file(dir / "host.trace"), "is not created: the run goes on without a trajectory"),
              c.recorded_to < 1.0);
  }
}

// A file of the run that cannot be written while the run is paused (the log
// on a disk filled meanwhile): whatever call comes next, the run ends as an
// error, its trajectory whole up to the pause, and no line is taken for a
// run that will never apply it.
TEST(EmbeddingHost, AFileOfThePausedRunThatFailsEndsTheRunAsAnError) {
  testsupport::SmallDisk disk("256k");
  if (!disk.mounted()) GTEST_SKIP() << no_small_disk;
  const std::string start = "kalmir=cmd.txt:" + on(disk, "run.trace");
  struct Case {
    const char* name;
    std::string calls;
    const char* results;
  };
  const Case cases[] = {
      {"continue_simul", "pause=1e300 continue", "pause 0\ncontinue -1\n"},
      {"get_Jac", "jac", "jac -1\n"},
      {"add_disturb, then continue_simul", "'disturb=0.7:BREAKER BRANCH L1 0 1' continue",
       "disturb 3\ncontinue -1\n"},
      {"kalmir with the command of the start", start, "kalmir -1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("paused_file_fails");
    const testsupport::RunResult r =
        host_calls(dir, short_run(), "pause=0.5 " + start + " fill=" + on(disk, ".fill") + " msg=300 " + c.calls);
    EXPECT_TRUE(r.out.starts_with("pause 0\nkalmir 112\nfill 0\nmsg 0\n" + std::string(c.results))) << r.out;
    const std::string failure = "Unable to write file " + on(disk, "run.trace") + ": No space left on device";
    EXPECT_TRUE(testsupport::contains(r.err, failure)) << r.err;
    const std::vector<double> times = recorded_times(dir / "traj.bin");
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), 0.0);
    EXPECT_EQ(times.back(), 0.5);
    EXPECT_FALSE(fs::exists(dir / ".lock_KALMIR"));
    fs::remove(disk / "run.trace");
    fs::remove(disk / ".fill");
  }
}

// The run's own trajectory, completed at a pause for a new one, cannot be
// stored (a disk filled meanwhile): the run has lost its steps, initObserv
// says so, and the run ends as an error when resumed.
TEST(EmbeddingHost, ATrajectoryThatCannotBeCompletedAtAPauseEndsTheRun) {
  testsupport::SmallDisk disk("64k");
  if (!disk.mounted()) GTEST_SKIP() << no_small_disk;
  ScratchDir dir("trajectory_not_completed");
  HostCase run = short_run();
  run.answers = "case.dat\n\n\ndist.txt\n" + on(disk, "traj.bin") + "\nobs.txt\n\n\n\n";
  const testsupport::RunResult r =
      host_calls(dir, run, "pause=0.5 start fill=" + on(disk, ".fill") + " init=late.bin pause=1e300 continue");
  EXPECT_EQ(r.out,
            "pause 0\nstart 112\nfill 0\ninit 1\npause 0\ncontinue -1\n"
            "last: ERROR CALL FROM kalmir A file of the run could not be written while it was paused: the run ends "
            "here, as an error\n");
  const std::string log = read_file(dir / "host.trace");
  EXPECT_TRUE(testsupport::contains(log, "Unable to write file " + on(disk, "traj.bin") + ": No space left on device"))
      << log;
  EXPECT_FALSE(fs::exists(dir / "late.bin"));
}

// A trajectory chosen by calls outside a pause is dropped by the next start:
// a file the last run read or wrote is refused as at a pause, and no file is
// made or replaced for it.
TEST(EmbeddingHost, ASelectionOutsideAPauseReplacesNoFile) {
  const HostCase run = short_run();
  struct Case {
    const char* file;
    const char* results;
  };
  const Case cases[] = {
      {"case.dat", "init -1\nadd 1\nfinal 0\n"},  {"dist.txt", "init -1\nadd 1\nfinal 0\n"},
      {"cmd.txt", "init -1\nadd 1\nfinal 0\n"},   {"host.trace", "init -1\nadd 1\nfinal 0\n"},
      {"traj.bin", "init -1\nadd 1\nfinal 0\n"},  {"new.bin", "init 0\nadd 0\nfinal 0\n"},
  };
  // One after the other, after one run.
  std::string calls = "start", results = "start 0\n";
  for (const Case& c : cases) {
    calls += " init=" + std::string(c.file) + " 'add=BUS *' final";
    results += c.results;
  }
  ScratchDir dir("selection_between_runs");
  const testsupport::RunResult r = host_calls(dir, run, calls);
  EXPECT_TRUE(r.out.starts_with(results)) << r.out;
  EXPECT_EQ(read_file(dir / "case.dat"), run.data);
  EXPECT_EQ(read_file(dir / "dist.txt"), run.dist);
  EXPECT_EQ(read_file(dir / "cmd.txt"), run.answers);
  EXPECT_TRUE(read_file(dir / "host.trace").ends_with("**Simulation finished**\n"));
  const std::vector<double> times = recorded_times(dir / "traj.bin");
  ASSERT_FALSE(times.empty());
  EXPECT_NEAR(times.back(), 1.0, 1e-12);
  EXPECT_FALSE(fs::exists(dir / "new.bin"));
}

// Outside a paused run no table takes a line: add_disturb refuses it (the
// next start reads its own disturbance file and would never apply it) in a
// fresh process, after a run, and after a start that saved the initial state.
TEST(EmbeddingHost, AddDisturbOutsideAPausedRunIsRefused) {
  ScratchDir dir("disturb_between_runs");
  const std::string line = " 'disturb=0.8:BREAKER BRANCH L1 0 1'";
  const testsupport::RunResult r = host_calls(
      dir, short_run(), line + " start" + line + " backup 'kalmir=case.dat\\n\\n\\n:init.trace'" + line);
  EXPECT_EQ(r.out,
            "disturb 3\nstart 0\ndisturb 3\nbackup 0\nkalmir 0\ndisturb 3\n"
            "last: MESSAGE FROM add_disturb there is no paused run to add the disturbance to\n");
}

// A STOP line added at a pause is told by its first word, as in the
// disturbance file: with more words, or a blank before it, it ends the run
// at its time.
TEST(EmbeddingHost, AnAddedStopLineWithMoreWordsEndsTheRun) {
  ScratchDir dir("added_stop");
  const testsupport::RunResult r =
      host_calls(dir, short_run(),
                 "pause=0.5 start 'disturb=0.8:STOP extra' pause=1e300 continue time "
                 "pause=0.5 start 'disturb=0.7: STOP' pause=1e300 continue time");
  EXPECT_TRUE(r.out.starts_with("pause 0\nstart 112\ndisturb 0\npause 0\ncontinue 0\ntime 0.800000\n"
                                "pause 0\nstart 112\ndisturb 0\npause 0\ncontinue 0\ntime 0.700000\n"))
      << r.out;
}

namespace {

// A copy of `name` from the test data in `dir`.
void copy_data(const ScratchDir& dir, const char* name) { dir.write(name, read_file(fs::path(TEST_DATA_DIR) / name)); }

}  // namespace

// A selection begun by calls before a start, the start that saves the
// initial state included, is dropped by it: sized for the network of its
// time, it is never indexed with the units of the network read next, and
// the lines added after the start are refused as lines of no selection.
TEST(EmbeddingHost, ASelectionBegunBeforeAStartIsDroppedByIt) {
  struct Case {
    const char* name;
    std::string calls;
    const char* results;
  };
  const Case cases[] = {
      {"in a fresh process", "init=x.bin backup 'kalmir=case.dat\\n\\n\\n:init.trace' 'add=BUS B' final",
       "init 0\nbackup 0\nkalmir 0\nadd 1\nfinal 0\n"},
      {"after a run of a smaller network",
       "start init=x.bin backup 'kalmir=decomp_ring.dat\\n\\n\\n:init.trace' 'add=BUS R16' 'add=SYNC *' final",
       "start 0\ninit 0\nbackup 0\nkalmir 0\nadd 1\nadd 1\nfinal 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("selection_before_start");
    copy_data(dir, "decomp_ring.dat");
    const testsupport::RunResult r = host_calls(dir, short_run(), c.calls);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              std::string(c.results) + "last: WARNING CALL FROM observ_fin You need to initialize and add at least "
                                       "one observable before calling observ_fin.\n");
    EXPECT_FALSE(fs::exists(dir / "x.bin"));
  }
}

// A library released after a run whose models it gave: the queries of
// those models answer that they have no such observable, and nothing calls
// into the released code, whether the model lay in the library itself or
// in a library it needs, which the loader releases with it. A model whose
// code another slot keeps loaded goes on answering.
TEST(EmbeddingHost, AModelOfAReleasedLibraryAnswersNoQuery) {
  const std::string gone =
      "kalmir 0\nobs 0 1.000000\nunload 0\nmapped 0\nobs 1 -999.000000\n"
      "last: MESSAGE FROM get_named_obs t =    1.0000 unknown observable name o01\n";
  struct Case {
    const char* name;
    const char* loads;     // the libraries loaded before the run
    const char* unloaded;  // the library released after it
    const char* model_file;  // the file that holds the model's code
    std::string results;
  };
  const Case cases[] = {
      {"the model in the library", "load=lib1.so", "lib1.so", "lib1.so", "load 0\n" + gone},
      {"the model in a library it needs", "load=dep/libwrap.so", "dep/libwrap.so", "dep/libhovrin_testmodels1.so",
       "load 0\n" + gone},
      {"the library it needs loaded in another slot too", "load=dep/libwrap.so load=dep/libhovrin_testmodels1.so",
       "dep/libwrap.so", "dep/libhovrin_testmodels1.so",
       "load 0\nload 0\nkalmir 0\nobs 0 1.000000\nunload 0\nmapped 1\nobs 0 1.000000\n"
       "last: WARNING CALL FROM unload_MDL Unloaded dep/libwrap.so\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("released_library");
    fs::copy_file(TEST_MODEL_LIB1, dir / "lib1.so");
    fs::create_directory(dir / "dep");
    fs::copy_file(TEST_MODEL_LIB1, dir / "dep/libhovrin_testmodels1.so");
    fs::copy_file(TEST_WRAP_LIB, dir / "dep/libwrap.so");
    dir.write("libcase.dat", testsupport::replaced(testsupport::example_file("case.dat"),
                                                   "EXC 1ST_ORDER 100. 0.1 0. 5.", "EXC CONSTANT"));
    const testsupport::RunResult r = host_calls(
        dir, {testsupport::example_file("case.dat"), "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n1.0 STOP\n"},
        std::string(c.loads) + " 'kalmir=libcase.dat\\n\\n\\ndist.txt\\n\\n\\n\\n\\n:run.trace' obs=EXC:G1:o01 unload=" +
            c.unloaded + " mapped=" + c.model_file + " obs=EXC:G1:o01");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.results);
  }
}

// A library is released by the path it was loaded from, however long:
// not by the first 256 characters, which the list of libraries shows.
TEST(EmbeddingHost, ALibraryIsReleasedByThePathItWasLoadedFrom) {
  ScratchDir dir("long_library_path");
  fs::copy_file(TEST_MODEL_LIB1, dir / "lib1.so");
  std::string path = "lib1.so";
  while (path.size() < 312) path = "./" + path;
  const testsupport::RunResult r =
      host_calls(dir, short_run(),
                 "load=" + path + " mdlno unload=" + path.substr(0, 256) + " mdlno mapped=lib1.so unload=" + path +
                     " mdlno mapped=lib1.so");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("load 0\nmdlno 1\nunload 0\nmdlno 1\nmapped 1\nunload 0\nmdlno 0\nmapped 0\n"))
      << r.out;
}

// A start that reads a network and fails before initialising it gives no
// values under its names, whether an earlier network's values are in the
// tables or none are; the next start that succeeds gives its own (the
// example's generator bus at its load-flow voltage, 1.02 pu).
TEST(EmbeddingHost, AStartThatFailsGivesNoValuesOfAnEarlierNetwork) {
  const std::string after =
      "kalmir -1\nnbbus 3\nbusname 0 G\nvolt 1 0.000000\nlinepow 1 -999.000000 -999.000000 -999.000000 -999.000000\n";
  struct Case {
    const char* name;
    std::string before, results;
  };
  const Case cases[] = {
      {"after a run of another network", "'kalmir=decomp_ring.dat\\n\\n\\ndist.txt\\n\\n\\n\\n\\n:ring.trace' volt=R1 ",
       "kalmir 0\nvolt 0 1.005000\n"},
      {"in a fresh process", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("failed_start_values");
    copy_data(dir, "decomp_ring.dat");
    dir.write("bad.dat", testsupport::replaced(testsupport::example_file("case.dat"), "EXC 1ST_ORDER", "EXC NOSUCHMODEL"));
    const testsupport::RunResult r =
        host_calls(dir, {testsupport::example_file("case.dat"), "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.1 STOP\n"},
                   c.before + "'kalmir=bad.dat\\n\\n\\ndist.txt\\n\\n\\n\\n\\n:bad.trace' nbbus busname=1 volt=G "
                              "linepow=T1 backup 'kalmir=case.dat\\n\\n\\n:init.trace' volt=G");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(c.results + after + "backup 0\nkalmir 0\nvolt 0 1.020000\n")) << r.out;
  }
}
