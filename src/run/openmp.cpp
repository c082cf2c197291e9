#include "run/openmp.hpp"

#include <omp.h>

#include <string>

#include "components/dctl.hpp"
#include "components/sync.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/settings.hpp"
#include "core/tokenize.hpp"
#include "core/units.hpp"
#include "network/net_topo.hpp"

// OpenBLAS, when it is the BLAS the program was linked with, has its own
// thread pool; the reference BLAS has none and the setter is then absent.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));

std::int32_t NB_CPUS = 0;

namespace {

// An integer written without blanks.
std::string num(std::int32_t v) { return std::string(ltrim(TOKENIZE_mp_INT2STR10(v))); }

void log_line(const std::string& s = {}) { fio::write_line(UNITS_mp_LOG, s); }

std::int32_t at_least_one(std::int32_t v) { return v < 1 ? 1 : v; }

void set_linear_algebra_threads(std::int32_t n) {
  if (openblas_set_num_threads && n > 0) openblas_set_num_threads(n);
}

}  // namespace

void OPENMP_mp_OPENMP_INIT() {
  NB_CPUS = omp_get_num_procs();
  const std::int32_t nb_injections = SYNC_mp_NBSYNC + UDIM_mp_NBINJ;
  const bool decomposed = SCHEME == "DE";

  if (!decomposed) {
    log_line("**Parallel computing deactivated (integrated scheme)**");
    PARALLEL_ON = 0;
  } else if (NB_CPUS < 1) {
    log_line("**Something is terribly wrong. I sense " + num(NB_CPUS) + " cores on this computer**");
    log_line("**Proceeding in sequential mode (1 threads) and hope for the best**");
    log_line();
    NB_THREADS = 1;
    PARALLEL_ON = 0;
  } else if (NB_THREADS <= 0) {
    log_line("**Number of threads forced equal to CPUs because $NB_THREADS=" + num(NB_THREADS) + "<=0 in settings**");
    log_line();
    NB_THREADS = NB_CPUS;
    PARALLEL_ON = 1;
  } else if (NB_THREADS > NB_CPUS) {
    log_line("**Number of threads demanded (" + num(NB_THREADS) + ") is bigger than number of physical CPUs: " +
             num(NB_CPUS) + "**");
    log_line("**This can lead to slower instead of faster executions in parallel**");
    log_line();
    PARALLEL_ON = 1;
  } else if (NB_THREADS == 1) {
    log_line("**Parallel computing deactivated by user because $NB_THREADS=" + num(NB_THREADS) + " in settings**");
    PARALLEL_ON = 0;
    CHUNK_DCTLS = at_least_one(NBDCTL);
    CHUNK_SUBS = at_least_one(NET_TOPO_mp_NBSUBNET);
    CHUNK_INJS = at_least_one(nb_injections);
  } else {
    PARALLEL_ON = 1;
  }

  // In the integrated scheme a thread count of 0 or less keeps the run-time's own.
  if (NB_THREADS > 0) omp_set_num_threads(NB_THREADS);
  // The dense linear algebra is called inside the decomposed engine's
  // parallel loops and must then stay on one thread.
  set_linear_algebra_threads(decomposed ? 1 : NB_THREADS);

  if (!PARALLEL_ON) return;

  omp_set_max_active_levels(1);
  CHUNK_DCTLS = at_least_one(NBDCTL / NB_THREADS);
  CHUNK_SUBS = at_least_one(NET_TOPO_mp_NBSUBNET / NB_THREADS);
  if (CHUNK_INJS == 0) CHUNK_INJS = at_least_one(nb_injections / (2 * NB_THREADS));

  std::string line = "**Parallel computing activated (threads: " + num(NB_THREADS) + " -- scheduling: ";
  const std::string_view kind = OMP_SCHEDULE.view().substr(0, 3);
  if (kind == "STA") {
    omp_set_schedule(omp_sched_static, CHUNK_INJS);
    line += "STATIC";
  } else if (kind == "GUI") {
    omp_set_schedule(omp_sched_guided, CHUNK_INJS);
    line += "GUIDED";
  } else {
    omp_set_schedule(omp_sched_dynamic, CHUNK_INJS);
    line += "DYNAMIC";
  }
  line += " -- chunk_injs: " + ff::I(CHUNK_INJS, 4) + " " + " -- chunk_dctls: " + ff::I(CHUNK_DCTLS, 4) + " " +
          " -- chunk_subs: " + ff::I(CHUNK_SUBS, 4) + ")**";
  log_line(line);
}
