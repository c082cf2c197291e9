// Whole-program runs for the case tests: a case run in a scratch folder with
// its answers in a command file, and its trajectory file read back as rows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "events/observ_test_support.hpp"
#include "support/test_support.hpp"

namespace casetest {

namespace fs = std::filesystem;

inline std::string data_file(const std::string& name) {
  return testsupport::read_file(fs::path(TEST_DATA_DIR) / name);
}

// One row per recorded time: the time, then the selected values in the
// order of the trajectory header.
struct Trajectory {
  trajtest::Header header;
  std::vector<std::vector<double>> rows;
};

inline Trajectory read_trajectory(const fs::path& p) {
  const std::vector<std::string> recs = trajtest::read_records(p);
  Trajectory t;
  t.header = trajtest::read_header(recs);
  const trajtest::Header& h = t.header;
  std::size_t width = 1 + 2 * h.buses.size() + h.shunts.size() + 2 * h.loads.size() + 6 * h.branches.size();
  for (const auto& m : h.machines) width += 15 + m.lists[0].size() + m.lists[1].size();
  for (const auto* group : {&h.injectors, &h.twoports, &h.controllers})
    for (const auto& u : *group) width += u.lists[0].size();
  std::vector<double> all;
  for (std::size_t i = t.header.next; i + 1 < recs.size(); i += 2) {
    const std::vector<double> v = trajtest::reals_of(recs[i + 1]);
    all.insert(all.end(), v.begin(), v.end());
  }
  EXPECT_EQ(all.size() % width, 0u);
  for (std::size_t i = 0; i + width <= all.size(); i += width)
    t.rows.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(i),
                        all.begin() + static_cast<std::ptrdiff_t>(i + width));
  return t;
}

// A run in a scratch folder: data, disturbances, observables, and the
// continuous and discrete traces.
struct CaseRun {
  testsupport::ScratchDir dir{"integrated_run"};
  testsupport::RunResult result;
  Trajectory trajectory;
  std::string trace, disc;

  CaseRun(const std::string& data, const std::string& dist, const std::string& observables) {
    dir.write("case.dat", data);
    dir.write("dist.txt", dist);
    dir.write("obs.txt", observables);
    dir.write("cmd.txt", "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\nout.trace\ndisc.trace\n\n");
    result = testsupport::run_hovrin(dir.path(), "-t cmd.txt");
    if (fs::exists(dir / "traj.bin")) trajectory = read_trajectory(dir / "traj.bin");
    if (fs::exists(dir / "out.trace")) trace = testsupport::read_file(dir / "out.trace");
    if (fs::exists(dir / "disc.trace")) disc = testsupport::read_file(dir / "disc.trace");
  }
};

}  // namespace casetest
