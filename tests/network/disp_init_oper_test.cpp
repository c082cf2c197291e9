// The initial operating point report on the three-bus case with machine G1
// (tests/data/three_bus_sync.dat, the data of examples/three_bus): layout,
// the hand-computed machine output, and the steadiness checks.
#include "network/disp_init_oper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>

#include "components/component_test_support.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/search.hpp"
#include "core/units.hpp"
#include "network/bus.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/load.hpp"

namespace {

using nettest::contains;
using testsupport::LogCapture;

// Writes the report into init.txt in the capture's scratch directory and returns its text. Opening
// with Replace makes each call overwrite the previous report, so one test can call this several
// times. DISP_INIT_OPER writes to whatever unit UNITS_mp_INIT holds, so that unit is set first.
// The unit is closed before the file is read back.
std::string report(const LogCapture& log) {
  const auto path = log.dir() / "init.txt";
  UNITS_mp_INIT = fio::open(path.string(), fio::Status::Replace, fio::Action::Write);
  DISP_INIT_OPER();
  fio::close(UNITS_mp_INIT);
  return testsupport::read_file(path);
}

// The number after `head` on the report, or NaN when `head` is missing.
double number_after(const std::string& text, const std::string& head) {
  // strtod skips the blanks after `head`, so "eq. #   1:   10.0" read with head "eq. #   1: "
  // gives 10.0. Text after the head that does not start with a number gives 0, not NaN.
  const std::size_t at = text.find(head);
  return at == std::string::npos ? std::nan("") : std::strtod(text.c_str() + at + head.size(), nullptr);
}

// Left-justifies `s` in a field of `w` characters, so pad("L1", 20) is "L1" followed by 18 blanks.
// `s` must not be longer than `w`.
std::string pad(const std::string& s, std::size_t w) { return s + std::string(w - s.size(), ' '); }

// Runs the whole program on the examples/three_bus data. cmd.txt names the case file, the report
// file and the disturbance file on separate lines, with blank lines between and after them. The
// report must then hold the listed headings in the given order.
TEST(InitialOperatingPoint, ExampleRunDumpsSectionsInOrder) {
  testsupport::ScratchDir d("disp_init");
  d.write("case.dat", testsupport::read_file(std::string(TEST_DATA_DIR) + "/../../examples/three_bus/case.dat"));
  d.write("dist.txt", "1.0 STOP\n");
  d.write("cmd.txt", "case.dat\n\ninit.txt\ndist.txt\n\n\n\n\n");
  const auto r = testsupport::run_hovrin(d.path(), "-t cmd.txt");
  const std::string dump = testsupport::read_file(d / "init.txt");
  std::size_t at = 0;
  for (const char* part : {"COMMENTS FROM DATA FILES:", "SOLVER SETTINGS :", "EXTRACTED RECORDS:",
                           "    3 buses extracted from records",
                           "\nNUMBER OF ISLANDS :    1\n\n     3 buses in island #     1\n\nNUMBER OF SHUNTS",
                           "NUMBER OF SYNCHRONOUS MACHINES :    1", "NUMBER OF IMPEDANCE LOADS :"}) {
    // The search starts where the previous part was found, so a part printed earlier than its
    // predecessor fails the assert.
    const std::size_t next = dump.find(part, at);
    ASSERT_NE(next, std::string::npos) << part << "\n" << dump << r.out;
    at = next;
  }
  // The example case is expected to start in steady state, so no unsteady section may appear.
  EXPECT_FALSE(contains(dump, "NOT IN STEADY STATE")) << dump;

  // G1 takes all that G sends into T1 (0.5 + j12 % on 500 MVA, 1 % shunt at
  // G, ratio 1.04 at A) at the load-flow voltages, S_BASE 100 MVA.
  const std::complex<double> vg = std::polar(1.02, 0.0);
  // The load-flow voltage at A, as a magnitude and an angle in radians.
  const std::complex<double> va = std::polar(1.0334759172473997, -0.07069859200320947);
  // T1's impedance converted from percent on 500 MVA to per unit on 100 MVA: 0.005 × 0.2 = 0.001
  // and 0.12 × 0.2 = 0.024.
  const std::complex<double> z(0.005 * 100.0 / 500.0, 0.12 * 100.0 / 500.0);
  // The series current from G to A seen through the 1.04 ratio, plus the current of the 1 % shunt
  // at G, which is 0.01 × 5 = 0.05 pu on 100 MVA.
  const std::complex<double> i = (vg - va / 1.04) / z + std::complex<double>(0.0, 0.01 * 500.0 / 100.0) * vg;
  // S = V·conj(I) in per unit, times 100 to give MW and Mvar.
  const std::complex<double> s = vg * std::conj(i) * 100.0;
  // The machine's row is its name and its bus, each padded to 21 characters, then its voltage; P
  // and Q follow on the same row.
  const std::string row = "G1                   G                    1.0200 ";
  ASSERT_TRUE(contains(dump, row)) << dump;
  const std::size_t p_at = dump.find(row) + row.size();
  char* end = nullptr;
  // strtod leaves `end` just after P, so the next call reads Q.
  const double p = std::strtod(dump.c_str() + p_at, &end);
  const double q = std::strtod(end, nullptr);
  EXPECT_NEAR(p, s.real(), 1e-5);
  EXPECT_NEAR(q, s.imag(), 1e-5);
}

class SteadinessCheck : public comptest::EquipmentTest {
 protected:
  // Loads `data` through the component start-up. The test stops if that start-up raises the error
  // flag.
  void start(const std::string& data) {
    comptest::start_up(log_, data);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
  }
  // Reference to parameter k, counted from 1, of machine 1's exciter. ADPRMEXC[1] is where that
  // machine's block starts, so exc_prm(5) is element ADPRMEXC[1] + 4.
  double& exc_prm(std::int32_t k) { return SYNC_mp_PRMEXC[ADPRMEXC[1] + k - 1]; }
  double& tor_prm(std::int32_t k) { return SYNC_mp_PRMTOR[ADPRMTOR[1] + k - 1]; }
  LogCapture log_;
};

TEST_F(SteadinessCheck, SteadyCaseListsNothing) {
  start(nettest::data_file("three_bus_sync.dat"));
  // The speed is set off 1.0 before the report, to show that the report puts it back before
  // checking.
  FREQUENCY_mp_OMEGACOI[3][1] = 1.02;
  const std::string text = report(log_);
  EXPECT_FALSE(contains(text, "NOT IN STEADY STATE")) << text;
  EXPECT_EQ(FREQUENCY_mp_OMEGACOI[3][1], 1.0);  // speeds are reset for the checks
  // The impedance-load section is the last one printed, and M_B with 150 MW and 60 Mvar closes the
  // report.
  EXPECT_TRUE(text.ends_with("M_B                    B                      150.000     60.000\n")) << text;
}

TEST_F(SteadinessCheck, UnsteadyEquationsAreNumberedByPart) {
  // 1ST_ORDER exciter: K 100, T 0.1, parameter 5 its reference V0.
  // 1ST_ORDER governor: a 0.3, T 7, parameter 4 its reference torque.
  const std::string heading = "\n\nGENERATORS NOT IN STEADY STATE (tol:    0.001000) :\n\n"
                              "G1, excit: 1ST_ORDER, torque: 1ST_ORDER\n";
  {
    SCOPED_TRACE("field voltage held by its limit");
    std::string data = nettest::data_file("three_bus_sync.dat");
    // The pattern is exactly 28 characters long, so only the exciter's last parameter, its
    // reference V0, changes from 5. to 1.
    data.replace(data.find("EXC 1ST_ORDER 100. 0.1 0. 5."), 28, "EXC 1ST_ORDER 100. 0.1 0. 1.");
    start(data);
    const std::string text = report(log_);
    // The exciter's row shows the 1.0000 taken from the edited record.
    EXPECT_TRUE(contains(text, "                     1ST_ORDER            1.0000")) << text;
    const std::size_t at = text.find(heading);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string tail = text.substr(at + heading.size());
    // Only machine equation 5 is out of balance. No exciter or governor equation shows up after
    // the heading.
    EXPECT_TRUE(tail.starts_with("   machine        eq. #   5: ")) << tail;
    // The unsteady section ends with blank lines and nothing else is printed after it.
    EXPECT_TRUE(tail.ends_with("\n\n\n")) << tail;
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '#'), 1) << tail;
  }
  {
    SCOPED_TRACE("exciter reference moved by 0.01");
    start(nettest::data_file("three_bus_sync.dat"));
    // V0 raised by 0.01 unbalances the first exciter equation by K·ΔV0 / T = 100 × 0.01 / 0.1 =
    // 10, far above the 0.001 tolerance.
    exc_prm(5) += 0.01;
    const std::string text = report(log_);
    ASSERT_TRUE(contains(text, heading)) << text;
    EXPECT_NEAR(std::abs(number_after(text, "   excit  control eq. #   1: ")), 100.0 * 0.01 / 0.1, 1e-6) << text;
    // Changing the exciter reference leaves the machine's own equations balanced.
    EXPECT_FALSE(contains(text, "   machine ")) << text;

    // The same machine with its breaker open is shown but not evaluated.
    INJBR[1] = 0;
    const std::string open = report(log_);
    EXPECT_FALSE(contains(open, "NOT IN STEADY STATE")) << open;
    // The machine's row is still printed with its breaker open.
    EXPECT_TRUE(contains(open, "    35.14   1.1386       1    0\n")) << open;
  }
  {
    SCOPED_TRACE("reference torque moved by 0.01");
    start(nettest::data_file("three_bus_sync.dat"));
    // The torque reference is raised by 0.01. The first governor equation is then off by 0.01 / 7
    // ≈ 0.00143 and the second by 0.3 × 0.01 = 0.003, both above the 0.001 tolerance.
    tor_prm(4) += 0.01;
    const std::string text = report(log_);
    ASSERT_TRUE(contains(text, heading)) << text;
    EXPECT_NEAR(std::abs(number_after(text, "   torque control eq. #   1: ")), 0.01 / 7.0, 1e-9) << text;
    EXPECT_NEAR(std::abs(number_after(text, "   torque control eq. #   2: ")), 0.3 * 0.01, 1e-9) << text;
  }
}

