#include "core/thread_team.hpp"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <immintrin.h>

#include <omp.h>

#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/settings.hpp"

namespace team {

namespace {

thread_local Membership self;

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

// How long a waiting member polls before it sleeps. A thread woken from
// its sleep takes some ten microseconds to run again on an idle machine,
// and on a virtual machine several times that; a member that sleeps
// through a wait that its next one depends on (its job's end, the next
// meeting) delays the whole team by as much, and the delay feeds on itself:
// the member it made late makes the others sleep at the next meeting. So a
// member polls through the waits of a phase (the other members' share, a
// serial part of an iteration) and sleeps only through longer ones (a
// factorisation, the bookkeeping between steps), and on a busy machine the
// team shrinks to the processors it finds free, so that the members it
// waits for are not the ones the machine has put aside.
constexpr std::chrono::nanoseconds spin_limit{100'000};

// The control bits of MXCSR (rounding, flush-to-zero, denormals-are-zero,
// exception masks), not its sticky exception flags: each member keeps its
// own flags, which the engine gathers.
constexpr unsigned csr_controls = 0xFFC0u;

// Polls `word` until it differs from `seen` (true) or the poll's time is
// up (false).
bool polled(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + spin_limit;
  for (int polls = 0;; ++polls) {
    if (word.load(std::memory_order_acquire) != seen) return true;
    _mm_pause();
    if ((polls & 31) == 31 && clock::now() >= until) return false;
  }
}

// A word that moves on, and the members asleep waiting for it to move.
struct alignas(64) Signal {
  std::atomic<std::uint32_t> word{0};
  std::atomic<std::uint32_t> sleepers{0};

  // Returns once word differs from `seen`.
  void wait(std::uint32_t seen, std::atomic<std::int64_t>& sleeps) {
    if (polled(word, seen)) return;
    // Announced before the last look, so that a post either sees the
    // sleeper or is seen by the look (both sequentially consistent).
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    bool slept = false;
    while (word.load(std::memory_order_seq_cst) == seen) {
      syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
      slept = true;
    }
    sleepers.fetch_sub(1, std::memory_order_relaxed);
    if (slept) sleeps.fetch_add(1, std::memory_order_relaxed);
  }

  void post() {
    word.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_seq_cst) != 0)
      syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
};

class Team {
 public:
  void run(int members, JobFunction job, void* arg);
  void reserve(int members) { start_workers(std::min(members, most_members)); }
  bool arrive();
  void release();
  std::atomic<std::int64_t>* shared_counter(int k) { return &shared_[k]; }
  detail::Cursor* cursors(int k) { return cursors_[k]; }
  Counts counts() const {
    return {jobs_.load(std::memory_order_relaxed), barriers_.load(std::memory_order_relaxed),
            sleeps_.load(std::memory_order_relaxed)};
  }

 private:
  // Workers 1 .. members - 1 exist on return (fewer when the system gives
  // no more threads); the number of members available.
  int start_workers(int members);
  void work(int id);
  // Worker id's wait for its next job (its go word moving on from `seen`).
  // A worker that sleeps sleeps on the one wake word, with its own bit, so
  // that the start of a job wakes all the sleeping members it needs with
  // one call to the kernel instead of one per member.
  void wait_for_job(int id, std::uint32_t seen);
  void post_jobs(int members);

  std::mutex start_mutex_;
  std::atomic<int> started_{1};  // members that exist, the caller included
  // Each worker's go word, which the caller moves on to start a job: a line
  // of its own, which only its worker polls.
  struct alignas(64) Go {
    std::atomic<std::uint32_t> word{0};
  };
  std::unique_ptr<Go[]> go_{new Go[most_members]};
  alignas(64) std::atomic<std::uint32_t> wake_word_{0};
  // The workers asleep on it: one bit each for workers 1 to 63, a count
  // for the others. A job calls the kernel only when one of its members
  // sleeps, not for the workers left out of a smaller team.
  std::atomic<std::uint64_t> sleeping_{0};
  std::atomic<std::uint32_t> sleeping_far_{0};

