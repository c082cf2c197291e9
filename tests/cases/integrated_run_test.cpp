// Whole simulations with the integrated scheme, run by the built program and
// judged against physics computed here: a steady state stays steady, the
// swing of one machine against an infinite bus has the frequency of the
// linearised swing equation, and the critical clearing time agrees with the
// equal-area criterion of the classical model.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "case_run.hpp"
#include "core/ftypes.hpp"
#include "events/observ_test_support.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::run_hovrin;
using testsupport::ScratchDir;
using casetest::CaseRun;
using casetest::data_file;
using casetest::read_trajectory;
using casetest::Trajectory;

namespace {

using testsupport::contains;

// The example case (examples/three_bus), run by this scheme.
std::string example_under_in() {
  std::string s = read_file(fs::path(TEST_DATA_DIR) / ".." / ".." / "examples" / "three_bus" / "case.dat");
  const std::string de = "$SCHEME DE ;";
  s.replace(s.find(de), de.size(), "$SCHEME IN ;");
  return s;
}

// Column of the first machine's rotor angle (degrees) and speed in a
// trajectory with no bus selected.
constexpr std::size_t delta_col = 3, speed_col = 4;

// --- The one-machine infinite-bus case, computed independently -------------

// Per unit on 100 MVA: the two lines of 80 ohm at 400 kV, X'd = 0.3 on the
// machine's 500 MVA, H = 4 s on 500 MVA, 300 MW at |V| = 1 at both ends.
struct Omib {
  double x_line = 80.0 / (400.0 * 400.0 / 100.0) * 2.0;
  double xpd = 0.3 * 100.0 / 500.0;
  double h = 4.0 * 500.0 / 100.0;  // on the system base
  double p = 3.0;
  double omega0 = 2.0 * std::numbers::pi * 50.0;
  double e_prime = 0.0, delta0 = 0.0;  // EMF behind X'd and its angle to the infinite bus

  Omib() {
    const std::complex<double> vi(1.0, 0.0), vg = std::polar(1.0, std::asin(p * x_line));
    const std::complex<double> i = (vg - vi) / std::complex<double>(0.0, x_line);
    const std::complex<double> e = vg + std::complex<double>(0.0, xpd) * i;
    e_prime = std::abs(e);
    delta0 = std::arg(e);
  }
  double pmax() const { return e_prime / (x_line + xpd); }
  // Linearised swing equation: 2H/omega0 d2(delta)/dt2 = -Ks delta.
  double swing_frequency() const {
    const double ks = pmax() * std::cos(delta0);
    return std::sqrt(omega0 * ks / (2.0 * h)) / (2.0 * std::numbers::pi);
  }
  // Equal-area criterion for a fault that stops all transfer, cleared with
  // the pre-fault network back.
  double critical_clearing_time() const {
    const double dmax = std::numbers::pi - delta0;
    const double dc = std::acos(p / pmax() * (dmax - delta0) + std::cos(dmax));
    return std::sqrt(4.0 * h * (dc - delta0) / (omega0 * p));
  }
};

const std::string solver_line = "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n";

std::string fault_at_m(double t_fault, double duration, const char* reactance, double t_stop) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%.4f FAULT BUS M 0. %s\n%.4f CLEAR BUS M\n%.4f STOP\n", t_fault, reactance,
                t_fault + duration, t_stop);
  return solver_line + buf;
}

// Times at which the speed crosses 1 upwards after t0, interpolated.
std::vector<double> upward_crossings(const Trajectory& t, double t0) {
  std::vector<double> c;
  for (std::size_t i = 1; i < t.rows.size(); ++i) {
    const auto &a = t.rows[i - 1], &b = t.rows[i];
    if (a[0] > t0 && a[speed_col] < 1.0 && b[speed_col] >= 1.0)
      c.push_back(a[0] + (1.0 - a[speed_col]) / (b[speed_col] - a[speed_col]) * (b[0] - a[0]));
  }
  return c;
}

bool lost_synchronism(const Trajectory& t) {
  for (const auto& r : t.rows)
    if (r[delta_col] > 180.0) return true;
  return false;
}

}  // namespace

