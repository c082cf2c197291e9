// Scaling of the decomposed engine's per-unit kernels with threads, on a
// generated case read through the real readers: a 10,000-bus meshed 400 kV
// network, as many machines as the machine table holds (2,000, each with a
// 1ST_ORDER exciter and governor, at every fifth bus) and a restoring-load
// injector at every other bus, 10,000 units in all.
//
// Timed, on 1, 2, 4 and 8 threads: one refresh of every unit's Jacobian,
// LU factors, Schur factors, voltage derivatives, Schur block and reduction
// terms (with the network Jacobian, as the pass makes them), and the
// opening residuals of a pass. Every C++ allocation made inside the timed
// kernels is counted: the counter must read 0.
//
// And, on the same case: one numeric refactorisation and solve of the
// decomposed scheme's reduced transmission-network system (the units
// eliminated through their Schur blocks) against one refactorisation and
// solve of the integrated scheme's whole-system Jacobian, both with KLU
// after a symbolic analysis made once.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "integrated_setup.hpp"
#include "components/sync.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "integrated/integrated_engine.hpp"
#include "network/frequency.hpp"
#include "network/net_jacob.hpp"
#include "network/net_topo.hpp"
#include "network/sparse_solvers.hpp"
#include "run/get_settings.hpp"
#include "run/kalmir.hpp"
#include "run/openmp.hpp"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace fs = std::filesystem;

namespace {

constexpr int buses = 10000;

fs::path generate() {
  fs::path p = fs::temp_directory_path() / "hovrin_decomp_kernels_bench.dat";
  if (fs::exists(p)) return p;
  std::ofstream f(p);
  f << "$S_BASE 100. ;\n$SCHEME DE ;\nFNOM 50. ;\n";
  benchsupport::write_meshed_network(f, buses);
  int machines = 0;
  for (int i = 1; i <= buses; ++i) {
    if (i % 5 == 1 && machines < mxsync) {
      ++machines;
      f << "SYNC_MACH G" << i << " N" << i
        << " 0. 0. 200. 50. 500. 450. 4. 1. 2. XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0.1 6. 0.0025 6. 0.05 1. 0.05 "
           "EXC 1ST_ORDER 100. 0.1 0. 5. TOR 1ST_ORDER 0.3 7. 0.05 ;\n";
    } else {
      f << "INJEC LOAD LD" << i << " N" << i << " 0. 0. -20. -5. 1. 0.3 0. 0.3 1. 2. 2. 0.2 0. 0.3 1. 2. ;\n";
    }
  }
  return p;
}

integrated::Engine engine;

// Reads and initialises the case under the scheme ("DE" or "IN"), unless it
// is loaded already, and brings the scheme's Jacobians to a factorised state.
bool load_case(const char* scheme) {
  static std::string loaded;
  if (loaded == scheme) return true;
  if (!loaded.empty())
    for (std::int32_t s = 0; s <= NET_TOPO_mp_NBSUBNET; ++s) {
      std::int32_t ierr = 0;
      SPARSE_SOLVERS_mp_FINALIZE_SPARSE_SOLVER(s, ierr);
    }
  loaded.clear();
  if (!benchsupport::load_data_file(generate().string())) return false;
  GET_SETTINGS();
  SCHEME.assign(scheme);
  SPARSE_SOLVER.assign("KLU");
  if (!run_startup_chain(false) || !analyse_sparse_structures()) return false;
  set_omegacoi(1.0);
  SIMTIME_mp_T_H[1] = SIMTIME_mp_T_H[2] = SIMTIME_mp_T_H[3] = 0.0;
  if (SCHEME == "DE") {
    allocate_working_data();
    load_accepted_states();
    TSTEP = TSTEP_PREV = hmin;
    NSTEP_RESTART = 1;
    set_integration_formula();
    PARALLEL_ON = 0;
    JAC_REFRESH = 1;
    std::fill(FCOMP.begin(), FCOMP.end(), 0.0);
    PAR_NET_RESIDUALS();
    PAR_COMP_JACOBIANS();
    PAR_SCHUR_INSERT();
    reduce_transmission_rhs();
    factorise_transmission_network();
  } else {
    if (!benchsupport::start_integrated_engine(engine)) return false;
  }
  if (SETTINGS_mp_ERROR_FLAG) return false;
  loaded = scheme;
  return true;
}

// The thread set-up of a run with `threads` threads, as the program makes it.
void set_threads(int threads) {
  NB_THREADS = threads;
  CHUNK_INJS = 0;
  OPENMP_mp_OPENMP_INIT();
  PAR_SUBNETS = PARALLEL_ON && NET_TOPO_mp_NBSUBNET >= 1;
}

bool prepare(benchmark::State& state) {
  if (!load_case("DE")) {
    state.SkipWithError("reading or initialising the case failed");
    return false;
  }
  set_threads(static_cast<int>(state.range(0)));
  state.counters["machines"] = SYNC_mp_NBSYNC;
  state.counters["units"] = NB_UNITS;
  state.counters["threads"] = static_cast<double>(state.range(0));
  return true;
}

void BM_RefreshEveryUnit(benchmark::State& state) {
  if (!prepare(state)) return;
  NBINJJAC = 0;
  long allocated = 0;
  for (auto _ : state) {
    JAC_REFRESH = 1;
    const long before = allocations.load();
    PAR_COMP_JACOBIANS();
    allocated += allocations.load() - before;
  }
  state.counters["unit_jacobians_per_refresh"] = static_cast<double>(NBINJJAC) / static_cast<double>(state.iterations());
  state.counters["allocations"] = static_cast<double>(allocated);
}

void BM_OpeningResiduals(benchmark::State& state) {
  if (!prepare(state)) return;
  long allocated = 0;
  for (auto _ : state) {
    const long before = allocations.load();
    PAR_NET_RESIDUALS();
    allocated += allocations.load() - before;
  }
  state.counters["allocations"] = static_cast<double>(allocated);
}

// One numeric refactorisation of instance 0 and one solve from `rhs`.
void factor_and_solve(benchmark::State& state, const std::vector<double>& rhs) {
  std::vector<double> v(rhs.size());
  for (auto _ : state) {
    std::int32_t ierr = 0;
    SPARSE_SOLVERS_mp_FAC_JACOB(0, ierr);
    v = rhs;
    SPARSE_SOLVERS_mp_SUBS_RHS(0, v.data(), 0, ierr);
    benchmark::DoNotOptimize(v.data());
  }
}

void BM_ReducedSystemFactorSolve(benchmark::State& state) {
  if (!load_case("DE")) {
    state.SkipWithError("reading or initialising the case failed");
    return;
  }
  const std::int32_t n = 2 * (SUBNETPTR[1] - SUBNETPTR[0]);
  factor_and_solve(state, std::vector<double>(NETMISM.begin() + 1, NETMISM.begin() + 1 + n));
  state.counters["unknowns"] = n;
  state.counters["entries"] = JAC_PTR[1] - JAC_PTR[0];
}

void BM_IntegratedFactorSolve(benchmark::State& state) {
  if (!load_case("IN")) {
    state.SkipWithError("reading or initialising the case failed");
    return;
  }
  factor_and_solve(state, std::vector<double>(engine.FSYS.begin() + 1, engine.FSYS.end()));
  state.counters["unknowns"] = engine.NBUNK;
  state.counters["entries"] = NBNZEL;
}

void threads(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_RefreshEveryUnit)->Apply(threads);
BENCHMARK(BM_OpeningResiduals)->Apply(threads);
BENCHMARK(BM_ReducedSystemFactorSolve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntegratedFactorSolve)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
