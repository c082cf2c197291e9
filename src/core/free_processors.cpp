#include "core/free_processors.hpp"

#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace procload {

namespace {

double seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The text of a whole small file; empty when it cannot be read.
std::string read_small_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether `item` is one of the comma-separated items of `list`.
bool listed(const std::string& list, const std::string& item) {
  std::istringstream in(list);
  for (std::string one; std::getline(in, one, ',');)
    if (one == item) return true;
  return false;
}

// A path of the mount table, whose blanks and backslashes the kernel
// writes as octal escapes (\040).
std::string unescaped(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// A mounted control-group hierarchy: where it is mounted, and which group
// of the hierarchy its mount point shows (the mount's root).
struct Mount {
  std::string point, root;
};

// The first mount of a version-1 hierarchy with the cpu controller, or of
// the version-2 hierarchy.
bool find_mount(const std::string& mountinfo, bool version2, Mount& found) {
  std::istringstream lines(mountinfo);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    // id parent major:minor root point options [optional...] - type source super-options
    const auto dash = std::find(f.begin(), f.end(), "-");
    if (dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 4) continue;
    const std::string& type = dash[1];
    const bool match = version2 ? type == "cgroup2" : type == "cgroup" && listed(dash[3], "cpu");
    if (!match) continue;
    found = {unescaped(f[4]), unescaped(f[3])};
    return true;
  }
  return false;
}

// Processors' worth of the quota set on the group in folder `dir`; 0 when
// it sets none.
double quota_in(const std::string& dir, bool version2) {
  if (version2) {
    std::istringstream max(read_small_file(dir + "/cpu.max"));
    std::string quota;
    double period = 0.0;
    if (!(max >> quota >> period) || quota == "max" || period <= 0.0) return 0.0;
    return std::max(std::strtod(quota.c_str(), nullptr), 0.0) / period;
  }
  std::istringstream q(read_small_file(dir + "/cpu.cfs_quota_us")), p(read_small_file(dir + "/cpu.cfs_period_us"));
  double us = -1.0, period = 0.0;
  if (q >> us && p >> period && us > 0.0 && period > 0.0) return us / period;
  return 0.0;
}

// The tightest quota on the path from the group `group` of a hierarchy up
// to the hierarchy's visible top (a group is held to its ancestors'
// quotas too); 0 without a quota.
double tightest_on_path(const Mount& mount, const std::string& group, bool version2) {
  // The mount shows the hierarchy from its root group down: the process's
  // group lies below it, or cannot be reached through this mount.
  std::string inside = group;
  if (mount.root != "/") {
    if (group.compare(0, mount.root.size(), mount.root) != 0 ||
        (group.size() > mount.root.size() && group[mount.root.size()] != '/'))
      return 0.0;
    inside = group.substr(mount.root.size());
  }
  // A group outside the mount's view (a control-group namespace shows one
  // as "/..").
  if ((!inside.empty() && inside.front() != '/') || inside.find("/..") != std::string::npos) return 0.0;
  while (!inside.empty() && inside.back() == '/') inside.pop_back();
  double tightest = 0.0;
  for (;;) {
    const double q = quota_in(mount.point + inside, version2);
    if (q > 0.0 && (tightest == 0.0 || q < tightest)) tightest = q;
    if (inside.empty()) break;
    inside.erase(inside.rfind('/'));
  }
  return tightest;
}

}  // namespace

double cgroup_quota(const std::string& own_groups, const std::string& mountinfo) {
  const std::string mounts = read_small_file(mountinfo);
  std::istringstream lines(read_small_file(own_groups));
  double tightest = 0.0;
  // "hierarchy:controllers:path", one line per hierarchy; version 2's is
  // "0::path".
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
    const bool version2 = id == "0" && controllers.empty();
    if (!version2 && !listed(controllers, "cpu")) continue;
    Mount mount;
    if (!find_mount(mounts, version2, mount)) continue;
    const double q = tightest_on_path(mount, line.substr(second + 1), version2);
    if (q > 0.0 && (tightest == 0.0 || q < tightest)) tightest = q;
  }
  return tightest;
}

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

double FreeProcessors::capacity() const {
  const double cpus = static_cast<double>(cpus_.size());
  return quota_ > 0.0 ? std::min(cpus, quota_) : cpus;
}

double busy_seconds(const std::vector<int>& cpus, const char* stat) {
  // Read through the system's calls into buffers of this frame: a sample is
  // taken at a step head, where the time loop allocates nothing, and a
  // stream would allocate its state and its buffer at every sample.
  const int fd = open(stat, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1.0;
  static const double tick = 1.0 / static_cast<double>(std::max(sysconf(_SC_CLK_TCK), 1L));
  double busy = 0.0;
  std::size_t next = 0;  // cpus is in increasing order, as the file is
  // One line of the file; false once past the processors' lines.
  const auto take = [&](char* line) {
    if (next == cpus.size() || std::strncmp(line, "cpu", 3) != 0) return false;
    if (line[3] < '0' || line[3] > '9') return true;  // the machine's total
    char* p = line + 3;
    const long cpu = std::strtol(p, &p, 10);
    while (next < cpus.size() && cpus[next] < cpu) ++next;  // offline
    if (next == cpus.size() || cpus[next] != cpu) return true;
    ++next;
    // user nice system idle iowait irq softirq steal: all but idle and
    // iowait keep the processor from this process.
    double field[8] = {};
    for (double& v : field) v = std::strtod(p, &p);
    busy += (field[0] + field[1] + field[2] + field[5] + field[6] + field[7]) * tick;
    return true;
  };
  char chunk[2048], line[512];
  std::size_t length = 0;  // of the line gathered so far (cut to the buffer)
  for (bool more = true; more;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t k = 0; k < got && more; ++k) {
      if (chunk[k] != '\n') {
        if (length + 1 < sizeof line) line[length++] = chunk[k];
        continue;
      }
      line[length] = '\0';
      length = 0;
      more = take(line);
    }
  }
  close(fd);
  return busy;
}

FreeProcessors::Reading FreeProcessors::read() const {
  Reading r;
  r.wall = seconds(CLOCK_MONOTONIC);
  r.own = seconds(CLOCK_PROCESS_CPUTIME_ID);
  r.busy = busy_seconds(cpus_);
  r.ok = r.busy >= 0.0;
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
