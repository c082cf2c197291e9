// The decomposed scheme on a machine shared with other work, as planners
// run it: ACTIVSg2000 and ACTIVSg10k (ten seconds, three-phase fault, KLU;
// record files written by matpower_case) on one thread ($NB_THREADS 1) and
// with the default settings (every processor, the team fitted to the
// machine), first on an idle machine, then with k busy processes in the
// background: k = n/2, n and 2n on the n processors the process may use.
// The benchmark starts the busy processes (each a loop of arithmetic,
// killed by an alarm after --busy-limit seconds at the latest), lets them
// run for half a second, runs the two cases and kills them.
//
// Under each load the two runs alternate, three times each (--repeat): the
// speed of a virtual processor varies from one run to the next with what
// its host does, so the table gives medians. For both runs: the elapsed
// and the processor time of the time loop (every thread counted; the
// reading of the case and the start-up, the same on one thread as on
// several, left out), and the whole call of the main routine; then the
// speed-up of the default run's loop over the one-thread run's, the ratio
// of their processor times, the team sizes the default run used, and its
// synchronisation points (the meetings of the team: the end of a job and
// every barrier inside it) per step and per network iteration. All the
// runs under a load must end with the same final state, bit for bit.
//
// Targets: the default run is never slower than the one-thread run, at any
// load; on the idle machine it is at least 4 (ACTIVSg10k) and 2.5
// (ACTIVSg2000) times faster with at most 1.5 times the processor time.
//
// Usage: shared_machine_bench [--net 2000|10k] [--loads 0,4,8,16] [--repeat 3]
//                             [--busy-limit S] [--data DIR] [--work DIR]
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/free_processors.hpp"
#include "core/settings.hpp"
#include "core/thread_team.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "network/voltage.hpp"
#include "large_run_support.hpp"

namespace fs = std::filesystem;

void count_allocation() {}

