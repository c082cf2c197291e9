// The CPU quota that holds the process is read from its own control group
// and its ancestors, in both versions of the control groups, wherever the
// mount table puts the hierarchies: fake group lists, mount tables and
// group trees in a scratch folder. The busy time of the processors comes
// from a fake counters file there too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/free_processors.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

// `text` with every "@" replaced by `root`.
std::string rooted(std::string text, const std::string& root) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size()))
    text.replace(at, 1, root);
  return text;
}

// Version 1 with cpu and cpuacct mounted together, and the version-2
// hierarchy beside it without the cpu controller (a hybrid layout).
const char* const hybrid_mounts =
    "36 32 0:33 / @/memory rw,relatime - cgroup cgroup rw,memory\n"
    "33 32 0:30 / @/cpu,cpuacct rw,nosuid shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
    "42 32 0:39 / @/unified rw,relatime - cgroup2 cgroup2 rw\n";
const char* const v2_mounts = "30 24 0:26 / @/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";

TEST(CgroupQuota, OwnGroupAndItsAncestors) {
  struct Case {
    const char* what;
    const char* groups;  // as /proc/self/cgroup
    const char* mounts;  // as /proc/self/mountinfo
    std::vector<std::pair<std::string, std::string>> files;
    double quota;
  };
  const Case cases[] = {
      {"v1: the process's own group, not the root",
       "5:memory:/batch/job\n4:cpu,cpuacct:/batch/job\n0::/\n",
       hybrid_mounts,
       {{"cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
        {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
        {"cpu,cpuacct/batch/job/cpu.cfs_quota_us", "200000\n"},
        {"cpu,cpuacct/batch/job/cpu.cfs_period_us", "100000\n"}},
       2.0},
      {"v1: a quota on an ancestor holds its children",
       "4:cpu,cpuacct:/a/b\n",
       hybrid_mounts,
       {{"cpu,cpuacct/a/cpu.cfs_quota_us", "150000\n"},
        {"cpu,cpuacct/a/cpu.cfs_period_us", "100000\n"},
        {"cpu,cpuacct/a/b/cpu.cfs_quota_us", "-1\n"},
        {"cpu,cpuacct/a/b/cpu.cfs_period_us", "100000\n"}},
       1.5},
      {"v1: the tightest on the path, cpu mounted alone",
       "2:cpuacct:/\n1:cpu:/a/b\n",
       "33 32 0:30 / @/cpu rw,relatime - cgroup cgroup rw,cpu\n"
       "34 32 0:31 / @/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n",
       {{"cpu/a/cpu.cfs_quota_us", "300000\n"},
        {"cpu/a/cpu.cfs_period_us", "100000\n"},
        {"cpu/a/b/cpu.cfs_quota_us", "50000\n"},
        {"cpu/a/b/cpu.cfs_period_us", "100000\n"}},
       0.5},
      {"v1: a container's mount shows its own group at the mount point",
       "4:cpu,cpuacct:/docker/x1\n",
       "33 32 0:30 /docker/x1 @/cpu,cpuacct ro,nosuid - cgroup cgroup rw,cpu,cpuacct\n",
       {{"cpu,cpuacct/cpu.cfs_quota_us", "300000\n"}, {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       3.0},
      {"v1: no quota (-1) anywhere",
       "4:cpu,cpuacct:/a\n0::/\n",
       hybrid_mounts,
       {{"cpu,cpuacct/cpu.cfs_quota_us", "-1\n"}, {"cpu,cpuacct/a/cpu.cfs_quota_us", "-1\n"},
        {"cpu,cpuacct/a/cpu.cfs_period_us", "100000\n"}},
       0.0},
      {"v2: a quota on the parent of the process's group",
       "0::/user.slice/run-1.scope\n",
       v2_mounts,
       {{"cgroup/user.slice/cpu.max", "250000 100000\n"}, {"cgroup/user.slice/run-1.scope/cpu.max", "max 100000\n"}},
       2.5},
      {"v2: the tightest on the path",
       "0::/a/b\n",
       v2_mounts,
       {{"cgroup/a/cpu.max", "400000 100000\n"}, {"cgroup/a/b/cpu.max", "100000 100000\n"}},
       1.0},
      {"v2: no quota (max) anywhere",
       "0::/a/b\n",
       v2_mounts,
       {{"cgroup/a/cpu.max", "max 100000\n"}, {"cgroup/a/b/cpu.max", "max 100000\n"}},
       0.0},
      {"no control groups",
       "",
       "",
       {},
       0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ScratchDir dir("cgroup");
    const std::string root = dir.path().string();
    for (const auto& [path, text] : c.files) {
      fs::create_directories((dir / path).parent_path());
      dir.write(path, text);
    }
    dir.write("self_cgroup", c.groups);
    dir.write("mountinfo", rooted(c.mounts, root));
    EXPECT_DOUBLE_EQ(procload::cgroup_quota((dir / "self_cgroup").string(), (dir / "mountinfo").string()), c.quota);
  }
}

// The busy time of the processors the process may use, from a counters
// file as the kernel writes it: the machine's total and the processors
// left out do not count, a processor missing from the file (offline) is
// skipped, and the lines after the processors' (one far longer than a
// read) end the reading. 200 processors put lines across every boundary
// of the reads.
TEST(BusySeconds, ProcessorsOfTheProcessFromTheCounters) {
  testsupport::ScratchDir dir("stat");
  std::string text = "cpu  9 9 9 9 9 9 9 9 0 0\n";
  for (int c = 0; c < 200; ++c) {
    if (c == 7) continue;  // offline
    // user nice system idle iowait irq softirq steal guest guest_nice
    text += "cpu" + std::to_string(c) + " " + std::to_string(100 + c) + " 1 2 5000 700 3 4 " + std::to_string(c % 5) +
            " 0 0\n";
  }
  text += "intr 1" + std::string(5000, ' ') + "\ncpu3 100000 0 0 0 0 0 0 0 0 0\n";
  const std::string stat = dir.write("stat", text).string();
  const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  // Processor c is busy 100 + c + 1 + 2 + 3 + 4 + c % 5 ticks.
  const auto busy = [](int c) { return static_cast<double>(110 + c + c % 5); };
  EXPECT_DOUBLE_EQ(procload::busy_seconds({0, 5, 7, 128, 199}, stat.c_str()),
                   (busy(0) + busy(5) + busy(128) + busy(199)) * tick);
  EXPECT_DOUBLE_EQ(procload::busy_seconds({3}, stat.c_str()), busy(3) * tick);
  EXPECT_DOUBLE_EQ(procload::busy_seconds({}, stat.c_str()), 0.0);
  EXPECT_EQ(procload::busy_seconds({0}, (dir / "none").string().c_str()), -1.0);
}

}  // namespace
