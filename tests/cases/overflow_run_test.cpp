// Values that overflow: data whose derived values are finite per unit but
// not in MW or Mvar, and a run whose recorded values overflow, under both
// schemes. No such run ends as a success, and no trajectory holds a value
// that is not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "case_run.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using casetest::CaseRun;
using casetest::data_file;
using testsupport::contains;
using testsupport::replaced;

namespace {

const char* const schemes[] = {"DE", "IN"};

// The case under the scheme given: its own $SCHEME line is dropped.
std::string under(std::string data, const std::string& scheme) {
  const std::string in = "$SCHEME IN ;\n";
  if (const auto at = data.find(in); at != std::string::npos) data.erase(at, in.size());
  return "$SCHEME " + scheme + " ;\n" + data;
}

bool all_finite(const casetest::Trajectory& t) {
  for (const auto& row : t.rows)
    for (const double v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

// A fraction of 1e308 of a bus injection, an admittance of -1e308 pu and a
// shunt of 1e308 Mvar at 1.5 pu are finite per unit, but their powers are
// not: each is refused at the start, naming the unit and the quantity,
// before any output is created. Before, the integrated scheme ended 0 with
// these powers recorded as infinities, and the decomposed one ended 255
// with them in its trajectory.
TEST(Overflow, DerivedPowersThatOverflowAreRefusedAtTheStart) {
  const std::string load = "IMPLOAD LD2 L2 0.5 0. 0. 20. ;";
  const std::string nrtp = "NRTP NR M2 L2 0.5 -8. 0.6 -7.5 0. 0.02 0. 0.01 1 ;";
  struct Case {
    const char* fixture;
    std::string from, to;
    const char* message;
  };
  const Case cases[] = {
      {"ten_bus.dat", load, "IMPLOAD LD2 L2 1e308 0. 0. 20. ;",
       "Impedance load LD2 : the active power in MW is not a finite number"},
      {"ten_bus.dat", load, "IMPLOAD LD2 L2 -1e308 0. 0. 20. ;",
       "Impedance load LD2 : the active power in MW is not a finite number"},
      {"ten_bus.dat", load, "IMPLOAD LD2 L2 0.5 1e308 0. 0. ;",
       "Impedance load LD2 : the reactive power in Mvar is not a finite number"},
      {"omib.dat", "INJEC THEVEQ IB I 1. 1. 0. 0. 1.e6 ;", "INJEC THEVEQ IB I 1. 1e308 0. 0. 1.e6 ;",
       "INJEC IB : the initial reactive power in Mvar is not a finite number"},
      {"ten_bus.dat", nrtp, "NRTP NR M2 L2 -1e308 -8. 0.6 -7.5 0. 0.02 0. 0.01 1 ;",
       "Branch NR : the series conductance in MW at 1 pu is not a finite number"},
      {"ten_bus.dat", nrtp, "NRTP NR M2 L2 0.5 -8. 0.6 -7.5 0. 0.02 0. -1e308 1 ;",
       "Branch NR : the shunt susceptance in Mvar at 1 pu is not a finite number"},
      {"ten_bus.dat", "LFRESV X 0.995 -0.09 ;", "LFRESV X 1.5 -0.09 ;\nSHUNT CX X 1e308 1 ;",
       "Shunt CX : the reactive power in Mvar at the load-flow voltage is not a finite number"},
  };
  for (const Case& c : cases)
    for (const char* scheme : schemes) {
      SCOPED_TRACE(c.to + " under " + scheme);
      CaseRun run(under(replaced(data_file(c.fixture), c.from, c.to), scheme), "1. STOP\n", "BUS *\n");
      EXPECT_EQ(run.result.exit_code, 255) << run.result.out;
      EXPECT_TRUE(contains(run.result.out, std::string(c.message))) << run.result.out;
      EXPECT_FALSE(contains(run.result.out, "**Simulation finished**")) << run.result.out;
      EXPECT_FALSE(fs::exists(run.dir / "traj.bin"));
    }
}

// An impedance load of 1e308 Mvar at its load-flow voltage is finite, but
// the fault at M2 raises the voltage at L2 to about 2.2 pu, where the
// load's power is not. The first point that would record it ends the run as
// an error naming the load; the trajectory stops at the point before, a
// valid prefix whose voltages until the fault are the steady state's.
// Before, the integrated scheme ended 0 with ten infinite rows, and the
// decomposed one ended 255 with its last row infinite.
TEST(Overflow, ARecordedValueThatOverflowsEndsTheRunBeforeItIsStored) {
  const std::string data = replaced(data_file("ten_bus.dat"), "IMPLOAD LD2 L2 0.5 0. 0. 20. ;",
                                    "IMPLOAD LD2 L2 0.5 0. 0. 1e308 ;");
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    CaseRun run(under(data, scheme), "0.1 FAULT BUS M2 0. 20.\n0.2 CLEAR BUS M2\n1. STOP\n", "IMPLOAD LD2\nBUS L2\n");
    EXPECT_EQ(run.result.exit_code, 255) << run.result.out;
    EXPECT_TRUE(contains(run.result.out,
                         "STOP CALL FROM write_observ: \nIMPLOAD LD2 : the reactive power is not a finite number at t = "))
        << run.result.out;
    const casetest::Trajectory& t = run.trajectory;
    ASSERT_FALSE(t.rows.empty());
    EXPECT_TRUE(all_finite(t));
    // Columns: t, |V| and angle of L2, P and Q of LD2.
    for (const auto& row : t.rows) {
      EXPECT_LT(row[0], 0.1 + 1e-9);
      EXPECT_NEAR(row[1], 0.98, 1e-6) << "t = " << row[0];
      EXPECT_NEAR(row[4], 1e308 * row[1] * row[1] / (0.98 * 0.98), 1e296) << "t = " << row[0];
    }
    EXPECT_GT(t.rows.back()[0], 0.08);
  }
}

// Large values whose powers stay finite are taken as before: a shunt of
// 1e308 Mvar at the 1 pu bus H3 records 1e308 |V|² Mvar, steady, to the end.
TEST(Overflow, LargeFinitePowersAreStillTaken) {
  const std::string data = replaced(data_file("ten_bus.dat"), "SHUNT C1 H3 50. 1 ;", "SHUNT C1 H3 1e308 1 ;");
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    CaseRun run(under(data, scheme), "0.5 STOP\n", "BUS H3\nSHUNT C1\n");
    EXPECT_EQ(run.result.exit_code, 0) << run.result.out;
    const casetest::Trajectory& t = run.trajectory;
    ASSERT_FALSE(t.rows.empty());
    EXPECT_NEAR(t.rows.back()[0], 0.5, 1e-9);
    // Columns: t, |V| and angle of H3, Q of C1.
    for (const auto& row : t.rows) {
      EXPECT_NEAR(row[1], 1.0, 1e-6) << "t = " << row[0];
      EXPECT_NEAR(row[3] / 1e308, row[1] * row[1], 1e-9) << "t = " << row[0];
    }
  }
}
