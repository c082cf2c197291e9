// HVDC two-ports in whole runs of the program on the three-bus case: ten
// seconds without an event keep the load-flow point, the bus voltages (from
// the load-flow dump) and every observable of every two-port (from the
// trajectory) within 1e-6; the DC line's reactive control holds for 100 s
// and brings it back after a fault; refused initial points end the start-up
// with the two-port's message and the error code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "events/observ_test_support.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::run_hovrin;
using testsupport::ScratchDir;

namespace {

using testsupport::contains;

// The schemes a whole run is checked with.
const char* const schemes[] = {"IN", "DE"};

struct LinkRun {
  ScratchDir dir{"twoport_run"};
  testsupport::RunResult result;
  std::map<std::string, double> magnitude;  // of each bus, from the dump
  std::vector<std::vector<double>> rows;    // time, then the two-ports' observables

  LinkRun(const std::string& data, const std::string& observables,
          const std::string& events = "10.0 LFRESV end.dat\n10.0 STOP\n") {
    dir.write("case.dat", data);
    dir.write("dist.txt", "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n" + events);
    dir.write("obs.txt", observables);
    dir.write("cmd.txt", "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\nout.trace\ndisc.trace\n\n");
    result = run_hovrin(dir.path(), "-t cmd.txt");
    if (fs::exists(dir / "end.dat")) {
      std::istringstream in(read_file(dir / "end.dat"));
      std::string key, name;
      double v = 0.0;
      std::string line;
      while (std::getline(in, line)) {
        std::istringstream f(line);
        if (f >> key >> name >> v && key == "LFRESV") magnitude[name] = v;
      }
    }
    if (!fs::exists(dir / "traj.bin")) return;
    const std::vector<std::string> recs = trajtest::read_records(dir / "traj.bin");
    const trajtest::Header h = trajtest::read_header(recs);
    std::size_t width = 1;
    for (const auto& u : h.twoports)
      for (const auto& list : u.lists) width += list.size();
    std::vector<double> all;
    for (std::size_t i = h.next; i + 1 < recs.size(); i += 2) {
      const std::vector<double> v = trajtest::reals_of(recs[i + 1]);
      all.insert(all.end(), v.begin(), v.end());
    }
    for (std::size_t i = 0; i + width <= all.size(); i += width)
      rows.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(i),
                        all.begin() + static_cast<std::ptrdiff_t>(i + width));
  }
};

std::string three_bus() { return read_file(fs::path(TEST_DATA_DIR) / "three_bus_sync.dat"); }

const std::map<std::string, double> load_flow = {
    {"G", 1.02}, {"A", 1.0334759172473997}, {"B", 1.0093292451055813}};

// Ten seconds: every voltage and every two-port observable stays put.
void expect_steady(const LinkRun& run, const std::map<std::string, double>& expected) {
  ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
  for (const auto& [bus, v] : expected) {
    ASSERT_TRUE(run.magnitude.count(bus)) << bus;
    EXPECT_NEAR(run.magnitude.at(bus), v, 1e-6) << bus;
  }
  ASSERT_GT(run.rows.size(), 10u);
  EXPECT_NEAR(run.rows.back()[0], 10.0, 1e-9);
  for (const auto& r : run.rows)
    for (std::size_t k = 1; k < r.size(); ++k)
      ASSERT_NEAR(r[k], run.rows[0][k], 1e-6 * std::max(1.0, std::abs(run.rows[0][k])))
          << "t = " << r[0] << ", value " << k;
}

// Converter 2 of a DC line: R L Hdc Snom Kpd Kid Kpq Kiq Kpw Kiw alpha2
// beta2. It draws its d current from the DC side and injects its reactive
// power against its q current (Q = -V iq), so both its DC-voltage and its
// reactive-power gains are negative; with positive reactive gains its
// voltage droop pushes the bus voltage away from V0 until the q current
// reaches its limit.
const std::string dcl_converter_2 = "0.005 0.15 0.05 150 -2 -20 -0.5 -10 10 50 1 0.5";

}  // namespace

