// Islands, energisation, centre-of-inertia speeds, and the start-up of
// whole cases through them.
#include <gtest/gtest.h>

#include <string>

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/connectivity.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/load.hpp"
#include "network/net_jacob.hpp"
#include "network/network_equations.hpp"
#include "network/shunt.hpp"
#include "network/voltage.hpp"
#include "network_test_support.hpp"
#include "support/test_support.hpp"

using nettest::contains;
using testsupport::LogCapture;
using testsupport::run_hovrin;
using testsupport::ScratchDir;

namespace {

std::string machine(const std::string& name, const std::string& bus, const std::string& powers, double snom,
                    double h) {
  return "SYNC_MACH " + name + " " + bus + " " + powers + " " + std::to_string(snom) + " " + std::to_string(snom) +
         " " + std::to_string(h) +
         " 0. 1. XT 0.15 2.0 0.3 0.25 1.9 0.5 0.3 0. 1. 0.005 8. 0.03 0.4 0.05 EXC CONSTANT TOR CONSTANT ;\n";
}

// G1 (with a second machine G3 at A) feeds A and B; G2's machine sits behind
// a transformer open at its extremity; E1-E2 is a DC line; C and D are
// reached from nowhere: B's line to C is open at C.
const std::string islands_case =
    "$S_BASE 100. ;\nFNOM 50. ;\n"
    "BUS G1 20. ;\nBUS G2 20. ;\nBUS A 400. ;\nBUS B 400. ;\nBUS C 400. ;\nBUS D 400. ;\n"
    "BUSDC E1 300. ;\nBUSDC E2 300. ;\n"
    "TRFO TA G1 A 0 0.5 12. 0. 100. 500. 0 0 0 0 0 1 ;\n"
    "TRANSFO TB G2 B 0.3 12. 0. 0. 100. 0. 300. 1 0 ;\n"
    "LINE LAB A B 3. 30. 100. 1000. 1 ;\n"
    "LINE LBC B C 3. 30. 100. 1000. 1 0 ;\n"
    "LINE LCD C D 3. 30. 100. 1000. 1 ;\n"
    "LINE LE E1 E2 1. 0. 0. 1000. 1 ;\n"
    "SHUNT SD D 20. 1 ;\n"
    "IMPLOAD LC C 0. 0. 50. 10. ;\n"
    "LFRESV G1 1.02 0. ;\nLFRESV G2 1.0 0. ;\nLFRESV A 1.01 -0.05 ;\nLFRESV B 1.0 -0.08 ;\n"
    "LFRESV C 0.98 -0.1 ;\nLFRESV D 0.97 -0.12 ;\nLFRESV E1 1. 0. ;\nLFRESV E2 0.99 0. ;\n" +
    machine("G1", "G1", "1. 1. 0. 0.", 500., 4.) + machine("G2", "G2", "0. 0. 50. 0.", 100., 3.) +
    machine("G3", "A", "0. 0. 100. 0.", 200., 6.);

}  // namespace

TEST(Islands, SeedsWalksAndDeadEquipment) {
  LogCapture log;
  nettest::build_case(log, {islands_case});
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  ASSERT_EQ(ISLAND_mp_NBISL, 3);
  // Machines seed in machine order, then the DC buses; C and D are dead.
  const struct {
    const char* bus;
    std::int32_t island;
  } expected[] = {{"G1", 1}, {"A", 1}, {"B", 1}, {"G2", 2}, {"E1", 3}, {"E2", 3}, {"C", 0}, {"D", 0}};
  for (const auto& e : expected) EXPECT_EQ(ISLAND_mp_ISL[searn(e.bus)], e.island) << e.bus;
  // Inertia on the system base: 2 H Snom of each machine in service.
  EXPECT_DOUBLE_EQ(ISLINERTIA[1], 2 * 4.0 * 5.0 + 2 * 6.0 * 2.0);
  EXPECT_DOUBLE_EQ(ISLINERTIA[2], 2 * 3.0 * 1.0);
  EXPECT_EQ(ISLINERTIA[3], 0.0);

  // Everything at C and D is switched off and their voltages are 0.
  EXPECT_EQ(SHUNT_mp_SHUBR[sears("SD")], 0);
  EXPECT_EQ(LOADBR[searl("LC")], 0);
  const std::int32_t lcd = searb("LCD"), lbc = searb("LBC");
  EXPECT_EQ(BRANCH_mp_BRABR_ORIG[lcd] + BRANCH_mp_BRABR_EXTR[lcd], 0);
  EXPECT_EQ(BRANCH_mp_BRABR_ORIG[lbc], 1);  // B is energised
  for (const char* b : {"C", "D"}) {
    const std::int32_t q = searn(b);
    EXPECT_EQ(VOLTAGE_mp_VX[q], 0.0);
    EXPECT_EQ(VOLTAGE_mp_VY[q], 0.0);
    EXPECT_EQ(VOLTAGE_mp_VX_H[q], 0.0);
  }

  // Dead buses get the identity block whatever is left at them.
  COMP_NET_JACOB(0);
  const std::int32_t d = searn("D");
  const double* block = JAC_VAL + JAC_PTR[0] + 4 * (d - 1);
  EXPECT_EQ(block[0], 1.0);
  EXPECT_EQ(block[1], 0.0);
  EXPECT_EQ(block[2], 0.0);
  EXPECT_EQ(block[3], 1.0);
}

