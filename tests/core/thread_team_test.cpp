// The program's team of worker threads: who runs a job, the meetings, the
// sharing of loops and what a worker inherits from the caller.
#include <gtest/gtest.h>

#include <immintrin.h>

#include <atomic>
#include <chrono>
#include <cfenv>
#include <thread>
#include <vector>

#include "core/thread_team.hpp"

namespace {

// Every item of [first, last] run exactly once, whoever ran it.
void expect_each_once(const std::vector<std::atomic<int>>& hits, const char* what) {
  for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 1) << what << ", item " << i;
}

}  // namespace

TEST(ThreadTeam, JobsRunOnTheMembersAskedForAndNestedOnesAlone) {
  for (const int members : {8, 3, 1, 5, 2, 8}) {
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(members));
    std::atomic<int> nested_sizes{0};
    team::region(members, [&] {
      EXPECT_EQ(team::size(), members);
      seen[static_cast<std::size_t>(team::me())].fetch_add(1);
      team::region(4, [&] { nested_sizes.fetch_add(team::size()); });
      EXPECT_EQ(team::size(), members);  // back in the outer job
    });
    expect_each_once(seen, "member");
    if (members > 1) {
      EXPECT_EQ(nested_sizes.load(), members);  // each nested job is a team of one
    }
    EXPECT_EQ(team::size(), 1);
  }
}

TEST(ThreadTeam, TheLastToArriveWritesWhatAllThenRead) {
  constexpr int members = 6, rounds = 200;
  int shared = 0;
  std::atomic<int> last_calls{0}, wrong{0};
  team::region(members, [&] {
    for (int r = 1; r <= rounds; ++r) {
      team::barrier([&] {
        shared = r;
        last_calls.fetch_add(1);
      });
      if (shared != r) wrong.fetch_add(1);
      team::barrier();  // nobody writes the next round before all have read
    }
  });
  EXPECT_EQ(last_calls.load(), rounds);
  EXPECT_EQ(wrong.load(), 0);
}

// Loops of every kind, more of them between two barriers than there are
// shared counters: each item runs once.
TEST(ThreadTeam, EveryLoopRunsEachItemOnce) {
  struct Case {
    team::Schedule kind;
    std::int32_t chunk, first, last;
  };
  const Case cases[] = {{team::Schedule::fixed, 0, 1, 1000}, {team::Schedule::fixed, 7, -3, 500},
                        {team::Schedule::shared, 1, 1, 999}, {team::Schedule::shared, 64, 0, 10},
                        {team::Schedule::guided, 3, 1, 5000}, {team::Schedule::guided, 0, 5, 4},
                        {team::Schedule::shared, 4, 1, 0}};
  for (const int members : {8, 3, 1, 8}) {
    for (const Case& c : cases) {
      const std::int32_t n = std::max(c.last - c.first + 1, 0);
      constexpr int loops = team::max_shared_loops + 5;
      std::vector<std::vector<std::atomic<int>>> hits(loops);
      for (auto& h : hits) h = std::vector<std::atomic<int>>(static_cast<std::size_t>(n));
      team::region(members, [&] {
        for (int l = 0; l < loops; ++l)
          team::shared_loop(c.first, c.last, c.chunk, c.kind,
                            [&](std::int32_t i) { hits[l][static_cast<std::size_t>(i - c.first)].fetch_add(1); });
        team::barrier();
        // Counters are fresh again after the meeting.
        team::shared_loop(c.first, c.last, c.chunk, c.kind,
                          [&](std::int32_t i) { hits[0][static_cast<std::size_t>(i - c.first)].fetch_add(1); });
      });
      for (int l = 1; l < loops; ++l) expect_each_once(hits[l], "loop");
      for (const auto& h : hits[0]) ASSERT_EQ(h.load(), 2);
    }
  }
}

// Many short jobs of changing sizes, one straight after the other: a
// member finishing one job must not take the next job's size for its own
// (the caller would then go on before the job is over).
TEST(ThreadTeam, ShortJobsOfChangingSizesEachEndWhenAllTheirMembersHave) {
  std::vector<std::atomic<int>> hits(64);
  for (int job = 0; job < 1000; ++job) {
    const int members = 1 + (job * 5) % 8;
    std::atomic<int> running{0};
    team::region(members, [&] {
      running.fetch_add(1);
      team::shared_loop(0, 63, 1, team::Schedule::shared, [&](std::int32_t i) { hits[static_cast<std::size_t>(i)]++; });
      running.fetch_sub(1);
    });
    ASSERT_EQ(running.load(), 0) << "job " << job << " ended with members still in it";
  }
  for (const auto& h : hits) EXPECT_EQ(h.load(), 1000);
}

// Jobs far enough apart for the workers to fall asleep: every member of
// each job is woken, in teams larger than the wake word's 32 bits and than
// the 64 sleepers kept by bit, and in smaller teams that leave sleepers out.
TEST(ThreadTeam, SleepingMembersAreWokenForEachJob) {
  for (const int members : {70, 3, 40, 70, 2, 33, 65}) {
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(members));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // past the poll: the workers sleep
    team::region(members, [&] { seen[static_cast<std::size_t>(team::me())].fetch_add(1); });
    expect_each_once(seen, "member");
  }
}

// Workers take the caller's rounding and flush-to-zero modes (those of the
// SSE unit, which does the arithmetic of doubles), not its exception flags.
TEST(ThreadTeam, WorkersTakeTheCallersFloatingPointModes) {
  const unsigned saved = _mm_getcsr();
  team::region(4, [] { std::feclearexcept(FE_ALL_EXCEPT); });
  std::fesetround(FE_UPWARD);
  _mm_setcsr(_mm_getcsr() | 0x8040u);  // flush to zero, denormals are zero
  std::feraiseexcept(FE_OVERFLOW);
  std::atomic<int> wrong_mode{0}, flags_seen{0};
  team::region(4, [&] {
    if (team::me() == 0) return;
    if ((_mm_getcsr() & 0xE040u) != (0x8040u | _MM_ROUND_UP)) wrong_mode.fetch_add(1);
    if (std::fetestexcept(FE_OVERFLOW)) flags_seen.fetch_add(1);
  });
  std::fesetround(FE_TONEAREST);
  _mm_setcsr(saved);
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(wrong_mode.load(), 0);
  EXPECT_EQ(flags_seen.load(), 0);
  // The next caller's modes are taken again.
  team::region(4, [&] {
    if (team::me() != 0 && (_mm_getcsr() & 0xE040u) != (saved & 0xE040u))
      wrong_mode.fetch_add(1);
  });
  EXPECT_EQ(wrong_mode.load(), 0);
}

// A second thread asking for a team while the team is busy gets a team of
// one instead of a share of the busy one.
TEST(ThreadTeam, ASecondCallerMeanwhileRunsAlone) {
  std::atomic<bool> inside{false}, release{false};
  std::atomic<int> other_size{0};
  std::thread first([&] {
    team::region(3, [&] {
      if (team::me() == 0) {
        inside = true;
        while (!release) std::this_thread::yield();
      }
      team::barrier();
    });
  });
  while (!inside) std::this_thread::yield();
  std::atomic<int> runs{0};
  team::region(4, [&] {
    other_size = team::size();
    runs.fetch_add(1);
  });
  release = true;
  first.join();
  EXPECT_EQ(other_size.load(), 1);
  EXPECT_EQ(runs.load(), 1);
}
