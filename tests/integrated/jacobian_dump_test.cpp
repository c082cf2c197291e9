// The Jacobian dump of the integrated engine on the five-bus case: the
// entries without the integration-formula terms, the row and column
// descriptions, and the centre-of-inertia row and column.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "components/inj.hpp"
#include "events/disturb.hpp"
#include "integrated_test_support.hpp"
#include "network/island.hpp"

using integrated::Engine;

namespace {

using inttest::lines_of;

struct Entry {
  long row, col;
  double value;
};

Entry parse(const std::string& line) {
  EXPECT_EQ(line.size(), 64u) << line;
  return {std::stol(line.substr(0, 16)), std::stol(line.substr(17, 16)), std::stod(line.substr(34))};
}

class JacobianDump : public comptest::EquipmentTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(inttest::start_case(c_, inttest::five_bus()));
    stem_ = (c_.log.dir() / "jac").string();
    JAC_DUMP_NAME.assign(stem_);
    JAC_DUMP_REQ = 1;
    c_.e.dump_jacobian = integrated::SIMUL_INTEGRATED_ip_DUMP_JACOBIAN;
    TSTEP = 0.01;
    c_.e.NSTEP_RESTART = 0;
    integrated::set_formula_coefficients(c_.e);
  }
  void TearDown() override {
    SETTINGS_mp_OMEGA_REF.assign("COI");
    comptest::EquipmentTest::TearDown();
  }
  std::vector<std::string> file(const char* suffix) { return lines_of(testsupport::read_file(stem_ + suffix)); }

  inttest::StartedCase c_;
  std::string stem_;
};

}  // namespace

// The synchronous frame: exactly the system's entries, f's derivatives
// rather than the iteration matrix, and one description per row and column.
TEST_F(JacobianDump, SynchronousFrameDescribesTheSystem) {
  SETTINGS_mp_OMEGA_REF.assign("SYN");
  integrated::assemble_jacobian(c_.e, 0.0);
  EXPECT_FALSE(JAC_DUMP_REQ);

  const std::vector<std::string> val = file("_val.dat");
  ASSERT_EQ(val.size(), static_cast<std::size_t>(NBNZEL));
  std::size_t differing = 0;
  for (std::int32_t k = 1; k <= NBNZEL; ++k) {
    const Entry en = parse(val[k - 1]);
    EXPECT_EQ(en.row, JAC_IROW[k]);
    EXPECT_EQ(en.col, JAC_ICOL[k]);
    // JAC_VAL now holds the formula terms as well: they differ exactly on
    // the diagonal of the differential equations.
    if (std::abs(en.value - JAC_VAL[k]) > 1e-12 * (1.0 + std::abs(en.value))) {
      ++differing;
      EXPECT_EQ(en.row, en.col);
    }
  }
  EXPECT_GT(differing, 0u);
  // A unit's current enters its bus balance with -1.
  const std::string minus_one = "      -1.00000000000000000E+00";
  std::size_t currents = 0;
  for (const std::string& l : val)
    if (l.substr(34) == minus_one) ++currents;
  EXPECT_GE(currents, 4u);

  const std::vector<std::string> eqs = file("_eqs.dat"), var = file("_var.dat");
  ASSERT_EQ(eqs.size(), static_cast<std::size_t>(c_.e.NBUNK));
  ASSERT_EQ(var.size(), eqs.size());
  EXPECT_EQ(eqs[0], "               1 a NET A                    FKLy");
  EXPECT_EQ(var[1], "               2 a NET A                    Vy");
  // Machine G1 from row 11: its ten equations, its exciter's and governor's.
  const std::string g1 = "G1                  ";
  EXPECT_EQ(eqs[10], "              11 a SYN " + g1 + " statord");
  EXPECT_EQ(eqs[19], "              20 d SYN " + g1 + " deromega");
  EXPECT_EQ(var[18], "              19 d SYN " + g1 + " delta");
  EXPECT_EQ(eqs[20], "              21 d EXC " + g1 + " EQ01");
  EXPECT_EQ(var[20], "              21 d EXC " + g1 + " vf");
  EXPECT_EQ(var[21], "              22 d TOR " + g1 + " x01");
  EXPECT_EQ(var[22], "              23 a TOR " + g1 + " tm");
  // The injector: its currents, then numbered states.
  const std::string ld = "LD                  ";
  EXPECT_EQ(var[23], "              24 a INJ " + ld + " iy");
  EXPECT_EQ(var[25].substr(0, 44), "              26 d INJ " + ld + " ");
  EXPECT_EQ(var[25].substr(44), "x03");
  EXPECT_EQ(eqs[25].substr(44), "EQ03");
}

// The centre-of-inertia frame adds the row of the island speed (the only
// machine weighs 1) and its column, evaluated without moving the speed.
TEST_F(JacobianDump, CentreOfInertiaRowAndColumn) {
  SETTINGS_mp_OMEGA_REF.assign("COI");
  const std::int32_t isl = ISLAND_mp_ISL[INJ_mp_BUS_INJ[1]];
  const double speed = FREQUENCY_mp_OMEGACOI[3][isl];
  integrated::assemble_jacobian(c_.e, 0.0);
  EXPECT_EQ(FREQUENCY_mp_OMEGACOI[3][isl], speed);

  const std::vector<std::string> val = file("_val.dat");
  const long c = c_.e.NBUNK + 1;
  std::size_t in_service_states = 0;
  for (std::int32_t u = 1; u <= SYNC_mp_NBSYNC + UDIM_mp_NBINJ; ++u)
    if (INJBR[u] == 1) in_service_states += static_cast<std::size_t>(integrated::unit_size(c_.e, u));
  ASSERT_EQ(val.size(), static_cast<std::size_t>(NBNZEL) + 1 + 1 + in_service_states);

  const Entry weight = parse(val[NBNZEL]);
  EXPECT_EQ(weight.row, c);
  EXPECT_EQ(weight.col, 2 * NBBUS + ADXSYNC[1] + 9);
  EXPECT_NEAR(weight.value, 1.0, 1e-12);
  EXPECT_EQ(val[NBNZEL + 1], "              " + std::to_string(c) + "               " + std::to_string(c) +
                                 "       -1.00000000000000000E+00");
  // The rotor angle moves with the speed relative to the island's.
  bool angle_row = false;
  for (std::size_t k = NBNZEL + 2; k < val.size(); ++k) {
    const Entry en = parse(val[k]);
    EXPECT_EQ(en.col, c);
    if (en.row == 2 * NBBUS + ADXSYNC[1] + 8) angle_row = en.value != 0.0;
  }
  EXPECT_TRUE(angle_row);

  const std::vector<std::string> eqs = file("_eqs.dat"), var = file("_var.dat");
  ASSERT_EQ(eqs.size(), static_cast<std::size_t>(c));
  EXPECT_EQ(eqs.back(), "              " + std::to_string(c) + " a COI omegaCOI             EQ01");
  EXPECT_EQ(var.back(), "              " + std::to_string(c) + " a COI omegaCOI             wco");
}
