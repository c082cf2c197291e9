#include "core/free_processors.hpp"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace procload {

namespace {

double seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Processors' worth of the CPU quota of the process's control group
// (version 2's cpu.max, else version 1's cfs files); 0 without a quota.
double cgroup_quota() {
  std::ifstream max("/sys/fs/cgroup/cpu.max");
  std::string quota;
  double period = 0.0;
  if (max >> quota >> period) {
    if (quota == "max" || period <= 0.0) return 0.0;
    return std::strtod(quota.c_str(), nullptr) / period;
  }
  std::ifstream q("/sys/fs/cgroup/cpu/cpu.cfs_quota_us"), p("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
  double us = -1.0;
  if (q >> us && p >> period && us > 0.0 && period > 0.0) return us / period;
  return 0.0;
}

}  // namespace

void FreeProcessors::start() {
  cpus_.clear();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cpus_.push_back(c);
  }
  if (cpus_.empty()) {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    for (int c = 0; c < std::max(n, 1L); ++c) cpus_.push_back(c);
  }
  quota_ = cgroup_quota();
  usable_ = static_cast<int>(cpus_.size());
  if (quota_ > 0.0) usable_ = std::clamp(static_cast<int>(std::ceil(quota_ - 1e-9)), 1, usable_);
  last_ = read();
  free_ = usable_;
  // The threads running at this instant, this one excepted: the only
  // measure there is before an interval has passed.
  std::ifstream stat("/proc/stat");
  for (std::string line; std::getline(stat, line);) {
    if (line.rfind("procs_running ", 0) != 0) continue;
    const long running = std::strtol(line.c_str() + 14, nullptr, 10);
    const long others = std::max(running - 1, 0L);
    free_ = std::clamp(static_cast<double>(usable_) - static_cast<double>(others), 0.0, static_cast<double>(usable_));
    break;
  }
}

FreeProcessors::Reading FreeProcessors::read() const {
  Reading r;
  r.wall = seconds(CLOCK_MONOTONIC);
  r.own = seconds(CLOCK_PROCESS_CPUTIME_ID);
  std::FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return r;
  static const double tick = 1.0 / static_cast<double>(std::max(sysconf(_SC_CLK_TCK), 1L));
  char line[512];
  std::size_t next = 0;  // cpus_ is in increasing order, as the file is
  while (next < cpus_.size() && std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "cpu", 3) != 0) break;
    if (line[3] < '0' || line[3] > '9') continue;  // the machine's total
    char* p = line + 3;
    const long cpu = std::strtol(p, &p, 10);
    while (next < cpus_.size() && cpus_[next] < cpu) ++next;  // offline
    if (next == cpus_.size() || cpus_[next] != cpu) continue;
    ++next;
    // user nice system idle iowait irq softirq steal: all but idle and
    // iowait keep the processor from this process.
    double field[8] = {};
    for (double& v : field) v = std::strtod(p, &p);
    r.busy += (field[0] + field[1] + field[2] + field[5] + field[6] + field[7]) * tick;
  }
  std::fclose(f);
  r.ok = true;
  return r;
}

bool FreeProcessors::sample(double interval) {
  const double now = seconds(CLOCK_MONOTONIC);
  if (now - last_.wall < interval) return false;
  const Reading r = read();
  if (r.ok && last_.ok && r.wall > last_.wall) {
    const double span = r.wall - last_.wall;
    const double others = std::max((r.busy - last_.busy) - (r.own - last_.own), 0.0) / span;
    double room = static_cast<double>(cpus_.size()) - others;
    if (quota_ > 0.0) room = std::min(room, quota_);
    free_ = std::clamp(room, 0.0, static_cast<double>(usable_));
  }
  last_ = r;
  return true;
}

}  // namespace procload
