// Whole-program runs: every refusal of the network readers ends the
// start-up with its message and exit status 255.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.hpp"
#include "network_test_support.hpp"

using nettest::contains;
using testsupport::run_hovrin;
using testsupport::ScratchDir;

namespace {

// The start-up requires the nominal frequency.
const std::string three_bus = nettest::data_file("three_bus_lf.dat") + "FNOM 50. ;\n";

// Builds 501 SUBNET records on the single bus B1, one more than the 500 the expected refusal
// names, so the reader stops on capacity before any other check can fail.
std::string capacity_case() {
  std::string s = "BUS B1 400. ;\n";
  for (int i = 1; i <= 501; ++i) s += "SUBNET S" + std::to_string(i) + " 100. B1 ;\n";
  return s + "LFRESV B1 1. 0. ;\n";
}

}  // namespace

TEST(NetworkProgram, RefusalsEndTheStartUp) {
  struct Case {
    const char* what;
    std::string data;
    std::string message;
    std::string chain_line;
  } cases[] = {
      {"bus name over 18 characters", three_bus + "BUS ABCDEFGHIJKLMNOPQRS 20. ;\n",
       "found a bus name with more than 18 characters: ABCDEFGHIJKLMNOPQRS ",
       "Error during network reading, check output."},
      {"line between nominal voltages", three_bus + "LINE L2 G A 1. 1. 0. 100. 1 ;\n",
       "LINE L2                   links two buses with different nominal voltages",
       "Error during network reading, check output."},
      {"TRFO field count", three_bus + "TRFO T2 G A 0 0.5 12. 1. 104. 500. 1 ;\n",
       "TRFO T2                   : record has not 15 fields", "Error during network reading, check output."},
      {"missing LFRESV", three_bus + "BUS C 400. ;\n", "LFRESV record missing at bus C",
       "Error during initial voltage reading, check output."},
      {"zone with an unknown bus", three_bus + "ZONE EAST C ;\n", "ZONE EAST involves unknown bus C",
       "Error during ZONE reading, check output."},
      {"capacity", capacity_case(), "more than   500 subnetworks. Increase mxsubnet",
       "Error during network reading, check output."},
  };
  // Each case gets its own scratch directory, so files written by one run are never seen by the
  // next.
  for (const auto& c : cases) {
    ScratchDir d("net_e2e");
    d.write("case.dat", c.data);
    d.write("dist.txt", "1.0 STOP\n");
    // The command file's lines are read in turn: the case file first, the disturbance file fourth,
    // the blank lines leaving the other answers empty.
    d.write("cmd.txt", "case.dat\n\n\ndist.txt\n\n\n\n\n");
    const auto r = run_hovrin(d.path(), "-t cmd.txt");
    EXPECT_EQ(r.exit_code, 255) << c.what;
    // The reader's line, then the line of the start-up step that failed.
    EXPECT_TRUE(contains(r.out, "\n" + c.message + "\n" + c.chain_line + "\n")) << c.what << "\n" << r.out;
    // This text never appearing shows that the run stopped before it reached the disturbance step.
    EXPECT_FALSE(contains(r.out, "Disturbance file name")) << c.what;
  }
}

TEST(NetworkProgram, ThreeBusCaseReadsThrough) {
  ScratchDir d("net_ok");
  // A machine at G energises the network; it takes G's injection, so the
  // mismatch loads are only at B.
  d.write("case.dat", three_bus +
                          "SYNC_MACH G1 G 1. 1. 0. 0. 500. 500. 4. 0. 1. XT 0.15 2.0 0.3 0.25 1.9 0.5 0.3 0. 1. 0.005 8. "
                      "0.03 0.4 0.05 EXC CONSTANT TOR CONSTANT ;\n");
  d.write("dist.txt", "1.0 STOP\n");
  // Same answers as the refusal runs, except the third line, which names dump.txt so the reader's
  // counts can be checked after the run.
  d.write("cmd.txt", "case.dat\n\ndump.txt\ndist.txt\n\n\n\n\n");
  const auto r = run_hovrin(d.path(), "-t cmd.txt");
  EXPECT_TRUE(contains(r.out, "**Simulation finished**")) << r.out;
  EXPECT_FALSE(contains(r.out, "Error during")) << r.out;
  const std::string dump = testsupport::read_file(d / "dump.txt");
  // Two impedance loads, not the three seen without a machine: LD plus M_B, with no M_G because
  // the machine covers G's injection.
  for (const char* line : {"    3 buses extracted from records\n", "    2 branches extracted from records\n",
                           "    2 impedance loads extracted from records or created from mismatches\n"})
    EXPECT_TRUE(contains(dump, line)) << dump;
}
