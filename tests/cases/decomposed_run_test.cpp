// Whole simulations with the decomposed scheme, run by the built program:
// the same trajectories as the integrated scheme on the same inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <complex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "case_run.hpp"
#include "support/test_support.hpp"

using casetest::CaseRun;
using casetest::data_file;
using casetest::Trajectory;
namespace fs = std::filesystem;

namespace {

// The case under the scheme and the thread count given: the data's own
// $SCHEME and $NB_THREADS lines are replaced.
std::string under(const std::string& data, const std::string& scheme, int threads) {
  static const std::regex scheme_line(R"(\$SCHEME [A-Z]+ ;\n)"), threads_line(R"(\$NB_THREADS [0-9]+ ;\n)");
  std::string out = std::regex_replace(std::regex_replace(data, scheme_line, ""), threads_line, "");
  return "$SCHEME " + scheme + " ;\n$NB_THREADS " + std::to_string(threads) + " ;\n" + out;
}

// Largest differences between the two schemes at the times both recorded,
// the final record included: of the bus voltage phasors (recorded as
// magnitude and angle in degrees) and of the machine speeds. The records at
// the times in `skipped` are left out: a record at the time of an event may
// show the point before the event or, for the buses it leaves without
// energy, the one after it, as a scheme records.
struct Gaps {
  double voltage = 0.0, speed = 0.0;
  std::size_t compared = 0;
};

// The times of the events of a disturbance text.
std::vector<double> event_times(const std::string& dist) {
  std::vector<double> times;
  std::istringstream in(dist);
  std::string line;
  while (std::getline(in, line)) times.push_back(std::stod(line));
  return times;
}

Gaps gaps(const Trajectory& a, const Trajectory& b, const std::vector<double>& skipped) {
  const double deg = std::acos(-1.0) / 180.0;
  Gaps g;
  const std::size_t nv = 2 * a.header.buses.size();
  std::vector<std::size_t> speeds;
  std::size_t c = 1 + nv;
  for (const auto& m : a.header.machines) {
    speeds.push_back(c + 3);
    c += 15 + m.lists[0].size() + m.lists[1].size();
  }
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    const auto& r = a.rows[i];
    while (j + 1 < b.rows.size() && b.rows[j][0] < r[0] - 1e-9) ++j;
    if (j >= b.rows.size() || std::abs(b.rows[j][0] - r[0]) > 1e-9) continue;
    ++g.compared;
    if (std::any_of(skipped.begin(), skipped.end(), [&](double t) { return std::abs(t - r[0]) < 1e-9; })) continue;
    for (std::size_t k = 1; k < nv; k += 2) {
      const std::complex<double> va = std::polar(r[k], r[k + 1] * deg), vb = std::polar(b.rows[j][k], b.rows[j][k + 1] * deg);
      g.voltage = std::max(g.voltage, std::abs(va - vb));
    }
    for (std::size_t k : speeds) g.speed = std::max(g.speed, std::abs(r[k] - b.rows[j][k]));
  }
  return g;
}

std::string library() { return std::string("$BASE_MDL ") + TEST_MODEL_LIB1 + " ;\n"; }

// Fixed steps of 10 ms (both schemes on one time grid, so that the same
// discretised equations are compared) and tight Newton tolerances.
const std::string fixed_steps = "0.0 CONTINUE SOLVER BD 0.01 0.01 0. ALL\n";
const std::string tight = "$NEWTON_TOLER 1e-7 1e-7 1e-7 ;\n";

// The lines of a discrete trace but for the discrete-variable changes of the
// units (REP and LIM lines, which each scheme counts its own way) and the
// load shedding's summary (which the decomposed scheme's last controller
// update, at the end of the run, writes once more).
std::vector<std::string> actions(const std::string& disc) {
  std::vector<std::string> out;
  std::istringstream in(disc);
  for (std::string line; std::getline(in, line);) {
    const bool unit_change = line.size() > 18 && (line.compare(13, 5, " REP ") == 0 || line.compare(13, 5, " LIM ") == 0);
    if (!unit_change && line.rfind("UVLS at ", 0) != 0 && !line.empty()) out.push_back(line);
  }
  return out;
}

}  // namespace

