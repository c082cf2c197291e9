// Whole-program runs of the start-up with injectors, two-ports and
// controllers: the count lines, and each refusal ending the start-up with
// its step's line and exit status 255.
#include <gtest/gtest.h>

#include <string>

#include "network/network_test_support.hpp"
#include "support/test_support.hpp"

using testsupport::run_hovrin;
using testsupport::ScratchDir;

namespace {

using testsupport::contains;

// Runs the three-bus case with `extra` records, the answers typed.
testsupport::RunResult run_case(const std::string& label, const std::string& extra) {
  // Each run works in its own scratch directory named by its label, so the refusal cases below use
  // distinct labels.
  ScratchDir d(label);
  // The extra records follow the fixture's own, so they are read in the same pass as the three-bus
  // network.
  d.write("case.dat", nettest::data_file("three_bus_sync.dat") + extra);
  d.write("dist.txt", "1.0 STOP\n");
  // The typed answers name case.dat first and dist.txt fourth; the empty lines answer the other
  // prompts with nothing typed.
  return run_hovrin(d.path(), "", "case.dat\n\n\ndist.txt\n\n\n\n\n");
}

// Twelve values follow the load's own four; the first refusal case below gives two and is told
// twelve are demanded.
const std::string load_data = " 1. 0.3 0. 0.3 1. 2. 2. 0.2 0. 0.3 1. 2.";

}  // namespace

TEST(ComponentStartUp, CountsIncludeTheVoltageFaultInjector) {
  // The record lacks the INJEC keyword, which is what draws the warning checked next.
  const auto r = run_case("inj_count", "LOAD L1 B 0.4 0.2 0. 0." + load_data + " ;\n");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Implicit records like LOAD                 should be avoided. Please use INJEC LOAD\n"))
      << r.out;
  // No TWOP or DCTL records are added here, so both of those counts stay at zero.
  EXPECT_TRUE(contains(r.out, "    0 user-defined two-ports extracted from records\n")) << r.out;
  // The counts include the voltage-fault injector (2 states, 1 discrete).
  EXPECT_TRUE(contains(r.out,
                       "    2 user-defined injectors extracted from records\n"
                       "       for a total of      6 continuous time states\n"
                       "                           3 discrete states\n"
                       "                          23 parameters\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "    0 discrete controllers extracted from records\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "**Simulation finished**")) << r.out;
}

TEST(ComponentStartUp, RefusalsEndTheStartUp) {
  struct Case {
    const char* label;
    std::string records;
    std::string line, step;
  };
  // Each case pairs one refused record with the line it prints and the step's closing line.
  const Case cases[] = {
      {"inj_count_data", "INJEC LOAD L1 B 0.4 0.2 0. 0. 1. 0.3 ;\n",
       "The number of data given for injector L1 do not match the demanded (   2/=  12).",
       "Error during injector reading, check output."},
      {"indmach_rating", "INJEC INDMACH1 M1 B 0. 0. -10. -3. 0. 0.01 0.1 3. 0.02 0.08 1. 1. 0. 0. ;\n",
       " Induction machine M1                   has both SNOM and LF equal to zero",
       "Error in initializing injectors."},
      {"twop_subnet",
       "BUS S1 20. ;\nLFRESV S1 1. 0. ;\nSUBNET SA 50. S1 ;\nTRFO TS B S1 0 0.5 12. 1. 100. 100. 0 0 0 0 0 1 ;\n"
       "TWOP ECHO HV1 A B A 0. 0. 50. 10. 0. 0. -50. -10. ;\n",
       "Two-ports not supported with DN !", "Error during twoport reading, check output."},
      {"dctl_unknown", "DCTL NOPE C1 L1 ;\n", "DCTL model not found in definition",
       "Error during DCTL reading, check output."},
  };
  for (const Case& c : cases) {
    const auto r = run_case(c.label, c.records);
    // Every refusal ends the program with status 255, not only the first case.
    EXPECT_EQ(r.exit_code, 255) << c.label;
    // Joining the two with a newline requires the step's line to come directly after the refusal
    // line.
    EXPECT_TRUE(contains(r.out, c.line + "\n" + c.step + "\n")) << c.label << "\n" << r.out;
  }
}
