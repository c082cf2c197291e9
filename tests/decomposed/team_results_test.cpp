// Whatever its team, the decomposed scheme writes the files of the run on
// one thread, byte for byte: the trajectory, the continuous trace and the
// discrete trace. Every loop forks (the thresholds lowered to one item per
// member) on a team of eight, or of a size changed every few steps, and
// each case puts work that a careless pass would share out wrongly on
// different members: controllers acting on one transformer or on the flags
// of one sub-network, and units writing trace lines at one time.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "c_interface/api_test_support.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/team_fit.hpp"

namespace {

struct Case {
  const char* name;
  std::string data;
  std::string dist;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string ctl_fixture() { return apitest::data_file("three_bus_ctl.dat"); }

// A transformer T3 beside T2 from B to C: the sub-network SC then has two
// connection transformers.
const std::string second_connection = "TRFO T3 B C 0 0.5 10. 0. 100. 200. 0 0 0 0 0 1 ;\n";

const std::string fault_at_b = "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.5 FAULT BUS B 0. 40.\n1.5 CLEAR BUS B\n2.5 STOP\n";

Case cases[] = {
    // Two units' exciters hit their limits at one time: their lines in unit
    // order.
    {"UnitsOfOneTime", apitest::data_file("decomp_ring.dat"),
     "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.5 FAULT BUS R1 0. 20.\n0.6 CLEAR BUS R1\n0.7 STOP\n"},
    // Both step T2's ratio: neither step may be lost.
    {"TwoTapChangersOfOneTransformer",
     ctl_fixture() + "DCTL LTC C_A T2 C 1 90 110 21 0.01 0.3 0.3 ;\nDCTL LTC C_B T2 C 1 90 110 21 0.01 0.3 0.3 ;\n",
     fault_at_b},
    {"Ltc2AndOltc2OfOneTransformer",
     ctl_fixture() + "DCTL LTC2 C_A T2 C 1 90 110 21 0.01 0.99 0.3 0.3 ;\n"
                     "DCTL OLTC2 C_B T2 C 1 90 110 21 0.01 0.99 0.3 0.3 0. 0. 2 1. ;\n",
     fault_at_b},
    // The protection reads the flow that the ratio sets: the first step of
    // the tap changer (its set point raised) takes T2's flow over the
    // protection's limit, and the protection, updated after it, trips T2
    // at that very update.
    {"TapChangerAndProtectionOfOneTransformer",
     ctl_fixture() + "DCTL LTC C_A T2 C 1 90 110 21 0.01 0.3 0.3 ;\nDCTL line_prot P_T2 0.33 1 T2 ;\n",
     "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.1 CHGPRM DCTL C_A V0 0.05 0.\n1.0 STOP\n"},
    // One sub-network's flags, kept by two tap changers, steer its latency.
    {"TwoTapChangersOfOneSubNetwork",
     "$LATENCY 0.5 F ;\n$LAT_SUBNETS T ;\n" + ctl_fixture() + second_connection +
         "DCTL LTC C_A T2 C 1 90 110 21 0.01 0.3 0.3 ;\nDCTL LTC C_B T3 C 1 90 110 21 0.03 0.3 0.3 ;\n",
     "0.0 CONTINUE SOLVER BD 0.01 0.001 1e-3 ALL\n0.5 FAULT BUS B 0. 40.\n1.5 CLEAR BUS B\n2.5 STOP\n"},
};

class TeamResults : public apitest::EmbeddedCase, public testing::WithParamInterface<Case> {
 protected:
  struct Files {
    std::string trajectory, trace, disc;
  };
  Files run_on(int threads) {
    write_case("$SCHEME DE ;\n$NB_THREADS " + std::to_string(threads) + " ;\n" + GetParam().data, GetParam().dist);
    dir_.write("obs.txt", "BUS *\nSYNC *\nBRANCH *\n");
    EXPECT_EQ(run("case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\nout.trace\ndisc.trace\n\n"), 0) << log();
    return {testsupport::read_file(dir_ / "traj.bin"), testsupport::read_file(dir_ / "out.trace"),
            testsupport::read_file(dir_ / "disc.trace")};
  }
};

INSTANTIATE_TEST_SUITE_P(Cases, TeamResults, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

int two(std::int64_t) { return 2; }
int eight(std::int64_t) { return 8; }
int changing(std::int64_t head) {
  static constexpr int sizes[] = {2, 8, 3, 5};
  return sizes[(head / 2) % 4];
}

TEST_P(TeamResults, EveryTeamWritesTheFilesOfOneThread) {
  const Files one = run_on(1);
  ASSERT_GT(one.trajectory.size(), 1000u);
  const std::int64_t units = decomp::units_per_thread, light = decomp::light_items_per_thread,
                     rows = decomp::rows_per_thread;
  decomp::units_per_thread = decomp::light_items_per_thread = decomp::rows_per_thread = 1;
  // A race shows in some runs only: several runs of each team.
  for (int (*size)(std::int64_t) : {eight, two, changing, eight}) {
    decomp::forced_team_size = size;
    const Files team = run_on(8);
    decomp::forced_team_size = nullptr;
    EXPECT_TRUE(team.trajectory == one.trajectory);
    EXPECT_EQ(team.trace, one.trace);
    EXPECT_EQ(team.disc, one.disc);
  }
  decomp::units_per_thread = units;
  decomp::light_items_per_thread = light;
  decomp::rows_per_thread = rows;
}

}  // namespace
