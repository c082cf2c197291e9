// Whole runs of the three-bus case three_bus_sync.dat, whose machine G1 has
// a stator resistance (0.0025 pu): its electrical power falls short of its
// mechanical torque by the stator loss, so a governor started from the
// power instead of the torque leaves the rotor off balance.
#include <gtest/gtest.h>

#include <string>

#include "case_run.hpp"

using casetest::CaseRun;

namespace {

// three_bus_sync.dat with G1's governor replaced by `governor` (model name
// and values) and the scheme `scheme`, on one thread.
std::string three_bus(const std::string& governor, const std::string& scheme) {
  std::string s = casetest::data_file("three_bus_sync.dat");
  const std::string old_tor = "TOR 1ST_ORDER 0.3 7. 0.05";
  s.replace(s.find(old_tor), old_tor.size(), "TOR " + governor);
  return "$SCHEME " + scheme + " ;\n$NB_THREADS 1 ;\n" + s;
}

// Columns of a trajectory recorded with "SYNC G1": P in MW, the angle in
// degrees, the speed, the torque on G1's rating of 500 MVA.
constexpr std::size_t power_col = 1, angle_col = 3, speed_col = 4, torque_col = 11;
constexpr double snom = 500.0;

}  // namespace

// Ten seconds without an event: the mechanical torque, the speed and the
// rotor angle stay where the load flow put them.
TEST(GovernorRuns, StartFromTheTorqueStaysSteady) {
  const char* const governors[] = {
      // R r Tr Tf Tg VELM Gmax Gmin Tw At Dturb Qnl
      "HYGOV 0.05 0.3 5 0.05 0.5 0.2 1 0 1.5 1.2 0.5 0.08",
      "HYGOV 0.05 0.3 5 0.05 0.5 0.2 1 0 0 1.2 0.5 0.08",  // no water inertia
  };
  for (const char* scheme : {"IN", "DE"}) {
    for (const char* governor : governors) {
      SCOPED_TRACE(std::string(scheme) + " " + governor);
      CaseRun run(three_bus(governor, scheme), "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n10.0 STOP\n", "SYNC G1\n");
      ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
      const auto& rows = run.trajectory.rows;
      ASSERT_GT(rows.size(), 100u);
      EXPECT_NEAR(rows.back()[0], 10.0, 1e-9);
      const auto& start = rows.front();
      // The stator loss is what a start from the electrical power misses.
      ASSERT_GT(start[torque_col] - start[power_col] / snom, 1e-4) << "the machine has no stator loss";
      for (const auto& r : rows) {
        ASSERT_NEAR(r[torque_col], start[torque_col], 1e-8) << "t = " << r[0];
        ASSERT_NEAR(r[speed_col], 1.0, 1e-9) << "t = " << r[0];
        ASSERT_NEAR(r[angle_col], start[angle_col], 1e-6) << "t = " << r[0];
      }
    }
  }
}
