// Discrete controllers in whole runs of the program on the four-bus fixture
// three_bus_ctl.dat: at the load-flow point none acts; a set point raised by
// a parameter change brings the tap changer to step until the voltage it
// controls is back in its band; refused records end the start-up with the
// controller's own lines and the error code.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "case_run.hpp"
#include "core/ftypes.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::run_hovrin;
using testsupport::ScratchDir;

namespace {

using testsupport::contains;

std::string fixture() { return read_file(fs::path(TEST_DATA_DIR) / "three_bus_ctl.dat"); }

// The schemes a whole run is checked with.
const char* const schemes[] = {"IN", "DE"};

// The state the load-flow dump "LFRESV end.dat" writes: bus magnitudes and
// angles, transformer ratios (percent) and phase shifts (degrees).
struct Dump {
  std::map<std::string, std::pair<double, double>> bus;
  std::map<std::string, std::pair<double, double>> trfo;
};

Dump read_dump(const fs::path& p) {
  Dump d;
  std::istringstream in(read_file(p));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string key, name;
    f >> key >> name;
    if (key == "LFRESV") {
      double v, a;
      f >> v >> a;
      d.bus[name] = {v, a};
    } else if (key == "TRANSFO") {
      std::string o, e;
      double r, x, bo, be, ratio, phase;
      f >> o >> e >> r >> x >> bo >> be >> ratio >> phase;
      d.trfo[name] = {ratio, phase};
    }
  }
  return d;
}

struct ProgramRun {
  ScratchDir dir{"controller_run"};
  testsupport::RunResult result;
  std::string disc, cont;
  Dump end;

  ProgramRun(const std::string& data, const std::string& dist) {
    dir.write("case.dat", data);
    dir.write("dist.txt", dist);
    dir.write("obs.txt", "BUS C\n");
    dir.write("cmd.txt", "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\nout.trace\ndisc.trace\n\n");
    result = run_hovrin(dir.path(), "-t cmd.txt");
    if (fs::exists(dir / "disc.trace")) disc = read_file(dir / "disc.trace");
    if (fs::exists(dir / "out.trace")) cont = read_file(dir / "out.trace");
    if (fs::exists(dir / "end.dat")) end = read_dump(dir / "end.dat");
  }
};


}  // namespace

// Ten seconds at the load-flow point: no controller moves anything or
// writes a line, and the voltages stay where the load flow put them.
TEST(ControllerRun, NoneActsAtTheLoadFlowPoint) {
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    ProgramRun run("$SCHEME " + std::string(scheme) + " ;\n" + fixture() + casetest::one_controller_of_each,
            "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n10.0 LFRESV end.dat\n10.0 STOP\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
    for (const char* word : {"DCTL", "Tripped", "UVPROT", "UVLS", "opening breaker"})
      EXPECT_FALSE(contains(run.disc, word)) << run.disc;
    for (const char* word : {"ratio", "phase shift", "Bsh"}) EXPECT_FALSE(contains(run.cont, word)) << run.cont;
    for (const char* word : {"OLTC2", "UVPROT", "UVLS", "VELK"}) EXPECT_FALSE(contains(run.result.out, word)) << run.result.out;
    const std::map<std::string, std::pair<double, double>> lf = {
        {"G", {1.02, 0.0}},
        {"A", {1.0334759172473997, -0.07069859200320947}},
        {"B", {1.0093292451055813, -0.12664285130553743}},
        {"C", {0.99, -0.15}}};
    ASSERT_EQ(run.end.bus.size(), 4u) << run.result.out;
    for (const auto& [bus, v] : lf) {
      EXPECT_NEAR(run.end.bus[bus].first, v.first, 1e-6) << bus;
      EXPECT_NEAR(run.end.bus[bus].second, v.second, 1e-6) << bus;
    }
    EXPECT_EQ(run.end.trfo["T1"], std::make_pair(104.0, 0.0));
    EXPECT_EQ(run.end.trfo["T2"], std::make_pair(100.0, 0.0));
  }
}