  std::atomic<bool> busy_{false};
  JobFunction job_ = nullptr;
  void* arg_ = nullptr;
  int size_ = 1;
  unsigned csr_ = 0;

  alignas(64) std::atomic<int> finished_{0};
  Signal done_;
  alignas(64) std::atomic<int> arrived_{0};
  Signal phase_;
  std::atomic<std::int64_t> shared_[max_shared_loops];
  detail::Cursor cursors_[max_shared_loops][most_members];
  // The counters and cursors of the `loops` shared loops met since the
  // job started or the last barrier, cleared for the next ones (cursors
  // are left clear between jobs).
  void clear_loops(int loops) {
    for (auto& c : shared_) c.store(0, std::memory_order_relaxed);
    for (int k = 0; k < loops && k < max_shared_loops; ++k)
      for (int m = 0; m < size_; ++m) cursors_[k][m].next.store(-1, std::memory_order_relaxed);
  }

  std::atomic<std::int64_t> jobs_{0}, barriers_{0}, sleeps_{0};
};

Team& the_team() {
  // Never destroyed: its workers sleep until the process ends.
  static Team* const t = new Team;
  return *t;
}

int Team::start_workers(int members) {
  if (started_.load(std::memory_order_acquire) >= members) return members;
  std::lock_guard<std::mutex> g(start_mutex_);
  // Workers take every signal blocked (a new thread inherits the mask of
  // the one that creates it): the signals meant for the process reach the
  // caller's threads, whose handlers the program or its host installed.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int have = started_.load(std::memory_order_relaxed);
  for (; have < members; ++have) {
    try {
      std::thread(&Team::work, this, have).detach();
    } catch (const std::system_error&) {
      break;
    }
    started_.store(have + 1, std::memory_order_release);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return have;
}

std::uint32_t wake_bit(int id) { return 1u << (id % 32); }
std::uint64_t sleep_bit(int id) { return id < 64 ? std::uint64_t{1} << id : 0; }

void Team::wait_for_job(int id, std::uint32_t seen) {
  std::atomic<std::uint32_t>& go = go_[id].word;
  if (polled(go, seen)) return;
  // Announced before the last look, as for a Signal: the poster either
  // sees the sleeper or is seen by the look. The wake word is read before
  // the look, so a job posted after it makes the sleep return at once.
  if (id < 64)
    sleeping_.fetch_or(sleep_bit(id), std::memory_order_seq_cst);
  else
    sleeping_far_.fetch_add(1, std::memory_order_seq_cst);
  bool slept = false;
  for (;;) {
    const std::uint32_t word = wake_word_.load(std::memory_order_seq_cst);
    if (go.load(std::memory_order_seq_cst) != seen) break;
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&wake_word_), FUTEX_WAIT_BITSET_PRIVATE, word, nullptr, nullptr,
            wake_bit(id));
    slept = true;
  }
  if (id < 64)
    sleeping_.fetch_and(~sleep_bit(id), std::memory_order_relaxed);
  else
    sleeping_far_.fetch_sub(1, std::memory_order_relaxed);
  if (slept) sleeps_.fetch_add(1, std::memory_order_relaxed);
}

void Team::post_jobs(int members) {
  std::uint32_t bits = 0;
  std::uint64_t wanted = 0;
  for (int w = 1; w < members; ++w) {
    // Only this thread moves the go words.
    go_[w].word.store(go_[w].word.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    bits |= wake_bit(w);
    wanted |= sleep_bit(w);
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const bool far = members > 64 && sleeping_far_.load(std::memory_order_relaxed) != 0;
  if ((sleeping_.load(std::memory_order_relaxed) & wanted) == 0 && !far) return;
  wake_word_.fetch_add(1, std::memory_order_seq_cst);
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&wake_word_), FUTEX_WAKE_BITSET_PRIVATE, INT_MAX, nullptr, nullptr,
          bits);
}

void Team::work(int id) {
  std::uint32_t seen = 0;
  for (;;) {
    wait_for_job(id, seen);
    seen = go_[id].word.load(std::memory_order_acquire);
    const unsigned csr = _mm_getcsr();
    if ((csr & csr_controls) != csr_) _mm_setcsr((csr & ~csr_controls) | csr_);
    // The job's size is read before finishing: once the last member has
    // finished, the caller may start the next job with another size.
    const int size = size_;
    self = Membership{id, size, 0};
    job_(arg_);
    self = Membership{};
    if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == size - 1) done_.post();
  }
}

