// Reading speed of the data-record reader on generated files at the table's
// capacity: a million one-field records, and a quarter million records of
// eight fields (two million fields).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "core/fileio.hpp"
#include "core/records.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"

namespace fs = std::filesystem;

namespace {

// Writes the file into the temporary folder on first use; record i of the eight-field kind names
// buses Bi and Bi+1, so each LINE carries eight fields after its keyword.
fs::path generate(const std::string& name, int records, bool eight_fields) {
  fs::path p = fs::temp_directory_path() / name;
  // A file already there under this name is reused as it stands, without checking its contents.
  if (fs::exists(p)) return p;
  std::ofstream f(p);
  for (int i = 1; i <= records; ++i) {
    if (eight_fields)
      f << "LINE L" << i << " B" << i << " B" << i + 1 << " 0.0010 0.0100 0.0200 0.0200 500. ;\n";
    else
      f << "FNOM " << 50 + (i % 10) << " ;\n";
  }
  return p;
}

void read_file(benchmark::State& state, const fs::path& p) {
  const auto bytes = static_cast<std::int64_t>(fs::file_size(p));
  for (auto _ : state) {
    if (!benchsupport::load_data_file(p.string())) state.SkipWithError("reader failed");
    benchmark::DoNotOptimize(NBREC);
  }
  // Each iteration reads the whole file, so three iterations of a file of N bytes report 3N bytes
  // processed.
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["records"] = NBREC;
}

void BM_MillionOneFieldRecords(benchmark::State& state) {
  read_file(state, generate("hovrin_bench_1m.dat", 1000000, false));
}

void BM_TwoMillionFields(benchmark::State& state) {
  // 249990 records of eight fields give 1999920 fields.
  read_file(state, generate("hovrin_bench_2mf.dat", 249990, true));
}

}  // namespace

// Each benchmark runs exactly three iterations, each a full load of its file.
BENCHMARK(BM_MillionOneFieldRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TwoMillionFields)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
