// The reuse of memory and computed values (kept sparse factors and pivot
// order, branch admittances computed once per change, tables cleared over
// their part in use) changes no result. Whole runs of the integrated scheme
// with events that change the network's values (faults, a tap, a phase
// shift, a breaker) or its structure (a voltage fault moving its injector),
// made in this process with the reuse on and off and with each sparse back
// end, give
// - the same trajectory bit for bit where only memory and caching differ
//   (a fresh factorisation at every refresh);
// - with refactorisations on the kept pivot order, trajectories within
//   1e-8 (relative above 1);
// and in every case the same step, iteration and factorisation counts. The
// two back ends agree with each other as closely.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/reuse.hpp"
#include "core/settings.hpp"
#include "events/observ_test_support.hpp"
#include "network/sparse_backends.hpp"
#include "run/kalmir.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::ScratchDir;

namespace {

struct Case {
  const char* name;
  std::string data, dist, observables;
};

std::string data_file(const std::string& name) { return read_file(fs::path(TEST_DATA_DIR) / name); }

const std::string solver_line = "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n";

std::vector<Case> cases() {
  const fs::path example = fs::path(TEST_DATA_DIR) / ".." / ".." / "examples" / "three_bus";
  return {
      {"three-bus example, fault through 20 ohm",
       std::regex_replace(read_file(example / "case.dat"), std::regex(R"(\$SCHEME DE ;)"), "$SCHEME IN ;"),
       read_file(example / "dist.txt"),
       read_file(example / "obs.txt")},
      {"one machine against an infinite bus, solid fault", data_file("omib.dat"),
       solver_line + "1.0 FAULT BUS M 0. 0.\n1.1 CLEAR BUS M\n3.0 STOP\n", "BUS *\nSYNC *\n"},
      {"ten buses: fault, tap, phase shift, breaker", "$SCHEME IN ;\n" + data_file("ten_bus.dat"),
       solver_line +
           "0.5 FAULT BUS H3 0. 30.\n0.6 CLEAR BUS H3\n1.0 CHGPRM BRANCH TP MAGN 2\n"
           "1.2 CHGPRM BRANCH TQ PHAN -2.\n1.5 BREAKER BRANCH L23 0 0\n3.0 STOP\n",
       "BUS *\nSYNC *\n"},
      {"five buses with an injector: solid fault, phase shift", data_file("five_bus_int.dat"),
       solver_line + "0.5 FAULT BUS L 0. 0.\n0.6 CLEAR BUS L\n1.0 CHGPRM BRANCH TP PHAN 2.\n2.0 STOP\n",
       "BUS *\nSYNC *\n"},
      // The moved injector changes the structure: a new analysis, whose
      // first factorisation is a full one.
      {"two machines: voltage fault at a load bus", "$OMEGA_REF SYN ;\n" + data_file("two_machines.dat"),
       solver_line + "0.5 VFAULT BUS L 0.5\n0.6 CLEAR BUS L\n2.0 STOP\n", "BUS *\nSYNC *\n"},
  };
}

struct Outcome {
  std::vector<double> values;  // every real of the trajectory, in file order
  std::string statistics;      // the count lines of the closing report
  sparse_backend::FactorCounts factors;
};

sparse_backend::FactorCounts counts() {
  const sparse_backend::FactorCounts k = KLU_MOD_factor_counts(0), m = MA41_MOD_factor_counts(0);
  return {k.full + m.full, k.refactorisations + m.refactorisations, k.fallbacks + m.fallbacks};
}

// One run of `c` with `backend` in a fresh folder, the switches as given.
Outcome run(const Case& c, const char* backend, const ReuseSwitches& switches) {
  ScratchDir dir("reuse");
  dir.write("case.dat", "$SPARSE_SOLVER " + std::string(backend) + " ;\n" + c.data);
  dir.write("dist.txt", c.dist);
  dir.write("obs.txt", c.observables);
  dir.write("cmd.txt", "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\n\n\n\n");
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  SIM_RUNNING = 0;
  OBS_FILE_OPEN = 0;
  REUSE = switches;
  const sparse_backend::FactorCounts before = counts();
  const std::int32_t status = kalmir("cmd.txt", "run.log");
  const sparse_backend::FactorCounts after = counts();
  REUSE = ReuseSwitches{};
  fs::current_path(saved);

  Outcome o;
  const std::string log = read_file(dir / "run.log");
  EXPECT_EQ(status, 0) << log;
  const std::size_t from = log.find("\nTime steps"), to = log.find("\nIntegrated evaluations");
  EXPECT_NE(from, std::string::npos) << log;
  if (from != std::string::npos && to != std::string::npos) o.statistics = log.substr(from, log.find('\n', to + 1) - from);
  const std::vector<std::string> recs = trajtest::read_records(dir / "traj.bin");
  const trajtest::Header header = trajtest::read_header(recs);
  for (std::size_t i = header.next; i < recs.size(); ++i) {
    const std::vector<double> v = trajtest::reals_of(recs[i]);
    o.values.insert(o.values.end(), v.begin(), v.end());
  }
  o.factors = {after.full - before.full, after.refactorisations - before.refactorisations,
               after.fallbacks - before.fallbacks};
  return o;
}

// Largest difference, relative above 1.
double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    d = std::max(d, std::abs(a[i] - b[i]) / std::max(1.0, std::abs(a[i])));
  return d;
}

std::int64_t statistic(const std::string& stats, const std::string& label) {
  const std::size_t p = stats.find(label);
  return p == std::string::npos ? -1 : std::stoll(stats.substr(p + label.size()));
}

constexpr ReuseSwitches all_off{false, false, false};
constexpr ReuseSwitches cached_only{false, true, true};  // fresh factors, everything else reused

}  // namespace

TEST(ReuseEquivalence, TrajectoriesAgreeAndTheCountsAreTheSame) {
  for (const Case& c : cases()) {
    for (const char* backend : {"KLU", "ma41"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + backend);
      const Outcome off = run(c, backend, all_off), cached = run(c, backend, cached_only),
                    on = run(c, backend, ReuseSwitches{});
      ASSERT_GT(off.values.size(), 10u);
      // Caching alone: bit for bit.
      EXPECT_EQ(cached.values, off.values);
      EXPECT_EQ(cached.statistics, off.statistics);
      // Refactorisations on the kept pivot order: the same steps, Newton
      // iterations and factorisations, and nearly the same numbers.
      ASSERT_EQ(on.values.size(), off.values.size());
      EXPECT_LT(largest_difference(on.values, off.values), 1e-8);
      EXPECT_EQ(on.statistics, off.statistics);
      EXPECT_EQ(off.factors.refactorisations, 0);
      EXPECT_GT(on.factors.refactorisations, 0);
      // A refactorisation given up for a full one is one factorisation (among
      // the full ones), as the run statistics count them: one per refresh.
      const std::int64_t jacobians = statistic(on.statistics, "Integrated Jacobians");
      EXPECT_EQ(on.factors.full + on.factors.refactorisations, jacobians);
      EXPECT_EQ(off.factors.full, jacobians);
    }
  }
}

TEST(ReuseEquivalence, TheTwoBackEndsAgree) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Outcome klu = run(c, "KLU", ReuseSwitches{}), ma41 = run(c, "ma41", ReuseSwitches{});
    ASSERT_GT(klu.values.size(), 10u);
    ASSERT_EQ(ma41.values.size(), klu.values.size());
    EXPECT_LT(largest_difference(ma41.values, klu.values), 1e-8);
    EXPECT_EQ(ma41.statistics, klu.statistics);
  }
}
