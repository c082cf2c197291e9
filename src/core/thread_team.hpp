// The program's own team of worker threads for the parallel loops.
//
// The workers live for the whole process and wait for work between jobs;
// a job runs one function on the first n members of the team, the calling
// thread being member 0, and returns when every member has finished it.
// Inside a job the members share loops out (static blocks or chunks taken
// from a shared counter) and meet at barriers; a barrier may end with a
// step run by the last member to arrive, while the others are still held.
//
// Every wait spins for a few microseconds, which is all it takes on a
// machine the run has to itself, and then sleeps on a futex, so that a
// member waiting for another never keeps the processor the other needs.
//
// A job started from inside a job does not start a team: it runs on the
// calling member alone, as a team of one (one level of parallelism).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace team {

// The calling thread's place in the job it runs: member 0 of 1 outside a
// job.
struct Membership {
  int me = 0;
  int size = 1;
  int loops = 0;  // shared-counter loops begun since the last barrier
};
Membership& membership();

inline int me() { return membership().me; }
inline int size() { return membership().size; }
inline bool in_team() { return membership().size > 1; }

// The members the program's parallel loops use: 1 when PARALLEL_ON is off,
// else the run-time's thread count in force ($NB_THREADS), lowered to the
// cap while the machine is busy with other work (the decomposed engine
// fits the cap to the processors it finds free).
int members_for_loops();
void set_members_cap(int cap);  // at least 1
int members_cap();

using JobFunction = void (*)(void*);

// Runs job(arg) on `members` members (at least 1; the workers are started
// the first time they are needed) and returns when all have finished.
void run(int members, JobFunction job, void* arg);

// Runs body() on `members` members, or on the calling thread alone when
// members < 2 or when called from inside a job.
template <class Body>
void region(int members, Body&& body) {
  if (members < 2 || in_team()) {
    Membership& m = membership();
    const Membership saved = m;
    m = Membership{};
    body();
    m = saved;
    return;
  }
  using B = std::remove_reference_t<Body>;
  run(members, [](void* p) { (*static_cast<B*>(p))(); }, const_cast<void*>(static_cast<const void*>(&body)));
}

// Every member waits until all have arrived. The last to arrive runs
// `last()` before any member goes on, so that what it writes is seen by
// all of them. Outside a team: last() at once.
void barrier();
template <class Last>
void barrier(Last&& last);

// Member 0 runs f while the others wait; then all go on (one meeting).
template <class F>
void master_then_meet(F&& f) {
  if (me() == 0) f();
  barrier();
}

// --- Work sharing ---------------------------------------------------------------------------
// The loops end without a barrier. Inside a team a static loop gives each
// member fixed items, whoever they are: equal blocks with chunk 0, else
// round-robin chunks; a shared loop hands out chunks from a counter to
// whichever member asks first, so a member that the machine holds up holds
// up only the chunk it took. Outside a team the items run in order.

template <class F>
void static_loop(std::int32_t first, std::int32_t last, std::int32_t chunk, F&& f) {
  const Membership& m = membership();
  if (m.size < 2) {
    for (std::int32_t i = first; i <= last; ++i) f(i);
    return;
  }
  const std::int64_t n = static_cast<std::int64_t>(last) - first + 1;
  if (n <= 0) return;
  if (chunk <= 0) {
    const std::int64_t q = n / m.size, r = n % m.size;
    const std::int64_t begin = first + q * m.me + std::min<std::int64_t>(m.me, r);
    const std::int64_t end = begin + q + (m.me < r ? 1 : 0);
    for (std::int64_t i = begin; i < end; ++i) f(static_cast<std::int32_t>(i));
    return;
  }
  for (std::int64_t b = first + static_cast<std::int64_t>(chunk) * m.me; b <= last;
       b += static_cast<std::int64_t>(chunk) * m.size) {
    const std::int64_t e = std::min<std::int64_t>(b + chunk - 1, last);
    for (std::int64_t i = b; i <= e; ++i) f(static_cast<std::int32_t>(i));
  }
}

enum class Schedule { fixed, shared, guided };

// Shared loops begun between two barriers that get a counter of their own;
// a later one shares its items out as a static loop (the same items run,
// whoever runs them).
constexpr int max_shared_loops = 16;
namespace detail {
std::atomic<std::int64_t>* next_shared_counter();
}

template <class F>
void shared_loop(std::int32_t first, std::int32_t last, std::int32_t chunk, Schedule kind, F&& f) {
  const Membership& m = membership();
  if (m.size < 2) {
    for (std::int32_t i = first; i <= last; ++i) f(i);
    return;
  }
  if (kind == Schedule::fixed) {
    static_loop(first, last, chunk, f);
    return;
  }
  const std::int64_t n = static_cast<std::int64_t>(last) - first + 1;
  std::atomic<std::int64_t>* counter = detail::next_shared_counter();
  if (!counter) {
    static_loop(first, last, chunk, f);
    return;
  }
  std::atomic<std::int64_t>& taken = *counter;
  if (n <= 0) return;
  const std::int64_t least = chunk > 0 ? chunk : 1;
  for (;;) {
    std::int64_t begin, count;
    if (kind == Schedule::guided) {
      begin = taken.load(std::memory_order_relaxed);
      do {
        if (begin >= n) return;
        count = std::max<std::int64_t>((n - begin + 2 * m.size - 1) / (2 * m.size), least);
      } while (!taken.compare_exchange_weak(begin, begin + count, std::memory_order_relaxed));
    } else {
      count = least;
      begin = taken.fetch_add(count, std::memory_order_relaxed);
      if (begin >= n) return;
    }
    const std::int64_t end = std::min(begin + count, n);
    for (std::int64_t i = begin; i < end; ++i) f(static_cast<std::int32_t>(first + i));
  }
}

// --- Counts for the benchmarks --------------------------------------------------------------

struct Counts {
  std::int64_t jobs = 0;      // jobs started on two members or more
  std::int64_t barriers = 0;  // barriers passed inside those jobs
  std::int64_t sleeps = 0;    // waits that ended asleep on the futex
};
Counts counts();

// --- Internals of barrier(last) ------------------------------------------------------------

namespace detail {
// True for the member that arrived last: it runs its step, then calls
// release(); the others return false once released.
bool arrive();
void release();
}  // namespace detail

template <class Last>
void barrier(Last&& last) {
  if (!in_team()) {
    last();
    return;
  }
  if (detail::arrive()) {
    last();
    detail::release();
  }
}

}  // namespace team
