// Whole-program runs for the case tests: a case run in a scratch folder with
// its answers in a command file, and its trajectory file read back as rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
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

// One controller of each built-in word on the four-bus case
// three_bus_ctl.dat, with what they act on: two shunts at C (one out of
// service) and a load injector LB taking half of B's load.
inline const std::string one_controller_of_each =
    "SHUNT SC1 C 20. 1 ;\nSHUNT SC2 C 30. 0 ;\n"
    "INJEC LOAD LB B 0.5 0.5 0. 0. 1. 0.3 0. 0.3 1. 2. 2. 0.2 0. 0.3 1. 2. ;\n"
    "DCTL LTC C_LTC T2 C 1 90 110 21 0.01 30 10 ;\n"
    "DCTL LTC2 C_LTC2 T2 C 1 90 110 21 0.01 0.99 30 10 ;\n"
    "DCTL LTCINV C_INV T2 C 1 90 110 21 0.01 0.99 20 0 ;\n"
    "DCTL OLTC2 C_OLTC T2 C 1 90 110 21 0.01 0.99 30 10 0 0 1 1 ;\n"
    "DCTL PST C_PST T1 L1 1 -30 30 61 0.05 30 10 ;\n"
    "DCTL line_prot C_LP 1.2 2 L1 T2 ;\n"
    "DCTL UVPROT C_UV C G1 0.8 0.5 ;\n"
    "DCTL VELK C_VK C 0.9 1 10  0.85 0.5 10  0.1 1 5  0.15 1 5  0.2 1 5  1.1 1 -10  1.15 1 -10  50 -50 ;\n"
    "DCTL UVLS C_LS C LB 0.8 0.5 1 10 0.3 40 5 100 5 ;\n"
    "DCTL FRT C_FRT LB 0.3 0.2 0.8 1.5 0.7 2 0.9 ;\n";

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
