// Whole runs of the built program with a converter injector at the load bus
// of the three-bus example: a steady operating point stays steady, a
// parameter change reaches the unit, and records or initial points the unit
// cannot hold end the start-up with exit status 255.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "components/renewable_test_data.hpp"
#include "events/observ_test_support.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using renewtest::gfol_data;
using renewtest::gfor_data;
using renewtest::bess_data;
using renewtest::ibg_data;
using renewtest::wt3_data;
using renewtest::injec;
using renewtest::wt4_data;
using testsupport::read_file;
using testsupport::run_hovrin;
using testsupport::ScratchDir;

namespace {

using testsupport::contains;

std::string example_case() {
  return read_file(fs::path(TEST_DATA_DIR) / ".." / ".." / "examples" / "three_bus" / "case.dat");
}

// The schemes a steady run is made with.
const std::vector<std::string> schemes = {"IN", "DE"};

// A run of the example with `records` added, under `scheme`: each row of the
// trajectory holds the time, the bus voltages and angles, then the
// injector's observables.
struct CaseRun {
  ScratchDir dir{"converter_run"};
  testsupport::RunResult result;
  std::vector<std::vector<double>> rows;
  trajtest::Header header;
  std::string disc;

  CaseRun(const std::string& records, const std::string& dist, const std::string& scheme = "IN") {
    std::string data = example_case() + records;
    // The decomposed scheme on two threads: the machine is shared.
    data.replace(data.find("$SCHEME DE"), 10, "$SCHEME " + scheme + (scheme == "DE" ? " ;\n$NB_THREADS 2" : ""));
    dir.write("case.dat", data);
    dir.write("dist.txt", dist);
    dir.write("obs.txt", "BUS *\nINJEC W1\n");
    dir.write("cmd.txt", "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\n\ndisc.trace\n\n");
    result = run_hovrin(dir.path(), "-t cmd.txt");
    if (fs::exists(dir / "disc.trace")) disc = read_file(dir / "disc.trace");
    if (!fs::exists(dir / "traj.bin")) return;
    const std::vector<std::string> recs = trajtest::read_records(dir / "traj.bin");
    header = trajtest::read_header(recs);
    const std::size_t width = 1 + 2 * header.buses.size() + header.injectors.at(0).lists.at(0).size();
    std::vector<double> all;
    for (std::size_t i = header.next; i + 1 < recs.size(); i += 2) {
      const std::vector<double> v = trajtest::reals_of(recs[i + 1]);
      all.insert(all.end(), v.begin(), v.end());
    }
    EXPECT_EQ(all.size() % width, 0u);
    for (std::size_t i = 0; i + width <= all.size(); i += width)
      rows.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(i), all.begin() + static_cast<std::ptrdiff_t>(i + width));
  }

  // Column of the injector's observable `name`.
  std::size_t column(const std::string& name) const {
    const std::vector<std::string>& names = header.injectors.at(0).lists.at(0);
    for (std::size_t k = 0; k < names.size(); ++k)
      if (names[k].substr(0, name.size()) == name && names[k].find_first_not_of(' ', name.size()) == std::string::npos)
        return 1 + 2 * header.buses.size() + k;
    ADD_FAILURE() << "no observable " << name;
    return 0;
  }
};

// The unit's lines of a discrete trace. The IBG's trip timer rests exactly
// on its lower limit, 0, and may be held there (discrete variable 9 from 0
// to -1) when the rounding of a solve leaves it at -1e-34: its value does
// not move, so that line is no change of the operating point.
std::string unit_events(const std::string& disc, const std::string& label) {
  std::string kept;
  std::istringstream in(disc);
  const std::regex timer_held(R"(W1 +9 +0 +-1 *$)");
  for (std::string line; std::getline(in, line);)
    if (contains(line, "W1") && !(label == "IBG" && std::regex_search(line, timer_held))) kept += line + "\n";
  return kept;
}

}  // namespace

