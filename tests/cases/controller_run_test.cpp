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

#include "core/ftypes.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::run_hovrin;
using testsupport::ScratchDir;

namespace {

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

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

// One controller of each word, with what they act on: two shunts at C and
// a load injector LB taking half of B's load.
const std::string one_of_each =
    "SHUNT SC1 C 20. 1 ;\nSHUNT SC2 C 30. 0 ;\n"
    "INJEC LOAD LB B 0.5 0.5 0. 0. 1. 0.3 0. 0.3 1. 2. 2. 0.2 0. 0.3 1. 2. ;\n"
    "DCTL LTC C_LTC T2 C 1 90 110 21 0.01 30 10 ;\n"
    "DCTL LTC2 C_LTC2 T2 C 1 90 110 21 0.01 0.99 30 10 ;\n"
    "DCTL LTCINV C_INV T2 C 1 90 110 21 0.01 0.99 20 0 ;\n"
    "DCTL OLTC2 C_OLTC T2 C 1 90 110 21 0.01 0.99 30 10 0 0 1 1 ;\n"
    "DCTL PST C_PST T1 L1 1 -30 30 61 0.05 30 10 ;\n"
    "DCTL line_prot C_LP 1.2 2 L1 T2 ;\n"
    "DCTL UVPROT C_UV C G1 0.8 0.5 ;\n"
    "DCTL VELK C_VK C 0.9 1 10  0.85 0.5 10  0.1 1 5  0.15 1 5  0.2 1 5  1.1 1 -10  1.15 1 -10  50 -50 ;\n"
    "DCTL UVLS C_LS C LB 0.8 0.5 1 10 0.3 40 5 100 5 ;\n"
    "DCTL FRT C_FRT LB 0.3 0.2 0.8 1.5 0.7 2 0.9 ;\n";

}  // namespace

// Ten seconds at the load-flow point: no controller moves anything or
// writes a line, and the voltages stay where the load flow put them.
TEST(ControllerRun, NoneActsAtTheLoadFlowPoint) {
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    ProgramRun run("$SCHEME " + std::string(scheme) + " ;\n" + fixture() + one_of_each,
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

// An undervoltage trip during a run: G2, alone at bus D, trips 0.5 s after
// its voltage is seen below 1.0 (0.99 held by the record); D is then without
// supply and cleared, and the run goes on. Tripping the only other machine
// G1 too leaves no island: the run ends with the error code.
TEST(ControllerRun, UndervoltageTripsAndTheLastMachine) {
  const std::string island_d =
      "BUS D 20. ;\nLFRESV D 0.99 0. ;\nSHUNT SD D 10. 1 ;\n"
      "SYNC_MACH G2 D 0. 0. 0. 0. 100. 90. 4. 1. 2.\n"
      "  XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0.1 6. 0.0025 6. 0.05 1. 0.05\n"
      "  EXC 1ST_ORDER 100. 0.1 0. 5. TOR 1ST_ORDER 0.3 7. 0.05 ;\n"
      "DCTL UVPROT UV2 D G2 1.0 0.5 ;\n";
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    const std::string head = "$SCHEME " + std::string(scheme) + " ;\n" + fixture() + island_d;
    const std::string dist = "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n2.0 LFRESV end.dat\n2.0 STOP\n";
    ProgramRun one(head, dist);
    ASSERT_EQ(one.result.exit_code, 0) << one.result.out;
    EXPECT_TRUE(contains(one.result.out, "UVPROT:  Generator G2         tripped\n")) << one.result.out;
    EXPECT_TRUE(contains(one.disc, "UVPROT:   Generator G2         tripped\n")) << one.disc;
    EXPECT_TRUE(contains(one.disc, "opening breaker of ")) << one.disc;
    EXPECT_EQ(one.end.bus["D"].first, 0.0);
    EXPECT_NEAR(one.end.bus["C"].first, 0.99, 1e-6);  // the rest of the network does not notice

    ProgramRun both(head + "DCTL UVPROT UV1 C G1 1.0 0.5 ;\n", dist);
    EXPECT_EQ(both.result.exit_code, 255);
    EXPECT_TRUE(contains(both.result.out, "UVPROT:  Generator G1         tripped\n")) << both.result.out;
    EXPECT_TRUE(contains(both.result.out, "No energized island in the system. Game over !\n")) << both.result.out;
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
