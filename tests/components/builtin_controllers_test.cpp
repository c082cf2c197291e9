// The built-in discrete controllers as a table of registered cases (the
// cases of the tap changers and the phase shifter are registered here): for
// every word the exact
// field count (one field more or fewer is refused with the word's own
// count message), the number of working variables and the named slots;
// initialised at the load-flow point and updated there, a controller
// changes nothing and writes nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "builtin_model_cases.hpp"
#include "components/dctl.hpp"
#include "controller_test_support.hpp"
#include "core/ftypes.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/udim.hpp"
#include "network/branch.hpp"
#include "network/shunt.hpp"

using ctltest::contains;
using ctltest::I;
using namespace builtin_cases;

namespace {

const std::string name20 = fpad("C1", 20);

const RegisterControllerCases tap_changer_cases{{
    // branch bus direction rmin rmax positions DB T1 T2
    {"LTC", "T2 C 1 90 110 21 0.01 30 10", 14, {{7, "DB"}, {10, "V0"}}, 13,
     [](std::size_t n) { return "LTC " + name20 + " has less than 9 fields " + I(n, 3); }},
    // ... DB Vsetpt T1 T2
    {"LTC2", "T2 C 1 90 110 21 0.01 0.99 30 10", 14, {{7, "DB"}, {8, "Vsetpt"}}, 13,
     [](std::size_t n) { return "LTC " + name20 + " has less than 10 fields" + I(n, 3); }},
    // ... DB Vsetpt K Ta
    {"LTCINV", "T2 C 1 90 110 21 0.01 0.99 20 0", 15, {{7, "DB"}, {8, "Vsetpt"}}, 13,
     [](std::size_t n) { return "LTC " + name20 + " has less than 10 fields " + I(n, 3); }},
    // ... DB Vsetpt pickup lockout R X option scale
    {"OLTC2", "T2 C 1 90 110 21 0.01 0.99 30 10 0 0 1 1", 21, {{7, "DB"}, {8, "Vsetpt"}}, 13,
     [](std::size_t n) { return "OLTC2/OLTC2A C1 does not have 14 fields" + I(n, 4); }},
    // One position only: disabled at definition, one working variable.
    {"OLTC2", "T2 C 1 90 110 1 0.01 0.99 30 10 0 0 1 1", 1, {}, 0,
     [](std::size_t n) { return "OLTC2/OLTC2A C1 does not have 14 fields" + I(n, 4); }},
    // transformer, monitored branch, direction, min max angle, positions, DB, delays
    {"PST", "T1 L1 1 -30 30 61 0.05 30 10", 13, {{7, "DB"}, {10, "P0"}}, 13,
     [](std::size_t n) { return "PST " + name20 + " has less than 9 fields!! " + I(n, 3); }},
}};

std::vector<std::string> words_of(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string w; in >> w;) v.push_back(w);
  return v;
}

std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& w : v) s += (s.empty() ? "" : " ") + w;
  return s;
}

class ControllerTable : public ctltest::ControllerTest, public testing::WithParamInterface<std::size_t> {
 protected:
  const ControllerCase& row() const { return controller_cases()[GetParam()]; }
  std::string record(const std::string& fields) const {
    return row().extra + "DCTL " + row().word + " C1 " + fields + " ;\n";
  }
};

}  // namespace

TEST_P(ControllerTable, DefinesItsWorkingVariables) {
  ASSERT_TRUE(start(record(row().fields))) << log_.text();
  ASSERT_EQ(NBDCTL, 1);
  EXPECT_EQ(ADWDCTL[2] - ADWDCTL[1], row().nbw);
  for (std::int32_t k = 1; k <= row().nbw; ++k) {
    std::string expected;
    for (const auto& [slot, name] : row().named)
      if (slot == k) expected = name;
    EXPECT_EQ(WNAMEDCTL[ADWDCTL[1] + k - 1].str(), expected) << "slot " << k;
  }
}

TEST_P(ControllerTable, RefusesOneFieldMoreOrFewer) {
  std::vector<std::string> f = words_of(row().fields);
  const std::size_t n = f.size();
  for (std::size_t count : {n + 1, n - 1}) {
    if (row().count_line(count).empty()) continue;  // a count the word accepts too
    std::vector<std::string> g = f;
    g.resize(count, "1");
    testsupport::LogCapture log;
    comptest::start_up(log, ctltest::fixture(record(join(g))));
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << count;
    EXPECT_TRUE(contains(log.text(), "\n" + row().count_line(count) + "\n")) << log.text();
    NBDCTL = 0;
  }
}

namespace {

// What the controllers may act on: ratios, phase shifts and breakers of the
// branches, shunts, in-service flags and injector parameters.
std::vector<double> actuators() {
  std::vector<double> v;
  for (std::int32_t k = 1; k <= NBBRA; ++k)
    v.insert(v.end(), {BRANCH_mp_MAGN[k], BRAPHASE[k], double(BRANCH_mp_BRABR_ORIG[k]), double(BRANCH_mp_BRABR_EXTR[k])});
  for (std::int32_t s = 1; s <= NBSHUNT; ++s) v.insert(v.end(), {SHUNT_mp_BSH[s], double(SHUNT_mp_SHUBR[s])});
  for (std::int32_t i = 1; i <= SYNC_mp_NBSYNC + UDIM_mp_NBINJ; ++i) v.push_back(INJBR[i]);
  if (UDIM_mp_NBINJ > 0) v.insert(v.end(), &UDIM_mp_PRMINJ[1], &UDIM_mp_PRMINJ[UDIM_mp_ADPRMINJ[UDIM_mp_NBINJ + 1]]);
  return v;
}

}  // namespace

// At the load-flow point every voltage and flow is on its set point.
TEST_P(ControllerTable, ActsOnNothingAtTheLoadFlowPoint) {
  ASSERT_TRUE(start(record(row().fields))) << log_.text();
  open_traces();
  const std::string log0 = log_.text();
  const std::vector<double> before = actuators();
  for (double t : {0.0, 0.01, 0.02, 1.0, 50.0, 100.0}) update(1, t);
  EXPECT_TRUE(END_DCTL_PASS() == false);
  EXPECT_EQ(actuators(), before);
  if (row().state_slot != 0) {
    EXPECT_EQ(w(1, row().state_slot), 0.0);
  }
  EXPECT_EQ(disc(), "");
  EXPECT_EQ(cont(), "");
  EXPECT_EQ(log_.text(), log0);
}

INSTANTIATE_TEST_SUITE_P(All, ControllerTable, testing::Range<std::size_t>(0, controller_cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           const ControllerCase& c = controller_cases()[info.param];
                           return std::string(c.word) + "_" + std::to_string(info.param);
                         });