// A STOP at time 0: the START line, no step, one record and the statistics.
TEST(IntegratedRun, StopAtTimeZero) {
  CaseRun run(data_file("omib.dat"), "0. STOP\n", "SYNC G1\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
  EXPECT_TRUE(contains(run.trace, "\nt =    0.0000 START\n\n")) << run.trace;
  EXPECT_FALSE(contains(run.trace, " + ")) << run.trace;
  EXPECT_EQ(run.trajectory.rows.size(), 1u);
  const std::string& out = run.result.out;
  for (const char* line : {"\nTotal elapsed time     ", "\nCPU time               ", "\n\nAverage time step      ",
                           "\n\nTime steps                            0\n",
                           "\nIntegrated Jacobians                  0\n", "\nIntegrated solutions                  0\n",
                           "\nIntegrated evaluations                0\n \n"})
    EXPECT_TRUE(contains(out, line)) << line << "\n" << out;
  EXPECT_FALSE(contains(out, "Profiling")) << out;
}

// Ten seconds without event keep the initial point of each example case.
TEST(IntegratedRun, SteadyStateStaysSteady) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"examples/three_bus", example_under_in()},
      {"three_bus_sync", data_file("three_bus_sync.dat")},
      {"five_bus_int", data_file("five_bus_int.dat")},
  };
  for (const auto& [name, records] : cases) {
    SCOPED_TRACE(name);
    const std::string data = contains(records, "$SCHEME") ? records : "$SCHEME IN ;\n" + records;
    CaseRun run(data, "10. STOP\n", "BUS-REC *\nSYNC *\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
    const Trajectory& t = run.trajectory;
    ASSERT_GE(t.rows.size(), 2u);
    EXPECT_NEAR(t.rows.back()[0], 10.0, 1e-9);
    const std::size_t nbus = t.header.buses.size();
    std::vector<std::size_t> speeds;
    std::size_t at = 1 + 2 * nbus;
    for (const auto& m : t.header.machines) {
      speeds.push_back(at + speed_col - 1);
      at += 15 + m.lists[0].size() + m.lists[1].size();
    }
    ASSERT_FALSE(speeds.empty());
    for (const auto& r : t.rows) {
      for (std::size_t k = 1; k <= 2 * nbus; ++k) ASSERT_NEAR(r[k], t.rows[0][k], 1e-6) << "t = " << r[0];
      for (std::size_t k : speeds) ASSERT_NEAR(r[k], t.rows[0][k], 1e-7) << "t = " << r[0];
    }
  }
}

