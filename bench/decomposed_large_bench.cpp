// The decomposed scheme against the integrated one on the ACTIVSg2000 and
// ACTIVSg10k networks: ten seconds with a solid three-phase fault from 1.0
// to 1.1 s at the best-connected bus, every generator a machine with a
// first-order exciter and governor, loads as impedances, the load-flow
// solution of the file as the initial point (record files written by
// matpower_case from the MATPOWER files), KLU as the sparse solver.
//
// Each network runs once with the integrated scheme on one thread, then
// with the decomposed scheme on 1, 2, 4 and 8 threads, all in this one
// process; the table gives the wall time of the whole call and of the time
// loop, the steps, the network iterations (solutions of the network
// system), the network Jacobians and the factorisations of the sparse
// solver, and the speed-ups of the decomposed runs over their own
// one-thread run and over the integrated run. The trajectories of the
// decomposed runs are checked to be the same for every thread count (the
// final state, bit for bit).
//
// Allocations are counted by the process's own malloc family over the
// steps of the quiet interval from 1.2 s to 9.9 s, after the fault has been
// cleared and before the end, which must allocate nothing.
//
// Usage: decomposed_large_bench [--net 2000|10k] [--threads 1,2,4,8]
//                               [--data DIR] [--work DIR]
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

#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "network/sparse_backends.hpp"
#include "network/voltage.hpp"
#include "large_run_support.hpp"

namespace fs = std::filesystem;

// --- Counting allocator -------------------------------------------------------

namespace {
std::atomic<long long> quiet_allocations{0};
}  // namespace

void count_allocation() {
  if (!SIM_RUNNING) return;
  const double t = SIMTIME_mp_T_H[3];
  if (t > 1.2 && t < 9.9) quiet_allocations.fetch_add(1, std::memory_order_relaxed);
}

// --- Runs --------------------------------------------------------------------

namespace {

struct Options {
  std::vector<std::string> nets{"2000", "10k"};
  std::vector<int> threads{1, 2, 4, 8};
  fs::path data = HOVRIN_MATPOWER_DIR;
  fs::path work = BENCH_WORK_DIR;
};

struct Result {
  bool ok = false;
  double wall = 0.0, loop = 0.0;
  long long steps = 0, solutions = 0, jacobians = 0, factorisations = 0, quiet_allocations = 0;
  std::vector<double> final_voltages;
};

long long factorisations() {
  long long n = 0;
  for (std::int32_t s = 0; s <= 500; ++s) {
    const sparse_backend::FactorCounts k = KLU_MOD_factor_counts(s);
    n += k.full + k.refactorisations;
  }
  return n;
}

// One whole run in `dir` under the scheme and thread count given.
Result run(const fs::path& dir, const std::string& scheme, int threads) {
  {
    std::ofstream settings(dir / "settings.dat");
    settings << "$S_BASE 100. ;\n$SCHEME " << scheme << " ;\n$SPARSE_SOLVER KLU ;\n$NB_THREADS " << threads << " ;\n";
  }
  Result r;
  long long f0 = 0, q0 = 0;
  const largerun::Run run = largerun::run_in(
      dir,
      [&] {
        f0 = factorisations();
        q0 = quiet_allocations.load();
      },
      [&] {
        r.quiet_allocations = quiet_allocations.load() - q0;
        r.factorisations = factorisations() - f0;
        r.final_voltages.assign(VOLTAGE_mp_VX_H + 1, VOLTAGE_mp_VX_H + NBBUS + 1);
        r.final_voltages.insert(r.final_voltages.end(), VOLTAGE_mp_VY_H + 1, VOLTAGE_mp_VY_H + NBBUS + 1);
      });
  const std::string& text = run.log;
  const bool integrated = scheme == "IN";
  r.wall = run.wall;
  r.loop = largerun::statistic(text, "Total elapsed time");
  r.steps = static_cast<long long>(largerun::statistic(text, "Time steps"));
  r.solutions =
      static_cast<long long>(largerun::statistic(text, integrated ? "Integrated solutions" : "Network solutions"));
  r.jacobians =
      static_cast<long long>(largerun::statistic(text, integrated ? "Integrated Jacobians" : "Network Jacobians"));
  r.ok = run.finished();
  if (!r.ok) std::cerr << "run in " << dir.string() << " failed (status " << run.status << "), see run.log\n";
  return r;
}

bool parse(int argc, char** argv, Options& o) {
  return largerun::parse_options(argc, argv, o.nets, o.data, o.work, [&o](const std::string& key, const std::string& value) {
    return key == "--threads" && largerun::int_list(value, 1, o.threads) && o.threads.front() == 1;
  });
}

void row(const std::string& net, const char* scheme, int threads, const Result& r, double self, double over_in) {
  std::printf("%-12s %-3s %3d %8.3f %8.3f %6lld %7lld %5lld %6lld %8.2f %8.2f %7lld\n", ("ACTIVSg" + net).c_str(),
              scheme, threads, r.wall, r.loop, r.steps, r.solutions, r.jacobians, r.factorisations, self, over_in,
              r.quiet_allocations);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::cerr << "usage: decomposed_large_bench [--net 2000|10k] [--threads 1,2,4,8] [--data DIR] [--work DIR]\n";
    return 2;
  }
  if (!largerun::cases_present(o.data, o.nets)) return 2;
  std::printf("%-12s %-3s %3s %8s %8s %6s %7s %5s %6s %8s %8s %7s\n", "", "", "", "wall", "loop", "", "network", "net",
              "", "speed-up", "speed-up", "allocs");
  std::printf("%-12s %-3s %3s %8s %8s %6s %7s %5s %6s %8s %8s %7s\n", "network", "sch", "thr", "(s)", "(s)", "steps",
              "iters", "Jacs", "facts", "vs 1 thr", "vs IN", "1.2-9.9");
  largerun::Verdict verdict;
  for (const std::string& net : o.nets) {
    const fs::path dir = o.work / ("ACTIVSg" + net + "_DE");
    if (!largerun::convert(o.data, net, dir, "DE", "KLU")) {
      std::cerr << "conversion of ACTIVSg" << net << " failed\n";
      return 1;
    }
    const Result in = run(dir, "IN", 1);
    row(net, "IN", 1, in, 1.0, 1.0);
    verdict.holds(in.ok, "ACTIVSg" + net + " IN: the run did not finish");
    Result one;
    for (const int threads : o.threads) {
      const Result de = run(dir, "DE", threads);
      if (threads == 1) one = de;
      row(net, "DE", threads, de, one.loop / de.loop, in.loop / de.loop);
      const std::string what = "ACTIVSg" + net + " DE on " + std::to_string(threads) + " thread" + (threads > 1 ? "s" : "");
      const bool same = de.final_voltages == one.final_voltages;
      if (!same) std::printf("  the final voltages differ from the one-thread run\n");
      verdict.holds(de.ok, what + ": the run did not finish");
      verdict.holds(same, what + ": the final voltages differ from the one-thread run");
      verdict.at_most(what + ": allocations in the steps between 1.2 and 9.9 s",
                      static_cast<double>(de.quiet_allocations), 0.0);
    }
  }
  std::printf("\nspeed-ups are ratios of the time-loop times (the closing report's elapsed time)\n");
  return verdict.status();
}
