// Speed of the network equations on generated cases read through the real
// readers: a chain of 400 kV buses meshed by a chord from every third bus to
// the bus seven further (one branch in four a transformer), one machine at
// the first bus, all at a flat voltage. The line charging is small enough
// that no bus needs a mismatch load, and it keeps the admittance matrix
// regular. The branch table holds at most mxbra branches: past that many
// the remaining buses stay without branches (dead, identity blocks), which
// is what a 50,000-bus case comes to (about 30,000 buses energised).
//
// Times the structure building (topology lists and Jacobian structure),
// the assembly of the values (COMP_NET_JACOB), the mismatch
// (COMP_NET_MISM), and with each sparse back end the numeric
// refactorisation and one solve. The case is read once per size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "components/sync.hpp"
#include "run/get_settings.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/connectivity.hpp"
#include "network/net_jacob.hpp"
#include "network/network_equations.hpp"
#include "network/network_readers.hpp"
#include "network/sparse_solvers.hpp"
#include "network/topology.hpp"

namespace fs = std::filesystem;

namespace {

fs::path generate(int buses) {
  fs::path p = fs::temp_directory_path() / ("hovrin_jac_bench_" + std::to_string(buses) + ".dat");
  if (fs::exists(p)) return p;
  std::ofstream f(p);
  f << "$S_BASE 100. ;\nFNOM 50. ;\n";
  benchsupport::write_meshed_network(f, buses);
  f << "SYNC_MACH G1 N1 1. 1. 0. 0. 500. 500. 4. 0. 1. XT 0.15 2.0 0.3 0.25 1.9 0.5 0.3 0. 1. 0.005 8. 0.03 0.4 "
       "0.05 EXC CONSTANT TOR CONSTANT ;\n";
  return p;
}

// Reads the case of `buses` buses and builds everything up to the islands,
// unless it is the case already loaded. False when a step failed.
bool load_case(int buses) {
  static int loaded = 0;
  if (loaded == buses) return true;
  loaded = 0;
  if (!benchsupport::load_data_file(generate(buses).string())) return false;
  GET_SETTINGS();
  for (void (*step)() : {GET_NETWORK, GET_INIT_VOLTAGES, GET_SHUNTS, COMP_INIT_BUS_INJEC, ADD_DIST_BUSES, GET_SYNC_MACH,
                         GET_IMPLOADS, GET_ZONES, BUILD_NET_TOPOL_POINTERS, BUILD_DDM_TOPOL_POINTERS,
                         SIMUL_METHODS_mp_STRUC_JACOB, CONNECTIVITY_MOD_mp_CONNECTIVITY,
                         CONNECTIVITY_MOD_mp_CLEAR_NON_ENERG, COMP_INIT_VXVY}) {
    step();
    if (SETTINGS_mp_ERROR_FLAG) return false;
  }
  loaded = buses;
  return true;
}

bool prepare(benchmark::State& state) {
  if (!load_case(static_cast<int>(state.range(0)))) {
    state.SkipWithError("reading or building the case failed");
    return false;
  }
  state.counters["buses"] = NBBUS;
  state.counters["branches"] = NBBRA;
  state.counters["entries"] = NBNZNET;
  return true;
}

void BM_Structure(benchmark::State& state) {
  if (!prepare(state)) return;
  for (auto _ : state) {
    BUILD_NET_TOPOL_POINTERS();
    BUILD_DDM_TOPOL_POINTERS();
    SIMUL_METHODS_mp_STRUC_JACOB();
    benchmark::DoNotOptimize(NBNZEL);
  }
}

void BM_Assemble(benchmark::State& state) {
  if (!prepare(state)) return;
  for (auto _ : state) {
    COMP_NET_JACOB(0);
    benchmark::DoNotOptimize(JAC_VAL[JAC_PTR[1] - 1]);
  }
}

void BM_Mismatch(benchmark::State& state) {
  if (!prepare(state)) return;
  std::vector<double> F(2 * NBBUS + 1), x(integrated_state_count() + 1);
  for (std::int32_t i = 1; i < static_cast<std::int32_t>(x.size()); ++i) x[i] = XSYNC_H[3][i];
  const std::vector<std::int32_t> adx(ADXSYNC, ADXSYNC + SYNC_mp_NBSYNC + 1);
  for (auto _ : state) {
    COMP_NET_MISM(0, F.data(), x.data(), adx.data());
    benchmark::DoNotOptimize(F.data());
  }
}

// Analyses instance 0 with the back end and fills its values; false with
// the benchmark marked as failed when the analysis fails.
bool analyse(benchmark::State& state, const char* backend, bool factorise) {
  if (!prepare(state)) return false;
  SPARSE_SOLVER.assign(backend);
  COMP_NET_JACOB(0);
  std::int32_t ierr = 0;
  SPARSE_SOLVERS_mp_ANA_JACOB(0, ierr);
  if (ierr == 0 && factorise) SPARSE_SOLVERS_mp_FAC_JACOB(0, ierr);
  if (ierr != 0) state.SkipWithError("analysis or factorisation failed");
  return ierr == 0;
}

void release() {
  std::int32_t ierr = 0;
  SPARSE_SOLVERS_mp_FINALIZE_SPARSE_SOLVER(0, ierr);
}

void BM_Refactorise(benchmark::State& state, const char* backend) {
  if (!analyse(state, backend, false)) return;
  for (auto _ : state) {
    std::int32_t ierr = 0;
    SPARSE_SOLVERS_mp_FAC_JACOB(0, ierr);
    benchmark::DoNotOptimize(ierr);
  }
  release();
}

void BM_Solve(benchmark::State& state, const char* backend) {
  if (!analyse(state, backend, true)) return;
  const std::vector<double> b(2 * NBBUS, 1.0);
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

}  // namespace

BENCHMARK(BM_Structure)->Apply(sizes);
BENCHMARK(BM_Assemble)->Apply(sizes);
BENCHMARK(BM_Mismatch)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Refactorise, klu, "KLU")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Refactorise, ma41, "ma41")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Solve, klu, "KLU")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Solve, ma41, "ma41")->Apply(sizes);
BENCHMARK_MAIN();