// The set point V0 raised by 0.05 pu at t = 1 s: the first step 2 s later,
// then one per second, until |V_C| is back within 0.01 of the new set point;
// each step of 1 % raises |V_C| by about 1 %, so four or five steps bring
// 0.99 into [1.03, 1.05].
TEST(ControllerRun, ParameterChangeOfTheSetPointActsAtTheNextUpdate) {
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    ProgramRun run("$SCHEME " + std::string(scheme) + " ;\n" + fixture() + "DCTL LTC TC T2 C 1 80 120 41 0.01 2 1 ;\n",
            "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n1.0 CHGPRM DCTL TC V0 0.05 0.\n"
            "12.0 LFRESV end.dat\n12.0 STOP\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
    std::vector<double> steps;
    std::istringstream in(run.disc);
    std::string line;
    while (std::getline(in, line))
      if (contains(line, " DEL DCTL LTC ")) steps.push_back(std::stod(line.substr(4, 9)));
    ASSERT_GE(steps.size(), 4u) << run.disc;
    ASSERT_LE(steps.size(), 5u) << run.disc;
    EXPECT_GT(steps[0], 3.0 - 0.001);
    EXPECT_LT(steps[0], 3.0 + 0.011);
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i] - steps[i - 1], 1.0 - 0.001);
    const double vc = run.end.bus["C"].first;
    EXPECT_GE(vc, 1.04 - 0.01);
    EXPECT_LE(vc, 1.04 + 0.01);
    EXPECT_NEAR(run.end.trfo["T2"].first, 100.0 + steps.size(), 1e-9);
  }
}

// An island of its own at bus `bus`: a machine G<bus> alone with a shunt,
// at 0.99 pu.
std::string machine_island(const std::string& bus) {
  return "BUS " + bus + " 20. ;\nLFRESV " + bus + " 0.99 0. ;\nSHUNT S" + bus + " " + bus + " 10. 1 ;\n"
         "SYNC_MACH G" + bus + " " + bus + " 0. 0. 0. 0. 100. 90. 4. 1. 2.\n"
         "  XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0.1 6. 0.0025 6. 0.05 1. 0.05\n"
         "  EXC 1ST_ORDER 100. 0.1 0. 5. TOR 1ST_ORDER 0.3 7. 0.05 ;\n";
}

// An undervoltage trip during a run: GD, alone at bus D, trips 0.5 s after
// its voltage is seen below 1.0 (0.99 held by the record); D is then without
// supply and cleared, and the run goes on. Tripping the only other machine
// G1 too leaves no island: the run ends with the error code.
TEST(ControllerRun, UndervoltageTripsAndTheLastMachine) {
  const std::string island_d = machine_island("D") + "DCTL UVPROT UV2 D GD 1.0 0.5 ;\n";
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    const std::string head = "$SCHEME " + std::string(scheme) + " ;\n" + fixture() + island_d;
    const std::string dist = "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n2.0 LFRESV end.dat\n2.0 STOP\n";
    ProgramRun one(head, dist);
    ASSERT_EQ(one.result.exit_code, 0) << one.result.out;
    EXPECT_TRUE(contains(one.result.out, "UVPROT:  Generator GD         tripped\n")) << one.result.out;
    EXPECT_TRUE(contains(one.disc, "UVPROT:   Generator GD         tripped\n")) << one.disc;
    EXPECT_TRUE(contains(one.disc, "opening breaker of ")) << one.disc;
    EXPECT_EQ(one.end.bus["D"].first, 0.0);
    EXPECT_NEAR(one.end.bus["C"].first, 0.99, 1e-6);  // the rest of the network does not notice

    ProgramRun both(head + "DCTL UVPROT UV1 C G1 1.0 0.5 ;\n", dist);
    EXPECT_EQ(both.result.exit_code, 255);
    EXPECT_TRUE(contains(both.result.out, "UVPROT:  Generator G1         tripped\n")) << both.result.out;
    EXPECT_TRUE(contains(both.result.out, "No energized island in the system. Game over !\n")) << both.result.out;
  }
}

