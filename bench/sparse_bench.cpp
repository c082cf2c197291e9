// Speed of the sparse solver front with each back end on synthetic meshed
// networks: buses on a square grid, each grid edge a branch with
// probability 0.75 (about 1.5 branches per bus), a 2x2 block per bus and
// two per branch as the Jacobian structure lays them out, random
// non-symmetric values with diagonally dominant bus blocks. Times the
// symbolic analysis (with the release of the instance), the numeric
// refactorisation and one solve.
//
// The KLU back end writes a status line on standard output at every
// conversion; it is sent to /dev/null and the report goes to the original
// standard output.
#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <vector>

#include "core/settings.hpp"
#include "network/net_jacob.hpp"
#include "network/net_topo.hpp"
#include "network/sparse_solvers.hpp"

namespace {

// Writes the network of `nbus` buses as instance 0 of the decomposed scheme.
void build_network(std::int32_t nbus) {
  std::mt19937 rng(static_cast<unsigned>(nbus));
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::bernoulli_distribution keep(0.75);
  std::int32_t e = 1;
  auto block = [&](std::int32_t a, std::int32_t b, double diag) {
    for (std::int32_t i = 0; i < 2; ++i)
      for (std::int32_t j = 0; j < 2; ++j) {
        JAC_IROW[e] = 2 * a - 1 + i;
        JAC_ICOL[e] = 2 * b - 1 + j;
        JAC_VAL[e] = u(rng) + (i == j ? diag : 0.0);
        ++e;
      }
  };
  for (std::int32_t k = 1; k <= nbus; ++k) block(k, k, 8.0);
  const auto width = static_cast<std::int32_t>(std::ceil(std::sqrt(static_cast<double>(nbus))));
  for (std::int32_t k = 1; k <= nbus; ++k) {
    const std::int32_t right = k % width != 0 ? k + 1 : 0, below = k + width;
    for (std::int32_t m : {right, below})
      if (m >= 1 && m <= nbus && keep(rng)) {
        block(k, m, 0.0);
        block(m, k, 0.0);
      }
  }
  SCHEME.assign("DE");
  NET_TOPO_mp_NBSUBNET = 0;
  SUBNETPTR[0] = 1;
  SUBNETPTR[1] = nbus + 1;
  JAC_PTR[0] = 1;
  JAC_PTR[1] = e;
  NBNZNET = NBNZEL = e - 1;
}

// Builds the network and selects the back end; false (with the benchmark
// marked as failed) when the analysis fails.
bool prepare(benchmark::State& state, const char* backend, bool factorise) {
  build_network(static_cast<std::int32_t>(state.range(0)));
  SPARSE_SOLVER.assign(backend);
  std::int32_t ierr = 0;
  SPARSE_SOLVERS_mp_ANA_JACOB(0, ierr);
  if (ierr == 0 && factorise) SPARSE_SOLVERS_mp_FAC_JACOB(0, ierr);
  if (ierr != 0) state.SkipWithError("analysis or factorisation failed");
  state.counters["entries"] = NBNZEL;
  return ierr == 0;
}

void release() {
  std::int32_t ierr = 0;
  SPARSE_SOLVERS_mp_FINALIZE_SPARSE_SOLVER(0, ierr);
}

void BM_Analyse(benchmark::State& state, const char* backend) {
  if (!prepare(state, backend, false)) return;
  release();
  for (auto _ : state) {
    std::int32_t ierr = 0;
    SPARSE_SOLVERS_mp_ANA_JACOB(0, ierr);
    SPARSE_SOLVERS_mp_FINALIZE_SPARSE_SOLVER(0, ierr);
    benchmark::DoNotOptimize(ierr);
  }
}

void BM_Refactorise(benchmark::State& state, const char* backend) {
  if (!prepare(state, backend, false)) return;
  for (auto _ : state) {
    std::int32_t ierr = 0;
    SPARSE_SOLVERS_mp_FAC_JACOB(0, ierr);
    benchmark::DoNotOptimize(ierr);
  }
  release();
}

void BM_Solve(benchmark::State& state, const char* backend) {
  if (!prepare(state, backend, true)) return;
  const std::vector<double> b(2 * state.range(0), 1.0);
  std::vector<double> x(b.size());
  for (auto _ : state) {
    x = b;
    std::int32_t ierr = 0;
    SPARSE_SOLVERS_mp_SUBS_RHS(0, x.data(), 0, ierr);
    benchmark::DoNotOptimize(x.data());
  }
  release();
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_Analyse, klu, "KLU")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Analyse, ma41, "ma41")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Refactorise, klu, "KLU")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Refactorise, ma41, "ma41")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Solve, klu, "KLU")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Solve, ma41, "ma41")->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::fflush(stdout);
  const int report_fd = dup(STDOUT_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY);
  if (report_fd < 0 || null_fd < 0) return 1;
  dup2(null_fd, STDOUT_FILENO);
  close(null_fd);
  __gnu_cxx::stdio_filebuf<char> buf(report_fd, std::ios::out);
  std::ostream report(&buf);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&report);
  reporter.SetErrorStream(&report);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
