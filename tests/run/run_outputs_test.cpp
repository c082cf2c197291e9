// The outputs of a run never destroy a file they should not: a start that
// fails leaves every earlier file whole, wherever it fails (creating the
// outputs included); a name that can be written is written, also where no
// file can be made beside it; no output writes over the file behind a
// standard stream or over the run's own lock and kill files. Whole runs of
// the built program on the three-bus example in a scratch folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::contains;
using testsupport::example_file;
using testsupport::Launch;
using testsupport::names_in;
using testsupport::read_file;
using testsupport::run_in;
using testsupport::RunResult;
using testsupport::ScratchDir;

const std::string short_run = "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.1 FAULT BUS A 0. 20.\n0.2 CLEAR BUS A\n0.3 STOP\n";

// The example's inputs in a scratch folder, the answers in cmd.txt.
struct Folder {
  ScratchDir dir{"run_outputs"};
  explicit Folder(const std::string& answers) {
    dir.write("case.dat", example_file("case.dat"));
    dir.write("dist.txt", short_run);
    dir.write("obs.txt", example_file("obs.txt"));
    dir.write("cmd.txt", answers);
  }
};

}  // namespace

// A start that fails while it creates its outputs, on a full device or past
// a file-size limit at the trajectory's header: it ends with 255 and the
// failed write named, and every file of the folder is as it was, the
// earlier traces, trajectory and curve data included, with nothing added.
TEST(RunOutputs, AStartFailingAtItsOutputsLeavesEarlierFilesWhole) {
  struct Case {
    const char* name;
    const char* answers;
    rlim_t file_limit;
    const char* line;
  };
  const Case cases[] = {
      {"the trajectory on a full device",
       "case.dat\n\n\ndist.txt\n/dev/full\nobs.txt\ncont.trace\ndisc.trace\n\n",
       RLIM_INFINITY, "Unable to write file /dev/full: No space left on device"},
      {"the trajectory's header past the limit",
       "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\ncont.trace\ndisc.trace\nBV B\n\n", 64,
       "Unable to write file traj.bin: File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f(c.answers);
    f.dir.write("case.dat", "$CALL_GP F ;\n" + example_file("case.dat"));
    for (const char* earlier : {"cont.trace", "disc.trace", "traj.bin", "temp_display.cur"})
      f.dir.write(earlier, std::string("an earlier run's ") + earlier + "\n");
    const std::map<std::string, std::string> before = testsupport::folder_contents(f.dir.path());
    Launch s;
    s.file_limit = c.file_limit;
    const RunResult r = run_in(f.dir.path(), s);
    EXPECT_EQ(r.exit_code, 255) << r.out;
    EXPECT_TRUE(r.out.ends_with(std::string("\n") + c.line + "\n")) << r.out;
    const std::map<std::string, std::string> after = testsupport::folder_contents(f.dir.path());
    EXPECT_EQ(names_in(after), names_in(before));
    EXPECT_TRUE(after == before) << "an earlier file was changed";
  }
}

// A run that goes through replaces its earlier outputs: a link stays a link
// and the file it names takes the output, a file keeps its mode, and every
// name of a file with several shows the output.
TEST(RunOutputs, ReplacedOutputsKeepTheirLinksAndModes) {
  Folder f("case.dat\n\ninit.txt\ndist.txt\ntraj.link\nobs.txt\ncont.trace\ndisc.trace\n\n");
  for (const char* earlier : {"init.txt", "traj.bin", "cont.trace", "disc.trace"}) f.dir.write(earlier, "earlier\n");
  fs::create_symlink("traj.bin", f.dir / "traj.link");
  fs::create_hard_link(f.dir / "disc.trace", f.dir / "disc.hard");
  fs::permissions(f.dir / "cont.trace", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(f.dir / "init.txt", fs::perms::owner_all | fs::perms::group_read);
  const RunResult r = run_in(f.dir.path(), Launch{});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(fs::is_symlink(f.dir / "traj.link"));
  EXPECT_EQ(fs::status(f.dir / "cont.trace").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(f.dir / "init.txt").permissions(), fs::perms::owner_all | fs::perms::group_read);
  EXPECT_TRUE(read_file(f.dir / "init.txt").starts_with("COMMENTS FROM DATA FILES:\n"));
  for (const char* output : {"traj.bin", "cont.trace", "disc.trace"})
    EXPECT_GT(fs::file_size(f.dir / output), 8u) << output;
  EXPECT_TRUE(fs::equivalent(f.dir / "disc.trace", f.dir / "disc.hard"));
  EXPECT_EQ(names_in(testsupport::folder_contents(f.dir.path())),
            "case.dat cmd.txt cont.trace disc.hard disc.trace dist.txt init.txt obs.txt traj.bin traj.link ");
}

// Output names of the longest length a file name may have, which leaves no
// room beside them for a held file's longer name: every output is written.
TEST(RunOutputs, OutputsWithTheLongestNamesAreWritten) {
  const std::string dump(250, 'd'), traj(255, 't'), trace(245, 'c');
  Folder f("case.dat\n\n" + dump + "\ndist.txt\n" + traj + "\nobs.txt\n" + trace + "\n\n\n");
  f.dir.write(traj, "earlier\n");
  const RunResult r = run_in(f.dir.path(), Launch{});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(read_file(f.dir / dump).starts_with("COMMENTS FROM DATA FILES:\n"));
  EXPECT_GT(fs::file_size(f.dir / traj), 8u);
  EXPECT_GT(fs::file_size(f.dir / trace), 8u);
  EXPECT_EQ(names_in(testsupport::folder_contents(f.dir.path())),
            "case.dat " + trace + " cmd.txt " + dump + " dist.txt obs.txt " + traj + " ");
}

// Files the user may write, in a folder the user may not write (the run
// goes unlocked there): they are written in place. A start that fails at
// the trajectory's header truncates none of them.
TEST(RunOutputs, FilesInAFolderThatCannotBeWrittenAreWrittenInPlace) {
  const fs::perms tmp = fs::status(fs::temp_directory_path()).permissions();
  if ((tmp & fs::perms::others_all) != fs::perms::others_all)
    GTEST_SKIP() << "the temporary folder is closed to other users, whom the run is started as";
  struct Case {
    const char* name;
    rlim_t file_limit;
    int status;
  };
  for (const Case c : {Case{"a run", RLIM_INFINITY, 0}, Case{"a start failing at the header", 64, 255}}) {
    SCOPED_TRACE(c.name);
    Folder f("case.dat\n\ninit.txt\ndist.txt\ntraj.bin\nobs.txt\ncont.trace\n\n\n");
    if (c.status != 0) f.dir.write("cmd.txt", "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\ncont.trace\n\n\n");
    for (const char* output : {"init.txt", "traj.bin", "cont.trace"}) {
      f.dir.write(output, "earlier\n");
      fs::permissions(f.dir / output, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                          ~fs::perms::others_exec);
    }
    fs::permissions(f.dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::map<std::string, std::string> before = testsupport::folder_contents(f.dir.path());
    Launch s;
    s.unprivileged = true;
    s.file_limit = c.file_limit;
    const RunResult r = run_in(f.dir.path(), s);
    const std::map<std::string, std::string> after = testsupport::folder_contents(f.dir.path());
    fs::permissions(f.dir.path(), fs::perms::owner_all);
    EXPECT_EQ(r.exit_code, c.status) << r.out;
    EXPECT_EQ(names_in(after), names_in(before));
    if (c.status != 0) {
      EXPECT_TRUE(r.out.ends_with("\nUnable to write file traj.bin: File too large\n")) << r.out;
      EXPECT_TRUE(after == before) << "an earlier file was changed";
      continue;
    }
    EXPECT_TRUE(read_file(f.dir / "init.txt").starts_with("COMMENTS FROM DATA FILES:\n"));
    EXPECT_GT(fs::file_size(f.dir / "traj.bin"), 8u);
    EXPECT_TRUE(contains(read_file(f.dir / "cont.trace"), "t =")) << read_file(f.dir / "cont.trace");
  }
}

// An output named as the file behind the program's standard input, output
// or error is refused at its question: the start ends with 255 and that
// file keeps what it holds, the answers above all.
TEST(RunOutputs, TheFilesOfTheStandardStreamsAreNoOutputs) {
  struct Case {
    const char* name;
    const char* args;
    const char* input;    // standard input, empty for none
    const char* answers;  // in answers.txt
    const char* line;
  };
  const Case cases[] = {
      {"typed answers naming their file as a trace", "", "answers.txt",
       "case.dat\n\n\ndist.txt\n\nanswers.txt\n\n\n",
       "File answers.txt is already the standard input of this run: give another name"},
      {"the log named as a trace", "-t answers.txt", "",
       "case.dat\n\n\ndist.txt\n\nrun.log\n\n\n",
       "File run.log is already the standard output of this run: give another name"},
      {"the log named as the trajectory", "-t answers.txt", "",
       "case.dat\n\n\ndist.txt\n./run.log\nobs.txt\n\n\n\n",
       "File ./run.log is already the standard output of this run: give another name"},
      {"the log named as the dump", "-t answers.txt", "",
       "case.dat\n\nrun.log\ndist.txt\n\n\n\n\n",
       "File run.log is already the standard output of this run: give another name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f("");
    f.dir.write("answers.txt", c.answers);
    f.dir.write("run.log", "an earlier log\n");
    // The log, standard output, is run.log.
    Launch start;
    start.args = c.args;
    start.input = c.input;
    start.output = "run.log";
    const RunResult r = run_in(f.dir.path(), start);
    const std::string log = read_file(f.dir / "run.log");
    EXPECT_EQ(r.exit_code, 255) << log;
    EXPECT_TRUE(log.starts_with("an earlier log\n")) << log;
    // A typed answer ends its question's line on the console only.
    EXPECT_TRUE(log.ends_with(std::string(c.line) + "\n")) << log;
    EXPECT_EQ(read_file(f.dir / "answers.txt"), c.answers);
  }
}

// The log of an embedding program is its trace file, which may be the file
// behind the program's own standard error: the runs go through.
TEST(RunOutputs, AnEmbeddingProgramsLogMayBeItsStandardError) {
  ScratchDir dir("embedded_log");
  dir.write("case.dat", example_file("case.dat"));
  dir.write("dist.txt", short_run);
  const std::string cmd =
      "cd '" + dir.path().string() + "' && '" + HOVRIN_EMBED_HOST + "' > out.txt 2> host.trace";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir / "host.trace");
  EXPECT_EQ(read_file(dir / "out.txt"), "0 0\n");
}

// The run's lock and kill files, under any name that reaches them, are
// refused for an output at its question, and for a dump during the run,
// which goes on to its end.
TEST(RunOutputs, TheLockAndKillFilesAreNoOutputs) {
  struct Case {
    const char* name;
    const char* role;
  };
  const Case cases[] = {
      {".lock_KALMIR", "lock file"},   {"sub/../.lock_KALMIR", "lock file"}, {"lock.hard", "lock file"},
      {".kill_KALMIR", "kill file"},   {"./.kill_KALMIR", "kill file"},      {"kill.link", "kill file"},
  };
  for (const Case& c : cases) {
    for (const char* question : {"trace", "dump", "event"}) {
      SCOPED_TRACE(std::string(c.name) + " at the " + question);
      const std::string name = c.name;
      const std::string answers = std::string(question) == "trace" ? "case.dat\n\n\ndist.txt\n\n\n" + name + "\n\n"
                                  : std::string(question) == "dump"
                                      ? "case.dat\n\n" + name + "\ndist.txt\n\n\n\n\n"
                                      : "case.dat\n\n\ndist.txt\n\n\n\n\n";
      Folder f(answers);
      f.dir.write("dist.txt", "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.1 LFRESV " + name + "\n0.3 STOP\n");
      fs::create_directory(f.dir / "sub");
      fs::create_symlink(".kill_KALMIR", f.dir / "kill.link");
      // A lock file left behind by an earlier run, which this one takes over.
      f.dir.write(".lock_KALMIR", "");
      fs::create_hard_link(f.dir / ".lock_KALMIR", f.dir / "lock.hard");
      const RunResult r = run_in(f.dir.path(), Launch{});
      const std::string refused = "File " + name + " is the " + c.role + " of this run";
      if (std::string(question) == "event") {
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_TRUE(contains(r.out, "t =    0.1000 " + refused + ": load-flow dump not written\n")) << r.out;
        EXPECT_TRUE(contains(r.out, "**Simulation finished**")) << r.out;
        EXPECT_FALSE(contains(r.out, "Found .kill_KALMIR")) << r.out;
      } else {
        EXPECT_EQ(r.exit_code, 255) << r.out;
        EXPECT_TRUE(r.out.ends_with("\n" + refused + ": give another name\n")) << r.out;
      }
      EXPECT_FALSE(fs::exists(f.dir / ".kill_KALMIR"));
      EXPECT_FALSE(fs::exists(f.dir / ".lock_KALMIR"));
      EXPECT_EQ(read_file(f.dir / "lock.hard"), "");
    }
  }
}

// A shared folder with the sticky bit (as the system's temporary folder):
// the user's own earlier dump is replaced, and another user's trace that
// anyone may write, which no rename of the user may replace, is written in
// place, keeping its owner. The run goes through and leaves no held file.
TEST(RunOutputs, AnotherUsersFileInASharedFolderIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "the files of two users are made as the superuser";
  Folder f("case.dat\n\ninit.txt\ndist.txt\n\ncont.trace\n\n\n");
  f.dir.write("init.txt", "the user's earlier dump\n");
  f.dir.write("cont.trace", "another user's trace\n");
  ASSERT_EQ(::chown((f.dir / "init.txt").c_str(), 65534, 65534), 0);
  fs::permissions(f.dir / "cont.trace", fs::perms(0666));
  fs::permissions(f.dir.path(), fs::perms(01777));
  Launch s;
  s.unprivileged = true;
  const RunResult r = run_in(f.dir.path(), s);
  if (r.exit_code == 124 || r.exit_code == 127)
    GTEST_SKIP() << "the user the run is made as cannot reach the program or a scratch folder";
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(read_file(f.dir / "init.txt").starts_with("COMMENTS FROM DATA FILES:\n"));
  EXPECT_TRUE(contains(read_file(f.dir / "cont.trace"), "t =")) << read_file(f.dir / "cont.trace");
  struct stat st {};
  ASSERT_EQ(::stat((f.dir / "cont.trace").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(names_in(testsupport::folder_contents(f.dir.path())),
            "case.dat cmd.txt cont.trace dist.txt init.txt obs.txt ");
}

// Two outputs naming one file through two paths to its folder, one of them
// a bind mount of the other: the later is refused at its question, whether
// the file is there already or not, and nothing is created.
TEST(RunOutputs, OneFileReachedThroughABindMountIsNoSecondOutput) {
  for (const bool there : {false, true}) {
    SCOPED_TRACE(there ? "an earlier file" : "a new file");
    Folder f("");
    fs::create_directory(f.dir / "far");
    fs::create_directory(f.dir / "bview");
    const testsupport::Mount bind(f.dir / "bview", "mount",
                                  "--bind '" + (f.dir / "far").string() + "' '" + (f.dir / "bview").string() + "'");
    if (!bind.mounted()) GTEST_SKIP() << bind.why();
    const std::string trace = (f.dir / "far" / "bm.x").string();
    f.dir.write("cmd.txt", "case.dat\n\n\ndist.txt\nbview/bm.x\nobs.txt\n" + trace + "\n\n\n");
    if (there) f.dir.write("far/bm.x", "earlier\n");
    const RunResult r = run_in(f.dir.path(), Launch{});
    EXPECT_EQ(r.exit_code, 255) << r.out;
    const std::string refusal = "File " + trace + " is already the system trajectory of this run";
    EXPECT_TRUE(r.out.ends_with("\n" + refusal + ": give another name\n")) << r.out;
    EXPECT_EQ(names_in(testsupport::folder_contents(f.dir / "far")), there ? "bm.x " : "");
    if (there) {
      EXPECT_EQ(read_file(f.dir / "far" / "bm.x"), "earlier\n");
    }
  }
}
