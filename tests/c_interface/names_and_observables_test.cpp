// Counts, names, named observables and parameters through the interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "c_interface/api_test_support.hpp"
#include "components/modeling.hpp"
#include "components/sync.hpp"
#include "core/simtime.hpp"
#include "support/log_capture.hpp"

namespace {

using apitest::EmbeddedCase;

class Names : public EmbeddedCase {
 protected:
  void SetUp() override {
    EmbeddedCase::SetUp();
    write_case("$SCHEME IN ;\n" + apitest::data_file("api_case.dat"), "0.05 STOP\n");
    ASSERT_EQ(run(), 0) << log();
  }
};

TEST_F(Names, CountsAndNamesOfTheCase) {
  struct Kind {
    int (*count)(void);
    int (*name)(int, char*);
    std::vector<std::string> names;
  };
  const Kind kinds[] = {
      {get_nbbus, get_bus_name, {"G", "A", "B", "EIGHTEEN_CHARS_BUS"}},
      {get_nbsync, get_sync_name, {"G1"}},
      {get_nbinj, get_inj_name, {"LDR", "VFAULT"}},  // the program adds VFAULT
      {get_nbdctl, get_dctl_name, {}},
      {get_nbbra, get_branch_name, {"T1", "L1", "L2"}},
      {get_nbtwop, get_twop_name, {}},
      {get_nbshunt, get_shunt_name, {"C1"}},
      // The program turns what the load flow leaves at a bus into a load.
      {get_nbload, get_load_name, {"LD", "M_B", "M_EIGHTEEN_CHARS_BUS"}},
  };
  for (const Kind& k : kinds) {
    const int n = k.count();
    ASSERT_EQ(n, static_cast<int>(k.names.size()));
    for (int i = 1; i <= n; ++i) {
      char buf[21];
      ASSERT_EQ(k.name(i, buf), 0);
      EXPECT_EQ(std::string(buf), k.names[static_cast<std::size_t>(i - 1)]);
    }
    for (const int out : {0, n + 1}) {
      char buf[21] = "xxxxxxxxxxxxxxxxxxxx";
      EXPECT_EQ(k.name(out, buf), 1);
      EXPECT_EQ(buf[0], '\0');
    }
  }
}

TEST_F(Names, NameWritesAtMostItsRoom) {
  char buf[32];
  std::memset(buf, '#', sizeof buf);
  ASSERT_EQ(get_bus_name(4, buf), 0);
  EXPECT_EQ(std::strlen(buf), 18u);
  for (std::size_t i = 19; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#') << i;
  EXPECT_EQ(get_bus_name(1, nullptr), -1);
}

TEST_F(Names, MachineObservables) {
  double omega = 0.0, p = 0.0, snom = 0.0;
  ASSERT_EQ(get_named_obs("SYN", "G1", "Omega", &omega), 0);
  EXPECT_NEAR(omega, 1.0, 1e-6);
  ASSERT_EQ(get_named_obs("SYN", "G1", "P", &p), 0);
  double p1, q1, p2, q2;
  ASSERT_EQ(get_line_pow("T1", &p1, &q1, &p2, &q2), 0);
  EXPECT_NEAR(p, p1 * 100.0, 0.05);
  ASSERT_EQ(get_named_obs("SYN", "G1", "SNOM", &snom), 0);
  EXPECT_NEAR(snom, 500.0, 1e-9);

  double v = 5.0;
  ERR_LOG = "none";
  EXPECT_EQ(get_named_obs("syn", "G1", "Omega", &v), 1);
  EXPECT_EQ(last_message(), "none");  // an unknown type is no message
  EXPECT_EQ(get_named_obs("SYN", "G1", "omega", &v), 1);
  EXPECT_EQ(last_message(), "MESSAGE FROM get_named_obs t =    0.0500 unknown observable name omega");
  EXPECT_EQ(get_named_obs("EXC", "G9", "state", &v), 1);
  EXPECT_EQ(last_message(), "MESSAGE FROM get_named_obs t =    0.0500 unknown sync machine G9");
  EXPECT_EQ(get_named_obs("INJ", "G1", "P", &v), 1);
  EXPECT_EQ(last_message(), "MESSAGE FROM get_named_obs t =    0.0500 unknown injector G1");
  EXPECT_EQ(v, 5.0);
  EXPECT_EQ(get_named_obs("SYN", "G1", "Omega", nullptr), -1);
}

TEST_F(Names, ParametersByName) {
  double v = 0.0;
  ASSERT_EQ(get_named_prm("INJ", "LDR", "P0", &v), 0);
  EXPECT_GT(v, 0.0);
  ERR_LOG = "none";
  EXPECT_EQ(get_named_prm("INJ", "LDR", "P9", &v), 1);
  EXPECT_EQ(last_message(), "none");  // a missing parameter is no message
  EXPECT_EQ(get_named_prm("INJ", "LDX", "P0", &v), 1);
  EXPECT_EQ(last_message(), "MESSAGE FROM get_named_prm t =    0.0500  unknown injector LDX");
  EXPECT_EQ(get_named_prm("SYN", "G1", "P0", &v), 1);
  // The restorative load has more parameters than the exciter or governor.
  EXPECT_EQ(get_mxprm(), 23);
}

TEST_F(Names, ParameterNamesInElevenByteSlots) {
  // The LOAD model names P0, Q0 and V0 only; blank names are skipped.
  char buf[64];
  std::memset(buf, '#', sizeof buf);
  ASSERT_EQ(get_comp_prm_names("INJ", "LDR", 3, buf), 0);
  EXPECT_EQ(std::string(buf, 33), std::string("P0         Q0         V0        ") + '\0');
  EXPECT_EQ(buf[33], '#');

  // Room for fewer names: only those, the last separator a NUL.
  std::memset(buf, '#', sizeof buf);
  ASSERT_EQ(get_comp_prm_names("INJ", "LDR", 2, buf), 0);
  EXPECT_EQ(std::string(buf, 22), std::string("P0         Q0        ") + '\0');
  EXPECT_EQ(buf[22], '#');
  std::memset(buf, '#', sizeof buf);
  ASSERT_EQ(get_comp_prm_names("INJ", "LDR", 0, buf), 0);
  EXPECT_EQ(buf[0], '#');
  ASSERT_EQ(get_comp_prm_names("XYZ", "LDR", 3, buf), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(get_comp_prm_names("INJ", "LDX", 3, buf), 1);
  EXPECT_EQ(last_message(), "MESSAGE FROM get_comp_prm_names t =    0.0500  unknown injector LDX");
}

// A machine whose exciter comes from the test library: 45 observables, more
// than any buffer of 30 would hold, and one parameter "vf0".
class LibraryExciter : public EmbeddedCase {
 protected:
  void SetUp() override {
    EmbeddedCase::SetUp();
    std::filesystem::copy_file(TEST_MODEL_LIB1, dir_ / "lib1.so");
    std::string data = "$SCHEME IN ;\n$BASE_MDL lib1.so ;\n" + apitest::data_file("api_case.dat");
    const std::string exc = "EXC 1ST_ORDER 100. 0.1 0. 5.";
    data.replace(data.find(exc), exc.size(), "EXC CONSTANT");
    write_case(data, "0.05 STOP\n");
    ASSERT_EQ(run(), 0) << log();
  }
  void TearDown() override {
    testsupport::LogCapture quiet;
    MODELING_mp_UNLOAD_MDL("lib1.so");
    NBMDL = 1;
    EmbeddedCase::TearDown();
  }
};

TEST_F(LibraryExciter, EveryDeclaredObservableAndTheFieldVoltage) {
  double v = 0.0;
  ASSERT_EQ(get_named_obs("EXC", "G1", "o45", &v), 0);
  EXPECT_EQ(v, 45.0);
  ASSERT_EQ(get_named_obs("EXC", "G1", "o31", &v), 0);
  EXPECT_EQ(v, 31.0);

  char buf[16];
  std::memset(buf, '#', sizeof buf);
  ASSERT_EQ(get_comp_prm_names("EXC", "G1", 4, buf), 0);
  EXPECT_EQ(std::string(buf, 11), std::string("vf0       ") + '\0');
  EXPECT_EQ(buf[11], '#');

  // In the steady state the field winding holds vf = Rf if: the exciter's
  // vf0, on the exciter's base, is Rf if / (Rf / if-base ratio).
  const double* x = &XSYNC_H[3][ADXSYNC[1] - 1];
  const double ifd = (x[5] - x[3]) / LLF[1];
  ASSERT_EQ(get_named_prm("EXC", "G1", "vf0", &v), 0);
  EXPECT_NEAR(v, RF[1] * ifd / RF_IBRATIO[1], 1e-6);
}

}  // namespace