// Each case of the table under both schemes, on the same inputs: bus
// voltages within 1e-4 pu and machine speeds within 1e-5 pu at every time
// both recorded, and the same discrete-trace lines of events and
// controllers.
TEST(DecomposedRun, SameTrajectoriesAsTheIntegratedScheme) {
  struct Case {
    const char* name;
    std::string data, dist;
    std::vector<std::string> acts = {};  // what the discrete trace must show
  };
  // The solver line at 2 s starts an interval without a restart.
  const std::string fault_a =
      "1.0 FAULT BUS A 0. 20.\n1.1 CLEAR BUS A\n2.0 CONTINUE SOLVER BD 0.01 0.01 0.\n4.0 STOP\n";
  const std::string ltc = "DCTL LTC TC T2 C 1 80 120 41 0.01 2 1 ;\n";
  const Case cases[] = {
      {"one machine, fault and clearing", data_file("omib.dat"), "1.0 FAULT BUS M 0. 20.\n1.1 CLEAR BUS M\n3.0 STOP\n"},
      {"two machines, fault and clearing", data_file("two_machines.dat"), fault_a},
      {"two machines, breakers splitting the island", data_file("two_machines.dat"),
       "1.0 BREAKER BRANCH LAB 0 0\n1.0 BREAKER BRANCH LBL 0 0\n4.0 STOP\n"},
      {"restoring load injector, fault", data_file("five_bus_int.dat"), "1.0 FAULT BUS L 0. 20.\n1.1 CLEAR BUS L\n3.0 STOP\n"},
      {"injectors and a two-port, fault", library() + data_file("decomp_twoport.dat"),
       "1.0 FAULT BUS L 0. 20.\n1.1 CLEAR BUS L\n3.0 STOP\n"},
      {"sub-networks, fault", library() + data_file("decomp_subnets.dat"),
       "1.0 FAULT BUS B 0. 20.\n1.1 CLEAR BUS B\n3.0 STOP\n"},
      {"sub-networks in a ring, fault", data_file("decomp_ring.dat"),
       "1.0 FAULT BUS R3 0. 20.\n1.1 CLEAR BUS R3\n3.0 STOP\n"},
      {"ramp, shunt, fault and a breaker", data_file("events_case.dat"),
       "0.2 CHGPRM EXC G1 V0 0.02 0.5\n0.5 CHGPRM SHUNT C3 QNOM 20.\n1.0 FAULT BUS B3 0. 20.\n1.1 CLEAR BUS B3\n"
       "1.5 BREAKER BRANCH L1 1 0\n2.5 STOP\n"},
      {"tap changer after a set-point change", data_file("three_bus_ctl.dat") + ltc,
       "1.0 CHGPRM DCTL TC V0 0.05 0.\n8.0 STOP\n"},
      // The voltage-fault injector moves to the load bus and back out.
      {"voltage fault at a load bus", "$OMEGA_REF SYN ;\n" + data_file("two_machines.dat"),
       "0.5 VFAULT BUS L 0.5\n0.6 CLEAR BUS L\n2.0 STOP\n"},
      // Branch protections: LAL opens at both ends at once, LAB at one end
      // when the flow left to it rises above 15 % of its rating.
      {"branch protections tripping", data_file("two_machines.dat") + "DCTL line_prot LP 0.15 2 LAL LAB ;\n",
       "2.0 STOP\n", {"t =    0.000 Tripped protection on Line" + std::string(18, ' ') + "LAL", " LAB"}},
      // Tap changers, phase shifter, shunt switching, ride-through trip and
      // load shedding act during and after a long sag at B (the generator's
      // undervoltage protection lowered out of the way).
      {"controllers acting through a fault", data_file("three_bus_ctl.dat") + casetest::one_controller_of_each,
       "0.0 CHGPRM DCTL C_UV Vmin -0.5 0.\n1.0 FAULT BUS B 0. 150.\n3.5 CLEAR BUS B\n45.0 STOP\n",
       {" DEL DCTL LTC ", " DEL DCTL PST ", " DEL DCTL VELK ", " DEL DCTL FRT ", " UVLS : ", "PICKUP TIMER STARTED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseRun in(tight + under(c.data, "IN", 1), fixed_steps + c.dist, "BUS *\nSYNC *\n");
    CaseRun de(tight + under(c.data, "DE", 1), fixed_steps + c.dist, "BUS *\nSYNC *\n");
    ASSERT_EQ(in.result.exit_code, 0) << in.result.out;
    ASSERT_EQ(de.result.exit_code, 0) << de.result.out;
    ASSERT_FALSE(in.trajectory.rows.empty());
    ASSERT_EQ(in.trajectory.rows.front().size(), de.trajectory.rows.front().size());
    const Gaps g = gaps(in.trajectory, de.trajectory, event_times(c.dist));
    EXPECT_LT(g.voltage, 1e-4);
    EXPECT_LT(g.speed, 1e-5);
    EXPECT_GE(g.compared + 2, in.trajectory.rows.size());
    // The same events and controller actions at the same times.
    EXPECT_EQ(actions(de.disc), actions(in.disc));
    for (const std::string& act : c.acts) EXPECT_NE(in.disc.find(act), std::string::npos) << act << "\n" << in.disc;
  }
}

// The final record shows the last solved point in both schemes: stopped in
// the middle of a swing, every machine quantity of the last record agrees
// (the machine's powers come from its states and its bus voltage, so a
// record that paired new voltages with the states of the step before would
// be off by several MW here).
TEST(DecomposedRun, FinalRecordIsTheLastSolvedPoint) {
  const std::string dist = fixed_steps + "1.0 FAULT BUS M 0. 20.\n1.1 CLEAR BUS M\n1.5 STOP\n";
  CaseRun in(tight + under(data_file("omib.dat"), "IN", 1), dist, "SYNC *\n");
  CaseRun de(tight + under(data_file("omib.dat"), "DE", 1), dist, "SYNC *\n");
  ASSERT_EQ(in.result.exit_code, 0) << in.result.out;
  ASSERT_EQ(de.result.exit_code, 0) << de.result.out;
  ASSERT_FALSE(in.trajectory.rows.empty());
  ASSERT_FALSE(de.trajectory.rows.empty());
  const auto& a = in.trajectory.rows.back();
  const auto& b = de.trajectory.rows.back();
  ASSERT_EQ(a.size(), b.size());
  EXPECT_NEAR(a[0], 1.5, 1e-9);
  EXPECT_NEAR(b[0], 1.5, 1e-9);
  for (std::size_t k = 1; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-3 * std::max(1.0, std::abs(a[k]))) << "column " << k;
}

// The ring case, large enough for every thread of eight to get units and
// sub-networks: one, two and eight threads write the same trajectory file,
// byte for byte.
TEST(DecomposedRun, ThreadCountsGiveIdenticalTrajectoryFiles) {
  const std::string dist = "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n1.0 FAULT BUS R3 0. 20.\n1.1 CLEAR BUS R3\n"
                           "1.5 BREAKER BRANCH L5_6 0 0\n2.0 STOP\n";
  std::string first;
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    CaseRun run(under(data_file("decomp_ring.dat"), "DE", threads), dist, "BUS *\nSYNC *\nINJ *\nBRANCH *\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
    const std::string bytes = testsupport::read_file(run.dir / "traj.bin");
    ASSERT_GT(bytes.size(), 10000u);
    if (threads == 1)
      first = bytes;
    else
      EXPECT_TRUE(bytes == first);
  }
}

namespace {

using testsupport::contains;

// The ring case watched for latency: a filter time constant of 0.5 s, the
// sub-networks watched too, one run-time curve (so that the active counts
// are reported) refreshed at every record, and no plotting program.
struct LatencyRun {
  testsupport::ScratchDir dir{"latency_run"};
  testsupport::RunResult result;
  Trajectory trajectory;
  std::string trace;

  LatencyRun(double tolerance, bool stop_all, const std::string& events) {
    dir.write("case.dat", "$LATENCY 0.5 " + std::string(stop_all ? "T" : "F") +
                              " ;\n$LAT_SUBNETS T ;\n$CALL_GP F ;\n$GP_REFRESH_RATE 0. ;\n$PLOT_STEP 0.1 ;\n" +
                              under(data_file("decomp_ring.dat"), "DE", 1));
    char solver[96];
    std::snprintf(solver, sizeof solver, "0.0 CONTINUE SOLVER BD 0.01 0.001 %g ALL\n", tolerance);
    dir.write("dist.txt", solver + events);
    dir.write("obs.txt", "BUS *\nSYNC *\n");
    dir.write("cmd.txt", "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\nout.trace\n\nBV R3\n\n");
    result = testsupport::run_hovrin(dir.path(), "-t cmd.txt");
    if (fs::exists(dir / "traj.bin")) trajectory = casetest::read_trajectory(dir / "traj.bin");
    if (fs::exists(dir / "out.trace")) trace = testsupport::read_file(dir / "out.trace");
  }
};

// The times and counts of the log's active-injector lines.
std::vector<std::pair<double, int>> active_injectors(const std::string& log) {
  std::vector<std::pair<double, int>> out;
  static const std::regex line(R"(\nt = *([0-9.]+) : *([0-9]+)/ *33 active injectors\.)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    out.emplace_back(std::stod((*it)[1].str()), std::stoi((*it)[2].str()));
  return out;
}

}  // namespace

// Quiet units and sub-networks turn latent once the filters have settled
// (at least ln 4 filter time constants), a fault wakes them all, and the
// trajectories stay within the latency tolerance of the run without it.
TEST(DecomposedRun, LatencyFollowsTheSystemWithinItsTolerance) {
  const std::string fault = "3.0 FAULT BUS R3 0. 20.\n3.1 CLEAR BUS R3\n6.0 STOP\n";
  const LatencyRun plain(0.0, false, fault), latent(1e-3, false, fault);
  ASSERT_EQ(plain.result.exit_code, 0) << plain.result.out;
  ASSERT_EQ(latent.result.exit_code, 0) << latent.result.out;
  const std::string& log = latent.result.out;
  EXPECT_TRUE(contains(log, "\nt =    0.0000 : Latency Activated\n")) << log;
  EXPECT_FALSE(contains(plain.result.out, "active injectors")) << plain.result.out;

  const auto counts = active_injectors(log);
  ASSERT_GT(counts.size(), 50u) << log;
  // Before the fault: all active until the filters settle, then only the
  // voltage-fault injector, out of service and never judged, counts.
  for (const auto& [t, n] : counts) {
    if (t < 0.69 || (t > 3.0 && t < 3.5)) {
      EXPECT_EQ(n, 33) << t;
    } else if (t > 1.0 && t < 3.0) {
      EXPECT_EQ(n, 1) << t;
    }
  }
  EXPECT_TRUE(contains(log, "                       0/      16 active subnetworks.\n")) << log;

  const Gaps g = gaps(plain.trajectory, latent.trajectory, {});
  EXPECT_LT(g.voltage, 1e-3);
  EXPECT_LT(g.speed, 1e-5);
  EXPECT_GT(g.compared, 55u);
}

// With everything latent the run ends there with its message when the
// setting asks for it, and otherwise goes on to its end.
TEST(DecomposedRun, AllLatentEndsTheRunOnlyWhenAskedTo) {
  const std::string message = "All equipment is latent. So, the simulation stops.\n";
  for (const bool stop_all : {true, false}) {
    SCOPED_TRACE(stop_all);
    const LatencyRun run(1e-3, stop_all, "3.0 STOP\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
    ASSERT_FALSE(run.trajectory.rows.empty());
    const double end = run.trajectory.rows.back()[0];
    EXPECT_TRUE(contains(run.result.out, "**Simulation finished**"));
    if (stop_all) {
      EXPECT_TRUE(contains(run.result.out, "\n" + message)) << run.result.out;
      EXPECT_TRUE(contains(run.trace, message)) << run.trace;
      EXPECT_GT(end, 0.69);
      EXPECT_LT(end, 1.0);
    } else {
      EXPECT_FALSE(contains(run.result.out, message));
      EXPECT_NEAR(end, 3.0, 1e-9);
    }
  }
}

// The closing report: its labels in order, the average step and the
// per-unit averages from its own counts; the profiling block, with its
// sub-network row, only under $DISP_PROF, its shares making up the whole.
TEST(DecomposedRun, ClosingReportAndProfiling) {
  const std::string dist = "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.5 FAULT BUS R3 0. 20.\n0.6 CLEAR BUS R3\n1.0 STOP\n";
  const std::vector<std::string> rows = {
      "Local system building, factorization and Schur complement factors ",
      "Reduced system eliminations & factorization (network)            ",
      "Reduced system solution (TN network)                              ",
      "Reduced system solution (Sub-networks)                            ",
      "Injector evaluation and solution                                  ",
      "Convergence checks at end of each N-I                             ",
      "Discrete events and other at end of time step                     ",
      "Discrete controller computation (DCTL)                            ",
      "Latency computation                                               ",
      "Writing/displaying Observables                                    ",
      "Time step initialization                                          ",
      "Remaining time                                                    "};
  for (const bool profiled : {false, true}) {
    SCOPED_TRACE(profiled);
    CaseRun run((profiled ? "$DISP_PROF T ;\n" : "") + under(data_file("decomp_ring.dat"), "DE", 1), dist, "SYNC G1\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
    const std::string& out = run.result.out;
    const std::size_t head = out.find("\n\nTotal elapsed time                            ");
    ASSERT_NE(head, std::string::npos) << out;
    const std::string report = out.substr(head);
    static const std::regex layout(
        R"(^\n\nTotal elapsed time {19}[ 0-9.]{15} s\nCPU time per thread {18}[ 0-9.]{15} s\n)"
        R"(([\s\S]*)\nAverage time step {20}([ 0-9.]{15}) s\n\nTime steps {11}([ 0-9]{16})\n\n)"
        R"(Network Jacobians {4}[ 0-9]{16}\nNetwork solutions {4}[ 0-9]{16}\nNetwork evaluations {2}[ 0-9]{16}\n)"
        R"(Subnetwork Jacobians [ 0-9]{16}\nSubnetwork solutions [ 0-9]{16}\nSubnetwork evaluations[ 0-9]{15}\n)"
        R"(Injector Jacobians {3}([ 0-9]{16}) \(on average ([ 0-9]{16}) per injector\)\n)"
        R"(Injector solutions {3}[ 0-9]{16} \(on average [ 0-9]{16} per injector\)\n)"
        R"(Injector evaluations [ 0-9]{16} \(on average [ 0-9]{16} per injector\)\n \n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m, layout)) << report;
    const long steps = std::stol(m[3].str());
    EXPECT_NEAR(std::stod(m[2].str()), 1.0 / steps, 1e-4);
    EXPECT_EQ(std::stol(m[5].str()), std::stol(m[4].str()) / 33);  // 16 machines, 16 loads, the voltage-fault injector
    const std::string profile = m[1].str();
    if (!profiled) {
      EXPECT_EQ(profile, "") << report;
      continue;
    }
    ASSERT_TRUE(profile.starts_with("\nProfiling\n=========\n")) << report;
    std::size_t at = 0;
    double shares = 0.0;
    for (const std::string& label : rows) {
      at = profile.find("\n" + label, at);
      ASSERT_NE(at, std::string::npos) << label << "\n" << report;
      const std::size_t open = profile.find(" s (", at);
      shares += std::stod(profile.substr(open + 4, 5));
    }
    EXPECT_NEAR(shares, 100.0, 0.07);
  }
}
