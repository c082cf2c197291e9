// Bad data named where it is: whole runs of the built program on the
// three-bus example with one thing wrong in its data.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "support/test_support.hpp"

namespace fs = std::filesystem;
using testsupport::example_file;
using testsupport::replaced;
using testsupport::contains;
using testsupport::read_file;
using testsupport::run_hovrin;
using testsupport::ScratchDir;

namespace {

// The number of times `part` occurs in `s`.
std::size_t count(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + part.size())) ++n;
  return n;
}

const std::string short_run = "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.1 FAULT BUS A 0. 20.\n0.2 CLEAR BUS A\n0.5 STOP\n";

// The example's case (with `extra` as a second data file) run in a scratch
// folder with a trajectory and both traces; the log is the result's
// standard output.
testsupport::RunResult run_example(const ScratchDir& dir, const std::string& data, const std::string& extra = "") {
  dir.write("case.dat", data);
  dir.write("extra.dat", extra);
  dir.write("dist.txt", short_run);
  dir.write("obs.txt", example_file("obs.txt"));
  dir.write("cmd.txt", "case.dat\nextra.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\nout.trace\ndisc.trace\n\n");
  return run_hovrin(dir.path(), "-t cmd.txt");
}

// Limits that the runs of the program started meanwhile inherit: a file
// of at most 16 MB, and half a minute of processor time past what this
// process has used (the limit counts each process's own time). A run whose
// output has no end (a report that runs past its list) then ends instead of
// filling the disk.
class ChildLimits {
 public:
  ChildLimits() {
    getrlimit(RLIMIT_FSIZE, &size_);
    getrlimit(RLIMIT_CPU, &cpu_);
    rlimit size = size_, cpu = cpu_;
    size.rlim_cur = std::min<rlim_t>(size_.rlim_cur, rlim_t{16} << 20);
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    cpu.rlim_cur = std::min<rlim_t>(cpu_.rlim_cur, static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 30);
    setrlimit(RLIMIT_FSIZE, &size);
    setrlimit(RLIMIT_CPU, &cpu);
  }
  ~ChildLimits() {
    setrlimit(RLIMIT_FSIZE, &size_);
    setrlimit(RLIMIT_CPU, &cpu_);
  }
  ChildLimits(const ChildLimits&) = delete;
  ChildLimits& operator=(const ChildLimits&) = delete;

 private:
  rlimit size_{}, cpu_{};
};

}  // namespace

// A setting whose value its use cannot take ends the start-up at the
// reading of the settings, with 255 and a line naming the setting, instead
// of a failure later in another unit's name or a run that ends 0 with NaN
// in its trace.
TEST(BadData, SettingOutsideItsRangeEndsTheStartUp) {
  struct Case {
    const char* settings;
    const char* keyword;
  };
  const Case cases[] = {
      {"$FIN_DIFFER 0 0 ;\n", "$FIN_DIFFER"},
      {"$FIN_DIFFER 1e-5 1e-320 ;\n", "$FIN_DIFFER"},
      {"$T_LOAD_REST 0 ;\n", "$T_LOAD_REST"},
      {"$S_BASE 0 ;\n", "$S_BASE"},
      {"$S_BASE -100. ;\n", "$S_BASE"},
      {"$SCHEME IN ;\n$NEWTON_TOLER 1e308 1e308 1e308 ;\n", "$NEWTON_TOLER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    ScratchDir dir("bad_data");
    const auto r = run_example(dir, example_file("case.dat"), c.settings);
    EXPECT_EQ(r.exit_code, 255) << r.out;
    EXPECT_TRUE(contains(r.out, "STOP CALL FROM Get Settings: \n\n" + std::string(c.keyword) + " record: ")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nError in reading settings.\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "**Simulation finished**")) << r.out;
  }
}

// A record no reader takes (a misspelled keyword) and an island that no
// machine holds are kept out of the run as before, which goes on and ends
// 0, but each is told on the log: the keyword once, with the file and line
// of its first record; each island with its size and its first bus. Here
// LNE for LINE leaves bus B, and C behind it, without supply; D hangs on C
// through an open line, an island of its own.
TEST(BadData, UnknownKeywordsAndDeadIslandsAreTold) {
  ScratchDir dir("bad_data");
  const std::string data = replaced(example_file("case.dat"), "\nLINE L1 ", "\nLNE L1 ") +
                           "BUS C 400. ;\nBUS D 400. ;\nLFRESV C 1. 0. ;\nLFRESV D 1. 0. ;\n"
                           "LINE L2 B C 3.2 32. 100. 1000. 1 ;\nLINE L3 C D 3.2 32. 100. 1000. 0 ;\n";
  const auto r = run_example(dir, data, "LNE L9 A C 3.2 32. 100. 1000. 1 ;\n$S_BAS 50. ;\n");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "**Simulation finished**")) << r.out;

  const std::string lne = "***Warning: Records of type LNE are not known, thus skipped (first one at line 20 of case.dat)***\n";
  EXPECT_TRUE(contains(r.out, "\n" + lne)) << r.out;
  EXPECT_EQ(count(r.out, "Records of type"), 1u) << r.out;
  // A `$` keyword is the settings reader's, which tells it in its own words.
  EXPECT_TRUE(contains(r.out, "***Warning: Record of type $S_BAS is not valid, thus skipped***")) << r.out;

  const std::string head = "WARNING CALL FROM connectivity: \nAn island of ";
  const std::string tail = " has no machine or Thevenin equivalent in service: it is switched off\n";
  EXPECT_TRUE(contains(r.out, head + "2 buses (B and 1 other)" + tail)) << r.out;
  EXPECT_TRUE(contains(r.out, head + "1 bus (D)" + tail)) << r.out;
  EXPECT_EQ(count(r.out, head), 2u) << r.out;
}