// The speed of an island is the inertia-weighted mean of its machines'
// speeds; an island without inertia runs at nominal speed.
TEST(Islands, CentreOfInertiaSpeed) {
  LogCapture log;
  nettest::build_case(log, {islands_case});
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  const double speeds[] = {0.0, 1.01, 0.97, 0.99};  // G1, G2, G3
  for (std::int32_t m = 1; m <= 3; ++m) XSYNC_H[3][ADXSYNC[m] + park::omega - 1] = speeds[m];
  UPDATE_OMEGACOI();
  EXPECT_NEAR(omegacoi(1), (40.0 * 1.01 + 24.0 * 0.99) / 64.0, 1e-15);
  EXPECT_NEAR(omegacoi(2), 0.97, 1e-15);
  EXPECT_EQ(omegacoi(3), 1.0);
  set_omegacoi(1.0);
}

TEST(Islands, NoMachineInServiceIsNoIsland) {
  LogCapture log;
  nettest::build_case(log, {"FNOM 50. ;\nBUS B1 400. ;\nLFRESV B1 0. 0. ;\n" +
                            machine("M1", "B1", "0. 0. 0. 0.", 100., 3.)});
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_TRUE(contains(log.text(), "STOP CALL FROM connectivity: \n\nNo energized island in the system. Game over !\n"))
      << log.text();
  EXPECT_EQ(ISLAND_mp_NBISL, 0);
}

TEST(Islands, AnalysisFailureNamesTheSystem) {
  LogCapture log;
  nettest::build_case(log, {nettest::data_file("ten_bus.dat")});
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  const std::int32_t saved = JAC_IROW[1];
  JAC_IROW[1] = 2 * NBBUS + 1;  // a row outside the system
  EXPECT_FALSE(analyse_sparse_structures());
  JAC_IROW[1] = saved;
  EXPECT_TRUE(contains(log.text(), "\nError in analyzing the sparse structure of the Jacobian of subnetwork: transm "
                                   "with return value: "))
      << log.text();
}

namespace {

testsupport::RunResult run_case(const ScratchDir& d, const std::string& data) {
  d.write("case.dat", data);
  d.write("dist.txt", "1.0 STOP\n");
  d.write("cmd.txt", "case.dat\n\ndump.txt\ndist.txt\n\n\n\n\n");
  return run_hovrin(d.path(), "-t cmd.txt");
}

}  // namespace

TEST(IslandsProgram, DeadEquipmentIsReportedInTheDump) {
  ScratchDir d("islands");
  const auto r = run_case(d, islands_case);
  EXPECT_TRUE(contains(r.out, "**Simulation finished**")) << r.out;
  const std::string dump = testsupport::read_file(d / "dump.txt");
  for (const char* line : {"opening breaker of shunt SD at non energized bus D\n",
                           "opening breaker of load LC at non energized bus C\n",
                           "opening breaker of branch LCD at the non energized end C\n",
                           "opening breaker of branch LCD at the non energized end D\n"})
    EXPECT_TRUE(contains(dump, line)) << line << dump;
  EXPECT_FALSE(contains(dump, "branch LBC")) << dump;
}

TEST(IslandsProgram, StartUpRefusals) {
  const std::string three_bus = nettest::data_file("three_bus_lf.dat");
  const std::string g1 = machine("G1", "G", "1. 1. 0. 0.", 500., 4.);
  {
    // The machine's bus has no voltage: the machine is out of service and
    // nothing energises the network.
    ScratchDir d("islands_dead");
    std::string data = three_bus;
    data.replace(data.find("LFRESV G 1.02 0."), 16, "LFRESV G 0. 0.");
    const auto r = run_case(d, data + "FNOM 50. ;\n" + g1);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(contains(r.out, "STOP CALL FROM connectivity: \n\nNo energized island in the system. Game over !\n"
                                "Error during analysing initial connectivity, check output.\n"))
        << r.out;
  }
  {
    ScratchDir d("islands_scheme");
    const auto r = run_case(d, "$SCHEME XX ;\n" + three_bus);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(contains(r.out, "STOP CALL FROM Get Settings: \n\n$SCHEME record must be DE (decomposed) or IN "
                                "(integrated), not XX\nError in reading settings.\n"))
        << r.out;
  }
}
