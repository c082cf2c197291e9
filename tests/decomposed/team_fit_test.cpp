// The decomposed engine's team resized between steps: whatever the sizes,
// the trajectory file of the one-thread run, byte for byte, and one log
// line per change of size.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "c_interface/api_test_support.hpp"
#include "core/simtime.hpp"
#include "core/thread_team.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/team_fit.hpp"

// The test binary's operator new counts, while armed, what any thread asks
// for during the steps of a time window of a run (the library's calls come
// here too; the other forms of new call these two, and the standard delete
// frees both). The address sanitizer brings operators of its own.
namespace allocations {
std::atomic<bool> armed{false};
std::atomic<long> in_window{0};
double from = 0.0, to = 0.0;
void count() {
  if (!armed.load(std::memory_order_relaxed) || !SIM_RUNNING) return;
  const double t = SIMTIME_mp_T_H[3];
  if (t > from && t < to) in_window.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace allocations

#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t n) {
  allocations::count();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a) {
  allocations::count();
  const std::size_t align = static_cast<std::size_t>(a);
  if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}
#endif

namespace {

// A new size every three step heads, down to one thread and back.
int changing_sizes(std::int64_t head) {
  static constexpr int sizes[] = {8, 1, 3, 2, 5, 2};
  return sizes[(head / 3) % 6];
}

class TeamFit : public apitest::EmbeddedCase, public testing::WithParamInterface<const char*> {
 protected:
  std::string case_with(int threads) {
    return "$SCHEME DE ;\n$NB_THREADS " + std::to_string(threads) + " ;\n$OMP " + GetParam() + " ;\n" +
           apitest::data_file("decomp_ring.dat");
  }
};

// Each schedule of the component loops: the members of a job share their
// items out in the same way, whichever thread each member is.
INSTANTIATE_TEST_SUITE_P(Schedules, TeamFit, testing::Values("DYN 0", "DYN 1", "STA 2", "GUI 1"));

TEST_P(TeamFit, SizesChangedEveryFewStepsGiveTheOneThreadTrajectory) {
  const std::string dist = "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.1 FAULT BUS R3 0. 20.\n0.2 CLEAR BUS R3\n"
                           "0.3 BREAKER BRANCH L5_6 0 0\n0.6 STOP\n";
  dir_.write("obs.txt", "BUS *\nSYNC *\nINJ *\nBRANCH *\n");
  write_case(case_with(1), dist);
  ASSERT_EQ(run(), 0) << log();
  const std::string one = testsupport::read_file(dir_ / "traj.bin");
  ASSERT_GT(one.size(), 10000u);

  // Every loop forks, on as many members as the step head asks for.
  const std::int64_t units = decomp::units_per_thread, light = decomp::light_items_per_thread,
                     rows = decomp::rows_per_thread;
  decomp::units_per_thread = decomp::light_items_per_thread = decomp::rows_per_thread = 1;
  decomp::forced_team_size = changing_sizes;
  write_case(case_with(8), dist);
  const std::int64_t jobs_before = team::counts().jobs;
  const int status = run();
  const std::int64_t jobs = team::counts().jobs - jobs_before;
  decomp::forced_team_size = nullptr;
  decomp::units_per_thread = units;
  decomp::light_items_per_thread = light;
  decomp::rows_per_thread = rows;
  ASSERT_EQ(status, 0) << log();
  EXPECT_TRUE(testsupport::read_file(dir_ / "traj.bin") == one);
  EXPECT_GT(jobs, 500);  // the loops did run on teams

  // One line per change, each naming a size other than the one before.
  const std::string text = log();
  int lines = 0, last = 8;
  for (std::size_t at = text.find(" threads at work"); at != std::string::npos;
       at = text.find(" threads at work", at + 1)) {
    const std::size_t head = text.rfind(" : ", at);
    ASSERT_NE(head, std::string::npos);
    const int size = std::stoi(text.substr(head + 3, 4));
    EXPECT_NE(size, last) << text.substr(head, at - head);
    // The forced sizes stand for other programs' load on the processors.
    const std::string busy = " threads at work (other programs keep the other processors busy)\n";
    if (size < 8) {
      EXPECT_EQ(text.compare(at, busy.size(), busy), 0) << text.substr(head, 100);
    }
    last = size;
    ++lines;
  }
  EXPECT_GE(lines, 8) << text;
}

class TeamResize : public apitest::EmbeddedCase {};

// A team resized between steps allocates nothing in them: its workers, the
// cuts of the network's factors by rows and the shares of the mismatch for
// any size are made at the run's start, and the log line of a change is
// written in room kept for it. Sizes 1 to 3 before the window, which holds
// no event; in it sizes the run has not used before, and one thread again.
TEST_F(TeamResize, AllocatesNothingInTheSteps) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the allocations are counted by the standard operator new, which the sanitizer replaces";
#endif
  decomp::forced_team_size = [](std::int64_t head) {
    const double t = SIMTIME_mp_T_H[3];
    if (t < 0.1) return static_cast<int>(1 + head % 3);
    if (t < 0.2) return 5;
    if (t < 0.3) return 7;
    if (t < 0.4) return 1;
    return 4;
  };
  const std::int64_t units = decomp::units_per_thread, light = decomp::light_items_per_thread,
                     rows = decomp::rows_per_thread;
  decomp::units_per_thread = decomp::light_items_per_thread = decomp::rows_per_thread = 1;
  write_case("$SCHEME DE ;\n$NB_THREADS 8 ;\n" + apitest::data_file("decomp_ring.dat"),
             "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.02 FAULT BUS R3 0. 20.\n0.03 CLEAR BUS R3\n"
             "0.6 STOP\n");
  allocations::from = 0.1;
  allocations::to = 0.55;
  allocations::in_window = 0;
  allocations::armed = true;
  const int status = run();
  allocations::armed = false;
  decomp::forced_team_size = nullptr;
  decomp::units_per_thread = units;
  decomp::light_items_per_thread = light;
  decomp::rows_per_thread = rows;
  ASSERT_EQ(status, 0) << log();
  const std::string text = log();
  for (const char* size : {"   5 of", "   7 of", "   4 of"})
    EXPECT_TRUE(testsupport::contains(text, size + std::string("   8 threads at work"))) << text;
  EXPECT_EQ(allocations::in_window.load(), 0);
}

// Held to one processor by its affinity (as under `taskset -c 0`), on a
// machine however idle, the program's team works on one thread, and the
// log gives the reason: the processors the run may use, not other
// programs' work.
TEST(TeamFitReason, OneProcessorByAffinity) {
  testsupport::ScratchDir dir("team_affinity");
  dir.write("case.dat", "$SCHEME DE ;\n$NB_THREADS 4 ;\n" + apitest::data_file("decomp_ring.dat"));
  dir.write("dist.txt", "0.05 STOP\n");
  dir.write("cmd.txt", "case.dat\n\n\ndist.txt\n\n\n\n\n");
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  int first = 0;
  while (!CPU_ISSET(first, &mine)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Only what is safe after a fork of a threaded process.
    const int log = open((dir / "log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log < 0 || chdir(dir.path().c_str()) != 0 || sched_setaffinity(0, sizeof one, &one) != 0) _exit(126);
    dup2(log, 1);
    dup2(log, 2);
    execl(HOVRIN_EXE, HOVRIN_EXE, "-t", "cmd.txt", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string log = testsupport::read_file(dir / "log.txt");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  EXPECT_TRUE(testsupport::contains(log, "   1 of   4 threads at work (the run may use 1 processor)\n")) << log;
  EXPECT_FALSE(testsupport::contains(log, "other programs")) << log;
}

}  // namespace
