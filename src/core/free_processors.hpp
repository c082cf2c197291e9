// How many processors the process has to itself: those it may run on (its
// affinity, bounded by the CPU quota of its control group) minus the time
// other processes keep them busy.
//
// The busy time comes from the kernel's counters of the processors the
// process may run on (/proc/stat), less the process's own processor time,
// over the interval between two samples; the first estimate, before any
// interval, counts the threads running at that instant. Without the
// kernel's counters every usable processor counts as free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace procload {

// Processors' worth of the CPU quota that holds the process: the tightest
// on the path from its own control group (`own_groups`, as
// /proc/self/cgroup) up to the top of each hierarchy, version 1's cpu
// controller (cpu.cfs_quota_us over cpu.cfs_period_us) and version 2
// (cpu.max), found where the mount table (`mountinfo`) mounts them; 0
// without a quota.
double cgroup_quota(const std::string& own_groups = "/proc/self/cgroup",
                    const std::string& mountinfo = "/proc/self/mountinfo");

// Seconds that the processors `cpus` (increasing numbers) have spent busy
// since the machine started, from the kernel's counters in `stat` (as
// /proc/stat); -1 when it cannot be read. Allocates nothing.
double busy_seconds(const std::vector<int>& cpus, const char* stat = "/proc/stat");

class FreeProcessors {
 public:
  // Usable processors and a first estimate from the threads running now.
  void start();
  // A new estimate when at least `interval` seconds have passed since the
  // last one; true when it made one.
  bool sample(double interval);
  // Processors free for this process (0 to usable()).
  double free() const { return free_; }
  int usable() const { return usable_; }
  // Processors' worth the process may use at most, however idle the
  // machine: its affinity, bounded by its quota.
  double capacity() const;

 private:
  struct Reading {
    bool ok = false;
    double wall = 0.0;  // s, monotonic
    double busy = 0.0;  // s, summed over the usable processors
    double own = 0.0;   // s, this process's processor time
  };
  Reading read() const;

  std::vector<int> cpus_;  // the processors of the affinity mask
  int usable_ = 1;
  double quota_ = 0.0;  // processors' worth of the control group's quota; 0 = none
  Reading last_;
  double free_ = 1.0;
};

}  // namespace procload