// Ten seconds without event: the voltages, the unit's powers and its
// discrete variables keep their initial values.
TEST(ConverterRun, UnitsStayAtTheirOperatingPoint) {
  struct Case {
    std::string label, record, p, q;
    double p0, q0;  // the powers the observables show at the start
  };
  const Case cases[] = {
      {"WT4", injec("WT4", "W1", "B", 50.0, 10.0, wt4_data()), "Pe", "Qgen", 0.5, 0.1},
      {"GFOL", injec("GFOL", "W1", "B", 50.0, 10.0, gfol_data()), "P_MW", "Q_MVAr", 50.0, 10.0},
      {"GFOR", injec("GFOR", "W1", "B", 50.0, 10.0, gfor_data()), "Pout", "Qout", 50.0, 10.0},
      // Its reactive current starts at 0: no reactive power at the terminal.
      {"IBG", injec("IBG", "W1", "B", 50.0, 0.0, ibg_data()), "Pgen", "Qgen", 0.5, 0.0},
      {"WT3", injec("WT3", "W1", "B", 50.0, 10.0, wt3_data()), "Pe", "Qgen", 0.5, 0.1},
      {"BESS", injec("BESS", "W1", "B", 50.0, 10.0, bess_data()), "Pe", "Qgen", 0.5, 0.1},
  };
  for (const std::string& scheme : schemes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(scheme + " " + c.label);
      CaseRun run(c.record, "10. STOP\n", scheme);
      ASSERT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
      ASSERT_GE(run.rows.size(), 2u);
      EXPECT_NEAR(run.rows.back()[0], 10.0, 1e-9);
      const std::size_t pe = run.column(c.p), q = run.column(c.q);
      EXPECT_NEAR(run.rows[0][pe], c.p0, 1e-9);
      EXPECT_NEAR(run.rows[0][q], c.q0, 1e-9);
      for (const auto& r : run.rows) {
        for (std::size_t k = 1; k <= 2 * run.header.buses.size(); ++k)
          ASSERT_NEAR(r[k], run.rows[0][k], 1e-6) << "t = " << r[0];
        ASSERT_NEAR(r[pe], run.rows[0][pe], 1e-6 * std::max(1.0, c.p0)) << "t = " << r[0];
        ASSERT_NEAR(r[q], run.rows[0][q], 1e-6 * std::max(1.0, c.p0)) << "t = " << r[0];
      }
      EXPECT_EQ(unit_events(run.disc, c.label), "") << run.disc;
      if (c.label == "WT3") {
        for (const char* held : {"Theta", "wg", "wt"})
          for (const auto& r : run.rows) ASSERT_NEAR(r[run.column(held)], run.rows[0][run.column(held)], 1e-9) << held;
      }
    }
  }
}

