// Files named during a run by an LFRESV event, a JAC event or the interrupt
// menu's dump: a name that is an input or another output of the run is
// refused with a line on the log and the run goes on; any other file is
// written. Whole runs of the built program on the three-bus example, in
// both schemes, with every output of the run asked for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "c_interface/api_test_support.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::example_file;
using testsupport::contains;
using testsupport::read_file;
using testsupport::ScratchDir;

// The example in `scheme`, in the machine's frame (the Jacobian dump needs
// it), with its curves kept in their data file only.
std::string case_data(const std::string& scheme) {
  std::string text = example_file("case.dat");
  const std::string from = "$SCHEME DE ;";
  text.replace(text.find(from), from.size(), "$SCHEME " + scheme + " ;\n$OMEGA_REF SYN ;\n$CALL_GP F ;");
  return text;
}

// Every output: initialisation dump, trajectory, both traces, one curve.
constexpr const char* all_outputs = "case.dat\n\ninit.txt\ndist.txt\ntraj.bin\nobs.txt\nout.trace\ndisc.trace\nBV A\n\n";

struct ProgramRun {
  ScratchDir dir{"event_files"};
  int status = -1;

  ProgramRun(const std::string& scheme, const std::string& events, const std::string& answers = all_outputs) {
    dir.write("case.dat", case_data(scheme));
    dir.write("dist.txt", "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n" + events + "0.2 STOP\n");
    dir.write("obs.txt", example_file("obs.txt"));
    dir.write("cmd.txt", answers);
  }

  // The program with the command file, standard input empty and standard
  // output and error (the log) in log.txt.
  void run() {
    int s = 0;
    waitpid(testsupport::start_hovrin(dir.path()), &s, 0);
    status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  }
  std::string log() const { return read_file(dir / "log.txt"); }
};

// Whether a load-flow dump of the example was written into `text`, whole or
// in part (a writer of the file that still held its lines in its buffer
// writes them over the dump's head): its first bus record, or its
// transformer record, which the data files write as TRFO.
bool holds_dump(const std::string& text) {
  return contains(text, "LFRESV G  1.0") || contains(text, "TRANSFO T1 G A ");
}

}  // namespace

// Each input and output of the run named by an LFRESV event, under its own
// name or another name of the same file: the event is refused on the log,
// an input stays byte for byte as it was, an output is not replaced, and
// the run goes on to its STOP and ends with 0.
TEST(EventFiles, LoadFlowDumpOverAFileOfTheRunIsRefused) {
  struct Case {
    const char* name;  // named by the event
    const char* file;  // the file of the run it is
    const char* role;
    bool input;
  };
  const Case cases[] = {
      {"case.dat", "case.dat", "data file", true},
      {"./case.dat", "case.dat", "data file", true},
      {"link.dat", "case.dat", "data file", true},  // a symbolic link to it
      {"hard.dat", "case.dat", "data file", true},  // a hard link to it
      {"dist.txt", "dist.txt", "disturbance file", true},
      {"obs.txt", "obs.txt", "observables file", true},
      {"cmd.txt", "cmd.txt", "command file", true},
      {"init.txt", "init.txt", "initialization dump", false},
      {"traj.bin", "traj.bin", "system trajectory", false},
      {"out.trace", "out.trace", "continuous simulation trace", false},
      {"disc.trace", "disc.trace", "discrete simulation trace", false},
      {"temp_display.cur", "temp_display.cur", "run-time curve data", false},
      {"log.txt", "log.txt", "standard output", false},
  };
  for (const std::string scheme : {"DE", "IN"})
    for (const Case& c : cases) {
      SCOPED_TRACE(scheme + " " + c.name);
      ProgramRun r(scheme, "0.1 LFRESV " + std::string(c.name) + "\n");
      if (std::string(c.name) == "link.dat") fs::create_symlink("case.dat", r.dir / "link.dat");
      if (std::string(c.name) == "hard.dat") fs::create_hard_link(r.dir / "case.dat", r.dir / "hard.dat");
      const std::string before = read_file(r.dir / c.file);
      r.run();
      const std::string log = r.log();
      EXPECT_EQ(r.status, 0) << log;
      EXPECT_TRUE(contains(log, "t =    0.1000 File " + std::string(c.name) + " is already the " + c.role +
                                    " of this run: load-flow dump not written\nLFRESV " + c.name + "\n"))
          << log;
      EXPECT_TRUE(contains(log, "**Simulation finished**")) << log;
      const std::string after = read_file(r.dir / c.file);
      if (c.input) {
        EXPECT_EQ(after, before);
      } else {
        EXPECT_FALSE(holds_dump(after)) << after.substr(0, 200);
      }
    }
}

