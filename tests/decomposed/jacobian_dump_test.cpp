// The Jacobian dump of the decomposed engine: the dumped matrix against
// central differences of the whole system's equations (network balances,
// and every unit's f divided by its time constants), the description files
// and the structure file, the centre-of-inertia rows and columns, an
// out-of-service unit, and a count that does not match the structure.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "components/inj.hpp"
#include "components/injection_dispatch.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/search.hpp"
#include "decomposed_test_support.hpp"
#include "events/disturb.hpp"
#include "network/island.hpp"
#include "network/net_jacob.hpp"
#include "network/network_equations.hpp"

namespace {

using dectest::lines_of;

// The whole system's equations at the working point: the current balances
// of every bus (each on its network system's base), then f / EQTC of every
// unit in service (an out-of-service unit's rows read x = x0).
std::vector<double> whole_residual(const std::vector<double>& x0) {
  std::vector<double> r(2 * static_cast<std::size_t>(NBBUS) + XCOMP.size() - 1, 0.0);
  std::vector<double> fnet(2 * static_cast<std::size_t>(NBBUS) + 1, 0.0);
  for (std::int32_t s = 0; s <= NET_TOPO_mp_NBSUBNET; ++s) COMP_NET_MISM(s, fnet.data(), XCOMP.data(), ADXCOMP.data());
  for (std::int32_t k = 0; k < 2 * NBBUS; ++k) r[k] = fnet[k + 1];
  std::vector<double> f(64);
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) {
    const std::int32_t n = nx_of(u), row = 2 * NBBUS + ADXCOMP[u] - 1;
    const double* x = &XCOMP[ADXCOMP[u]];
    const bool twoport = is_twoport_unit(u);
    const bool on = twoport ? TWOP_mp_TWOPBR[u - NB_INJECTIONS] == 1 : INJBR[u] == 1;
    if (!on) {
      for (std::int32_t j = 0; j < n; ++j) r[row + j] = x[j] - x0[ADXCOMP[u] + j];
      continue;
    }
    const double* tc;
    if (!twoport) {
      const std::int32_t bus = INJ_mp_BUS_INJ[u];
      EVAL_F(u, bus, INJTYPE[u], SIMTIME_mp_T_H[3], VOLTAGE_mp_VX[bus], VOLTAGE_mp_VY[bus], x, f.data());
      tc = u <= SYNC_mp_NBSYNC ? &EQTCSYNC[ADXSYNC[u]] : &EQTCINJ[UDIM_mp_ADXINJ[u - SYNC_mp_NBSYNC]];
    } else {
      const std::int32_t tp = u - NB_INJECTIONS, o = TWOPORIG[tp], e = TWOPEXTR[tp];
      EVAL_F_TWOP(tp, SIMTIME_mp_T_H[3], VOLTAGE_mp_VX[o], VOLTAGE_mp_VY[o], VOLTAGE_mp_VX[e], VOLTAGE_mp_VY[e], x,
                  f.data());
      tc = &EQTCTWOP[TWOP_mp_ADXTWOP[tp]];
    }
    for (std::int32_t j = 0; j < n; ++j) r[row + j] = f[j] / tc[j];
  }
  return r;
}

double& unknown(std::size_t k) {
  const std::size_t nb = 2 * static_cast<std::size_t>(NBBUS);
  if (k < nb) return k % 2 == 0 ? VOLTAGE_mp_VX[k / 2 + 1] : VOLTAGE_mp_VY[k / 2 + 1];
  return XCOMP[k - nb + 1];
}

class DecomposedJacobianDump : public comptest::EquipmentTest {
 protected:
  void TearDown() override {
    SETTINGS_mp_OMEGA_REF.assign("COI");
    SETTINGS_mp_ERROR_FLAG = false;
    SETTINGS_mp_END_SIMUL = false;
    comptest::EquipmentTest::TearDown();
  }
  void dump(const std::string& records, const char* frame) {
    ASSERT_NO_FATAL_FAILURE(dectest::start_case(c_, records));
    SETTINGS_mp_OMEGA_REF.assign(frame);
    stem_ = (c_.log.dir() / "dump").string();
    JAC_DUMP_NAME.assign(stem_);
    JAC_DUMP_REQ = 1;
    SIMUL_DECOMPOSED_ip_DUMP_JACOBIAN();
  }
  std::string file(const char* suffix) { return testsupport::read_file(stem_ + suffix); }
  // The value file's entries summed per position.
  std::map<std::pair<std::int64_t, std::int64_t>, double> entries() {
    std::map<std::pair<std::int64_t, std::int64_t>, double> m;
    std::istringstream in(file("_val.dat"));
    std::int64_t r = 0, c = 0;
    std::string v;
    while (in >> r >> c >> v) m[{r, c}] += std::stod(v);
    return m;
  }
  dectest::StartedCase c_;
  std::string stem_;
};

}  // namespace

