// The integrated scheme on the ACTIVSg2000 and ACTIVSg10k networks: ten
// seconds with a solid three-phase fault from 1.0 to 1.1 s, every generator
// a machine with a first-order exciter and governor, loads as impedances
// (record files written by matpower_case from the MATPOWER files).
//
// Each network runs with both sparse back ends, once with the reuse of
// memory and computed values turned off (the baseline: a fresh
// factorisation in fresh memory at every refresh, branch admittances at
// every evaluation, whole tables cleared at start-up) and once with it on,
// in this one process; the table gives wall times, the run statistics, the
// kinds of factorisation and the speed-ups.
//
// Allocations are counted by the process's own malloc family, in three
// ways: the whole run, the time loop (from the first Newton solution to the
// end of the run: the first factorisations, the disturbances and the
// closing report allocate), and the steps of the quiet interval from 1.2 s
// to 9.9 s, after the fault has been cleared and before the end, which
// must allocate nothing.
//
// Usage: large_network_bench [--net 2000|10k] [--backend KLU|ma41]
//                            [--data DIR] [--work DIR]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/reuse.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "network/sparse_backends.hpp"
#include "large_run_support.hpp"

namespace fs = std::filesystem;

// --- Counting allocator -------------------------------------------------------

namespace {
std::atomic<long long> allocations{0}, loop_allocations{0}, quiet_allocations{0};
}  // namespace

void count_allocation() {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (!SIM_RUNNING) return;
  loop_allocations.fetch_add(1, std::memory_order_relaxed);
  const double t = SIMTIME_mp_T_H[3];
  if (t > 1.2 && t < 9.9) quiet_allocations.fetch_add(1, std::memory_order_relaxed);
}

// --- Runs --------------------------------------------------------------------

namespace {

struct Options {
  std::vector<std::string> nets{"2000", "10k"};
  std::vector<std::string> backends{"KLU", "ma41"};
  fs::path data = HOVRIN_MATPOWER_DIR;
  fs::path work = BENCH_WORK_DIR;
};

struct Result {
  bool ok = false;
  double wall = 0.0, engine = 0.0;
  long long steps = 0, jacobians = 0, solutions = 0;
  long long allocations = 0, loop_allocations = 0, quiet_allocations = 0;
  sparse_backend::FactorCounts factors;
};

// Instance 0 of both back ends: a run uses one of them.
sparse_backend::FactorCounts factor_counts() {
  const sparse_backend::FactorCounts k = KLU_MOD_factor_counts(0), m = MA41_MOD_factor_counts(0);
  return {k.full + m.full, k.refactorisations + m.refactorisations, k.fallbacks + m.fallbacks};
}

// One whole run in `dir` with the reuse switches as given.
Result run(const fs::path& dir, bool reuse) {
  REUSE = ReuseSwitches{reuse, reuse, reuse};
  Result r;
  sparse_backend::FactorCounts f0, f1;
  long long a0 = 0, l0 = 0, q0 = 0;
  const largerun::Run run = largerun::run_in(
      dir,
      [&] {
        f0 = factor_counts();
        a0 = allocations.load(), l0 = loop_allocations.load(), q0 = quiet_allocations.load();
      },
      [&] {
        r.allocations = allocations.load() - a0;
        r.loop_allocations = loop_allocations.load() - l0;
        r.quiet_allocations = quiet_allocations.load() - q0;
        f1 = factor_counts();
      });
  const std::string& text = run.log;
  r.wall = run.wall;
  r.engine = largerun::statistic(text, "Total elapsed time");
  r.steps = static_cast<long long>(largerun::statistic(text, "Time steps"));
  r.jacobians = static_cast<long long>(largerun::statistic(text, "Integrated Jacobians"));
  r.solutions = static_cast<long long>(largerun::statistic(text, "Integrated solutions"));
  r.factors = {f1.full - f0.full, f1.refactorisations - f0.refactorisations, f1.fallbacks - f0.fallbacks};
  r.ok = run.finished();
  if (!r.ok) std::cerr << "run in " << dir.string() << " failed (status " << run.status << "), see run.log\n";
  return r;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--net" && (value == "2000" || value == "10k"))
      o.nets = {value};
    else if (key == "--backend" && (value == "KLU" || value == "ma41"))
      o.backends = {value};
    else if (key == "--data")
      o.data = value;
    else if (key == "--work")
      o.work = value;
    else
      return false;
  }
  return argc % 2 == 1;
}

void row(const std::string& net, const std::string& backend, const char* mode, const Result& r) {
  std::printf("%-12s %-5s %-5s %8.3f %8.3f %6lld %6lld %5lld %5lld %5lld %5lld %8lld %6lld %6lld\n",
              ("ACTIVSg" + net).c_str(), backend.c_str(), mode, r.wall, r.engine, r.steps, r.solutions, r.jacobians,
              static_cast<long long>(r.factors.full), static_cast<long long>(r.factors.refactorisations),
              static_cast<long long>(r.factors.fallbacks), r.allocations, r.loop_allocations, r.quiet_allocations);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::cerr << "usage: large_network_bench [--net 2000|10k] [--backend KLU|ma41] [--data DIR] [--work DIR]\n";
    return 2;
  }
  if (!largerun::cases_present(o.data, o.nets)) return 2;
  std::printf("%-12s %-5s %-5s %8s %8s %6s %6s %5s %5s %5s %5s %8s %6s %6s\n", "", "", "", "wall", "loop", "", "",
              "", "full", "", "", "", "allocs", "allocs");
  std::printf("%-12s %-5s %-5s %8s %8s %6s %6s %5s %5s %5s %5s %8s %6s %6s\n", "network", "back", "reuse", "(s)",
              "(s)", "steps", "solves", "Jacs", "facts", "refac", "fallb", "allocs", "loop", "1.2-9.9");
  struct Summary {
    std::string what;
    double wall, engine;
  };
  std::vector<Summary> summaries;
  largerun::Verdict verdict;
  for (const std::string& net : o.nets) {
    for (const std::string& backend : o.backends) {
      const fs::path dir = o.work / ("ACTIVSg" + net + "_" + backend);
      if (!largerun::convert(o.data, net, dir, "IN", backend)) {
        std::cerr << "conversion of ACTIVSg" << net << " failed\n";
        return 1;
      }
      const Result before = run(dir, false);
      row(net, backend, "off", before);
      const Result after = run(dir, true);
      row(net, backend, "on", after);
      const std::string what = "ACTIVSg" + net + " " + backend + " reuse ";
      verdict.holds(before.ok, what + "off: the run did not finish");
      verdict.holds(after.ok, what + "on: the run did not finish");
      verdict.at_most(what + "on: allocations in the steps between 1.2 and 9.9 s",
                      static_cast<double>(after.quiet_allocations), 0.0);
      summaries.push_back({"ACTIVSg" + net + " " + backend, before.wall / after.wall, before.engine / after.engine});
    }
  }
  std::printf("\n%-18s %14s %14s\n", "speed-up (on/off)", "wall", "loop");
  for (const Summary& s : summaries) std::printf("%-18s %14.2f %14.2f\n", s.what.c_str(), s.wall, s.engine);
  return verdict.status();
}
