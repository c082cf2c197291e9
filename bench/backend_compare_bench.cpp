// The two sparse back ends side by side: the default ("ma41") and KLU on
// ACTIVSg2000 and ACTIVSg10k (ten seconds, three-phase fault from 1.0 to
// 1.1 s; record files written by matpower_case), in the integrated scheme
// and in the decomposed scheme on 1 and 8 threads, all in this one
// process.
//
// For each network and scheme the runs with the two back ends alternate,
// three times each (--repeat): the speed of a virtual processor varies from
// one run to the next with what its host does, so the table gives medians
// of the time loop (the closing report's elapsed time) and of the whole
// call of the main routine, and the ratio default / KLU of the loop times.
// Beside them: the factorisations of each back end's runs (full ones and
// refactorisations on the kept pivot order) and the largest difference
// between the final voltages the two back ends reach (relative above 1).
//
// Target: the default back end within 1.2 times KLU's time everywhere.
//
// Usage: backend_compare_bench [--net 2000|10k] [--repeat 3] [--data DIR] [--work DIR]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "network/sparse_backends.hpp"
#include "network/voltage.hpp"
#include "large_run_support.hpp"

namespace fs = std::filesystem;

void count_allocation() {}

namespace {

struct Options {
  std::vector<std::string> nets{"2000", "10k"};
  int repeat = 3;
  fs::path data = HOVRIN_MATPOWER_DIR;
  fs::path work = BENCH_WORK_DIR;
};

struct Result {
  bool ok = false;
  double call = 0.0, loop = 0.0;  // s
  sparse_backend::FactorCounts factors;
  std::vector<double> final_voltages;
};

sparse_backend::FactorCounts all_counts(const std::string& backend) {
  sparse_backend::FactorCounts sum;
  for (std::int32_t s = 0; s <= sparse_backend::max_instance; ++s) {
    const sparse_backend::FactorCounts k = backend == "KLU" ? KLU_MOD_factor_counts(s) : MA41_MOD_factor_counts(s);
    sum.full += k.full;
    sum.refactorisations += k.refactorisations;
    sum.fallbacks += k.fallbacks;
  }
  return sum;
}

Result run(const fs::path& dir, const std::string& scheme, int threads, const std::string& backend) {
  {
    std::ofstream settings(dir / "settings.dat");
    settings << "$S_BASE 100. ;\n$SCHEME " << scheme << " ;\n$SPARSE_SOLVER " << backend << " ;\n$NB_THREADS "
             << threads << " ;\n";
  }
  Result r;
  sparse_backend::FactorCounts before;
  const largerun::Run run = largerun::run_in(
      dir, [&] { before = all_counts(backend); },
      [&] {
        const sparse_backend::FactorCounts after = all_counts(backend);
        r.factors = {after.full - before.full, after.refactorisations - before.refactorisations,
                     after.fallbacks - before.fallbacks};
        r.final_voltages.assign(VOLTAGE_mp_VX_H + 1, VOLTAGE_mp_VX_H + NBBUS + 1);
        r.final_voltages.insert(r.final_voltages.end(), VOLTAGE_mp_VY_H + 1, VOLTAGE_mp_VY_H + NBBUS + 1);
      });
  r.call = run.wall;
  r.loop = largerun::statistic(run.log, "Total elapsed time");
  r.ok = run.finished();
  if (!r.ok) std::cerr << "run in " << dir.string() << " failed (status " << run.status << "), see run.log\n";
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return INFINITY;
  double d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]) / std::max(1.0, std::abs(a[i])));
  return d;
}

bool parse(int argc, char** argv, Options& o) {
  return largerun::parse_options(argc, argv, o.nets, o.data, o.work, [&o](const std::string& key,
                                                                            const std::string& value) {
    std::vector<int> r;
    if (key != "--repeat" || !largerun::int_list(value, 1, r) || r.size() != 1) return false;
    o.repeat = r.front();
    return true;
  });
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::cerr << "usage: backend_compare_bench [--net 2000|10k] [--repeat 3] [--data DIR] [--work DIR]\n";
    return 2;
  }
  if (!largerun::cases_present(o.data, o.nets)) return 2;
  std::printf("times in s, medians of %d runs: the time loop and the whole call of the main routine\n\n", o.repeat);
  std::printf("%-12s %-3s %3s | %17s | %17s | %7s | %15s %15s | %9s\n", "network", "sch", "thr", "KLU",
              "default (ma41)", "ratio", "KLU factors", "default factors", "largest");
  std::printf("%-12s %-3s %3s | %8s %8s | %8s %8s | %7s | %7s %7s %7s %7s | %9s\n", "", "", "", "loop", "call", "loop",
              "call", "loop", "full", "refact", "full", "refact", "diff");
  largerun::Verdict verdict;
  double worst = 0.0;
  for (const std::string& net : o.nets) {
    const fs::path dir = o.work / ("ACTIVSg" + net + "_backends");
    if (!largerun::convert(o.data, net, dir, "DE", "KLU")) {
      std::cerr << "conversion of ACTIVSg" << net << " failed\n";
      return 1;
    }
    struct Config {
      const char* scheme;
      int threads;
    };
    for (const Config c : {Config{"IN", 1}, Config{"DE", 1}, Config{"DE", 8}}) {
      std::vector<double> loop[2], call[2];
      Result last[2];
      for (int k = 0; k < o.repeat; ++k)
        for (int b = 0; b < 2; ++b) {
          last[b] = run(dir, c.scheme, c.threads, b == 0 ? "KLU" : "ma41");
          loop[b].push_back(last[b].loop);
          call[b].push_back(last[b].call);
          verdict.holds(last[b].ok, "ACTIVSg" + net + " " + c.scheme + " on " + std::to_string(c.threads) +
                                        " thread(s) with " + (b == 0 ? "KLU" : "ma41") + ": a run did not finish");
        }
      const double ratio = median(loop[1]) / median(loop[0]);
      worst = std::max(worst, ratio);
      std::printf("%-12s %-3s %3d | %8.3f %8.3f | %8.3f %8.3f | %7.2f | %7lld %7lld %7lld %7lld | %9.1e\n",
                  ("ACTIVSg" + net).c_str(), c.scheme, c.threads, median(loop[0]), median(call[0]), median(loop[1]),
                  median(call[1]), ratio, static_cast<long long>(last[0].factors.full),
                  static_cast<long long>(last[0].factors.refactorisations),
                  static_cast<long long>(last[1].factors.full),
                  static_cast<long long>(last[1].factors.refactorisations),
                  largest_difference(last[0].final_voltages, last[1].final_voltages));
      std::fflush(stdout);
    }
  }
  std::printf("\nlargest ratio default / KLU: %.2f (target 1.2)\n", worst);
  verdict.at_most("largest ratio of the time loops, default / KLU", worst, 1.2);
  return verdict.status();
}
