// The start's outputs taking their places while the system fails under
// them, the failures injected by strace into the program's own calls: a
// commit given up puts every earlier file back and removes none that holds
// an output's name, nor, where putting one back fails too, the file that
// keeps its earlier content, which the failure line names; a run killed
// while the outputs take their names leaves a whole file under every name,
// also on a file system that cannot swap two names (a user-space one,
// bindfs) and one without hard links. Whole runs of the built program on
// the three-bus example.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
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

const char* const outputs[] = {"init_dump.txt", "traj.bin", "cont.trace", "disc.trace"};

void put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// The example's inputs in `dir`, with answers naming the four outputs.
void write_inputs(const fs::path& dir) {
  put(dir / "case.dat", example_file("case.dat"));
  put(dir / "obs.txt", example_file("obs.txt"));
  put(dir / "dist.txt", "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.1 STOP\n");
  put(dir / "cmd.txt", "case.dat\n\ninit_dump.txt\ndist.txt\ntraj.bin\nobs.txt\ncont.trace\ndisc.trace\n\n");
}

// The file that the program's output `out` names as keeping the earlier
// content of `output` ("the earlier content of NAME could not be ...: it is
// kept in PATH"), relative paths taken from `dir`; empty where none is.
fs::path kept_for(const std::string& out, const std::string& output, const fs::path& dir) {
  const std::size_t about = out.find("the earlier content of " + output + " could not be ");
  if (about == std::string::npos) return {};
  const std::string kept = ": it is kept in ";
  const std::size_t at = out.find(kept, about);
  if (at == std::string::npos || at > out.find_first_of(";\n", about)) return {};
  const std::size_t from = at + kept.size();
  const fs::path path = out.substr(from, out.find_first_of(";\n", from) - from);
  return path.is_absolute() ? path : dir / path;
}

// Why the program cannot be run under strace here, or empty.
std::string no_strace() {
  if (!testsupport::installed("strace")) return "strace is not installed";
  const ScratchDir dir("strace");
  if (testsupport::run_command(dir.path(), "strace -f -o /dev/null true").exit_code != 0)
    return "strace cannot trace a program here (ptrace is not allowed)";
  return {};
}

// The program started in `dir` under strace, with its `faults`. The leak
// checker of a sanitizer build cannot work under a tracer: it is off.
RunResult run_with_faults(const fs::path& dir, const std::string& faults) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  Launch launch;
  launch.program = "strace";
  launch.args = "-f -o /dev/null -E 'ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0' " +
                faults + " '" + HOVRIN_EXE + "' -t cmd.txt";
  return run_in(dir, launch);
}

}  // namespace

// Two outputs with a second name, written in place, and two replaced by a
// rename, each earlier file of 20,000 bytes; an input/output error where
// the commit makes room, writes a file in place or cuts it short. The
// start ends with 255, and every name, the second ones too, holds its
// earlier file whole; nothing is left in the temporary folder.
TEST(OutputCommit, ACommitGivenUpPutsEveryEarlierFileBack) {
  if (const std::string why = no_strace(); !why.empty()) GTEST_SKIP() << why;
  for (const char* fault : {"ftruncate:error=EIO:when=1", "ftruncate:error=EIO:when=2", "ftruncate:error=EIO:when=3",
                            "ftruncate:error=EIO:when=4", "pwrite64:error=EIO:when=1", "pwrite64:error=EIO:when=3"}) {
    SCOPED_TRACE(fault);
    ScratchDir dir("output_commit"), held("output_commit_held");
    write_inputs(dir.path());
    for (const char* output : outputs) put(dir / output, std::string(20000, output[0]));
    fs::create_hard_link(dir / "cont.trace", dir / "keep_cont");
    fs::create_hard_link(dir / "traj.bin", dir / "keep_traj");
    const std::map<std::string, std::string> before = testsupport::folder_contents(dir.path());
    RunResult r;
    {
      const testsupport::TemporaryFolder tmp(held.path());
      r = run_with_faults(dir.path(), std::string("-e inject=") + fault);
    }
    EXPECT_EQ(r.exit_code, 255) << r.out;
    EXPECT_TRUE(contains(r.out, ": Input/output error")) << r.out;
    const std::map<std::string, std::string> after = testsupport::folder_contents(dir.path());
    EXPECT_EQ(names_in(after), names_in(before));
    EXPECT_TRUE(after == before) << "an earlier file was changed";
    EXPECT_EQ(names_in(testsupport::folder_contents(held.path())), "");
  }
}