// A file that is none of the run's is written, and two events naming the
// same file leave the later dump; the run ends with 0 without a warning.
TEST(EventFiles, LoadFlowDumpToAnotherFileIsWritten) {
  for (const std::string scheme : {"DE", "IN"}) {
    SCOPED_TRACE(scheme);
    ProgramRun r(scheme, "0.1 LFRESV lf.dat\n0.15 LFRESV lf.dat\n");
    r.run();
    const std::string log = r.log();
    EXPECT_EQ(r.status, 0) << log;
    EXPECT_FALSE(contains(log, "WARNING")) << log;
    const std::string dump = read_file(r.dir / "lf.dat");
    EXPECT_TRUE(dump.starts_with("LFRESV G  1.0")) << dump;
    EXPECT_EQ(dump.find("LFRESV G "), dump.rfind("LFRESV G ")) << dump;
    EXPECT_TRUE(contains(dump, "\nTRANSFO T1 G A ")) << dump;
  }
}

// A Jacobian dump one of whose files is a file of the run is not written at
// all (a part of its set describes no system); the run goes on, and a later
// dump under a free stem is written whole.
TEST(EventFiles, JacobianDumpOverAFileOfTheRunIsRefused) {
  struct Case {
    const char* scheme;
    const char* warning;
    const char* suffixes[4];
  };
  const Case cases[] = {{"DE", "WARNING CALL FROM dampjac: ", {"_val.dat", "_eqs.dat", "_var.dat", "_struc.dat"}},
                        {"IN", "WARNING CALL FROM dump_jacobian: ", {"_val.dat", "_eqs.dat", "_var.dat", nullptr}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    ProgramRun r(c.scheme, "0.1 JAC j\n0.15 JAC k\n", "case.dat\n\n\ndist.txt\ntraj.bin\nj_eqs.dat\n\n\n\n");
    fs::rename(r.dir / "obs.txt", r.dir / "j_eqs.dat");
    const std::string observables = read_file(r.dir / "j_eqs.dat");
    r.run();
    const std::string log = r.log();
    EXPECT_EQ(r.status, 0) << log;
    EXPECT_TRUE(contains(log, std::string(c.warning) +
                                  "\nFile j_eqs.dat is already the observables file of this run: Jacobian dump not "
                                  "written\n"))
        << log;
    EXPECT_EQ(read_file(r.dir / "j_eqs.dat"), observables);
    EXPECT_FALSE(fs::exists(r.dir / "j_val.dat"));
    for (const char* suffix : c.suffixes) {
      if (suffix == nullptr) continue;
      const fs::path file = r.dir / ("k" + std::string(suffix));
      EXPECT_TRUE(fs::exists(file) && fs::file_size(file) > 0) << suffix;
    }
  }
}

namespace {

class EmbeddedEventFiles : public apitest::EmbeddedCase {};

}  // namespace

// The log of an embedded run is its trace file, which an LFRESV event may
// not replace either.
TEST_F(EmbeddedEventFiles, LoadFlowDumpOverTheLogIsRefused) {
  for (const std::string scheme : {"DE", "IN"}) {
    SCOPED_TRACE(scheme);
    fs::remove(dir_ / "run.log");
    write_case("$SCHEME " + scheme + " ;\n" + apitest::data_file("api_case.dat"), "0.1 LFRESV run.log\n0.2 STOP\n");
    EXPECT_EQ(run(), 0) << log();
    const std::string text = log();
    EXPECT_TRUE(contains(text, "File run.log is already the log of this run: load-flow dump not written\n")) << text;
    EXPECT_FALSE(holds_dump(text));
    EXPECT_TRUE(contains(text, "**Simulation finished**")) << text;
  }
}
