// Speed of one Newton iteration of the integrated scheme on generated cases
// read through the real readers: a chain of 400 kV buses meshed by a chord
// from every third bus to the bus seven further (one branch in four a
// transformer), a machine with a first-order exciter and governor at every
// tenth bus, flat voltages (mismatch loads take up the rest).
//
// An iteration is timed as the engine makes it: the whole-system residual
// (network mismatch and discretised residuals of every unit) and the solve
// with the factors in place; and the same with the refill of every Jacobian
// value and the numeric refactorisation that a rebuild adds. The symbolic
// analysis is made once per case, outside the timing; the refill is also
// timed alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "integrated_setup.hpp"
#include "components/dctl.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "run/get_settings.hpp"
#include "core/simtime.hpp"
#include "integrated/integrated_engine.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/connectivity.hpp"
#include "network/frequency.hpp"
#include "network/net_jacob.hpp"
#include "network/network_readers.hpp"
#include "network/sparse_solvers.hpp"
#include "network/topology.hpp"

namespace fs = std::filesystem;

namespace {

fs::path generate(int buses) {
  fs::path p = fs::temp_directory_path() / ("hovrin_int_bench_" + std::to_string(buses) + ".dat");
  if (fs::exists(p)) return p;
  std::ofstream f(p);
  f << "$S_BASE 100. ;\n$SCHEME IN ;\nFNOM 50. ;\n";
  benchsupport::write_meshed_network(f, buses);
  for (int i = 1; i <= buses && i / 10 < mxsync; i += 10)
    f << "SYNC_MACH G" << i << " N" << i
      << " 0. 0. 200. 50. 500. 450. 4. 1. 2. XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0.1 6. 0.0025 6. 0.05 1. 0.05 "
         "EXC 1ST_ORDER 100. 0.1 0. 5. TOR 1ST_ORDER 0.3 7. 0.05 ;\n";
  return p;
}

integrated::Engine engine;

// Reads and initialises the case of `buses` buses, analyses instance 0 with
// the back end and sets up the engine at the start of a step, unless that
// case and back end are loaded already. False when a step failed.
bool load_case(int buses, const char* backend) {
  static int loaded = 0;
  static std::string loaded_backend;
  if (loaded == buses && loaded_backend == backend) return true;
  if (loaded != 0) {
    std::int32_t ierr = 0;
    SPARSE_SOLVERS_mp_FINALIZE_SPARSE_SOLVER(0, ierr);
  }
  loaded = 0;
  if (!benchsupport::load_data_file(generate(buses).string())) return false;
  GET_SETTINGS();
  SPARSE_SOLVER.assign(backend);
  for (void (*step)() : {GET_NETWORK, GET_INIT_VOLTAGES, GET_SHUNTS, COMP_INIT_BUS_INJEC, ADD_DIST_BUSES, GET_SYNC_MACH,
                         GET_TWOP, GET_INJ, GET_IMPLOADS, GET_ZONES, BUILD_NET_TOPOL_POINTERS, BUILD_DDM_TOPOL_POINTERS,
                         SIMUL_METHODS_mp_STRUC_JACOB, CONNECTIVITY_MOD_mp_CONNECTIVITY,
                         CONNECTIVITY_MOD_mp_CLEAR_NON_ENERG, GET_DCTL, COMP_INIT_XSYNC, COMP_INIT_VXVY, COMP_INIT_XINJ,
                         COMP_INIT_XTWOP}) {
    step();
    if (SETTINGS_mp_ERROR_FLAG) return false;
  }
  if (!analyse_sparse_structures()) return false;

  if (!benchsupport::start_integrated_engine(engine) || SETTINGS_mp_ERROR_FLAG) return false;
  loaded = buses;
  loaded_backend = backend;
  return true;
}

bool prepare(benchmark::State& state, const char* backend) {
  if (!load_case(static_cast<int>(state.range(0)), backend)) {
    state.SkipWithError("reading, building or factorising the case failed");
    return false;
  }
  state.counters["buses"] = NBBUS;
  state.counters["machines"] = SYNC_mp_NBSYNC;
  state.counters["unknowns"] = engine.NBUNK;
  state.counters["entries"] = NBNZEL;
  return true;
}

// Residual and solve: what every iteration costs.
void residual_and_solve() {
  integrated::network_mismatch(engine);
  integrated::component_residuals(engine, SIMTIME_mp_T_H[3], true);
  std::int32_t ierr = 0;
  SPARSE_SOLVERS_mp_SUBS_RHS(0, engine.FSYS.data() + 1, 0, ierr);
  benchmark::DoNotOptimize(engine.FSYS.data());
}

void BM_Iteration(benchmark::State& state, const char* backend) {
  if (!prepare(state, backend)) return;
  for (auto _ : state) residual_and_solve();
}

void BM_IterationWithRefactorisation(benchmark::State& state, const char* backend) {
  if (!prepare(state, backend)) return;
  for (auto _ : state) {
    integrated::assemble_jacobian(engine, SIMTIME_mp_T_H[3]);
    std::int32_t ierr = 0;
    SPARSE_SOLVERS_mp_FAC_JACOB(0, ierr);
    residual_and_solve();
  }
}

// The refill alone, to tell it from the factorisation.
void BM_Assemble(benchmark::State& state) {
  if (!prepare(state, "KLU")) return;
  for (auto _ : state) {
    integrated::assemble_jacobian(engine, SIMTIME_mp_T_H[3]);
    benchmark::DoNotOptimize(JAC_VAL[NBNZEL]);
  }
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond); }

}  // namespace

BENCHMARK_CAPTURE(BM_Iteration, klu, "KLU")->Apply(sizes);
BENCHMARK_CAPTURE(BM_IterationWithRefactorisation, klu, "KLU")->Apply(sizes);
BENCHMARK(BM_Assemble)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Iteration, ma41, "ma41")->Apply(sizes);
BENCHMARK_CAPTURE(BM_IterationWithRefactorisation, ma41, "ma41")->Apply(sizes);
BENCHMARK_MAIN();