// A folder of bindfs, which cannot swap two names; with hard links, and
// without them (refused by injection). A run killed at the second rename,
// while its outputs take their names, leaves every output's name: the
// first output put in place holds the new file, the others their earlier
// files.
TEST(OutputCommit, ARunKilledWhileItsOutputsTakeTheirNamesLeavesEveryName) {
  if (const std::string why = no_strace(); !why.empty()) GTEST_SKIP() << why;
  for (const char* links : {"", " -e inject=link:error=EPERM"}) {
    SCOPED_TRACE(*links == '\0' ? "hard links" : "no hard links");
    ScratchDir dir("killed_commit");
    fs::create_directory(dir / "under");
    fs::create_directory(dir / "mnt");
    const testsupport::Mount fuse(dir / "mnt", "bindfs",
                                  "'" + (dir / "under").string() + "' '" + (dir / "mnt").string() + "'");
    if (!fuse.mounted()) GTEST_SKIP() << fuse.why();
    const fs::path mnt = dir / "mnt";
    write_inputs(mnt);
    for (const char* output : outputs) put(mnt / output, std::string("earlier ") + output + "\n");
    const RunResult r = run_with_faults(mnt, std::string("-e inject=rename:signal=KILL:when=2") + links);
    EXPECT_NE(r.exit_code, 0) << r.out;
    EXPECT_TRUE(read_file(mnt / "init_dump.txt").starts_with("COMMENTS FROM DATA FILES:\n"));
    for (const char* output : {"traj.bin", "cont.trace", "disc.trace"})
      EXPECT_EQ(read_file(mnt / output), std::string("earlier ") + output + "\n") << output;
  }
}

// A commit given up whose putting back fails in turn, every step of it
// refused by injection from the third call on: the exchanges back on a
// tmpfs; the renames back on bindfs, which cannot swap two names; and on
// bindfs with three outputs of two names, written in place, the cutting
// short of what was written past their old ends. The start ends with 255,
// and every earlier content is kept: under its own name, or in the file
// that the output names for it. No other held file or copy is left beside
// the outputs or in the temporary folder.
TEST(OutputCommit, APuttingBackThatFailsKeepsEveryEarlierContentAndSaysWhere) {
  if (const std::string why = no_strace(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    bool fuse, second_names;
    const char* fault;
  };
  for (const Case& c : {Case{"exchanges back, tmpfs", false, false, "renameat2:error=EIO:when=3+"},
                        Case{"renames back, bindfs", true, false, "rename:error=EIO:when=3+"},
                        Case{"cuts back in place, bindfs", true, true, "ftruncate:error=EIO:when=3+"}}) {
    SCOPED_TRACE(c.what);
    const ScratchDir held("put_back_held");
    const testsupport::SmallDisk disk("16m");
    if (!disk.mounted()) GTEST_SKIP() << testsupport::no_small_disk;
    fs::path dir = disk.path();
    std::optional<testsupport::Mount> fuse;
    if (c.fuse) {
      fs::create_directory(disk / "under");
      fs::create_directory(dir = disk / "mnt");
      fuse.emplace(dir, "bindfs", "'" + (disk / "under").string() + "' '" + dir.string() + "'");
      if (!fuse->mounted()) GTEST_SKIP() << fuse->why();
    }
    write_inputs(dir);
    for (const char* output : outputs) put(dir / output, std::string("EARLIER ") + output + "\n");
    if (c.second_names)
      for (const char* output : {"init_dump.txt", "traj.bin", "cont.trace"})
        fs::create_hard_link(dir / output, dir / (std::string("second_") + output));
    RunResult r;
    {
      const testsupport::TemporaryFolder tmp(held.path());
      r = run_with_faults(dir, std::string("-e inject=") + c.fault);
    }
    EXPECT_EQ(r.exit_code, 255) << r.out;
    std::set<fs::path> named;
    for (const char* output : outputs) {
      SCOPED_TRACE(output);
      const std::string earlier = std::string("EARLIER ") + output + "\n";
      const fs::path kept = kept_for(r.out, output, dir);
      if (kept.empty()) {
        EXPECT_TRUE(read_file(dir / output) == earlier) << "its earlier content is lost\n" << r.out;
        continue;
      }
      EXPECT_TRUE(fs::is_regular_file(kept)) << kept;
      EXPECT_TRUE(read_file(kept) == earlier) << kept << " does not hold its earlier content";
      named.insert(fs::weakly_canonical(kept));
    }
    for (const fs::path& folder : {dir, held.path()})
      for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const bool held_file = folder == held.path() || contains(e.path().filename().string(), ".partial-");
        EXPECT_TRUE(!held_file || named.contains(fs::weakly_canonical(e.path())))
            << e.path() << " is left unnamed\n" << r.out;
      }
  }
}