void Team::run(int members, JobFunction job, void* arg) {
  members = std::min(members, most_members);
  // One job at a time: a second host thread asking meanwhile, or a team
  // the system cannot start, runs the job on the calling thread alone.
  if (members > 1 && busy_.exchange(true, std::memory_order_acquire)) members = 1;
  if (members > 1) {
    members = start_workers(members);
    if (members < 2) busy_.store(false, std::memory_order_release);
  }
  const Membership saved = self;
  if (members < 2) {
    self = Membership{};
    job(arg);
    self = saved;
    return;
  }
  job_ = job;
  arg_ = arg;
  size_ = members;
  csr_ = _mm_getcsr() & csr_controls;
  finished_.store(0, std::memory_order_relaxed);
  arrived_.store(0, std::memory_order_relaxed);
  for (auto& c : shared_) c.store(0, std::memory_order_relaxed);
  jobs_.fetch_add(1, std::memory_order_relaxed);
  const std::uint32_t done_seen = done_.word.load(std::memory_order_relaxed);
  post_jobs(members);
  self = Membership{0, members, 0};
  job(arg);
  const int loops = self.loops;
  self = saved;
  while (done_.word.load(std::memory_order_acquire) == done_seen) done_.wait(done_seen, sleeps_);
  clear_loops(loops);
  busy_.store(false, std::memory_order_release);
}

bool Team::arrive() {
  const std::uint32_t seen = phase_.word.load(std::memory_order_acquire);
  if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == self.size) return true;
  phase_.wait(seen, sleeps_);
  self.loops = 0;
  return false;
}

void Team::release() {
  arrived_.store(0, std::memory_order_relaxed);
  // Every member met the same loops since the last meeting: the last one
  // to arrive counted them all.
  clear_loops(self.loops);
  self.loops = 0;
  barriers_.fetch_add(1, std::memory_order_relaxed);
  phase_.post();
}

}  // namespace

Membership& membership() { return self; }

namespace {
std::atomic<int> cap{INT_MAX};
}

void set_members_cap(int n) { cap.store(std::max(n, 1), std::memory_order_relaxed); }
int members_cap() { return cap.load(std::memory_order_relaxed); }

int members_uncapped() { return PARALLEL_ON ? std::max(omp_get_max_threads(), 1) : 1; }

int members_for_loops() { return std::max(std::min(members_uncapped(), cap.load(std::memory_order_relaxed)), 1); }

void run(int members, JobFunction job, void* arg) { the_team().run(members, job, arg); }

void reserve(int members) {
  if (members > 1) the_team().reserve(members);
}

bool detail::arrive() { return the_team().arrive(); }
void detail::release() { the_team().release(); }

void barrier() {
  if (!in_team()) return;
  if (detail::arrive()) detail::release();
}

std::atomic<std::int64_t>* detail::next_shared_counter() {
  Membership& m = membership();
  if (m.loops >= max_shared_loops) return nullptr;
  return the_team().shared_counter(m.loops++);
}

detail::Cursor* detail::next_cursors() {
  Membership& m = membership();
  if (m.loops >= max_shared_loops) return nullptr;
  return the_team().cursors(m.loops++);
}

Counts counts() { return the_team().counts(); }

}  // namespace team
