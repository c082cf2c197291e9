// Helpers shared by the decomposed engine's kernels and loops: the parallel
// regions' conditions and chunks, the reports of the kernels, the gathering
// of floating-point exceptions from every thread, and largest magnitudes.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/fformat.hpp"
#include "core/ftypes.hpp"
#include "core/pass_output.hpp"
#include "core/simtime.hpp"  // time_head, the head of the engine's lines
#include "core/thread_team.hpp"

namespace decomp {

// The largest absolute value taken over an empty range.
constexpr double most_negative = std::numeric_limits<double>::lowest();
constexpr double huge = std::numeric_limits<double>::max();

// Whether a loop of `items` items forks a parallel region: its switch
// (PARALLEL_ON for units and controllers, PAR_SUBNETS for network systems)
// is on and every thread gets enough items to pay for starting the team:
// a network system is work enough on its own, a unit's residuals, Jacobian
// and solve take a few microseconds, a controller's update or a latency
// filter far less (the light items). A
// smaller loop runs on the calling thread: the same results, without a
// region whose threads would mostly wait at its barrier (and, on a loaded
// machine, wait for a time slice each).
// The thresholds are variables so that the tests can lower them to 1 and
// run their small cases in parallel regions.
extern std::int64_t units_per_thread;        // 4
extern std::int64_t light_items_per_thread;  // 32
// Rows of the transmission network's factors per thread before their
// substitutions are shared out (each row is a handful of operations).
extern std::int64_t rows_per_thread;  // 256
bool fork_units(std::int64_t items);
bool fork_light(std::int64_t items);
bool fork_systems(std::int64_t items);
bool fork_rows(std::int64_t rows);

// Chunks of the static schedules (never below 1, whatever the set-up wrote).
std::int32_t subnet_chunk();
std::int32_t dctl_chunk();

// The engine's parallel loops, on the program's own team (core/
// thread_team). region(fork, body) runs body() on every member of the
// team in use (team_members()) when fork holds, else once on the calling
// thread. Inside body the loops below share their items out over the
// team, or run them in order on a lone thread; they end without a barrier,
// and barrier() waits for the whole team. Sums over the threads go through
// atomics: the engine only sums counts.
inline bool in_team() { return team::in_team(); }
int team_members();
// The component loops' schedule ($OMP): shared chunks handed out
// dynamically or guided, or fixed ones. It is the run-time library's
// setting of the thread that starts a job, taken when the job starts: a
// member must not ask the library itself, which keeps a setting per thread
// (one of its own on a thread it did not start), or the members of one
// loop would share its items out in different ways.
struct LoopSchedule {
  team::Schedule kind = team::Schedule::shared;
  std::int32_t chunk = 1;
};
extern LoopSchedule component_schedule;
void take_component_schedule();
// What the members write in a region reaches the files after it, in the
// order of the loops and their items (core/pass_output): the order of the
// same work on one thread.
template <class Body>
void team_region(int members, Body&& body) {
  if (in_team()) return team::region(members, body);
  take_component_schedule();
  if (members < 2) return team::region(members, body);
  pass_output::Job job(members);
  team::region(members, [&] {
    job.enter(team::me());
    body();
    job.leave();
  });
}
template <class Body>
void region(bool fork, Body&& body) {
  team_region(fork ? team_members() : 1, body);
}
// A loop of a team's members tags what they write with its items.
template <class Share, class F>
void tagged_loop(Share&& share, F&& f) {
  if (!pass_output::keeping() || !in_team()) return share(f);
  pass_output::loop_begins();
  std::int64_t* const item = pass_output::item_tag();
  share([&f, item](std::int32_t i) {
    *item = i;
    f(i);
  });
  pass_output::loop_ends();
}
template <class F>
void runtime_loop(std::int32_t first, std::int32_t last, F&& f) {
  if (!in_team()) {
    for (std::int32_t i = first; i <= last; ++i) f(i);
    return;
  }
  tagged_loop([&](auto&& g) { team::shared_loop(first, last, component_schedule.chunk, component_schedule.kind, g); },
              f);
}
// Equal blocks with chunk 0, else round-robin chunks of that size.
template <class F>
void static_loop(std::int32_t first, std::int32_t last, std::int32_t chunk, F&& f) {
  tagged_loop([&](auto&& g) { team::static_loop(first, last, chunk, g); }, f);
}
inline void barrier() { team::barrier(); }

// A kernel's report: one line on the log, and the error flag raised while
// the log's lock is held. Safe from any thread.
void report_error(std::string_view line);

// Whether the error flag raised since the last retry of a step (or the start
// of the run) comes, at least in part, from a numerical failure: a kernel's
// report or a failed factorisation or solve. Such a failure raises the error
// flag alone and is retried; a stop message (a failed write, a model's or a
// controller's stop) raises the end flag with it and ends the run as an
// error. The retry forgets them.
bool numerical_failure_seen();
void forget_numerical_failures();

// Called by every thread at the end of each parallel region of the engine
// (and by the calling thread around its own work): the overflow, division by
// zero and invalid operation flags of the thread are added to the engine's
// record and cleared, so an exception raised on a worker thread is not lost.
void gather_fp_exceptions();
// True when any thread raised one of those exceptions since the last call;
// clears the record and the calling thread's flags.
bool take_fp_exceptions();
// Clears the flags of every thread the engine's regions may use and the
// engine's records, numerical failures included: what was raised before the
// run (or the resumption) is not the run's.
void clear_fp_exceptions();
// Runs f and returns the overflow, division by zero and invalid operation
// flags it raised (the FE_ bits), leaving the calling thread's flags as
// they were: for work done ahead of its time, whose exceptions are raised
// (feraiseexcept) when and if its results are used. The arithmetic of
// doubles is the SSE unit's, whose flags these are.
template <class F>
int exceptions_apart(F&& f) {
  const unsigned before = _mm_getcsr();
  _mm_setcsr(before & ~0x3Fu);
  f();
  const unsigned after = _mm_getcsr();
  _mm_setcsr((after & ~0x3Fu) | (before & 0x3Fu));
  return static_cast<int>(after & 0x3Fu) & (FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
}

// The end flag around the engine's sparse factorisations and solves. A
// back end reports its failures through the stop routine, which raises the
// end flag as well as the error flag; in the engine a failed factorisation
// or solve makes the step fail instead (retried above hmin, the end of the
// run at it), as every other numerical failure of a pass does. The end flag
// is therefore put back as it was before the call, unless a quit was asked
// for meanwhile.
bool end_flag_before_solver();
void keep_running_after_solver(bool ending_before);
// Quit requests (the termination signal) not yet served by the time loop.
extern std::atomic<std::int32_t> quit_requests;

// Largest |v[i]| for i = first .. last (1-based, inclusive); NaN entries do
// not count; most_negative for an empty range.
inline double largest_abs(const double* v, std::int32_t first, std::int32_t last) {
  double m = most_negative;
  for (std::int32_t i = first; i <= last; ++i) {
    const double a = std::abs(v[i]);
    if (a > m) m = a;
  }
  return m;
}

// m := a when a is larger (a NaN never is): the largest of values found by
// several threads, the same whatever order they come in.
inline void raise_to(std::atomic<double>& m, double a) {
  double seen = m.load(std::memory_order_relaxed);
  while (a > seen && !m.compare_exchange_weak(seen, a, std::memory_order_relaxed)) {
  }
}

// Sum of a[k] * b[k] for k = 0 .. n-1, from 0 in increasing index.
inline double dot(const double* a, const double* b, std::int32_t n) {
  double s = 0.0;
  for (std::int32_t k = 0; k < n; ++k) s += a[k] * b[k];
  return s;
}

// The continuous-trace line in the making. Pieces are appended by the
// engine's thread and the line is written whole, under the trace's lock,
// when it ends, so that a line a model writes from a worker thread never
// lands inside it. Nothing is kept or written when the trace is off.
void trace_piece(std::string_view piece);
void trace_end_line();
inline void trace_line(std::string_view line) {
  trace_piece(line);
  trace_end_line();
}
// Ends a line left unfinished (a step left early), so that what follows
// starts on its own line.
void trace_close_pending();

// Atomic store of true into a flag that several threads may raise.
inline void raise(logical& flag) { std::atomic_ref<logical>(flag).store(1, std::memory_order_relaxed); }

}  // namespace decomp
