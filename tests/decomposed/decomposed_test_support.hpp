// Building a case for the decomposed engine in-process: the start-up chain
// with the test model library loaded, the sparse analysis of every network
// system, and the engine's working data at the start of a run. Tests derive
// from comptest::EquipmentTest, which leaves no equipment behind.
#pragma once

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "integrated/integrated_test_support.hpp"
#include "network/frequency.hpp"
#include "network/net_topo.hpp"
#include "network/voltage.hpp"

namespace dectest {

using inttest::lines_of;  // the lines of a text, without their line feeds

inline std::string subnets_case() { return inttest::data_file("decomp_subnets.dat"); }
inline std::string twoport_case() { return inttest::data_file("decomp_twoport.dat"); }

// The records through the start-up chain, with the test model library
// loaded once the network is read; fails the test on a raised error flag.
inline void build_library_case(testsupport::LogCapture& log, const std::string& records, inttest::EchoLibrary& lib) {
  nettest::read_case(log, {records}, nettest::Upto::network);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  lib.load();
  ASSERT_NO_FATAL_FAILURE(inttest::build_case(log, records));
}

// The working data at the start of a run, as the engine's entry leaves
// them, at time 0 with steps of hbar by the settings' formula and every
// Jacobian to be refreshed.
inline void start_engine() {
  allocate_working_data();
  load_accepted_states();
  std::copy_n(VOLTAGE_mp_VX + 1, NBBUS, VOLTAGE_mp_VX_H + 1);
  std::copy_n(VOLTAGE_mp_VY + 1, NBBUS, VOLTAGE_mp_VY_H + 1);
  set_omegacoi(1.0);
  SIMTIME_mp_T_H[1] = SIMTIME_mp_T_H[2] = SIMTIME_mp_T_H[3] = 0.0;
  TSTEP = TSTEP_PREV = hbar;
  NSTEP_RESTART = 3;
  set_integration_formula();
  JAC_REFRESH = 1;
}

// A built case with the engine at the start of a run, and what must live
// as long as it.
struct StartedCase {
  testsupport::LogCapture log;
  inttest::EchoLibrary lib;
};

inline void start_case(StartedCase& c, const std::string& records) {
  ASSERT_NO_FATAL_FAILURE(build_library_case(c.log, records, c.lib));
  start_engine();
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << c.log.text();
}

// Runs f with the engine's loops on the calling thread (threads = 1) or in
// parallel regions of `threads` threads (from one item per thread on, so
// that the small cases fork too), and puts the set-up back.
template <class F>
void with_threads(int threads, F f) {
  const logical parallel = PARALLEL_ON, subnets = PAR_SUBNETS;
  const int before = omp_get_max_threads();
  const std::int64_t units = decomp::units_per_thread, light = decomp::light_items_per_thread,
                     rows = decomp::rows_per_thread;
  decomp::units_per_thread = decomp::light_items_per_thread = decomp::rows_per_thread = 1;
  PARALLEL_ON = threads > 1;
  PAR_SUBNETS = PARALLEL_ON && NET_TOPO_mp_NBSUBNET >= 1;
  omp_set_num_threads(threads);
  omp_set_schedule(omp_sched_dynamic, 1);
  f();
  omp_set_num_threads(before);
  decomp::units_per_thread = units;
  decomp::light_items_per_thread = light;
  decomp::rows_per_thread = rows;
  PARALLEL_ON = parallel;
  PAR_SUBNETS = subnets;
}

// A column-major n x n matrix, and x with A x = b by Gaussian elimination
// with partial pivoting: the tests' own dense algebra.
struct Dense {
  std::int32_t n = 0;
  std::vector<double> a;
  explicit Dense(std::int32_t size) : n(size), a(static_cast<std::size_t>(size) * size, 0.0) {}
  double& operator()(std::int32_t i, std::int32_t j) { return a[static_cast<std::size_t>(i + j * n)]; }
};

inline std::vector<double> solve(Dense A, std::vector<double> b) {
  const std::int32_t n = A.n;
  for (std::int32_t k = 0; k < n; ++k) {
    std::int32_t p = k;
    for (std::int32_t i = k + 1; i < n; ++i)
      if (std::abs(A(i, k)) > std::abs(A(p, k))) p = i;
    for (std::int32_t j = 0; j < n; ++j) std::swap(A(k, j), A(p, j));
    std::swap(b[k], b[p]);
    for (std::int32_t i = k + 1; i < n; ++i) {
      const double m = A(i, k) / A(k, k);
      for (std::int32_t j = k; j < n; ++j) A(i, j) -= m * A(k, j);
      b[i] -= m * b[k];
    }
  }
  std::vector<double> x(n);
  for (std::int32_t i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (std::int32_t j = i + 1; j < n; ++j) s -= A(i, j) * x[j];
    x[i] = s / A(i, i);
  }
  return x;
}

// Unit u's slab of a per-unit pool as a vector of its first n values.
template <class T>
std::vector<T> slab(const SlabPool<T>& p, std::int32_t u, std::int32_t n) {
  return std::vector<T>(p[u], p[u] + n);
}

}  // namespace dectest