// The example as it is: every record is taken and every bus is supplied.
TEST(BadData, SoundCaseHasNoWarning) {
  ScratchDir dir("bad_data");
  const auto r = run_example(dir, example_file("case.dat"));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "Warning") || contains(r.out, "WARNING")) << r.out;
}

// The frame setting takes the first three characters of its field, which
// must be COI or SYN: a longer word that begins with one of them runs as
// that word (same report line, same trajectory), any other word (a lower-
// case one included) ends the start-up with 255 and a line naming the
// setting, where it used to put the machines in one frame and the
// converters, the Jacobian dumps and the report in the other.
TEST(BadData, FrameSettingTakesOnlyItsTwoWords) {
  struct Case {
    const char* word;
    const char* same_as;  // the word it runs as, null when refused
  };
  const Case cases[] = {{"COI", "COI"}, {"SYN", "SYN"}, {"COIX", "COI"}, {"SYNCHRONOUS", "SYN"},
                        {"syn", nullptr}, {"coi", nullptr}, {"XYZ", nullptr}, {"SY", nullptr}};
  const auto with_frame = [](const std::string& word) {
    return replaced(example_file("case.dat"), "$SCHEME DE ;", "$SCHEME DE ;\n$OMEGA_REF " + word + " ;");
  };
  ScratchDir coi("frame"), syn("frame");
  ASSERT_EQ(run_example(coi, with_frame("COI")).exit_code, 0);
  ASSERT_EQ(run_example(syn, with_frame("SYN")).exit_code, 0);
  ASSERT_NE(read_file(coi / "traj.bin"), read_file(syn / "traj.bin"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ScratchDir dir("frame");
    const auto r = run_example(dir, with_frame(c.word));
    if (c.same_as == nullptr) {
      EXPECT_EQ(r.exit_code, 255) << r.out;
      EXPECT_TRUE(contains(r.out, "STOP CALL FROM Get Settings: \n\n$OMEGA_REF record must begin with COI (centre of "
                                  "inertia) or SYN (synchronous), not " + std::string(c.word) + "\n"))
          << r.out;
      EXPECT_FALSE(fs::exists(dir / "traj.bin"));
      continue;
    }
    const bool is_coi = std::string(c.same_as) == "COI";
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(contains(r.out, is_coi ? "   Using COI reference frame\n" : "   Using synchronous reference frame\n"))
        << r.out;
    EXPECT_EQ(read_file(dir / "traj.bin"), read_file((is_coi ? coi : syn) / "traj.bin"));
  }
}

// The voltage-variability monitor lists N buses of the network at the end
// of the run, each once: a record whose N the network cannot fill (more
// buses than it has, a negative or an absurd count) is refused at the
// start with 255 and the record named, instead of a report that runs past
// the buses; a record whose fields do not fit its layout likewise.
TEST(BadData, VoltageVariabilityCountFitsTheNetwork) {
  struct Case {
    const char* fields;
    const char* refusal;  // the end of the refusal's line; null: accepted
    int listed;           // buses listed when accepted
  };
  const std::string network = " field 2 must lie between 0 and the 3 buses of the network: ";
  const Case cases[] = {
      {"1.0 3", nullptr, 3},
      {"1.0 1", nullptr, 1},
      {"1.0 4", "4", 0},
      {"1.0 6", "6", 0},
      {"1.0 -1", "-1", 0},
      {"1.0 2147483647", "2147483647", 0},
      {"1.0 3 3", " needs 2 fields", 0},
  };
  const ChildLimits limits;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    ScratchDir dir("bad_data");
    const auto r = run_example(dir, example_file("case.dat"), "DCTL VOLT_VAR VV " + std::string(c.fields) + " ;\n");
    // The end of the log, where the refusal or the report is.
    const std::string shown = r.out.size() > 3000 ? r.out.substr(r.out.size() - 3000) : r.out;
    const std::string head = "DCTL VOLT_VAR VV" + std::string(18, ' ');
    if (c.refusal != nullptr) {
      EXPECT_EQ(r.exit_code, 255) << shown;
      const std::string line = c.refusal[0] == ' ' ? head + c.refusal : head + network + c.refusal;
      EXPECT_TRUE(contains(r.out, "STOP CALL FROM def_eq_dctl_volt_var: \n\n" + line +
                                      "\nError during DCTL reading, check output.\n"))
          << shown;
      EXPECT_FALSE(contains(r.out, "higher variability")) << shown;
      continue;
    }
    EXPECT_EQ(r.exit_code, 0) << shown;
    const std::size_t at = r.out.find("The buses with higher variability are:\n");
    ASSERT_NE(at, std::string::npos) << shown;
    // The listed lines, then a blank line: distinct buses of the network.
    std::istringstream lines(r.out.substr(at));
    std::string line;
    std::getline(lines, line);
    std::set<std::string> names;
    for (int k = 0; k < c.listed; ++k) {
      ASSERT_TRUE(std::getline(lines, line));
      ASSERT_EQ(line.size(), 28u) << line;
      names.insert(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(c.listed));
    for (const std::string& n : names) EXPECT_TRUE(n == "G" || n == "A" || n == "B") << n;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "");
  }
}
