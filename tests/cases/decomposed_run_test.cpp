// Whole simulations with the decomposed scheme, run by the built program:
// the same trajectories as the integrated scheme on the same inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "case_run.hpp"
#include "support/test_support.hpp"

using casetest::CaseRun;
using casetest::data_file;
using casetest::Trajectory;

namespace {

// The case under the scheme and the thread count given: the data's own
// $SCHEME and $NB_THREADS lines are replaced.
std::string under(const std::string& data, const std::string& scheme, int threads) {
  static const std::regex scheme_line(R"(\$SCHEME [A-Z]+ ;\n)"), threads_line(R"(\$NB_THREADS [0-9]+ ;\n)");
  std::string out = std::regex_replace(std::regex_replace(data, scheme_line, ""), threads_line, "");
  return "$SCHEME " + scheme + " ;\n$NB_THREADS " + std::to_string(threads) + " ;\n" + out;
}

// Largest difference of any value between two trajectories at the times
// both recorded, the last record excluded; `compared` receives the number
// of times compared.
double largest_gap(const Trajectory& a, const Trajectory& b, std::size_t& compared) {
  double worst = 0.0;
  compared = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i + 1 < a.rows.size(); ++i) {
    const auto& r = a.rows[i];
    while (j + 1 < b.rows.size() && b.rows[j][0] < r[0] - 1e-9) ++j;
    if (j + 1 >= b.rows.size() || std::abs(b.rows[j][0] - r[0]) > 1e-9) continue;
    ++compared;
    for (std::size_t c = 1; c < r.size(); ++c) worst = std::max(worst, std::abs(r[c] - b.rows[j][c]));
  }
  return worst;
}

}  // namespace

// One machine against an infinite bus with a fault and its clearing: the
// voltages, angles and machine observables of both schemes agree at the
// times both recorded.
TEST(DecomposedRun, SameTrajectoriesAsTheIntegratedScheme) {
  const std::string dist =
      "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n1.0 FAULT BUS M 0. 20.\n1.1 CLEAR BUS M\n3.0 STOP\n";
  CaseRun in(under(data_file("omib.dat"), "IN", 1), dist, "BUS *\nSYNC G1\n");
  CaseRun de(under(data_file("omib.dat"), "DE", 1), dist, "BUS *\nSYNC G1\n");
  ASSERT_EQ(in.result.exit_code, 0) << in.result.out;
  ASSERT_EQ(de.result.exit_code, 0) << de.result.out;
  ASSERT_EQ(in.trajectory.rows.front().size(), de.trajectory.rows.front().size());
  std::size_t compared = 0;
  EXPECT_LT(largest_gap(in.trajectory, de.trajectory, compared), 0.05);  // MW and Mvar columns included
  EXPECT_GT(compared, 250u);
}