// The decomposed scheme lets the controllers act once more when the run
// has ended: a trip falling due there rebuilds the islands after that pass
// as after any other, and what the trip left without supply is cleared.
TEST(ControllerRun, TripAtTheFinalUpdateRebuildsTheIslands) {
  ProgramRun run("$SCHEME DE ;\n" + fixture() + machine_island("D") + "DCTL UVPROT UVD D GD 1.0 0.5 ;\n",
                 "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.5 STOP\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
  EXPECT_TRUE(contains(run.result.out, "t =    0.5000 UVPROT:  Generator GD         tripped\n")) << run.result.out;
  EXPECT_TRUE(contains(run.disc, "opening breaker of shunt SD at non energized bus D\n")) << run.disc;
}

// Two machines alone at D and E trip in the same update, from the first and
// the last of 252 controllers; the 250 between them are branch protections
// that never act. On four threads the controllers' loop runs in parallel
// (it forks from 32 controllers per thread), the two trips on different
// threads, and the islands are rebuilt once after the pass: the trajectory
// file is the one of a run on one thread, byte for byte.
TEST(ControllerRun, TwoTripsInOneUpdateOnOneAndFourThreads) {
  std::string data = fixture() + machine_island("D") + machine_island("E") + "DCTL UVPROT UVD D GD 1.0 0.5 ;\n";
  for (int k = 1; k <= 250; ++k) data += "DCTL line_prot LP" + std::to_string(k) + " 10. 2 L1 T1 ;\n";
  data += "DCTL UVPROT UVE E GE 1.0 0.5 ;\n";
  std::string first;
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    casetest::CaseRun run("$SCHEME DE ;\n$NB_THREADS " + std::to_string(threads) + " ;\n" + data,
                          "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n1.0 STOP\n", "BUS *\nSYNC *\nBRANCH *\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
    // Both at the first update at least 0.5 s after the first (steps of 1,
    // 1, then 10 ms).
    for (const char* machine : {"GD", "GE"})
      EXPECT_TRUE(contains(run.result.out, "t =    0.5020 UVPROT:  Generator " + fpad(machine, 10) + " tripped\n"))
          << run.result.out;
    // The last recorded magnitudes: D and E dead, C as before.
    std::map<std::string, double> v;
    const auto& buses = run.trajectory.header.buses;
    for (std::size_t i = 0; i < buses.size(); ++i)
      v[buses[i].substr(0, buses[i].find(' '))] = run.trajectory.rows.back()[1 + 2 * i];
    EXPECT_EQ(v["D"], 0.0);
    EXPECT_EQ(v["E"], 0.0);
    EXPECT_NEAR(v["C"], 0.99, 1e-6);
    const std::string bytes = read_file(run.dir / "traj.bin");
    if (threads == 1)
      first = bytes;
    else
      EXPECT_TRUE(bytes == first);
  }
}

// The decomposed scheme's latency reads the tap changer's flags of its
// sub-network SC (bus C behind T2). A latent SC follows the transmission
// side through its last sensitivities, which know nothing of a new ratio:
// the move's flag makes SC active for the step after it, so the run with
// latency stays within the latency tolerance of the run without (without
// the flag C's voltage first moves 2.5 % the wrong way). And the run that
// stops once everything is latent goes on while the controlled voltage is
// out of its band: here until the last of the five steps has brought it
// back, although the network is quiet long before.
TEST(ControllerRun, TapChangerFlagsSteerTheDecomposedLatency) {
  const std::string data =
      "$SCHEME DE ;\n$LAT_SUBNETS T ;\n" + fixture() + "DCTL LTC TC T2 C 1 80 120 41 0.01 2 1 ;\n";
  const auto dist = [](const std::string& tolerance, const std::string& change, const std::string& end) {
    return "0.0 CONTINUE SOLVER BD 0.01 0.01 " + tolerance + " ALL\n" + change + " CHGPRM DCTL TC V0 0.05 0.\n" + end +
           " STOP\n";
  };
  casetest::CaseRun plain(data, dist("0.", "1.0", "9.0"), "BUS C\n");
  casetest::CaseRun latent("$LATENCY 0.5 F ;\n" + data, dist("1e-3", "1.0", "9.0"), "BUS C\n");
  ASSERT_EQ(plain.result.exit_code, 0) << plain.result.out;
  ASSERT_EQ(latent.result.exit_code, 0) << latent.result.out;
  ASSERT_EQ(plain.trajectory.rows.size(), latent.trajectory.rows.size());
  for (std::size_t i = 0; i < plain.trajectory.rows.size(); ++i)
    ASSERT_NEAR(latent.trajectory.rows[i][1], plain.trajectory.rows[i][1], 1e-3) << "t = " << plain.trajectory.rows[i][0];
  EXPECT_NEAR(plain.trajectory.rows.back()[1], 1.035, 0.005);  // five steps of 1 %

  casetest::CaseRun stop("$LATENCY 0.5 T ;\n" + data, dist("1e-3", "0.3", "20.0"), "BUS C\n");
  ASSERT_EQ(stop.result.exit_code, 0) << stop.result.out;
  EXPECT_TRUE(contains(stop.result.out, "All equipment is latent. So, the simulation stops.")) << stop.result.out;
  EXPECT_TRUE(contains(stop.disc, "t =    6.3100 DEL DCTL LTC ")) << stop.disc;
  EXPECT_GT(stop.trajectory.rows.back()[0], 6.31);
  EXPECT_LT(stop.trajectory.rows.back()[0], 20.0 - 0.01);
}

// Two tap changers of SC, on its two connections T2 and T3 (T3 beside T2):
// TA steps T2 after its set point is raised, TB's band is so wide that it
// never acts. Whatever their record order, SC is solved again after each of
// TA's moves (the run with latency stays within its tolerance of the run
// without), it counts as settled only while TA is in its band too (the run
// that stops once everything is latent outlasts TA's last move), and the
// two orders give the same trajectory, byte for byte.
TEST(ControllerRun, TwoTapChangersOfOneSubNetworkKeepItsFlagsInAnyOrder) {
  const std::string ta = "DCTL LTC TA T2 C 1 80 120 41 0.01 2 1 ;\n", tb = "DCTL LTC TB T3 C 1 80 120 41 0.2 2 1 ;\n";
  const auto data = [&](bool ta_first) {
    return "$SCHEME DE ;\n$LAT_SUBNETS T ;\n" + fixture() + "TRFO T3 B C 0 0.5 10. 0. 100. 200. 0 0 0 0 0 1 ;\n" +
           (ta_first ? ta + tb : tb + ta);
  };
  const auto dist = [](const std::string& tolerance, const std::string& change, const std::string& end) {
    return "0.0 CONTINUE SOLVER BD 0.01 0.01 " + tolerance + " ALL\n" + change + " CHGPRM DCTL TA V0 0.05 0.\n" + end +
           " STOP\n";
  };
  const auto last_move = [](const std::string& disc) {
    const std::size_t at = disc.rfind(" DEL DCTL LTC ");
    return at == std::string::npos ? -1.0 : std::stod(disc.substr(disc.rfind("t = ", at) + 4));
  };
  casetest::CaseRun plain(data(true), dist("0.", "1.0", "9.0"), "BUS C\n");
  ASSERT_EQ(plain.result.exit_code, 0) << plain.result.out;
  ASSERT_GT(last_move(plain.disc), 3.0) << plain.disc;
  std::string first;
  for (const bool ta_first : {true, false}) {
    SCOPED_TRACE(ta_first ? "TA first" : "TB first");
    casetest::CaseRun latent("$LATENCY 0.5 F ;\n" + data(ta_first), dist("1e-3", "1.0", "9.0"), "BUS C\n");
    ASSERT_EQ(latent.result.exit_code, 0) << latent.result.out;
    ASSERT_EQ(plain.trajectory.rows.size(), latent.trajectory.rows.size());
    for (std::size_t i = 0; i < plain.trajectory.rows.size(); ++i)
      ASSERT_NEAR(latent.trajectory.rows[i][1], plain.trajectory.rows[i][1], 1e-3)
          << "t = " << plain.trajectory.rows[i][0];
    const std::string bytes = read_file(latent.dir / "traj.bin");
    if (ta_first)
      first = bytes;
    else
      EXPECT_TRUE(bytes == first);

    casetest::CaseRun stop("$LATENCY 0.5 T ;\n" + data(ta_first), dist("1e-3", "0.3", "30.0"), "BUS C\n");
    ASSERT_EQ(stop.result.exit_code, 0) << stop.result.out;
    EXPECT_TRUE(contains(stop.result.out, "All equipment is latent. So, the simulation stops.")) << stop.result.out;
    EXPECT_GT(stop.trajectory.rows.back()[0], last_move(stop.disc)) << stop.disc;
    EXPECT_GT(last_move(stop.disc), 5.0) << stop.disc;
    EXPECT_LT(stop.trajectory.rows.back()[0], 30.0 - 0.01);
  }
}

// Refused records: the controller's lines, the start-up's line and the
// error code; a stop request comes with its stop message, the controllers
// whose errors used to end the program without one write none.
TEST(ControllerRun, RefusedRecordsEndTheStartUp) {
  struct Case {
    std::string record;
    std::string stop;  // the tag of the stop message, empty when none
    std::string line;
  };
  const std::string c1 = fpad("C1", 20);
  const Case cases[] = {
      {"LTC C1 T2 C 1 90 110 21 0.01 30 10 5", "def_eq_dctl_ltc", "LTC " + c1 + " has less than 9 fields  10"},
      {"LTC2 C1 T2 C 1 90 110 21 0.01 0.99 30", "def_eq_dctl_ltc2", "LTC " + c1 + " has less than 10 fields  9"},
      {"LTC C1 T2 C 0 90 110 21 0.01 30 10", "def_eq_dctl_ltc", "LTC " + c1 + " involves a zero direction of move"},
      {"LTC C1 T2 C 1 110 110 21 0.01 30 10", "def_eq_dctl_ltc",
       "LTC " + c1 + " has minimum ratio larger or equal to maximum ratio"},
      {"LTC C1 T2 C 1 90 110 1 0.01 30 10", "def_eq_dctl_ltc",
       "LTC " + c1 + " is specified with less than 2 positions"},
      {"LTC C1 T2 C 1 90 110 21 -0.01 30 10", "def_eq_dctl_ltc", "LTC " + c1 + " has negative half deadband"},
      {"LTC C1 L1 C 1 90 110 21 0.01 30 10", "def_eq_dctl_ltc", "LTC " + c1 + " does not involve a transformer"},
      {"LTC C1 T9 C 1 90 110 21 0.01 30 10", "def_eq_dctl_ltc",
       "LTC " + c1 + " involves an unknown branch " + fpad("T9", 20)},
      {"LTC C1 T2 X 1 90 110 21 0.01 30 10", "def_eq_dctl_ltc", "LTC " + c1 + " involves an unknown bus " + fpad("X", 18)},
      {"LTC C1 T2 C 1 90 1x0 21 0.01 30 10", "def_eq_dctl_ltc", "LTC " + c1 + " field 5 is not a number: 1x0"},
      {"LTCINV C1 T2 C 0 90 110 21 0.01 0.99 20 0", "", "LTC " + c1 + " involves a zero direction of move"},
      {"LTCINV C1 T2 C 1 90 110 21 0.01 0.99 20", "", "LTC " + c1 + " has less than 10 fields   9"},
      {"PST C1 T1 NONE 1 -30 30 61 0.05 30 10", "", "PST " + c1 + " monitors an unknown branch " + fpad("NONE", 20)},
      {"PST C1 T1 L1 1 -30 30 1 0.05 30 10", "", "PST " + c1 + " is specified with less than 2 positions"},
      {"PST C1 T1 L1 1 30 -30 61 0.05 30 10", "", "PST " + c1 + " has minimum phase larger or equal to maximum phase"},
      {"OLTC2 C1 T2 C 1 90 110 21 -0.01 0.99 30 10 0 0 1 1", "def_eq_dctl_oltc2: C1",
       "OLTC2 " + c1 + " has negative half deadband"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    ProgramRun run("$SCHEME IN ;\n" + fixture() + "DCTL " + c.record + " ;\n", "10.0 STOP\n");
    EXPECT_EQ(run.result.exit_code, 255);
    const std::string stop = c.stop.empty() ? "" : "STOP CALL FROM " + c.stop + ": \n\n";
    EXPECT_TRUE(contains(run.result.out, "\n" + stop + c.line + "\nError during DCTL reading, check output.\n"))
        << run.result.out;
    if (c.stop.empty()) {
      EXPECT_FALSE(contains(run.result.out, "STOP CALL FROM")) << run.result.out;
    }
  }
}
