// The program's command line: an unknown option is refused before anything
// is asked or created; the known switches and plain words keep their use.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// The example with a short run, answered by cmd.txt or by the same answers
// typed on standard input.
constexpr const char* answers = "case.dat\n\n\ndist.txt\n\n\n\n\n";

void write_example(const ScratchDir& dir) {
  dir.write("case.dat", example_file("case.dat"));
  dir.write("dist.txt", "0.1 STOP\n");
  dir.write("cmd.txt", answers);
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

// Exit status 255, the option and the usage on one line of standard error,
// nothing on standard output (no banner, no question), and nothing left in
// the folder (no lock file, no log, no output), wherever the option stands.
TEST(CommandLine, UnknownOptionsAreRefusedWithTheUsage) {
  struct Case {
    const char* args;
    const char* option;
  };
  const Case cases[] = {{"-h", "-h"},
                        {"--version", "--version"},
                        {"-x", "-x"},
                        {"-", "-"},
                        {"-t cmd.txt -q", "-q"},
                        {"-q -t cmd.txt", "-q"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ScratchDir dir("command_line");
    write_example(dir);
    const std::set<std::string> before = names_in(dir.path());
    const testsupport::RunResult r = run_hovrin(dir.path(), c.args, answers);
    EXPECT_EQ(r.exit_code, 255) << r.out;
    EXPECT_EQ(r.err, "Unknown option " + std::string(c.option) + ". Usage: hovrin [-t command_file] [-v]\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(names_in(dir.path()), before);
  }
}

// What the command line already meant stays: a version switch ends the
// call after the banner, and a word that is no option is ignored.
TEST(CommandLine, KnownSwitchesAndPlainWordsKeepTheirUse) {
  ScratchDir dir("command_line");
  write_example(dir);
  const testsupport::RunResult version = run_hovrin(dir.path(), "-Version");
  EXPECT_EQ(version.exit_code, 255);
  EXPECT_TRUE(contains(version.out, "Execution time: ")) << version.out;
  EXPECT_EQ(version.err, "");

  const testsupport::RunResult word = run_hovrin(dir.path(), "notes -t cmd.txt");
  EXPECT_EQ(word.exit_code, 0) << word.out << word.err;
  EXPECT_TRUE(contains(word.out, "**Simulation finished**")) << word.out;
  EXPECT_EQ(word.err, "");
}