TEST_F(SteadinessCheck, InjectorsByTheirOwnBreaker) {
  // Adds one LOAD injector L1 at bus B to the three-bus case; it has no machine.
  start(comptest::three_bus("INJEC LOAD L1 B 0.5 0.5 0. 0. 1. 0.3 0. 0.3 1. 2. 2. 0.2 0. 0.3 1. 2. ;\n"));
  ASSERT_EQ(UDIM_mp_INJNAME[1].str(), "L1");
  // Shifts the injector's second state by 0.01. Equation 2 of the injector is linear in that state
  // with unit weight, so its residual becomes 0.01.
  XINJ_H[3][UDIM_mp_ADXINJ[1] + 1] += 0.01;  // ix, whose own equation is linear in it
  const std::string text = report(log_);
  // Injector names are padded to 20 characters on their own line under the heading.
  const std::string head = "\n\nINJECTORS NOT IN STEADY STATE (tol:    0.001000) :\n\n" + pad("L1", 20) + "\n";
  ASSERT_TRUE(contains(text, head)) << text;
  EXPECT_NEAR(std::abs(number_after(text, head + "   eq. #   2: ")), 0.01, 1e-9) << text;
  // Only the injector was disturbed, so the generators section stays out of the report.
  EXPECT_FALSE(contains(text, "GENERATORS")) << text;

  // Injector 1 shares its number with machine 1: only its own breaker counts.
  INJBR[SYNC_mp_NBSYNC + 1] = 0;
  ASSERT_EQ(INJBR[1], 1);
  // With its own breaker open, the disturbed injector is no longer checked.
  EXPECT_FALSE(contains(report(log_), "NOT IN STEADY STATE"));
}