// A line-commutated link and a DC line with two converters from A to B,
// taking 100 and 80 MW at A.
TEST(TwoPortRun, AcLinksStaySteady) {
  const std::string links =
      "TWOP HVDC_LCC HV1 A B S 0. 0. -100. 0. 0. 0. 95. 0.\n"
      "  2 1 1 1 1 80 80 0.5 5 0.5 5 5 0 0.05 0.5 1 1 ;\n"
      "TWOP DCL_WCL DC1 A B S 0. 0. -80. 5. 0. 0. 75. -10.\n"
      "  0.005 0.15 0.05 200 0.5 10 5 0.5 10 10 50 0.05\n"
      "  " + dcl_converter_2 + " 200 0.01 1.0 ;\n";
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    LinkRun run("$SCHEME " + std::string(scheme) + " ;\n" + three_bus() + links, "TWOP HV1\nTWOP DC1\n");
    expect_steady(run, load_flow);
    ASSERT_GE(run.rows.size(), 1u);
    EXPECT_NEAR(run.rows[0][10], 100.0, 1e-9);  // HV1's P1, drawn from A (MW)
    EXPECT_NEAR(run.rows[0][14], 100.0, 1e-9);  // HV1's Pset
    EXPECT_NEAR(run.rows[0][14 + 2], -0.8, 1e-9);  // DC1's P_1, injected at A (pu)
  }
}

// The DC line alone, from A to B, watched for 100 s: without an event its
// reactive power at B stays at the load flow's -10 Mvar; after a 100 ms
// fault at B (50 ohm) it settles back there, with B's voltage.
TEST(TwoPortRun, DcLineReactivePowerHoldsAndSettlesBack) {
  const std::string link =
      "TWOP DCL_WCL DC1 A B S 0. 0. -80. 5. 0. 0. 75. -10.\n"
      "  0.005 0.15 0.05 200 0.5 10 5 0.5 10 10 50 0.05\n"
      "  " + dcl_converter_2 + " 200 0.01 1.0 ;\n";
  constexpr std::size_t q2 = 5;  // Q_2 (Mvar) after the time
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    const std::string data = "$SCHEME " + std::string(scheme) + " ;\n" + three_bus() + link;
    {
      LinkRun run(data, "TWOP DC1\n", "100.0 LFRESV end.dat\n100.0 STOP\n");
      ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
      ASSERT_FALSE(run.rows.empty());
      ASSERT_NEAR(run.rows.back()[0], 100.0, 1e-9);
      for (const auto& r : run.rows) ASSERT_NEAR(r[q2], -10.0, 1e-5) << "t = " << r[0];
      ASSERT_TRUE(run.magnitude.count("B"));
      EXPECT_NEAR(run.magnitude.at("B"), load_flow.at("B"), 1e-6);
    }
    {
      LinkRun run(data, "TWOP DC1\n",
                  "1.0 FAULT BUS B 0. 50.\n1.1 CLEAR BUS B\n100.0 LFRESV end.dat\n100.0 STOP\n");
      ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
      ASSERT_FALSE(run.rows.empty());
      ASSERT_NEAR(run.rows.back()[0], 100.0, 1e-9);
      // During the fault the converter raises its reactive power to hold
      // up the voltage.
      for (const auto& r : run.rows) {
        if (r[0] > 1.05 && r[0] < 1.1) {
          EXPECT_GT(r[q2], 0.0) << "t = " << r[0];
        }
      }
      EXPECT_NEAR(run.rows.back()[q2], -10.0, 0.01);
      ASSERT_TRUE(run.magnitude.count("B"));
      EXPECT_NEAR(run.magnitude.at("B"), load_flow.at("B"), 1e-5);
    }
  }
}

