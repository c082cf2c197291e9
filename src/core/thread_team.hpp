// The program's own team of worker threads for the parallel loops.
//
// The workers live for the whole process and wait for work between jobs;
// a job runs one function on the first n members of the team, the calling
// thread being member 0, and returns when every member has finished it.
// Inside a job the members share loops out (static blocks or chunks taken
// from a shared counter) and meet at barriers; a barrier may end with a
// step run by the last member to arrive, while the others are still held.
//
// Every wait polls for up to a tenth of a millisecond, longer than most
// waits inside an iteration on a machine the run has to itself, and then
// sleeps on a futex, so that a member waiting for another does not keep
// the processor the other needs for long.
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
// The same without the cap: the largest team the run may use.
int members_uncapped();

// The largest team a job may have.
constexpr int most_members = 256;

using JobFunction = void (*)(void*);

// Runs job(arg) on `members` members (at least 1; the workers are started
// the first time they are needed) and returns when all have finished.
void run(int members, JobFunction job, void* arg);

// Starts the workers of a team of `members` now (creating a thread
// allocates), so that jobs of up to that size, in any order of sizes,
// allocate nothing. Called outside a job.
void reserve(int members);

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

// Shared loops begun between two barriers that get counters of their own;
// a later one shares its items out as a static loop (the same items run,
// whoever runs them).
constexpr int max_shared_loops = 16;
namespace detail {
// A member's place in a shared loop's items: -1 before anyone took from it.
struct alignas(64) Cursor {
  std::atomic<std::int64_t> next{-1};
};
// The guided loops' counter, and the shared loops' cursors (one per member),
// of the calling member's next loop; null when there are no more.
std::atomic<std::int64_t>* next_shared_counter();
Cursor* next_cursors();
// Takes the next piece of block [begin, end) through cursor c: at most
// `most` items, and at most a quarter of what is left (so the last pieces
// are small and whoever is free takes them); false when the block is done.
inline bool take_piece(Cursor& c, std::int64_t begin, std::int64_t end, std::int64_t most, std::int64_t& from,
                       std::int64_t& to) {
  std::int64_t seen = c.next.load(std::memory_order_relaxed);
  for (;;) {
    from = seen < 0 ? begin : seen;
    if (from >= end) return false;
    const std::int64_t quarter = (end - from + 3) / 4;
    to = from + std::min(most, quarter);
    if (c.next.compare_exchange_weak(seen, to, std::memory_order_relaxed)) return true;
  }
}
}  // namespace detail

// A shared loop cuts its items into one block per member, as a static loop
// does: each member works through its own block, piece by piece, then takes
// pieces of what the others have left. On a balanced step every member
// meets the same items as at the step before, whose data are still in its
// caches; a member the machine holds up, or one with heavier items, leaves
// the rest of its block to the others. A guided loop hands out pieces of
// decreasing size from one counter, in order. A fixed one is a static loop.
template <class F>
void shared_loop(std::int32_t first, std::int32_t last, std::int32_t chunk, Schedule kind, F&& f) {
  const Membership& m = membership();
  if (m.size < 2) {
    for (std::int32_t i = first; i <= last; ++i) f(i);
    return;
  }
  if (kind == Schedule::fixed) {
    team::static_loop(first, last, chunk, f);
    return;
  }
  const std::int64_t n = static_cast<std::int64_t>(last) - first + 1;
  const std::int64_t least = chunk > 0 ? chunk : 1;
  if (kind == Schedule::shared) {
    detail::Cursor* cursors = detail::next_cursors();
    if (!cursors) {
      team::static_loop(first, last, chunk, f);
      return;
    }
    if (n <= 0) return;
    const std::int64_t q = n / m.size, r = n % m.size;
    const auto block_begin = [&](int b) { return q * b + std::min<std::int64_t>(b, r); };
    const std::int64_t most = chunk > 0 ? chunk : n;
    for (int k = 0; k < m.size; ++k) {
      const int b = (m.me + k) % m.size;
      std::int64_t from = 0, to = 0;
      while (detail::take_piece(cursors[b], block_begin(b), block_begin(b + 1), most, from, to))
        for (std::int64_t i = from; i < to; ++i) f(static_cast<std::int32_t>(first + i));
    }
    return;
  }
  std::atomic<std::int64_t>* counter = detail::next_shared_counter();
  if (!counter) {
    team::static_loop(first, last, chunk, f);
    return;
  }
  std::atomic<std::int64_t>& taken = *counter;
  if (n <= 0) return;
  for (;;) {
    std::int64_t begin = taken.load(std::memory_order_relaxed), count = 0;
    do {
      if (begin >= n) return;
      count = std::max<std::int64_t>((n - begin + 2 * m.size - 1) / (2 * m.size), least);
    } while (!taken.compare_exchange_weak(begin, begin + count, std::memory_order_relaxed));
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
