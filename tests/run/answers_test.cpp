// Answers that name the wrong file, or are missing: no answer ever destroys
// an input, a start that fails leaves the folder as it found it, and the end
// of the answers at a question that may be left blank is a blank answer.
// Whole runs of the built program on the three-bus example, and starts
// through the programming interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "c_interface/api_test_support.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

std::vector<std::string> example_answers() {
  std::vector<std::string> lines;
  std::istringstream in(example_file("commands.txt"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// The example's inputs in a scratch folder, with a continuous trace left
// there by an earlier run, and the answers in cmd.txt.
struct ExampleFolder {
  ScratchDir dir{"answers"};
  explicit ExampleFolder(const std::string& answers) {
    for (const char* f : {"case.dat", "dist.txt", "obs.txt"}) dir.write(f, example_file(f));
    dir.write("cont.trace", "an earlier run's trace\n");
    dir.write("cmd.txt", answers);
  }
};

}  // namespace

// The example's command file with one line missing, and with names given at
// the wrong question. A start that fails ends with 255 and its reason on the
// last line, and leaves every file of the folder, inputs and earlier
// outputs, as it was, with no file added (neither an empty or header-only
// output nor a held dump). A shift that still makes sense runs to its end.
TEST(Answers, ShiftedOrMisnamedAnswersDestroyNoInput) {
  struct Case {
    std::string name;
    std::string answers;
    const char* reason;  // the last line of the log; null for a run that goes through
  };
  std::vector<Case> cases;
  const std::vector<std::string> lines = example_answers();
  ASSERT_EQ(lines.size(), 9u);
  const char* without_line[] = {
      "At least one data file must be read !",
      "Cannot open file init_dump.txt",
      // The dump named dist.txt: the disturbance file is left whole.
      "Disturbance file traj.bin not found",
      "Disturbance file traj.bin not found",
      // The trajectory named obs.txt: the observables file is left whole,
      // the earlier trace read as observables.
      "Observables file cont.trace selects nothing: unknown kind on line 1",
      "Observables file cont.trace selects nothing: unknown kind on line 1",
      nullptr,
      nullptr,
      nullptr,
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> shifted = lines;
    shifted.erase(shifted.begin() + static_cast<std::ptrdiff_t>(i));
    cases.push_back({"without line " + std::to_string(i + 1), joined(shifted), without_line[i]});
  }
  auto with_line = [&](std::size_t i, const std::string& text) {
    std::vector<std::string> changed = lines;
    changed[i] = text;
    return joined(changed);
  };
  cases.push_back({"observables named at the trajectory question", with_line(4, "obs.txt"),
                   "File obs.txt is already the system trajectory of this run: give another name"});
  cases.push_back({"a comment at the trajectory question", with_line(4, "# traj.bin"),
                   "Observables file cont.trace selects nothing: unknown kind on line 1"});
  cases.push_back({"disturbances named at the dump question", with_line(2, "dist.txt"),
                   "File dist.txt is already the initialization dump of this run: give another name"});
  std::vector<std::string> curves = lines;
  curves[3] = "temp_display.cur";
  curves[8] = "BV B";
  cases.push_back({"a curve file as the disturbance file", joined(curves) + "\n",
                   "File temp_display.cur is already the disturbance file of this run: give another name"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExampleFolder f(c.answers);
    f.dir.write("temp_display.cur", example_file("dist.txt"));
    const std::map<std::string, std::string> before = folder_contents(f.dir.path());
    const testsupport::RunResult r = run_hovrin(f.dir.path(), "-t cmd.txt");
    const std::map<std::string, std::string> after = folder_contents(f.dir.path());
    if (c.reason == nullptr) {
      EXPECT_EQ(r.exit_code, 0) << r.out;
      EXPECT_TRUE(contains(r.out, "**Simulation finished**")) << r.out;
      for (const char* input : {"case.dat", "dist.txt", "obs.txt", "cmd.txt"})
        EXPECT_EQ(after.at(input), before.at(input)) << input;
      continue;
    }
    EXPECT_EQ(r.exit_code, 255) << r.out;
    EXPECT_TRUE(r.out.ends_with("\n" + std::string(c.reason) + "\n")) << r.out;
    EXPECT_EQ(names_in(after), names_in(before));
    EXPECT_TRUE(after == before) << "a file of the folder was changed";
  }
}

// A start that fails after it has created its outputs (the trajectory's
// header cannot be stored) removes those it created new: the traces and the
// dump, which was complete, are not left behind.
TEST(Answers, AStartThatFailsLateRemovesTheOutputsItCreated) {
  ExampleFolder f("case.dat\n\ninit.txt\ndist.txt\ntraj.bin\nobs.txt\nnew.trace\ndisc.trace\nBV B\n\n");
  fs::create_symlink("/dev/full", f.dir / "traj.bin");
  const std::map<std::string, std::string> before = folder_contents(f.dir.path());
  const testsupport::RunResult r = run_hovrin(f.dir.path(), "-t cmd.txt");
  EXPECT_EQ(r.exit_code, 255) << r.out;
  EXPECT_TRUE(contains(r.out, "\nUnable to write file traj.bin: No space left on device\n")) << r.out;
  EXPECT_EQ(names_in(folder_contents(f.dir.path())), names_in(before));
}

// A command file that ends early at a question that may be left blank reads
// as blank answers from there on: the run goes through with the outputs
// named before the end, and no others.
TEST(Answers, EndOfTheCommandFileIsABlankAnswerWhereOneMayBe) {
  struct Case {
    const char* answers;
    std::vector<const char*> outputs;
  };
  const Case cases[] = {
      // The end at the trajectory question, after a comment line.
      {"case.dat\n\ninit.txt\ndist.txt\n# no more\n", {"init.txt"}},
      {"case.dat\n\ninit.txt\ndist.txt\ntraj.bin\nobs.txt\n", {"init.txt", "traj.bin"}},
      {"case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\nnew.trace\n", {"traj.bin", "new.trace"}},
      // The example's commands without their last line, and without the
      // line end of the last answer.
      {"case.dat\n\n\ndist.txt\n\n\ndisc.trace\n", {"disc.trace"}},
      {"case.dat\n\n\ndist.txt\n\n\ndisc.trace", {"disc.trace"}},
      // The end in the middle of the curves.
      {"case.dat\n\n\ndist.txt\n\n\n\nBV B\n", {"temp_display.cur", "temp_display.plt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    ExampleFolder f(c.answers);
    const std::map<std::string, std::string> before = folder_contents(f.dir.path());
    const testsupport::RunResult r = run_hovrin(f.dir.path(), "-t cmd.txt");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("**Simulation finished**\n")) << r.out;
    std::map<std::string, std::string> expected = before;
    for (const char* o : c.outputs) expected[o];
    EXPECT_EQ(names_in(folder_contents(f.dir.path())), names_in(expected));
    EXPECT_GT(fs::file_size(f.dir / c.outputs.front()), 0u);
  }
}

// An observables file that selects nothing is refused before the run, with
// its name and what was wrong with its lines; nothing is created. One line
// that selects something is enough for the run.
TEST(Answers, ObservablesFileThatSelectsNothingIsRefused) {
  struct Case {
    const char* observables;
    const char* reason;  // null: the run goes through
  };
  const Case cases[] = {
      {"", "it holds no observable line"},
      {"# buses\n! and machines\n   \n", "it holds no observable line"},
      {"Bus A\nBUS-POLAR A\nLINE L1\n", "unknown kind on lines 1, 2, 3"},
      {"XX A\nXX A\nXX A\nXX A\nXX A\nXX A\nXX A\nXX A\nXX A\nXX A\n",
       "unknown kind on lines 1, 2, 3, 4, 5, 6, 7, 8 and 2 more"},
      {"BUS Z\nSYNC G9\nBRANSH L1\n# comment\nIMPLOAD\nDCTL *\n",
       "unknown kind on line 3; name not in the network on lines 1, 2; no name on line 5; "
       "no unit of its kind in the network on line 6"},
      {"BUS Z\nbus A\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.observables);
    ExampleFolder f("case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\n\n\n\n");
    f.dir.write("obs.txt", c.observables);
    const std::map<std::string, std::string> before = folder_contents(f.dir.path());
    const testsupport::RunResult r = run_hovrin(f.dir.path(), "-t cmd.txt");
    if (c.reason == nullptr) {
      EXPECT_EQ(r.exit_code, 0) << r.out;
      EXPECT_TRUE(fs::exists(f.dir / "traj.bin"));
      continue;
    }
    EXPECT_EQ(r.exit_code, 255) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nObservables file obs.txt selects nothing: " + std::string(c.reason) + "\n"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "observ_fin")) << r.out;
    EXPECT_TRUE(folder_contents(f.dir.path()) == before) << names_in(folder_contents(f.dir.path()));
  }
}

namespace {

class TraceArgument : public apitest::EmbeddedCase {};

}  // namespace

// The log an embedding program names is refused, before anything is written
// to it, when an answer of the run names the same file (an input above all),
// it is the command file or the folder's lock or kill file; the reason is
// the last message. The next start runs as usual.
TEST_F(TraceArgument, NamingAFileOfTheRunIsRefusedUntouched) {
  const std::string answers = "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\ncont.trace\ndisc.trace\n";
  dir_.write("cmd.txt", answers + "\n");
  fs::create_symlink("case.dat", dir_ / "data.link");
  struct Case {
    const char* command;
    const char* trace;
    const char* reason;
  };
  const Case cases[] = {
      {answers.c_str(), "case.dat", "File case.dat is named by an answer of this run: give the log another name"},
      {answers.c_str(), "./dist.txt", "File ./dist.txt is named by an answer of this run: give the log another name"},
      {answers.c_str(), "data.link", "File data.link is named by an answer of this run: give the log another name"},
      {"cmd.txt", "obs.txt", "File obs.txt is named by an answer of this run: give the log another name"},
      {"cmd.txt", "cmd.txt", "File cmd.txt is the command file of this run: give the log another name"},
      {answers.c_str(), ".kill_KALMIR", "File .kill_KALMIR is the kill file of this run: give another name"},
      {answers.c_str(), "./.lock_KALMIR", "File ./.lock_KALMIR is the lock file of this run: give another name"},
  };
  const std::map<std::string, std::string> before = folder_contents(dir_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    testing::internal::CaptureStderr();
    EXPECT_EQ(kalmir(c.command, c.trace), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(last_message(), std::string("ERROR CALL FROM KALMIR_init ") + c.reason);
    EXPECT_TRUE(contains(err, c.reason)) << err;
    EXPECT_TRUE(folder_contents(dir_.path()) == before) << names_in(folder_contents(dir_.path()));
  }
  EXPECT_EQ(kalmir(answers.c_str(), "run.log"), 0) << log();
}

// A start that saves its initial state ends after the dump question: the
// dump takes its place then. The data files of that state stay inputs of
// every start from it, which may not take one of them for its log.
TEST_F(TraceArgument, SavedStateKeepsItsDumpAndItsDataFiles) {
  const std::string data = read_file(dir_ / "case.dat");
  set_to_backup();
  ASSERT_EQ(kalmir("case.dat\n\ninit.txt\n", "init.trace"), 0) << read_file(dir_ / "init.trace");
  EXPECT_TRUE(read_file(dir_ / "init.txt").starts_with("COMMENTS FROM DATA FILES:\n"));
  const std::map<std::string, std::string> before = folder_contents(dir_.path());
  EXPECT_EQ(names_in(before), "case.dat dist.txt init.trace init.txt obs.txt ");
  testing::internal::CaptureStderr();
  EXPECT_EQ(kalmir("dist.txt\n\n\n\n\n", "case.dat"), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(last_message(),
            "ERROR CALL FROM KALMIR_init File case.dat is already the data file of this run: give another name");
  EXPECT_TRUE(folder_contents(dir_.path()) == before) << names_in(folder_contents(dir_.path()));
  EXPECT_EQ(kalmir("dist.txt\n\n\n\n\n", "run.log"), 0) << log();
}