// Two converter stations to the DC buses D1 and D2, joined by a DC line of
// 9 ohm (0.005 pu on 2 x 300 kV^2 / 100 MVA): at 1.0 and 0.995 pu it carries
// 1 pu, 100 MW leaving D1 and 99.5 MW reaching D2. Lossless stations (R = 0)
// take the same powers from A and give them to B.
const std::string dc_stations =
    "BUSDC D1 300. ;\nBUSDC D2 300. ;\nLINE LDC D1 D2 9. 0. 0. 1000. 1 ;\n"
    "LFRESV D1 1.0 0. ;\nLFRESV D2 0.995 0. ;\n"
    "TWOP HVDC_VSC_SC VS1 A D1 S 0. 0. -100. 0. 0. 0. 100. 0.\n"
    "  0 0.15 0.05 200 200 0.5 20 0.5 10 0 0.5 10 10 50 0.85 0.5 ;\n"
    "TWOP HVDC_VSC_SC VS2 B D2 S 0. 0. 99.5 0. 0. 0. -99.5 0.\n"
    "  0 0.15 0.05 200 200 0.5 20 0.5 10 0 0.5 10 10 50 0.85 0.5 ;\n";

// Without an event they hold that point.
TEST(TwoPortRun, ConverterStationsOnADcLineStaySteady) {
  std::map<std::string, double> expected = load_flow;
  expected["D1"] = 1.0;
  expected["D2"] = 0.995;
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    LinkRun run("$SCHEME " + std::string(scheme) + " ;\n" + three_bus() + dc_stations, "TWOP VS1\nTWOP VS2\n");
    expect_steady(run, expected);
  }
}

// The same stations in the example case (a machine with a first-order
// exciter and governor at G) through a fault at B, 50 ohm for 0.1 s: both
// stations fall to full reactive current, and at the clearing their current
// limits swing back from the steep end of their characteristic. Both schemes
// recover: the powers back to their orders, the AC voltages to the load
// flow. With 1 ms steps for both, the schemes solve the same equations at
// the same times and agree within the Newton tolerance at every step.
TEST(TwoPortRun, ConverterStationsRecoverFromAFaultInBothSchemes) {
  const std::string example = read_file(fs::path(TEST_DATA_DIR) / ".." / ".." / "examples" / "three_bus" / "case.dat");
  auto case_in = [&example](const std::string& scheme) {
    std::string s = example;
    s.replace(s.find("$SCHEME DE ;"), 12, "$SCHEME " + scheme + " ;");
    return s + dc_stations;
  };
  constexpr std::size_t p1 = 4, p2 = 15 + 4;  // P of VS1 and VS2 (pu, injected at A and B)
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    LinkRun run(case_in(scheme), "TWOP VS1\nTWOP VS2\n",
                "1.0 FAULT BUS B 0. 50.\n1.1 CLEAR BUS B\n10.0 LFRESV end.dat\n10.0 STOP\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
    ASSERT_GT(run.rows.size(), 100u);
    double swing = 0.0;
    for (const auto& r : run.rows) swing = std::max(swing, std::abs(r[p2] - 0.995));
    EXPECT_GT(swing, 0.5) << "the fault hardly moved the stations";
    EXPECT_NEAR(run.rows.back()[0], 10.0, 1e-9);
    EXPECT_NEAR(run.rows.back()[p1], -1.0, 1e-4);
    EXPECT_NEAR(run.rows.back()[p2], 0.995, 1e-4);
    for (const auto& [bus, v] : load_flow) {
      ASSERT_TRUE(run.magnitude.count(bus)) << bus;
      EXPECT_NEAR(run.magnitude.at(bus), v, 1e-4) << bus;
    }
  }

  const std::string steps = "0.0 CONTINUE SOLVER BD 0.001 0.001 0. ALL\n1.0 FAULT BUS B 0. 50.\n1.1 CLEAR BUS B\n2.0 STOP\n";
  const LinkRun in("$PLOT_STEP 0. ;\n" + case_in("IN"), "TWOP VS1\nTWOP VS2\n", steps);
  const LinkRun de("$PLOT_STEP 0. ;\n" + case_in("DE"), "TWOP VS1\nTWOP VS2\n", steps);
  ASSERT_EQ(in.result.exit_code, 0) << in.result.out;
  ASSERT_EQ(de.result.exit_code, 0) << de.result.out;
  ASSERT_EQ(in.rows.size(), de.rows.size());
  ASSERT_EQ(in.rows.size(), 2001u);
  for (std::size_t i = 0; i < in.rows.size(); ++i) {
    ASSERT_NEAR(in.rows[i][0], de.rows[i][0], 1e-9);
    for (std::size_t k = 1; k < in.rows[i].size(); ++k)
      ASSERT_NEAR(in.rows[i][k], de.rows[i][k], 1e-3 * std::max(1.0, std::abs(de.rows[i][k])))
          << "t = " << in.rows[i][0] << ", value " << k;
  }
}

