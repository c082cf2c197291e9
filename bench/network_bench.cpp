// Reading speed of the network readers on generated cases: a chain of
// 400 kV buses, each with its load-flow voltage, meshed by lines, with a
// transformer, a shunt and an impedance load every tenth bus and a zone
// every hundred buses. The record table is loaded once; each iteration
// runs the network steps of the start-up on it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "core/fileio.hpp"
#include "run/get_settings.hpp"
#include "core/records.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/network_readers.hpp"

namespace fs = std::filesystem;

namespace {

fs::path generate(int buses) {
  fs::path p = fs::temp_directory_path() / ("hovrin_net_bench_" + std::to_string(buses) + ".dat");
  if (fs::exists(p)) return p;
  std::ofstream f(p);
  const int gens = buses / 10;
  for (int i = 1; i <= buses - gens; ++i) f << "BUS N" << i << " 400. ;\n";
  for (int g = 1; g <= gens; ++g) f << "BUS G" << g << " 20. ;\n";
  const int net = buses - gens;
  for (int i = 1; i < net; ++i) f << "LINE L" << i << " N" << i << " N" << i + 1 << " 1.6 16. 200. 1500. 1 ;\n";
  for (int i = 1; i + 7 <= net; i += 3) f << "LINE M" << i << " N" << i << " N" << i + 7 << " 3.2 32. 400. 1500. 1 ;\n";
  for (int g = 1; g <= gens; ++g)
    f << "TRFO T" << g << " G" << g << " N" << (g * 9) % net + 1 << " 0 0.3 12. 0. 104. 500. 0 0 0 0 0 1 ;\n";
  for (int i = 1; i <= net; ++i)
    f << "LFRESV N" << i << " " << 1.0 + 0.01 * std::sin(i) << " " << -0.001 * (i % 97) << " ;\n";
  for (int g = 1; g <= gens; ++g) f << "LFRESV G" << g << " 1.02 0.05 ;\n";
  for (int i = 1; i <= net; i += 10) f << "SHUNT C" << i << " N" << i << " 50. 1 ;\n";
  for (int i = 5; i <= net; i += 10) f << "IMPLOAD P" << i << " N" << i << " 0. 0. 100. 20. ;\n";
  for (int z = 0; z * 100 < net; ++z) {
    f << "ZONE Z" << z;
    for (int i = z * 100 + 1; i <= std::min(net, z * 100 + 100); ++i) f << " N" << i;
    f << " ;\n";
  }
  return p;
}

void load(const fs::path& p) {
  if (benchsupport::load_data_file(p.string())) GET_SETTINGS();
}

void read_network(benchmark::State& state) {
  load(generate(static_cast<int>(state.range(0))));
  if (SETTINGS_mp_ERROR_FLAG) state.SkipWithError("records failed");
  for (auto _ : state) {
    for (void (*step)() : {GET_NETWORK, GET_INIT_VOLTAGES, GET_SHUNTS, COMP_INIT_BUS_INJEC, ADD_DIST_BUSES, GET_IMPLOADS,
                           GET_ZONES}) {
      step();
      if (SETTINGS_mp_ERROR_FLAG) state.SkipWithError("network reading failed");
    }
    benchmark::DoNotOptimize(NBBRA);
  }
  state.counters["buses"] = NBBUS;
  state.counters["branches"] = NBBRA;
  fio::close(UNITS_mp_LOG);
}

}  // namespace

BENCHMARK(read_network)->Arg(10000)->Arg(25000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
