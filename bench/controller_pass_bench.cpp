// The decomposed scheme's pass over the discrete controllers, on 1, 2, 4
// and 8 threads: the 10,000-bus meshed network of bench_support with 3,000
// tap changers, each on a transformer of its own, so that no two share
// anything and every controller is a group of its own (and one machine). The voltages are the
// load-flow ones: every tap changer finds its bus in its band, the usual
// state of a pass.
//
// Timed: the pass as the engine runs it (groups of controllers shared out
// as units of the static schedule, their trace lines ordered after it), and
// beside it the same controllers shared out one by one in record order, as
// the pass did before the groups: their ratio is what the groups cost where
// nothing is shared.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_support.hpp"
#include "components/dctl.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "run/get_settings.hpp"
#include "run/kalmir.hpp"
#include "run/openmp.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int buses = 10000;
constexpr int tap_changers = 3000;

fs::path generate() {
  fs::path p = fs::temp_directory_path() / "hovrin_controller_pass_bench.dat";
  if (fs::exists(p)) return p;
  std::ostringstream network;
  benchsupport::write_meshed_network(network, buses);
  std::ofstream f(p);
  f << "$S_BASE 100. ;\n$SCHEME DE ;\nFNOM 50. ;\n" << network.str();
  // One machine energises the network.
  f << "SYNC_MACH G1 N1 0. 0. 200. 50. 500. 450. 4. 1. 2. XT 0.15 2.0 0.35 0.25 1.8 0.5 0.25 0.1 6. 0.0025 6. 0.05 "
       "1. 0.05 EXC 1ST_ORDER 100. 0.1 0. 5. TOR 1ST_ORDER 0.3 7. 0.05 ;\n";
  std::istringstream lines(network.str());
  int n = 0;
  for (std::string key, name, from, to, rest; n < tap_changers && lines >> key >> name >> from >> to;) {
    std::getline(lines, rest);
    if (key == "TRFO") f << "DCTL LTC C" << ++n << " " << name << " " << to << " 1 90 110 21 0.01 30 10 ;\n";
  }
  return p;
}

bool load_case() {
  static bool loaded = false;
  if (loaded) return true;
  if (!benchsupport::load_data_file(generate().string())) return false;
  GET_SETTINGS();
  if (!run_startup_chain(false)) return false;
  allocate_working_data();
  group_run_controllers();
  SIMTIME_mp_T_H[3] = 1.0;
  loaded = !SETTINGS_mp_ERROR_FLAG && NBDCTL == tap_changers;
  return loaded;
}

bool prepare(benchmark::State& state) {
  if (!load_case()) {
    state.SkipWithError("reading or initialising the case failed");
    return false;
  }
  NB_THREADS = static_cast<std::int32_t>(state.range(0));
  OPENMP_mp_OPENMP_INIT();
  state.counters["controllers"] = NBDCTL;
  state.counters["threads"] = static_cast<double>(state.range(0));
  return true;
}

void BM_ControllerPass(benchmark::State& state) {
  if (!prepare(state)) return;
  for (auto _ : state) PAR_DCTL_UPDATE();
}

// The controllers one by one, in chunks of the controller chunk.
void BM_ControllerPassOneByOne(benchmark::State& state) {
  if (!prepare(state)) return;
  for (auto _ : state) {
    BEGIN_DCTL_PASS();
    decomp::region(decomp::fork_light(NBDCTL), [] {
      decomp::static_loop(1, NBDCTL, decomp::dctl_chunk(), [](std::int32_t i) {
        if (DCTLON[i] != 0) UPD_W_DCTL(i);
      });
      decomp::gather_fp_exceptions();
    });
    if (END_DCTL_PASS()) JAC_REFRESH = 1;
  }
}

void threads(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_ControllerPass)->Apply(threads);
BENCHMARK(BM_ControllerPassOneByOne)->Apply(threads);
BENCHMARK_MAIN();