// The dumped matrix is the Jacobian of the whole system, sub-networks and
// their couplings included (and a two-port's), by central differences.
TEST_F(DecomposedJacobianDump, DumpedMatrixIsTheWholeSystemsJacobian) {
  for (const std::string& records : {dectest::subnets_case(), dectest::twoport_case()}) {
    ASSERT_NO_FATAL_FAILURE(dump(records, "SYN"));
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << c_.log.text();
    EXPECT_FALSE(JAC_DUMP_REQ);
    EXPECT_TRUE(JAC_REFRESH);
    EXPECT_EQ(lines_of(file("_val.dat")).size(),
              static_cast<std::size_t>(NBNZEL) + (NET_TOPO_mp_NBSUBNET > 0 ? 8u * 4u : 0u));
    const auto dumped = entries();
    const std::vector<double> x0 = XCOMP;
    const std::size_t n = 2 * static_cast<std::size_t>(NBBUS) + XCOMP.size() - 1;
    double worst = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      double& z = unknown(k);
      const double z0 = z, h = 1e-6 * std::max(1.0, std::abs(z0));
      z = z0 + h;
      const std::vector<double> rp = whole_residual(x0);
      z = z0 - h;
      const std::vector<double> rm = whole_residual(x0);
      z = z0;
      for (std::size_t i = 0; i < n; ++i) {
        const double fd = (rp[i] - rm[i]) / (2 * h);
        const auto it = dumped.find({static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(k + 1)});
        const double d = it == dumped.end() ? 0.0 : it->second;
        const double gap = std::abs(d - fd) / std::max(1.0, std::abs(fd));
        EXPECT_LT(gap, 1e-4) << "row " << i + 1 << " column " << k + 1 << ": " << d << " vs " << fd;
        worst = std::max(worst, gap);
      }
    }
    EXPECT_LT(worst, 1e-4);
  }
}

// The description files in the synchronous frame: bus lines, the machine's
// labels and kinds with the d-index, the out-of-service voltage-fault
// injector all algebraic, and the structure file's layout.
TEST_F(DecomposedJacobianDump, DescriptionAndStructureFiles) {
  ASSERT_NO_FATAL_FAILURE(dump(dectest::twoport_case(), "SYN"));
  const std::vector<std::string> eqs = lines_of(file("_eqs.dat")), vars = lines_of(file("_var.dat"));
  const std::size_t n = 2 * static_cast<std::size_t>(NBBUS) + XCOMP.size() - 1;
  ASSERT_EQ(eqs.size(), n);
  ASSERT_EQ(vars.size(), n);
  EXPECT_EQ(eqs[0], "               1 a NET A                    FKLy                0");
  EXPECT_EQ(vars[1], "               2 a NET A                    Vy");
  // Machine G1 starts after the ten bus unknowns: its speed equation
  // defines state 10 (column 20), its first equation is algebraic.
  EXPECT_EQ(eqs[10], "              11 a SYN G1                   statord                0");
  EXPECT_EQ(eqs[19], "              20 d SYN G1                   deromega               20");
  EXPECT_EQ(vars[19], "              20 d SYN G1                   omega");
  EXPECT_EQ(vars[10 + OUTPOSEXC[1] - 1].substr(0, 22), "              " + std::to_string(10 + OUTPOSEXC[1]) + " d EXC");
  EXPECT_NE(vars[10 + OUTPOSEXC[1] - 1].find(" vf"), std::string::npos);
  for (const std::string& l : eqs)
    if (l.find(" VFAULT ") != std::string::npos) {
      EXPECT_EQ(l.substr(17, 1), "a") << l;
      EXPECT_EQ(l.substr(l.size() - 16), std::string(15, ' ') + "0") << l;
    }
  const std::vector<std::string> st = lines_of(file("_struc.dat"));
  ASSERT_EQ(st.size(), static_cast<std::size_t>(NB_UNITS) + 2);
  EXPECT_EQ(st[0], "         5          1          3          1");
  EXPECT_EQ(st[1], "         1 " + ff::I(NBNZNET + 1, 10) + "          3          0");
  EXPECT_EQ(st.back(), "         0 " + ff::I(NBNZNET + ADXCOMP[NB_UNITS + 1], 10) + "          0          0");
  // The voltage-fault injector out of service: an identity block.
  const std::int32_t vf = SYNC_mp_NBSYNC + SEARCH_MOD_mp_SEARI("VFAULT");
  const auto m = entries();
  const std::int64_t r0 = 2 * NBBUS + ADXCOMP[vf];
  EXPECT_EQ(m.at({r0, r0}), 1.0);
  EXPECT_EQ(m.at({r0, r0 + 1}), 0.0);
}

// Under the centre-of-inertia frame the island's speed follows the last
// state: its row weighs the machines' speeds, its column holds the units'
// sensitivities to it.
TEST_F(DecomposedJacobianDump, CentreOfInertiaRowAndColumn) {
  ASSERT_NO_FATAL_FAILURE(dump(dectest::twoport_case(), "COI"));
  ASSERT_EQ(ISLAND_mp_NBISL, 1);
  const std::int64_t c = 2 * NBBUS + ADXCOMP[NB_UNITS + 1];
  const auto m = entries();
  EXPECT_EQ(m.at({c, c}), -1.0);
  EXPECT_NEAR(m.at({c, 2 * NBBUS + ADXCOMP[1] + 9}), 1.0, 1e-12);  // the only machine carries the island's inertia
  EXPECT_EQ(lines_of(file("_eqs.dat")).back(),
            ff::I(c, 16) + " a COI omegaCOI1            EQ01                0");
  EXPECT_EQ(lines_of(file("_var.dat")).back(), ff::I(c, 16) + " a COI omegaCOI1            wco1");
}

// A count that does not match the structure: the message through the
// error path, no file written.
TEST_F(DecomposedJacobianDump, CountMismatchEndsThroughTheErrorPath) {
  ASSERT_NO_FATAL_FAILURE(dectest::start_case(c_, dectest::twoport_case()));
  stem_ = (c_.log.dir() / "bad").string();
  JAC_DUMP_NAME.assign(stem_);
  ++NBNZEL;
  SIMUL_DECOMPOSED_ip_DUMP_JACOBIAN();
  --NBNZEL;
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_TRUE(SETTINGS_mp_END_SIMUL);
  EXPECT_NE(c_.log.text().find("Error in formulating Jac"), std::string::npos) << c_.log.text();
  EXPECT_FALSE(std::filesystem::exists(stem_ + "_val.dat"));
}
