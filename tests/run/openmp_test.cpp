/*
 * Drives the OpenMP start-up routine through its global settings and checks what it decides:
 * whether parallel computing is on, the thread count, the schedule, the chunk sizes and the lines
 * it logs. Each case goes through run, which fills the globals, calls the start-up routine once
 * and returns the text LogCapture collected. Expected texts are built from omp_get_num_procs, so
 * they hold on any machine.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <string>

#include "components/dctl.hpp"
#include "components/sync.hpp"
#include "components/udim.hpp"
#include "run/openmp.hpp"
#include "core/settings.hpp"
#include "network/net_topo.hpp"
#include "support/log_capture.hpp"

using testsupport::LogCapture;

namespace {

// Fields follow the brace initialisers used below: scheme, threads, schedule, the injector chunk,
// then counts of controllers, sub-networks, machines and injectors.
struct Setup {
  const char* scheme;
  std::int32_t threads;
  const char* schedule;
  std::int32_t chunk_injs;
  std::int32_t controllers, subnets, machines, injectors;
};

std::string run(LogCapture& log, const Setup& s) {
  SCHEME.assign(s.scheme);
  NB_THREADS = s.threads;
  OMP_SCHEDULE.assign(s.schedule);
  CHUNK_INJS = s.chunk_injs;
  // The controller and sub-network chunks start at zero, so the routine works them out. A nonzero
  // chunk_injs from the case, such as 7 below, is kept as given.
  CHUNK_DCTLS = 0;
  CHUNK_SUBS = 0;
  NBDCTL = s.controllers;
  NET_TOPO_mp_NBSUBNET = s.subnets;
  SYNC_mp_NBSYNC = s.machines;
  UDIM_mp_NBINJ = s.injectors;
  // Cleared before each call, so each expectation reads this call's decision rather than an
  // earlier case's.
  PARALLEL_ON = 0;
  OPENMP_mp_OPENMP_INIT();
  return log.text();
}

std::string n(int v) { return std::to_string(v); }

}  // namespace

TEST(ThreadSetUp, Decisions) {
  const int cpus = omp_get_num_procs();
  {
    LogCapture log;
    // The integrated scheme switches parallel computing off even with three threads asked for, and
    // leaves every chunk at zero.
    EXPECT_EQ(run(log, {"IN", 3, "DYN", 0, 4, 2, 5, 5}), "**Parallel computing deactivated (integrated scheme)**\n");
    EXPECT_FALSE(PARALLEL_ON);
    EXPECT_EQ(CHUNK_SUBS, 0);
    EXPECT_EQ(CHUNK_INJS, 0);
  }
  {
    LogCapture log;
    EXPECT_EQ(run(log, {"DE", 1, "DYN", 0, 0, 3, 4, 6}),
              "**Parallel computing deactivated by user because $NB_THREADS=1 in settings**\n");
    EXPECT_FALSE(PARALLEL_ON);
    EXPECT_EQ(CHUNK_DCTLS, 1);
    EXPECT_EQ(CHUNK_SUBS, 3);
    EXPECT_EQ(CHUNK_INJS, 10);
  }
  {
    LogCapture log;
    const std::string out = run(log, {"DE", 0, "DYN", 0, 0, 0, 0, 0});
    // rfind with position 0 checks that the log starts with this text.
    EXPECT_EQ(out.rfind("**Number of threads forced equal to CPUs because $NB_THREADS=0<=0 in settings**\n\n"
                        "**Parallel computing activated (threads: " + n(cpus) + " -- scheduling: DYNAMIC",
                        0),
              0u)
        << out;
    EXPECT_TRUE(PARALLEL_ON);
    EXPECT_EQ(NB_THREADS, cpus);
  }
  {
    LogCapture log;
    const std::string out = run(log, {"DE", cpus + 1, "GUI", 0, 0, 0, 0, 0});
    EXPECT_EQ(out.rfind("**Number of threads demanded (" + n(cpus + 1) +
                            ") is bigger than number of physical CPUs: " + n(cpus) + "**\n"
                            "**This can lead to slower instead of faster executions in parallel**\n\n"
                            "**Parallel computing activated (threads: " + n(cpus + 1) + " -- scheduling: GUIDED",
                        0),
              0u)
        << out;
    EXPECT_EQ(NB_THREADS, cpus + 1);
  }
}

TEST(ThreadSetUp, ChunksAndSchedule) {
  LogCapture log;
  // Four threads whatever the machine: a demand above the processor count is kept.
  const std::string out = run(log, {"DE", 4, "STA", 0, 9, 10, 20, 20});
  // Worked chunks: 20 injectors over 4 threads give 5, 9 controllers give 2 and 10 sub-networks
  // give 2.
  EXPECT_NE(out.find("**Parallel computing activated (threads: 4 -- scheduling: STATIC -- chunk_injs:    5  "
                     "-- chunk_dctls:    2  -- chunk_subs:    2)**\n"),
            std::string::npos)
      << out;
  omp_sched_t kind;
  int chunk = 0;
  omp_get_schedule(&kind, &chunk);
  EXPECT_EQ(kind, omp_sched_static);
  EXPECT_EQ(chunk, 5);
  EXPECT_EQ(omp_get_max_active_levels(), 1);

  LogCapture log2;
  // Three sub-networks on four threads still get a chunk of 1; a chunk given
  // in the settings is kept; a lower-case schedule is not recognised.
  const std::string out2 = run(log2, {"DE", 4, "sta", 7, 0, 3, 1, 0});
  EXPECT_NE(out2.find("scheduling: DYNAMIC -- chunk_injs:    7  -- chunk_dctls:    1  -- chunk_subs:    1)**"),
            std::string::npos)
      << out2;
}