// The rectifier blocked by a parameter change at 1 s (rec_ctl 1 -> 3): Id is
// 0 at once, the order decays from 0.5 kA towards -50 kA with Tp = 50 ms and
// is held at 0 once it crosses it (after Tp ln(50.5 / 50), half a
// millisecond); released at 2 s, the order rises back with the same lag,
// 0.5 (1 - exp(-t / Tp)).
TEST(TwoPortRun, LccBlockedAndReleasedByParameterChanges) {
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    LinkRun run("$SCHEME " + std::string(scheme) + " ;\n" + three_bus() +
                    "TWOP HVDC_LCC HV1 A B S 0. 0. -100. 0. 0. 0. 95. 0.\n"
                    "  2 1 1 1 1 80 80 0.5 5 0.5 5 5 0 0.05 0.5 1 1 ;\n",
                "TWOP HV1\n",
                "1.0 CHGPRM TWOP HV1 rec_ctl 2. 0.\n2.0 CHGPRM TWOP HV1 rec_ctl -2. 0.\n3.0 STOP\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
    ASSERT_GT(run.rows.size(), 100u);
    constexpr std::size_t ides = 7, iord = 8, id = 9;
    for (const auto& r : run.rows) {
      const double t = r[0];
      if (t < 0.999) {
        ASSERT_NEAR(r[id], 0.5, 1e-6) << t;
      } else if (t > 1.01 && t < 1.999) {
        ASSERT_NEAR(r[id], 0.0, 1e-6) << t;
        ASSERT_NEAR(r[ides], -50.0, 1e-6) << t;
        ASSERT_NEAR(r[iord], 0.0, 1e-6) << t;
      } else if (t > 2.05) {
        // Backward Euler on a lag of 50 ms with steps up to 10 ms: within 3 %.
        ASSERT_NEAR(r[iord], 0.5 * (1.0 - std::exp(-(t - 2.0) / 0.05)), 0.015) << t;
        ASSERT_NEAR(r[id], r[iord], 1e-6) << t;
      }
    }
    EXPECT_NEAR(run.rows.back()[iord], 0.5, 1e-4);
  }
}

// An initial point the link cannot reach ends the start-up: the two-port's
// stop message, the start-up's line and the error code.
TEST(TwoPortRun, UnreachableInitialPointEndsTheStartUp) {
  LinkRun run("$SCHEME IN ;\n" + three_bus() +
                  "TWOP HVDC_LCC HV1 A B S 0. 0. -100. 0. 0. 0. 95. 0.\n"
                  "  2 1 1 1 1 20 80 0.5 5 0.5 5 5 0 0.05 0.5 1 1 ;\n",
              "TWOP HV1\n");
  EXPECT_EQ(run.result.exit_code, 255);
  EXPECT_TRUE(contains(run.result.out, "STOP CALL FROM HV1: \nHVDC_LCC: initial firing angle alpha0: arccosine of "))
      << run.result.out;
  EXPECT_TRUE(contains(run.result.out, "\nError in initializing twoports.\n")) << run.result.out;
}
