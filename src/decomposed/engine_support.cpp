/*
 * Implements the engine's shared helpers. The fork tests compare a loop's item count with a
 * per-thread threshold times the team size. Kernel reports and failed solves set a
 * numerical-failure flag that the retry logic reads and later forgets. Floating-point exception
 * flags are moved from each thread into one atomic record at region ends and read out once by
 * take_fp_exceptions. Continuous-trace pieces build up in one string that is written whole under
 * the output lock.
 */
#include "decomposed/engine_support.hpp"

#include <cfenv>
#include <mutex>

#include <omp.h>

#include "core/fileio.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "decomposed/simul_decomp_mod.hpp"

namespace decomp {

namespace {

// Inexact and underflow are left out, so ordinary rounding never marks a pass.
constexpr int watched = FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;

std::atomic<bool> fp_raised{false};
std::atomic<bool> numerical_failure{false};

std::string pending_line;

}  // namespace

std::atomic<std::int32_t> quit_requests{0};
std::int64_t units_per_thread = 4;
std::int64_t light_items_per_thread = 32;
std::int64_t rows_per_thread = 256;

bool end_flag_before_solver() { return SETTINGS_mp_END_SIMUL; }

void keep_running_after_solver(bool ending_before) {
  // A solver failure counts as numerical, so the step is retried. The end flag is cleared again
  // only if it was off before the call and no quit or outside end request has come since.
  numerical_failure.store(true, std::memory_order_relaxed);
  if (!ending_before && quit_requests.load() == 0 && !END_ASKED_OUTSIDE.load()) SETTINGS_mp_END_SIMUL = false;
}

int team_members() { return team::members_for_loops(); }

LoopSchedule component_schedule;

void take_component_schedule() {
  omp_sched_t kind = omp_sched_dynamic;
  int chunk = 0;
  omp_get_schedule(&kind, &chunk);
  component_schedule.chunk = chunk;
  // The monotonic modifier is masked off so that static and guided are still recognised. Dynamic,
  // auto and any other kind map to shared.
  switch (static_cast<omp_sched_t>(kind & ~omp_sched_monotonic)) {
    case omp_sched_static: component_schedule.kind = team::Schedule::fixed; break;
    case omp_sched_guided: component_schedule.kind = team::Schedule::guided; break;
    default: component_schedule.kind = team::Schedule::shared; break;
  }
}

// For example, with 8 members a unit loop forks only from 4 × 8 = 32 items.
bool fork_units(std::int64_t items) { return PARALLEL_ON && items >= units_per_thread * team_members(); }
bool fork_light(std::int64_t items) { return PARALLEL_ON && items >= light_items_per_thread * team_members(); }
bool fork_rows(std::int64_t rows) { return PARALLEL_ON && rows >= rows_per_thread * team_members(); }
bool fork_systems(std::int64_t items) { return PAR_SUBNETS && items >= team_members(); }

std::int32_t subnet_chunk() { return std::max<std::int32_t>(CHUNK_SUBS, 1); }
std::int32_t dctl_chunk() { return std::max<std::int32_t>(CHUNK_DCTLS, 1); }

void report_error(std::string_view line) {
  std::lock_guard<std::mutex> g(LOG_FILE_LOCK);
  fio::write_line(UNITS_mp_LOG, line);
  SETTINGS_mp_ERROR_FLAG = true;
  numerical_failure.store(true, std::memory_order_relaxed);
}

bool numerical_failure_seen() { return numerical_failure.load(std::memory_order_relaxed); }

void forget_numerical_failures() { numerical_failure.store(false, std::memory_order_relaxed); }

void gather_fp_exceptions() {
  if (std::fetestexcept(watched) != 0) {
    fp_raised.store(true, std::memory_order_relaxed);
    // Only the watched flags are cleared, and only after they are recorded.
    std::feclearexcept(watched);
  }
}

void clear_fp_exceptions() {
  // Each thread has its own flags, and a pool thread keeps what earlier
  // work in the process left there: an earlier run, or a region that does
  // not gather. Every thread the engine's regions may use starts clean.
  team::region(team_members(), [] { std::feclearexcept(FE_ALL_EXCEPT); });
  fp_raised.store(false, std::memory_order_relaxed);
  forget_numerical_failures();
}

bool take_fp_exceptions() {
  gather_fp_exceptions();
  // The exchange reads and resets the record in one step, so one raise is reported to one caller
  // only.
  return fp_raised.exchange(false, std::memory_order_relaxed);
}

}  // namespace decomp

namespace decomp {

void trace_piece(std::string_view piece) {
  if (SETTINGS_mp_DISP_CONT) pending_line.append(piece);
}

void trace_end_line() {
  if (!SETTINGS_mp_DISP_CONT) return;
  {
    std::lock_guard<std::mutex> g(OUT_FILE_LOCK);
    fio::write_line(UNITS_mp_OUT, pending_line);
  }
  pending_line.clear();
}

void trace_close_pending() {
  // With the trace off nothing is ever appended, so this writes nothing.
  if (!pending_line.empty()) trace_end_line();
}

}  // namespace decomp