TEST_F(SteadinessCheck, BusesWithoutVoltageFiveToALine) {
  struct Case {
    int dead;
    std::string names;
  };
  // Dead buses are listed five to a line, each name padded to 20 characters.
  const std::string five = pad("Z1", 20) + pad("Z2", 20) + pad("Z3", 20) + pad("Z4", 20) + pad("Z5", 20) + "\n";
  // Five dead buses fill one line, which is followed by one blank line. With seven, the second
  // line is padded to the full 100 characters and followed by two blank lines before the shunts
  // heading.
  const Case cases[] = {
      {5, five + "\nNUMBER OF SHUNTS"},
      {7, five + pad(pad("Z6", 20) + "Z7", 100) + "\n\n\nNUMBER OF SHUNTS"},
  };
  for (const Case& c : cases) {
    std::string extra;
    for (int k = 1; k <= c.dead; ++k) {
      const std::string z = "Z" + std::to_string(k);
      // Each extra bus gets a load-flow voltage of 0 and no branch, so it has no voltage and is
      // listed under island 0.
      extra += "BUS " + z + " 400. ;\nLFRESV " + z + " 0. 0. ;\n";
    }
    start(comptest::three_bus(extra));
    const std::string text = report(log_);
    const std::string head = "     3 buses in island #     1\n\n" + std::string(5, ' ') + std::to_string(c.dead) +
                             " buses in island #     0 (non energized) :\n\n";
    EXPECT_TRUE(contains(text, head + c.names)) << text;
  }
}

TEST_F(SteadinessCheck, BigMismatchLoadThreshold) {
  struct Case {
    double g;
    bool big;
  };
  for (const Case& c : {Case{0.05, false}, Case{0.09, true}, Case{-0.09, true}}) {
    start(nettest::data_file("three_bus_sync.dat"));
    // M_B is the last impedance load of the case, so it is the one changed.
    const std::int32_t k = NBLOAD;
    ASSERT_EQ(LOADNAME[k].str(), "M_B");
    // At 1.1 pu the load draws g × 1.21 pu, so g = 0.05 gives 6.05 MW and ±0.09 gives ±10.89 MW.
    // Only the latter two are counted as big, so the sign does not matter.
    BUS_mp_MAGV0[LOADBUS[k]] = 1.1;
    GLOAD[k] = c.g;
    BLOAD[k] = 0.0;
    const std::string text = report(log_);
    EXPECT_EQ(contains(text, "NUMBER OF BIG M_LOADS :     1"), c.big) << c.g << "\n" << text;
    if (c.big) {
      // The big-load row is the name padded to 21 characters, two blanks, the bus padded to 18,
      // two blanks, then P in a 10-wide field with 3 decimals. Q is 0.000 because BLOAD is 0.
      EXPECT_TRUE(text.ends_with(pad("M_B", 21) + "  " + pad("B", 18) + "  " + ff::F(c.g * 100.0 * 1.21, 10, 3) +
                                 "      0.000\n"))
          << text;
    }
  }
}

}  // namespace