// A change of Prefini by +0.1 at 1 s, with the frequency control off and a
// rate limit of 0.05 pu/s: the delivered power ramps to 0.6 pu in 2 s.
TEST(ConverterRun, ChangeOfThePowerSetPointRampsThePower) {
  CaseRun run(injec("WT4", "W1", "B", 50.0, 10.0, wt4_data({{30, 0}, {73, 0.05}, {77, 0}})),
          "1. CHGPRM INJ W1 Prefini 0.1 0.\n6. STOP\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
  const std::size_t pe = run.column("Pe"), pref = run.column("Pref");
  for (const auto& r : run.rows) {
    const double t = r[0];
    EXPECT_NEAR(r[pref], t < 1.0 + 1e-9 ? 0.5 : 0.6, 1e-9) << t;
    // The current follows the order within its 20 ms response.
    const double ramp = 0.5 + 0.05 * std::clamp(t - 1.0, 0.0, 2.0);
    if (t < 0.99 || t > 1.1) {
      EXPECT_NEAR(r[pe], ramp, 2e-3) << t;
    }
  }
  EXPECT_NEAR(run.rows.back()[pe], 0.6, 1e-4);
}

// A 0.2 s fault at the unit's bus takes its voltage to about 0.4 pu: the
// dip current flows during it, Iqfrz for Thld = 0.5 s after it, then none;
// Ipmax stays held during the dip and Thld2 = 0.3 s after it.
TEST(ConverterRun, FaultRideThroughOfTheTypeFourTurbine) {
  CaseRun run(injec("WT4", "W1", "B", 50.0, 10.0, wt4_data({{39, 1.2}})),
              "1. FAULT BUS B 0. 100.\n1.2 CLEAR BUS B\n3. STOP\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
  const std::size_t iqinj = run.column("Iqinj"), ipmax = run.column("Ipmax"), vt = run.column("vt");
  double held = -1.0;
  for (const auto& r : run.rows) {
    const double t = r[0];
    if (t > 1.02 && t < 1.2) {
      EXPECT_LT(r[vt], 0.5) << t;
    }
    // kqv (vref0 - vtrv - dbd2) once the 20 ms voltage filter has followed.
    if (t > 1.05 && t < 1.2) {
      EXPECT_GT(r[iqinj], 0.9) << t;
    }
    if (t > 1.22 && t < 1.69) {
      EXPECT_NEAR(r[iqinj], 0.1, 1e-9) << t;
    }
    if (t > 1.72) {
      EXPECT_NEAR(r[iqinj], 0.0, 1e-9) << t;
    }
    if (t > 1.02 && t < 1.49) {
      if (held < 0.0) held = r[ipmax];
      EXPECT_NEAR(r[ipmax], held, 1e-9) << t;
    }
  }
  EXPECT_GT(held, 0.0);
  EXPECT_NEAR(run.rows.back()[ipmax], 1.1, 1e-6);
}

// A record one value short, and initial points outside the control's
// limits: the start-up ends with the message, its step's line and 255.
TEST(ConverterRun, RefusedRecordsAndInitialPoints) {
  std::vector<double> short_record = wt4_data(), short_gfol = gfol_data(), short_ibg = ibg_data();
  short_record.pop_back();
  short_gfol.pop_back();
  short_ibg.pop_back();
  std::vector<double> long_wt3 = wt3_data(), long_bess = bess_data();
  long_wt3.push_back(0.0);
  long_bess.push_back(0.0);
  struct Case {
    std::string records, line, step;
  };
  const Case cases[] = {
      {injec("WT4", "W1", "B", 50.0, 10.0, short_record),
       "The number of data given for injector W1 do not match the demanded ( 102/= 103).",
       "Error during injector reading, check output."},
      {injec("GFOL", "W1", "B", 50.0, 10.0, short_gfol),
       "The number of data given for injector W1 do not match the demanded (  20/=  21).",
       "Error during injector reading, check output."},
      {injec("IBG", "W1", "B", 50.0, 0.0, short_ibg),
       "The number of data given for injector W1 do not match the demanded (  32/=  33).",
       "Error during injector reading, check output."},
      {injec("WT3", "W1", "B", 50.0, 10.0, long_wt3),
       "The number of data given for injector W1 do not match the demanded ( 129/= 128).",
       "Error during injector reading, check output."},
      {injec("BESS", "W1", "B", 50.0, 10.0, long_bess),
       "The number of data given for injector W1 do not match the demanded (  99/=  98).",
       "Error during injector reading, check output."},
      // A battery outside [vdip, vup] at the load-flow point, a type-3
      // turbine whose reactive current exceeds its limit there.
      {injec("BESS", "W1", "B", 50.0, 10.0, bess_data({{33, 1.02}})), "Battery initiated with a voltage dip W1",
       "Error in initializing injectors."},
      {injec("WT3", "W1", "B", 50.0, 10.0, wt3_data({{83, 0.05}, {85, 0.05}, {87, 0.05}, {89, 0.05}})),
       "Battery initiated with wrong value of Iq W1", "Error in initializing injectors."},
      // The active current at the load-flow point exceeds the VDL2 limit.
      {injec("WT4", "W1", "B", 50.0, 10.0, wt4_data({{69, 1.0}, {70, 0.4}, {72, 0.4}})),
       "Battery initiated with wrong value of Ip W1", "Error in initializing injectors."},
      {injec("WT4", "W1", "B", 50.0, 10.0, wt4_data({{60, 0.05}, {62, 0.05}, {64, 0.05}})),
       "Battery initiated with wrong value of Iq W1", "Error in initializing injectors."},
      {injec("WT4", "W1", "B", 50.0, 10.0, wt4_data({{38, 1.02}})), "Battery initiated with a voltage dip W1",
       "Error in initializing injectors."},
  };
  for (const Case& c : cases) {
    CaseRun run(c.records, "1. STOP\n");
    EXPECT_EQ(run.result.exit_code, 255) << c.line;
    EXPECT_TRUE(contains(run.result.out, c.line + "\n")) << run.result.out;
    EXPECT_TRUE(contains(run.result.out, c.step + "\n")) << run.result.out;
  }
}