// A 0.1 s fault through 40 ohm at the middle bus: the rotor swings at the
// frequency of the linearised swing equation and settles back on the
// pre-fault angle (the field flux returns with T'd0 = 8 s, hence the long
// run).
TEST(IntegratedRun, SwingFrequencyOfOneMachineAgainstAnInfiniteBus) {
  const Omib omib;
  CaseRun run(data_file("omib.dat"), fault_at_m(1.0, 0.1, "40.", 30.0), "SYNC G1\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
  const Trajectory& t = run.trajectory;
  ASSERT_GT(t.rows.size(), 100u);
  const double delta_pre = t.rows.front()[delta_col];

  double swing = 0.0;
  for (const auto& r : t.rows) swing = std::max(swing, std::abs(r[delta_col] - delta_pre));
  EXPECT_GT(swing, 2.0) << "the fault hardly moved the rotor";

  // The first periods after clearing, while the swing is small and the
  // field flux has hardly moved.
  std::vector<double> c = upward_crossings(t, 1.3);
  while (!c.empty() && c.back() > 8.0) c.pop_back();
  ASSERT_GE(c.size(), 4u);
  const double f = static_cast<double>(c.size() - 1) / (c.back() - c.front());
  EXPECT_NEAR(f, omib.swing_frequency(), 0.05 * omib.swing_frequency());

  double lo = 1e9, hi = -1e9;
  for (const auto& r : t.rows)
    if (r[0] >= 28.0) lo = std::min(lo, r[delta_col]), hi = std::max(hi, r[delta_col]);
  EXPECT_NEAR(0.5 * (lo + hi), delta_pre, 0.2);
  EXPECT_LT(hi - lo, 0.1 * swing) << "the swing has not settled";
  EXPECT_NEAR(t.rows.back()[speed_col], 1.0, 1e-4);
}

// A solid fault at the middle bus stops all transfer: cleared early the
// machine stays in step, cleared late it slips poles. The critical clearing
// time found by bisection lies within a factor of two of the equal-area one.
TEST(IntegratedRun, CriticalClearingTimeAgreesWithEqualArea) {
  const Omib omib;
  const double tc_equal_area = omib.critical_clearing_time();
  auto loses_step = [](double duration, std::string* trace = nullptr) {
    CaseRun run(data_file("omib.dat"), fault_at_m(0.1, duration, "0.", 2.5), "SYNC G1\n");
    EXPECT_EQ(run.result.exit_code, 0) << run.result.out;
    if (trace) *trace = run.trace + run.disc;
    return lost_synchronism(run.trajectory);
  };
  std::string trace;
  double stable = 0.05, unstable = 0.8;
  ASSERT_FALSE(loses_step(stable));
  ASSERT_TRUE(loses_step(unstable, &trace));
  EXPECT_TRUE(contains(trace, "FAULT BUS M")) << trace;
  EXPECT_TRUE(contains(trace, "CLEAR BUS M")) << trace;
  while (unstable - stable > 0.01) {
    const double mid = 0.5 * (stable + unstable);
    (loses_step(mid) ? unstable : stable) = mid;
  }
  EXPECT_GT(stable, 0.5 * tc_equal_area);
  EXPECT_LT(unstable, 2.0 * tc_equal_area);
}

// A long run ended from outside once its time loop runs: by the kill file
// at the next step, by the quit signal, or by the interrupt with standard
// input at its end (a batch run: no one can answer the menu, which takes
// that as the quit answer), each with its log line; all end normally with
// the statistics and the final record, in both schemes.
TEST(IntegratedRun, KillFileAndQuitSignalEndTheRun) {
  struct Case {
    const char* name;
    const char* action;
    const char* message;
  };
  for (const Case& k : {Case{"kill file", "touch .kill_KALMIR", " ***Found .kill_KALMIR: the run ends here***\n"},
                        Case{"quit signal", "kill -TERM $pid", " ***Received Quit Signal***\n"},
                        Case{"interrupt", "kill -INT $pid", " ***Received Interuption Signal***\n"}})
    for (const std::string scheme : {"IN", "DE"}) {
      SCOPED_TRACE(std::string(k.name) + " " + scheme);
      ScratchDir dir("stop_from_outside");
      std::string data = data_file("omib.dat");
      data.replace(data.find("$SCHEME IN ;"), 12, "$SCHEME " + scheme + " ;");
      dir.write("case.dat", data);
      dir.write("dist.txt", "0. CONTINUE SOLVER BD 0.001 0.001 0. ALL\n100000. STOP\n");
      dir.write("obs.txt", "SYNC G1\n");
      dir.write("cmd.txt", "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\nout.trace\n\n\n");
      // Acts once the time loop has written its first step. The shell starts
      // a background job with SIGINT ignored, which the program would keep.
      dir.write("stop.sh", std::string("env --default-signal=INT \"$HOVRIN\" -t cmd.txt < /dev/null > log.txt 2>&1 & "
                                       "pid=$!\n") +
                               "for i in $(seq 1 200); do grep -q ' + ' out.trace 2>/dev/null && break; sleep 0.05; done\n" +
                               k.action + "\nwait $pid\necho \"status $?\" >> log.txt\n");
      const std::string cmd = "cd '" + dir.path().string() + "' && HOVRIN='" + HOVRIN_EXE + "' sh stop.sh";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      const std::string log = read_file(dir / "log.txt");
      EXPECT_TRUE(contains(log, k.message)) << log;
      EXPECT_TRUE(contains(log, "\nTime steps             ")) << log;
      EXPECT_TRUE(contains(log, "**Simulation finished**")) << log;
      EXPECT_TRUE(contains(log, "status 0\n")) << log;
      const Trajectory t = read_trajectory(dir / "traj.bin");
      ASSERT_GE(t.rows.size(), 2u);
      EXPECT_LT(t.rows.back()[0], 1000.0);
    }
}

// A JAC event writes the three dump files at the next rebuild.
TEST(IntegratedRun, JacobianDumpEvent) {
  CaseRun run(data_file("omib.dat"), solver_line + "0.05 JAC dump\n0.1 STOP\n", "SYNC G1\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
  const std::string val = read_file(run.dir / "dump_val.dat");
  EXPECT_TRUE(contains(val, "               1                7       -1.00000000000000000E+00\n")) << val;
  EXPECT_TRUE(contains(read_file(run.dir / "dump_eqs.dat"), "               1 a NET G                    FKLy\n"));
  EXPECT_TRUE(contains(read_file(run.dir / "dump_var.dat"), "              16 d SYN G1                   omega\n"));
}

// With $DISP_PROF the log ends with the profiling block, whose three shares
// make up the elapsed time.
TEST(IntegratedRun, ProfilingSharesAddUpToTheWhole) {
  CaseRun run("$DISP_PROF T ;\n" + data_file("omib.dat"), fault_at_m(0.1, 0.1, "40.", 2.0), "SYNC G1\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
  const std::string& out = run.result.out;
  const std::size_t block = out.find("\n\nProfiling\n=========\n");
  ASSERT_NE(block, std::string::npos) << out;
  double shares = 0.0;
  for (const char* label : {"Integrated Jacobian factorization ", "Integrated Jacobian solution      ",
                            "Remaining time                    "}) {
    const std::size_t at = out.find(std::string("\n") + label, block);
    ASSERT_NE(at, std::string::npos) << label << "\n" << out;
    const std::size_t open = out.find(" s (", at);
    shares += std::stod(out.substr(open + 4, 5));
  }
  EXPECT_NEAR(shares, 100.0, 0.03);
}

// --- The voltage-fault injector at a load bus -------------------------------

namespace {

// Column of the voltage magnitude of bus `name` (its angle follows) in a
// trajectory of buses recorded in the POL form.
std::size_t bus_column(const Trajectory& t, const std::string& name) {
  for (std::size_t i = 0; i < t.header.buses.size(); ++i)
    if (rtrim(t.header.buses[i]) == name) return 1 + 2 * i;
  ADD_FAILURE() << "bus " << name << " not recorded";
  return 1;
}

// The lines of a Jacobian description file (number, kind, unit, name) whose
// text holds `part`: their numbers.
std::vector<int> described(const std::string& text, const std::string& part) {
  std::vector<int> numbers;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (contains(line, part)) numbers.push_back(std::stoi(line));
  return numbers;
}

// Rows (within the bus rows 1 .. bus_rows) of the dumped entries in column c.
std::vector<int> bus_rows_of_column(const std::string& values, int c, int bus_rows) {
  std::vector<int> rows;
  std::istringstream in(values);
  long long r = 0, col = 0;
  std::string v;
  while (in >> r >> col >> v)
    if (col == c && r <= bus_rows) rows.push_back(static_cast<int>(r));
  return rows;
}

}  // namespace

// A VFAULT at the load bus of a two-machine case: the injector's coupling
// entries move to that bus, the secant steps bring the voltage within 0.005
// of the target, and after the CLEAR the case returns to its pre-fault
// operating point.
TEST(IntegratedRun, VoltageFaultAtALoadBus) {
  for (const double target : {0.9, 0.5, 0.1}) {
    SCOPED_TRACE(target);
    char events[128];
    std::snprintf(events, sizeof events, "0.5 VFAULT BUS L %.1f\n0.5 JAC vf\n0.6 CLEAR BUS L\n5.0 STOP\n", target);
    // Every step recorded; the synchronous frame for the Jacobian dump.
    CaseRun run("$OMEGA_REF SYN ;\n$PLOT_STEP 0. ;\n" + data_file("two_machines.dat"), solver_line + events,
                "BUS L\nBUS G1\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
    EXPECT_FALSE(contains(run.result.out, "Tried more than 10 times")) << run.result.out;
    EXPECT_FALSE(contains(run.trace, "Divergence")) << run.trace;

    const Trajectory& t = run.trajectory;
    const std::size_t v = bus_column(t, "L"), g = bus_column(t, "G1");
    ASSERT_GE(t.rows.size(), 2u);
    const auto first_after = [&t](double time) {
      for (const auto& r : t.rows)
        if (r[0] > time + 1e-9) return r;
      return t.rows.back();
    };
    // The first accepted step of the fault is solved with the adjusted
    // susceptance.
    EXPECT_NEAR(first_after(0.5)[v], target, 0.005);
    EXPECT_GT(first_after(0.6)[v], target + 0.05);
    const auto& pre = t.rows.front();
    const auto& end = t.rows.back();
    EXPECT_NEAR(end[0], 5.0, 1e-9);
    EXPECT_NEAR(end[v], pre[v], 2e-3);
    // The frequency may settle elsewhere (governor droop): the angles are
    // compared with that of the machine bus.
    EXPECT_NEAR(end[v + 1] - end[g + 1], pre[v + 1] - pre[g + 1], 0.2);

    // The dump made at the rebuild after the event: the injector's current
    // states enter the current balances of L, and its equations read L's
    // voltage components.
    const std::string eqs = read_file(run.dir / "vf_eqs.dat"), vars = read_file(run.dir / "vf_var.dat");
    const std::string values = read_file(run.dir / "vf_val.dat");
    const std::vector<int> rows_l = described(eqs, " NET L "), cols_l = described(vars, " NET L ");
    const std::vector<int> iy = described(vars, "INJ VFAULT               iy");
    const std::vector<int> ix = described(vars, "INJ VFAULT               ix");
    ASSERT_EQ(rows_l.size(), 2u);
    ASSERT_EQ(cols_l.size(), 2u);
    ASSERT_EQ(iy.size(), 1u);
    ASSERT_EQ(ix.size(), 1u);
    const int bus_rows = 2 * static_cast<int>(5);
    EXPECT_EQ(bus_rows_of_column(values, iy[0], bus_rows), std::vector<int>{rows_l[0]});
    EXPECT_EQ(bus_rows_of_column(values, ix[0], bus_rows), std::vector<int>{rows_l[1]});
    const std::vector<int> eq = described(eqs, "INJ VFAULT               EQ01");
    ASSERT_EQ(eq.size(), 1u);
    std::vector<int> voltage_cols;
    std::istringstream in(values);
    long long r = 0, c = 0;
    std::string val;
    while (in >> r >> c >> val)
      if (r == eq[0] && c <= bus_rows) voltage_cols.push_back(static_cast<int>(c));
    EXPECT_EQ(voltage_cols, cols_l);
  }
}

// --- Times reached up to rounding ----------------------------------------------

// Time is a running sum of steps that lands a hair off the times written:
// events still take effect at their own times, with 1 ms steps as with the
// default ones.
TEST(IntegratedRun, EventsTakeEffectAtTheirTimes) {
  struct Case {
    const char* name;
    const char* events;
    const char* echo;
  };
  for (const Case& c : {Case{"1 ms steps",
                             "0.0 CONTINUE SOLVER BD 0.001 0.001 0\n1.0 FAULT BUS M 0. 40.\n1.1 CLEAR BUS M\n1.2 STOP\n",
                             "t =    1.1000 CLEAR BUS M\n"},
                        Case{"default steps", "0.07 FAULT BUS M 0. 40.\n0.1 CLEAR BUS M\n0.2 STOP\n",
                             "t =    0.0700 FAULT BUS M 0. 40.\n"}}) {
    SCOPED_TRACE(c.name);
    CaseRun run(data_file("omib.dat"), c.events, "SYNC G1\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
    EXPECT_TRUE(contains(run.trace, c.echo)) << run.trace;
    EXPECT_TRUE(contains(run.disc, c.echo)) << run.disc;
  }
}

// With 10 ms steps and a 10 ms plot step, every step is recorded: the
// records of the example's trajectory are 0.01 s apart throughout.
TEST(IntegratedRun, RecordsKeepThePlotStep) {
  CaseRun run("$PLOT_STEP 0.01 ;\n" + example_under_in(),
              "0.0 CONTINUE SOLVER BD 0.01 0.01 0. ALL\n1.0 FAULT BUS A 0. 20.\n1.1 CLEAR BUS A\n3.0 STOP\n",
              "SYNC G1\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
  const Trajectory& t = run.trajectory;
  ASSERT_EQ(t.rows.size(), 301u);
  for (std::size_t i = 1; i < t.rows.size(); ++i) ASSERT_NEAR(t.rows[i][0] - t.rows[i - 1][0], 0.01, 1e-9) << i;
}

// --- Accuracy after a change of step size -------------------------------------

namespace {

std::string replaced_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace

// Every restart takes two 1 ms steps, then 10 ms ones: the first 10 ms step
// is solved with the variable-step formula of the ratio 10, the next ones
// with that of equal steps. With stiff exciters (gain 100, 0.1 s) on both
// machines, a fault, its clearing and a line trip, the run at the default
// tolerances stays within 1e-4 pu of the same run solved to 1e-6, step by
// step.
TEST(IntegratedRun, AccuracyHoldsAfterAStepSizeChange) {
  const std::string data = replaced_all(data_file("two_machines.dat"), "EXC 1ST_ORDER 100. 0.1 0. 5.",
                                        "EXC SEXS 1. 10. 100. 0.1 -5. 10.");
  const std::string dist = "1. FAULT BUS A 0. 1.\n1.1 CLEAR BUS A\n2. BREAKER BRANCH LAB 0 0\n6. STOP\n";
  CaseRun loose("$PLOT_STEP 0. ;\n" + data, dist, "BUS *\nSYNC *\n");
  CaseRun tight("$PLOT_STEP 0. ;\n$NEWTON_TOLER 1e-6 1e-6 1e-6 ;\n" + data, dist, "BUS *\nSYNC *\n");
  ASSERT_EQ(loose.result.exit_code, 0) << loose.result.out;
  ASSERT_EQ(tight.result.exit_code, 0) << tight.result.out;
  const Trajectory &a = loose.trajectory, &b = tight.trajectory;
  const std::size_t nbus = a.header.buses.size();
  ASSERT_EQ(nbus, 5u);
  ASSERT_EQ(a.header.machines.size(), 2u);
  std::vector<std::size_t> speeds;
  std::size_t at = 1 + 2 * nbus;
  for (const auto& m : a.header.machines) {
    speeds.push_back(at + speed_col - 1);
    at += 15 + m.lists[0].size() + m.lists[1].size();
  }
  // The same steps in both runs: the size follows the restarts, not the
  // iteration counts.
  ASSERT_EQ(a.rows.size(), b.rows.size());
  ASSERT_GT(a.rows.size(), 500u);
  bool swings = false;
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    const auto &r = a.rows[i], &s = b.rows[i];
    ASSERT_NEAR(r[0], s[0], 1e-9);
    for (std::size_t k = 1; k <= 2 * nbus; k += 2) ASSERT_NEAR(r[k], s[k], 1e-4) << "|V| at t = " << r[0];
    for (std::size_t k : speeds) {
      ASSERT_NEAR(r[k], s[k], 1e-5) << "speed at t = " << r[0];
      swings = swings || std::abs(r[k] - 1.0) > 1e-3;
    }
  }
  EXPECT_TRUE(swings) << "the events hardly moved the machines";
}

// --- The pacing controller's elapsed time --------------------------------------

// The last record of a paced run holds the elapsed wall-clock time of the
// run, as the records before it do: never less than theirs, never more than
// the whole program took, in both schemes.
TEST(IntegratedRun, LastRecordOfAPacedRunHoldsTheElapsedTime) {
  for (const std::string scheme : {"IN", "DE"}) {
    SCOPED_TRACE(scheme);
    std::string data = data_file("omib.dat");
    data.replace(data.find("$SCHEME IN ;"), 12, "$SCHEME " + scheme + " ;");
    const auto start = std::chrono::steady_clock::now();
    CaseRun run(data + "DCTL RT P1 100. ;\n", "0.1 STOP\n", "DCTL P1\n");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
    const Trajectory& t = run.trajectory;
    ASSERT_GE(t.rows.size(), 3u);
    ASSERT_EQ(t.rows.front().size(), 2u);
    const double last = t.rows.back()[1];
    EXPECT_NEAR(t.rows.back()[0], 0.1, 1e-9);
    for (std::size_t i = 0; i + 1 < t.rows.size(); ++i) EXPECT_LE(t.rows[i][1], last) << "t = " << t.rows[i][0];
    EXPECT_GT(last, 0.0);
    EXPECT_LE(last, wall);
  }
}

// --- Runs that end within a step --------------------------------------------------

namespace {

bool all_finite(const Trajectory& t) {
  for (const auto& r : t.rows)
    for (double v : r)
      if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

// A network tolerance no iterate can meet: the first step fails at the
// minimum step size and the run ends there, normally. Its only record is the
// last accepted point, the initial one, written once.
TEST(IntegratedRun, ADivergedRunEndsOnItsLastAcceptedPoint) {
  CaseRun run("$NEWTON_TOLER 1e-20 5e-4 5e-4 ;\n" + data_file("two_machines.dat"), "0.5 FAULT BUS A 0. 1.\n1. STOP\n",
              "BUS *\nSYNC *\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
  EXPECT_TRUE(contains(run.result.out, "t =    0.0010            Divergence. Simulation stopped \n")) << run.result.out;
  const Trajectory& t = run.trajectory;
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows.back()[0], 0.0);
}

// A run whose equations overflow ends as an error, with its line on the
// log, whether or not the traces are written; no record holds a value that
// is not finite: the only one is the last accepted point, the initial one. An exciter
// reference raised to 1e308 at the start gives infinite residuals; a lone
// DC bus, with nothing connected, makes the matrix singular.
TEST(IntegratedRun, NonFiniteValuesEndTheRunAsAnError) {
  const std::string lone_bus = data_file("two_machines.dat") + "BUSDC X 400. ;\nLFRESV X 1. 0. ;\n";
  struct Case {
    const char* name;
    std::string data, dist;
    const char* line;
  };
  for (const Case& c : {Case{"overflow", example_under_in(), "0. CHGPRM EXC G1 V0 1e308 0.\n1. STOP\n",
                             "\n MISM (Mismatch on some injector) on some injector "},
                        Case{"singular", lone_bus, "1. STOP\n", "\nReturned an error with flag=  1"}})
    for (const bool traces : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (traces ? " with traces" : " without traces"));
      ScratchDir dir("non_finite");
      dir.write("case.dat", c.data);
      dir.write("dist.txt", c.dist);
      dir.write("obs.txt", "BUS *\nSYNC *\n");
      dir.write("cmd.txt", std::string("case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\n") +
                               (traces ? "out.trace\ndisc.trace\n\n" : "\n\n\n"));
      const testsupport::RunResult r = run_hovrin(dir.path(), "-t cmd.txt");
      EXPECT_EQ(r.exit_code, 255) << r.out;
      EXPECT_TRUE(contains(r.out, c.line)) << r.out;
      EXPECT_TRUE(contains(r.out, "**Simulation finished**")) << r.out;
      const Trajectory t = read_trajectory(dir / "traj.bin");
      ASSERT_EQ(t.rows.size(), 1u);
      EXPECT_TRUE(all_finite(t));
      EXPECT_EQ(t.rows.back()[0], 0.0);
    }
}

// A file written for the decomposed scheme, with sub-networks, reads in this
// scheme exactly as without its SUBNET records: they are taken, so no line
// calls them unknown, and the run records the same trajectory, byte for
// byte. The sub-network SN1 of decomp_subnets.dat has a base of its own.
TEST(IntegratedRun, SubNetworkRecordsReadAsWithoutThem) {
  struct Case {
    const char* file;
    std::string head;  // what the case needs besides its file
    const char* faulted;
  };
  const Case cases[] = {{"decomp_subnets.dat", std::string("$BASE_MDL ") + TEST_MODEL_LIB1 + " ;\n", "B"},
                        {"decomp_ring.dat", "", "R3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string data = "$SCHEME IN ;\n" + c.head + data_file(c.file);
    std::string without;
    std::istringstream in(data);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("SUBNET ", 0) != 0) without += line + "\n";
    ASSERT_NE(without.size(), data.size());
    const std::string bus = c.faulted;
    const std::string dist = solver_line + "0.1 FAULT BUS " + bus + " 0. 20.\n0.2 CLEAR BUS " + bus + "\n0.4 STOP\n";
    const CaseRun with_records(data, dist, "BUS *\nSYNC *\n");
    const CaseRun without_records(without, dist, "BUS *\nSYNC *\n");
    EXPECT_EQ(with_records.result.exit_code, 0) << with_records.result.out;
    EXPECT_EQ(without_records.result.exit_code, 0) << without_records.result.out;
    EXPECT_FALSE(contains(with_records.result.out, "Records of type SUBNET")) << with_records.result.out;
    ASSERT_FALSE(with_records.trajectory.rows.empty());
    EXPECT_EQ(read_file(with_records.dir / "traj.bin"), read_file(without_records.dir / "traj.bin"));
  }
}
