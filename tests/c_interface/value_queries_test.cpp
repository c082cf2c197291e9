// Values of buses, branches, machines and injectors through the interface,
// checked against the physics of the case: branch flows from the branch
// data and both voltages, power balance at the generator bus, the steady
// state of a load.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "c_interface/api_test_support.hpp"

namespace {

using apitest::EmbeddedCase;
using cplx = std::complex<double>;

// Base current at 400 kV on 100 MVA is 100 / (sqrt3 * 400), used to turn per-unit current into kA.
constexpr double sqrt3 = 1.7320508075688772;

class ValueQueries : public EmbeddedCase {
 protected:
  // Each test starts from a 0.05 s run of the case in scheme IN.
  void SetUp() override {
    EmbeddedCase::SetUp();
    write_case("$SCHEME IN ;\n" + apitest::data_file("api_case.dat"), "0.05 STOP\n");
    ASSERT_EQ(run(), 0) << log();
  }
  // Builds the bus phasor from its magnitude and its angle in radians, which are the units
  // std::polar expects.
  cplx voltage(const char* bus) {
    double m = 0.0, a = 0.0;
    EXPECT_EQ(get_volt_mag(bus, &m), 0);
    EXPECT_EQ(get_volt_pha(bus, &a), 0);
    return std::polar(m, a);
  }
};

TEST_F(ValueQueries, LineFlowsFollowThePiModelOfTheRecord) {
  // LINE L1 A B: 3.2 + j32 ohm in series, 100 uS at each end, 400 kV,
  // 100 MVA base.
  const double zbase = 400.0 * 400.0 / 100.0;
  // With zbase = 1600 ohm: z = 0.002 + j0.02 pu, and each end's susceptance is 100e-6 * 1600 =
  // 0.16 pu.
  const cplx z(3.2 / zbase, 32.0 / zbase), end_b(0.0, 100e-6 * zbase);
  const cplx v1 = voltage("A"), v2 = voltage("B");
  // The current leaving each end is the series current plus the charging current of that end's
  // shunt.
  const cplx i1 = (v1 - v2) / z + end_b * v1, i2 = (v2 - v1) / z + end_b * v2;
  // S = V * conj(I) is the power entering the line at each end, in per unit.
  const cplx s1 = v1 * std::conj(i1), s2 = v2 * std::conj(i2);

  double p1, q1, p2, q2;
  ASSERT_EQ(get_line_pow("L1", &p1, &q1, &p2, &q2), 0);
  EXPECT_NEAR(p1, s1.real(), 1e-9);
  EXPECT_NEAR(q1, s1.imag(), 1e-9);
  EXPECT_NEAR(p2, s2.real(), 1e-9);
  EXPECT_NEAR(q2, s2.imag(), 1e-9);
  double ix1, iy1, ix2, iy2;
  ASSERT_EQ(get_line_cur("L1", &ix1, &iy1, &ix2, &iy2), 0);
  EXPECT_NEAR(ix1, i1.real(), 1e-9);
  EXPECT_NEAR(iy1, i1.imag(), 1e-9);
  EXPECT_NEAR(ix2, i2.real(), 1e-9);
  EXPECT_NEAR(iy2, i2.imag(), 1e-9);

  struct Case {
    const char* field;
    double expected;
  };
  // Fields are given in MW, Mvar, MVA and kA, except PUCUR, which stays per unit.
  const Case cases[] = {
      {"P", s1.real() * 100.0},
      {"Q", s1.imag() * 100.0},
      {"MVA", std::abs(s1) * 100.0},
      {"AMPS", std::abs(i1) * 100.0 / (sqrt3 * 400.0)},
      {"PUCUR", std::abs(i1)},
  };
  for (const Case& c : cases) {
    double v = -1.0;
    ASSERT_EQ(get_branch_real_data("L1", c.field, &v), 0) << c.field;
    EXPECT_NEAR(v, c.expected, 1e-7) << c.field;
  }
  // v starts at 7 so the test can show that failing calls leave it untouched. Field names are case
  // sensitive (code 5), and a transformer gives the same code 1 as an unknown branch.
  double v = 7.0;
  EXPECT_EQ(get_branch_real_data("L1", "p", &v), 5);
  EXPECT_EQ(get_branch_real_data("T1", "P", &v), 1);  // a transformer
  EXPECT_EQ(get_branch_real_data("NOPE", "P", &v), 1);
  EXPECT_EQ(v, 7.0);
  const double before = p1;
  EXPECT_EQ(get_line_pow("NOPE", &p1, &q1, &p2, &q2), 1);
  EXPECT_EQ(p1, before);
}

TEST_F(ValueQueries, BusFieldsAndUnknowns) {
  const cplx vb = voltage("B");
  struct Case {
    const char* field;
    double expected;
  };
  const Case cases[] = {
      {"BASE", 400.0},
      {"PU", std::abs(vb)},
      {"KV", 400.0 * std::abs(vb)},
      {"ANGLE", std::arg(vb)},
      {"ANGLED", std::arg(vb) * 180.0 / 3.141592653589793},
  };
  for (const Case& c : cases) {
    double v = -1.0;
    ASSERT_EQ(get_bus_data("B", c.field, &v), 0) << c.field;
    EXPECT_NEAR(v, c.expected, 1e-12) << c.field;
  }
  // An unknown field (code 2) leaves v as it was, but an unknown bus (code 1) sets it to 0.
  double v = 3.0;
  EXPECT_EQ(get_bus_data("B", "angle", &v), 2);
  EXPECT_EQ(v, 3.0);
  EXPECT_EQ(get_bus_data("Z", "KV", &v), 1);
  EXPECT_EQ(v, 0.0);
  v = 3.0;
  EXPECT_EQ(get_volt_mag("Z", &v), 1);
  EXPECT_EQ(v, 0.0);
  v = 3.0;
  EXPECT_EQ(get_volt_pha("Z", &v), 1);
  EXPECT_EQ(v, 0.0);
}

TEST_F(ValueQueries, MachineDataOnItsOwnBase) {
  // G1 is the only equipment at G: what it produces enters T1 there.
  double p1, q1, p2, q2;
  // G1 is the only equipment at G, so its output equals T1's flow at its G end, times 100 to give
  // MW and Mvar.
  ASSERT_EQ(get_line_pow("T1", &p1, &q1, &p2, &q2), 0);
  double mbase = 0.0, p = 0.0, q = 0.0, s = 0.0;
  ASSERT_EQ(get_sync_real_data("G1", "MBASE", &mbase), 0);
  ASSERT_EQ(get_sync_real_data("G1", "P", &p), 0);
  ASSERT_EQ(get_sync_real_data("G1", "Q", &q), 0);
  ASSERT_EQ(get_sync_real_data("G1", "MVA", &s), 0);
  EXPECT_NEAR(mbase, 500.0, 1e-9);
  EXPECT_NEAR(p, p1 * 100.0, 0.05);
  EXPECT_NEAR(q, q1 * 100.0, 0.05);
  EXPECT_NEAR(s, std::hypot(p, q), 1e-9);
  EXPECT_GT(p, 300.0);
  int status = -1;
  ASSERT_EQ(get_sync_int_data("G1", "STATUS", &status), 0);
  EXPECT_EQ(status, 1);
  // A lowercase field gives 5 and an unknown machine gives 2; the real-data query reports an
  // unknown machine with 1 instead.
  EXPECT_EQ(get_sync_int_data("G1", "status", &status), 5);
  EXPECT_EQ(get_sync_int_data("G9", "STATUS", &status), 2);
  EXPECT_EQ(get_sync_real_data("G9", "P", &p), 1);
  EXPECT_EQ(get_sync_real_data("G1", "PU", &p), 5);
}

TEST_F(ValueQueries, BranchStatusAndTransformerAngle) {
  int status = -1;
  ASSERT_EQ(get_branch_int_data("T1", "STATUS", &status), 0);
  EXPECT_EQ(status, 1);
  // An unknown branch gives 2 and an unknown field gives 3. get_xfo_real_data gives 1 for a line
  // and 5 for a lowercase field.
  EXPECT_EQ(get_branch_int_data("T9", "STATUS", &status), 2);
  EXPECT_EQ(get_branch_int_data("T1", "STATE", &status), 3);
  double a = 1.0;
  ASSERT_EQ(get_xfo_real_data("T1", "ANGLE", &a), 0);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(get_xfo_real_data("L1", "ANGLE", &a), 1);
  EXPECT_EQ(get_xfo_real_data("T1", "angle", &a), 5);
}

TEST_F(ValueQueries, LoadAdmittanceDrawsItsSteadyPower) {
  // In the steady state the restorative load draws what it drew at the
  // start: 30 % of the power B took in the load flow (UDIM_mp_PINJ0).
  double v[2] = {0.0, 0.0};
  ASSERT_EQ(get_load_cplx_data("LDR", "TOTAL", "ACT", v), 0);
  double p = 0.0, q = 0.0;
  ASSERT_EQ(get_named_obs("INJ", "LDR", "P", &p), 0);
  ASSERT_EQ(get_named_obs("INJ", "LDR", "Q", &q), 0);
  const double vb = std::abs(voltage("B"));
  // The load behaves as an admittance drawing P + jQ at |V_B|: G = P / |V_B|^2, scaled by 100.
  EXPECT_NEAR(v[0], p / (vb * vb) * 100.0, 1e-9);
  EXPECT_NEAR(v[1], q / (vb * vb) * 100.0, 1e-9);
  EXPECT_GT(v[0], 0.0);
  double w[2] = {0.0, 0.0};
  // "TOTALACT" with a null part argument gives the same value as "TOTAL" with "ACT".
  ASSERT_EQ(get_load_cplx_data("LDR", "TOTALACT", nullptr, w), 0);
  EXPECT_EQ(w[0], v[0]);
  // "REACT" is refused with 5, and an unknown load gives 2.
  EXPECT_EQ(get_load_cplx_data("LDR", "TOTAL", "REACT", w), 5);
  EXPECT_EQ(get_load_cplx_data("NONE", "TOTALACT", "", w), 2);
}

}  // namespace