namespace {

struct Options {
  std::vector<std::string> nets{"2000", "10k"};
  std::vector<int> loads;  // default: 0, n/2, n, 2n
  int busy_limit = 900;
  int repeat = 3;
  fs::path data = HOVRIN_MATPOWER_DIR;
  fs::path work = BENCH_WORK_DIR;
};

struct Result {
  bool ok = false;
  double call = 0.0;               // the whole call of the main routine, s
  double wall = 0.0, cpu = 0.0;    // the time loop: elapsed and processor time, s
  long long steps = 0, iterations = 0;
  team::Counts team;
  int smallest = 0, largest = 0;  // team sizes used (0: no line)
  std::vector<double> final_voltages;
};

// One run in `dir`: threads 0 writes no $NB_THREADS record (the default).
Result run(const fs::path& dir, int threads) {
  {
    std::ofstream settings(dir / "settings.dat");
    settings << "$S_BASE 100. ;\n$SCHEME DE ;\n$SPARSE_SOLVER KLU ;\n";
    if (threads > 0) settings << "$NB_THREADS " << threads << " ;\n";
  }
  Result r;
  team::Counts before;
  const largerun::Run run = largerun::run_in(
      dir, [&] { before = team::counts(); },
      [&] {
        // The time loop's processor time, every thread counted (the closing
        // report gives it divided by the thread count).
        r.cpu = CPU_TIME_END - CPU_TIME_START;
        const team::Counts after = team::counts();
        r.team = {after.jobs - before.jobs, after.barriers - before.barriers, after.sleeps - before.sleeps};
        r.final_voltages.assign(VOLTAGE_mp_VX_H + 1, VOLTAGE_mp_VX_H + NBBUS + 1);
        r.final_voltages.insert(r.final_voltages.end(), VOLTAGE_mp_VY_H + 1, VOLTAGE_mp_VY_H + NBBUS + 1);
      });
  r.call = run.wall;
  r.wall = largerun::statistic(run.log, "Total elapsed time");
  r.steps = static_cast<long long>(largerun::statistic(run.log, "Time steps"));
  r.iterations = static_cast<long long>(largerun::statistic(run.log, "Network solutions"));
  static const std::regex size_line(R"(: +([0-9]+) of +[0-9]+ threads at work)");
  for (auto it = std::sregex_iterator(run.log.begin(), run.log.end(), size_line); it != std::sregex_iterator(); ++it) {
    const int n = std::stoi((*it)[1].str());
    r.smallest = r.smallest == 0 ? n : std::min(r.smallest, n);
    r.largest = std::max(r.largest, n);
  }
  r.ok = run.finished();
  if (!r.ok) std::cerr << "run in " << dir.string() << " failed (status " << run.status << "), see run.log\n";
  return r;
}

// Busy processes: each spins on arithmetic until killed, or until its
// alarm ends it.
class Busy {
 public:
  Busy(int k, int limit) {
    for (int i = 0; i < k; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        alarm(static_cast<unsigned>(limit));
        volatile double x = 1.0;
        for (;;) x = x * 1.0000001 + 1e-9;
      }
      if (pid > 0) pids_.push_back(pid);
    }
    if (k > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ~Busy() {
    for (const pid_t pid : pids_) kill(pid, SIGKILL);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  std::vector<pid_t> pids_;
};

bool parse(int argc, char** argv, Options& o) {
  return largerun::parse_options(argc, argv, o.nets, o.data, o.work, [&o](const std::string& key, const std::string& value) {
    if (key == "--loads") return largerun::int_list(value, 0, o.loads);
    if (key == "--repeat") {
      std::vector<int> r;
      if (!largerun::int_list(value, 1, r) || r.size() != 1) return false;
      o.repeat = r.front();
      return true;
    }
    if (key != "--busy-limit") return false;
    o.busy_limit = std::max(std::atoi(value.c_str()), 1);
    return true;
  });
}

// The run of median wall time (the team sizes and counts its own), with
// the median processor time.
Result median_of(std::vector<Result> runs) {
  std::vector<double> cpu;
  for (const Result& r : runs) cpu.push_back(r.cpu);
  std::sort(cpu.begin(), cpu.end());
  std::sort(runs.begin(), runs.end(), [](const Result& a, const Result& b) { return a.wall < b.wall; });
  Result m = runs[runs.size() / 2];
  m.cpu = cpu[cpu.size() / 2];
  return m;
}

std::string sizes(const Result& r, int n) {
  if (r.largest == 0) return std::to_string(n);
  return r.smallest == r.largest ? std::to_string(r.smallest)
                                 : std::to_string(r.smallest) + "-" + std::to_string(r.largest);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::cerr << "usage: shared_machine_bench [--net 2000|10k] [--loads 0,4,8,16] [--repeat 3] [--busy-limit S] "
                 "[--data DIR] [--work DIR]\n";
    return 2;
  }
  if (!largerun::cases_present(o.data, o.nets)) return 2;
  procload::FreeProcessors machine;
  machine.start();
  const int n = machine.usable();
  if (o.loads.empty()) o.loads = {0, std::max(n / 2, 1), n, 2 * n};
  std::printf("%d processors; times in s: the time loop's elapsed and processor time, and the whole call of the\n"
              "main routine; medians of %d runs\n\n",
              n, o.repeat);
  std::printf("%-12s %4s | %17s | %17s %6s | %8s %6s | %9s %9s | %15s | %s\n", "network", "busy", "one thread",
              "default settings", "team", "speed-up", "cpu", "syncs per", "syncs per", "whole call", "same");
  std::printf("%-12s %4s | %8s %8s | %8s %8s %6s | %8s %6s | %9s %9s | %7s %7s | %s\n", "", "", "loop", "cpu", "loop",
              "cpu", "sizes", "", "ratio", "step", "iteration", "1 thr", "default", "state");
  largerun::Verdict verdict;
  for (const std::string& net : o.nets) {
    const fs::path dir = o.work / ("ACTIVSg" + net + "_shared");
    if (!largerun::convert(o.data, net, dir, "DE", "KLU")) {
      std::cerr << "conversion of ACTIVSg" << net << " failed\n";
      return 1;
    }
    const double idle_target = net == "10k" ? 4.0 : 2.5;
    for (const int k : o.loads) {
      // The two runs alternate, --repeat times each, under one load: the
      // medians of their times, since the speed of a virtual processor
      // varies from one run to the next with what its host does.
      std::vector<Result> ones, defs;
      {
        const Busy busy(k, o.busy_limit);
        for (int r = 0; r < o.repeat; ++r) {
          ones.push_back(run(dir, 1));
          defs.push_back(run(dir, 0));
        }
      }
      const Result one = median_of(ones), def = median_of(defs);
      bool same = true;  // every run finished, on the same final state
      for (const auto* rs : {&ones, &defs})
        for (const Result& r : *rs) same = same && r.ok && r.final_voltages == ones.front().final_voltages;
      const double speed_up = def.wall > 0.0 ? one.wall / def.wall : 0.0;
      const double cpu_ratio = one.cpu > 0.0 ? def.cpu / one.cpu : 0.0;
      const double syncs = static_cast<double>(def.team.jobs) + static_cast<double>(def.team.barriers);
      std::printf("%-12s %4d | %8.3f %8.3f | %8.3f %8.3f %6s | %8.2f %6.2f | %9.1f %9.1f | %7.3f %7.3f | %s\n",
                  ("ACTIVSg" + net).c_str(), k, one.wall, one.cpu, def.wall, def.cpu, sizes(def, n).c_str(), speed_up,
                  cpu_ratio, def.steps > 0 ? syncs / static_cast<double>(def.steps) : 0.0,
                  def.iterations > 0 ? syncs / static_cast<double>(def.iterations) : 0.0, one.call, def.call,
                  same ? "yes" : "NO");
      std::vector<std::string> missed;
      if (speed_up < 1.0) missed.push_back("slower than one thread");
      if (k == 0 && speed_up < idle_target) missed.push_back(idle_target == 4.0 ? "idle speed-up below 4" : "idle speed-up below 2.5");
      if (k == 0 && cpu_ratio > 1.5) missed.push_back("idle processor time above 1.5 times");
      for (const std::string& m : missed) std::printf("  target missed: %s\n", m.c_str());
      verdict.holds(same, "ACTIVSg" + net + " with " + std::to_string(k) +
                              " busy processes: a run did not finish, or ended on another state");
    }
  }
  std::printf("\nspeed-up: the one-thread run's time loop over the default run's; cpu ratio: the default run's\n"
              "processor time in its time loop over the one-thread run's; a synchronisation point is a meeting\n"
              "of the team: the end of a job on two threads or more, or a barrier inside it\n");
  return verdict.status();
}
