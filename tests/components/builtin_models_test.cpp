// Every built-in exciter and governor model, one-routine and six-routine,
// through the dispatchers: declared sizes and names, a steady start, a residual that is
// a smooth function of the states and leaves the discrete state alone, and
// the steady-state response to a small step of its input, against the gain
// worked out by hand from the model's block diagram.
//
// A model added to a built-in list is covered by registering its cases and
// declaration (builtin_model_cases.hpp), from this file or its family's own
// test file; EveryListedModelIsCovered fails until then.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/basic_models.hpp"
#include "components/builtin_controllers.hpp"
#include "components/builtin_models.hpp"
#include "components/component_numerics.hpp"
#include "components/dctl_model.hpp"
#include "components/inj.hpp"
#include "components/exc_model.hpp"
#include "components/inj_model.hpp"
#include "components/model_dispatch.hpp"
#include "components/modeling.hpp"
#include "components/tor_model.hpp"
#include "components/twop_model.hpp"
#include "core/settings.hpp"
#include "events/disturb.hpp"
#include "builtin_model_cases.hpp"
#include "model_test_support.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "support/log_capture.hpp"

using comptest::generic2;
using comptest::max_abs;
using comptest::solve;
using testsupport::LogCapture;
using namespace builtin_cases;

namespace builtin_cases {
namespace {
std::vector<ModelCase>& model_case_table() {
  static std::vector<ModelCase> t;
  return t;
}
std::vector<Declaration>& declaration_table() {
  static std::vector<Declaration> t;
  return t;
}
std::vector<InjectorCase>& injector_case_table() {
  static std::vector<InjectorCase> t;
  return t;
}
std::vector<InjectorDeclaration>& injector_declaration_table() {
  static std::vector<InjectorDeclaration> t;
  return t;
}
std::vector<ControllerCase>& controller_case_table() {
  static std::vector<ControllerCase> t;
  return t;
}
std::vector<TwoPortCase>& twoport_case_table() {
  static std::vector<TwoPortCase> t;
  return t;
}
std::vector<TwoPortDeclaration>& twoport_declaration_table() {
  static std::vector<TwoPortDeclaration> t;
  return t;
}
}  // namespace

const std::vector<ModelCase>& model_cases() { return model_case_table(); }
const std::vector<Declaration>& declarations() { return declaration_table(); }
const std::vector<InjectorCase>& injector_cases() { return injector_case_table(); }
const std::vector<InjectorDeclaration>& injector_declarations() { return injector_declaration_table(); }
const std::vector<ControllerCase>& controller_cases() { return controller_case_table(); }
const std::vector<TwoPortCase>& twoport_cases() { return twoport_case_table(); }
const std::vector<TwoPortDeclaration>& twoport_declarations() { return twoport_declaration_table(); }

RegisterModelCases::RegisterModelCases(std::vector<ModelCase> cases, std::vector<Declaration> decls) {
  for (auto& c : cases) model_case_table().push_back(std::move(c));
  for (auto& d : decls) declaration_table().push_back(std::move(d));
}
RegisterInjectorCases::RegisterInjectorCases(std::vector<InjectorCase> cases, std::vector<InjectorDeclaration> decls) {
  for (auto& c : cases) injector_case_table().push_back(std::move(c));
  for (auto& d : decls) injector_declaration_table().push_back(std::move(d));
}
RegisterControllerCases::RegisterControllerCases(std::vector<ControllerCase> cases) {
  for (auto& c : cases) controller_case_table().push_back(std::move(c));
}
RegisterTwoPortCases::RegisterTwoPortCases(std::vector<TwoPortCase> cases, std::vector<TwoPortDeclaration> decls) {
  for (auto& c : cases) twoport_case_table().push_back(std::move(c));
  for (auto& d : decls) twoport_declaration_table().push_back(std::move(d));
}
}  // namespace builtin_cases

namespace {





// Six-routine models are named without the kind prefix of the entry points.
bool six_routine(const ModelCase& c) {
  return !std::string_view(c.entry).starts_with(c.kind == Kind::Exciter ? "exc_" : "tor_");
}

// A governor's steady torque at speed 1 + d when its turbine power settles
// at `power` and damping `damping` acts on the speed deviation.
double torque(double power, double damping, double d) { return (power - damping * d) / (1.0 + d); }

// A governor's operating point on a machine with stator resistance: the
// electrical power P falls short of the initial torque Tm0 by the stator
// loss, so a model that starts from P instead of Tm0 starts off balance.
OperatingPoint turbine(double tm0) { return {1.0, tm0 - 0.005, 0.0, 0.0, tm0}; }

const RegisterModelCases basic_model_cases{{
    // TR KA TA TB KSTAB TW T1 T2 T3 T4
    {"kundur", "exc_kundur", Kind::Exciter, {0.01, 200, 1, 10, 20, 10, 0.05, 0.02, 3, 5.4}, {1.02, 0.8, 0.3, 2.0, 2.5},
     // Steady state: the regulator error is Vref - V, the stabiliser output 0.
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - k[1] * d; }},
    // G Ta Tb Te vfmin vfmax Kpss Tw T1 T2 T3 T4 C if1lim if2lim Toel Koel L1 L2 L3
    {"GENERIC3", "exc_GENERIC3", Kind::Exciter,
     {70, 1, 10, 0.1, 0, 5, 1, 5, 0.3, 0.05, 0.3, 0.05, 0.1, 2.9, 0.2, 10, 2, 0, 0.5, 1},
     {1.0, 0.8, 0.3, 2.0, 2.2},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - k[0] * d; }},
    {"GENERIC4", "exc_GENERIC4", Kind::Exciter,
     {70, 1, 10, 0.1, 0, 5, 1, 5, 0.3, 0.05, 0.3, 0.05, 0.1, 2.9, 0.2, 10, 2, 0, 0.5, 1},
     {1.0, 0.8, 0.3, 2.0, 2.2},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - k[0] * d; }},
    // Static regulator (Tb below 0.005 s) and static limiter integrator (Toel 0),
    // with the field current above its first limit.
    {"GENERIC3 static blocks", "exc_GENERIC3", Kind::Exciter,
     {50, 1, 0.004, 0.1, 0, 5, 1, 5, 0.3, 0.05, 0.3, 0.05, 0.1, 1.9, 0.2, 0, 2, -0.3, 0.5, 1},
     {1.0, 0.8, 0.3, 2.0, 2.2},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - k[0] * d; }},
    // R T1 VMAX VMIN T2 T3 Dt
    {"TGOV1", "tor_TGOV1", Kind::Governor, {0.05, 0.5, 1.2, 0, 1, 3, 0.1}, turbine(0.7),
     [](const std::vector<double>& k, const OperatingPoint& op, double d) {
       return torque(op.out0 - d / k[0], k[6], d);
     }},
    {"TGOV1 static lead-lag", "tor_TGOV1", Kind::Governor, {0.04, 0.5, 1.2, 0, 0, 0.004, 0}, turbine(0.5),
     [](const std::vector<double>& k, const OperatingPoint& op, double d) {
       return torque(op.out0 - d / k[0], k[6], d);
     }},
    // R T1 lower upper T2 T3
    {"ENTSOE_simp", "tor_ENTSOE_simp", Kind::Governor, {0.05, 0.5, 0, 1.2, 1, 3}, turbine(0.7),
     [](const std::vector<double>& k, const OperatingPoint& op, double d) {
       return torque(op.out0 - d / k[0], 0.0, d);
     }},
    // R T1 T2 T3 AT KT VMAX VMIN DTURB
    {"GAST", "tor_GAST", Kind::Governor, {0.05, 0.4, 0.1, 3, 1.0, 2, 1.1, 0, 0.1}, turbine(0.7),
     [](const std::vector<double>& k, const OperatingPoint& op, double d) {
       return torque(op.out0 - d / k[0], k[8], d);
     }},
    // SWM T1 T2 T3 K T4 T5 T6 TMIN TMAX TD R TE; droop from the throttle.
    {"DEGOV1", "tor_DEGOV1", Kind::Governor, {0, 0.2, 0.1, 0.5, 5, 0.25, 0.009, 0.0384, 0, 1.1, 0.024, 0.05, 0.1},
     turbine(0.7),
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - d / k[11]; }},
    {"DEGOV1 second-order dead time, first-order box", "tor_DEGOV1", Kind::Governor,
     {0, 0.2, 0.01, 0.5, 5, 0.25, 0.009, 0.0384, 0, 1.1, 0.5, 0.05, 0.1},
     turbine(0.6),
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - d / k[11]; }},
    {"DEGOV1 without dead time, box or lead-lag", "tor_DEGOV1", Kind::Governor,
     {0, 0, 0.1, 0.5, 5, 0.25, 0.009, 0.001, 0, 1.1, 0, 0.04, 0.1},
     turbine(0.6),
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - d / k[11]; }},
    // R r Tr Tf Tg VELM Gmax Gmin Tw At Dturb Qnl
    {"HYGOV", "tor_HYGOV", Kind::Governor, {0.05, 0.3, 5, 0.05, 0.5, 0.2, 1, 0, 1.5, 1.2, 0.5, 0.08},
     turbine(0.7),
     [](const std::vector<double>& k, const OperatingPoint& op, double d) {
       // The gate settles where the droop asks, the flow equals the gate at
       // nominal head, and the damping acts on the gate.
       const double g = op.out0 / k[9] + k[11] - d / k[0];
       return (k[9] * (g - k[11]) + k[10] * d * g) / (1.0 + d);
     }},
    {"HYGOV without water inertia", "tor_HYGOV", Kind::Governor,
     {0.05, 0.3, 5, 0.05, 0.5, 0.2, 1, 0, 0, 1.2, 0.5, 0.08}, turbine(0.7),
     [](const std::vector<double>& k, const OperatingPoint& op, double d) {
       const double g = op.out0 / k[9] + k[11] - d / k[0];
       return (k[9] * (g - k[11]) + k[10] * d * g) / (1.0 + d);
     }},
    // Six-routine models.
    {"CONSTANT exciter", "CONSTANT", Kind::Exciter, {}, {1.02, 0.8, 0.3, 2.0, 2.5},
     [](const std::vector<double>&, const OperatingPoint& op, double) { return op.out0; }, false},
    // K T vfmin vfmax
    {"1ST_ORDER exciter", "1ST_ORDER", Kind::Exciter, {100, 0.1, 0, 5}, {1.02, 0.8, 0.3, 2.0, 2.5},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - k[0] * d; }},
    // ifp dband r0 r1 - Kl tmin tmax G Ta Tb Te vfmin vfmax w KPSS Ts T1 T2 T3 T4 vsmin vsmax;
    // the field current lies below the limiter's dead band.
    {"GENERIC1", "GENERIC1", Kind::Exciter,
     {3, -0.3, 0.2, 0.5, 0, 2, -5, 10, 50, 1, 5, 0.1, -4, 6, 0.4, 10, 2, 0.3, 0.05, 0.2, 0.05, -0.1, 0.1},
     {1.0, 0.8, 0.3, 2.0, 2.2},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - k[8] * d; }},
    // Static exciter behind a lead-lag regulator, speed stabiliser with
    // washout. Its unused exciter state is only held, so no steady state
    // is isolated.
    {"GENERIC2 static", "GENERIC2", Kind::Exciter, generic2({}), {1.0, 0.8, 0.3, 2.0, 2.2}, nullptr},
    // Rotating exciter with saturation (A = 2, B = 0.1) behind the lead-lag:
    // the steady field voltage solves Ka e = (Ke + B max(vf - A, 0)^2) vf.
    {"GENERIC2 rotating, lead-lag", "GENERIC2", Kind::Exciter,
     generic2({{12, 0}, {15, 3}, {16, 0.1}, {17, 4}, {18, 0.4}}), {1.0, 0.8, 0.3, 2.0, 3.5},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) {
       auto drive = [&](double vf) { return (k[12] + 0.1 * std::pow(std::max(vf - 2.0, 0.0), 2)) * vf; };
       const double target = drive(op.out0) - k[5] * d;  // the amplifier output falls by Ka d
       double lo = 0.0, hi = op.out0;
       for (int i = 0; i < 200; ++i) (drive(0.5 * (lo + hi)) < target ? lo : hi) = 0.5 * (lo + hi);
       return 0.5 * (lo + hi);
     }},
    // Rotating exciter with saturation (A = 2, B = 0.1), PI regulator,
    // compensation, stabiliser on the power or on the filtered speed.
    {"GENERIC2 rotating, PI, power stabiliser", "GENERIC2", Kind::Exciter,
     generic2({{1, 0.05}, {3, 0}, {8, 20}, {9, 50}, {12, 0}, {15, 3}, {16, 0.1}, {17, 4}, {18, 0.4}, {21, 2}}),
     {1.0, 0.8, 0.3, 2.0, 3.5}, nullptr},
    {"GENERIC2 rotating, speed-derivative stabiliser", "GENERIC2", Kind::Exciter,
     generic2({{3, 0}, {8, 20}, {9, 50}, {12, 0}, {15, 3}, {16, 0.1}, {17, 4}, {18, 0.4}, {21, 3}, {23, 0.1}}),
     {1.0, 0.8, 0.3, 2.0, 1.5}, nullptr},
    {"CONSTANT governor", "CONSTANT", Kind::Governor, {}, turbine(0.7),
     [](const std::vector<double>&, const OperatingPoint& op, double) { return op.out0; }, false},
    // fast fraction, T, droop
    {"1ST_ORDER governor", "1ST_ORDER", Kind::Governor, {0.3, 7, 0.05}, turbine(0.7),
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - d / k[2]; }},
    // sigma Tp qnl Kp Ki Tg rmax Tw
    {"HYDRO_GENERIC1", "HYDRO_GENERIC1", Kind::Governor, {0.05, 0.5, 0.08, 2, 0.5, 0.2, 0.1, 1.2},
     {1.0, 0.65, 0, 0, 0.7}, nullptr},
    // R Tsm Tsv zdotmin zdotmax zmin zmax Thp Fhp Trh Fmp Tco
    {"THERMAL_GENERIC1", "THERMAL_GENERIC1", Kind::Governor, {0.05, 0.1, 0.2, -0.1, 0.1, 0, 1.2, 0.3, 0.3, 6, 0.4, 0.5},
     turbine(0.7),
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return torque(op.out0 - d / k[0], 0, d); }},
    {"THERMAL_GENERIC1 static lags", "THERMAL_GENERIC1", Kind::Governor,
     {0.05, 0, 0.2, -0.1, 0.1, 0, 1.2, 0, 0.3, 0, 0.4, 0}, turbine(0.7),
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return torque(op.out0 - d / k[0], 0, d); }},
}, {



    {"exc_kundur", Kind::Exciter, 10, 0, 10, 1, 1,
     {"TR", "KA", "TA", "TB", "KSTAB", "TW", "T1", "T2", "T3", "T4", "Vref"}, {"Vref", "vs", "vf"}},
    {"exc_GENERIC3", Kind::Exciter, 16, 5, 20, 1, 1,
     {"G", "Ta", "Tb", "Te", "vfmin", "vfmax", "Kpss", "Tw", "T1", "T2", "T3", "T4", "C", "if1lim", "if2lim", "Toel",
      "Koel", "L1", "L2", "L3", "Vo"},
     {"dvpss", "deltaif", "dvoel", "vf"}},
    {"exc_GENERIC4", Kind::Exciter, 16, 5, 20, 1, 1,
     {"G", "Ta", "Tb", "Te", "vfmin", "vfmax", "Kpss", "Tw", "T1", "T2", "T3", "T4", "C", "if1lim", "if2lim", "Toel",
      "Koel", "L1", "L2", "L3", "Vo"},
     {"dvpss", "deltaif", "dvoel", "vf"}},
    {"tor_TGOV1", Kind::Governor, 5, 1, 7, 1, 1, {"R", "T1", "VMAX", "VMIN", "T2", "T3", "Dt", "C"}, {"Pm"}},
    {"tor_ENTSOE_simp", Kind::Governor, 5, 1, 6, 1, 1, {"", "", "", "", "", "", "Tm0"}, {"Pm"}},
    {"tor_GAST", Kind::Governor, 8, 2, 9, 1, 1, {"R", "T1", "T2", "T3", "AT", "KT", "VMAX", "VMIN", "DTURB", "LR"}, {"Pm"}},
    {"tor_DEGOV1", Kind::Governor, 15, 2, 13, 2, 1,
     {"SWM", "T1", "T2", "T3", "K", "T4", "T5", "T6", "TMIN", "TMAX", "TD", "R", "TE", "V60", "REF"},
     {"V2", "V3", "V4a", "V4", "V5", "V6", "Pm"}},
    {"tor_HYGOV", Kind::Governor, 12, 3, 12, 1, 1,
     {"R", "r", "Tr", "Tf", "Tg", "VELM", "Gmax", "Gmin", "Tw", "At", "Dturb", "Qnl", "Po"}, {"Pm", "Q", "dH", "g"}},
    {"CONSTANT", Kind::Exciter, 1, 0, 0, 1, 1, {""}, {"vf", "if"}},
    {"1ST_ORDER", Kind::Exciter, 1, 1, 4, 1, 1, names_at(5, {{5, "V0"}}), {"state"}},
    {"GENERIC1", Kind::Exciter, 7, 6, 23, 1, 3, names_at(24, {{16, "KPSS"}, {24, "V0"}}),
     {"xtimer", "xleadlag", "vf", "zdead", "ztimer", "zswitch", "zmin", "zlimvf", "deltavpss", "if"}},
    {"GENERIC2", Kind::Exciter, 9, 3, 39, 4, 5, names_at(43, {{40, "Vref"}}),
     {"x1", "x2", "x3", "x4", "vf", "x6", "x7", "x8", "x9", "dvpss", "if"}},
    {"CONSTANT", Kind::Governor, 1, 0, 0, 1, 1, {"Tm0"}, {"Pm"}},
    {"1ST_ORDER", Kind::Governor, 2, 0, 3, 1, 2, names_at(4, {}), {"HP torque", "LP torque"}},
    {"HYDRO_GENERIC1", Kind::Governor, 6, 2, 8, 1, 5, names_at(9, {{9, "P0"}}), {"z", "Q", "H", "Pm"}},
    {"THERMAL_GENERIC1", Kind::Governor, 10, 2, 12, 2, 10, names_at(14, {{4, "zdotmin"}, {13, "P0"}, {14, "ivo"}}),
     {"z", "PmHP", "PmMP", "PmLP", "Pm"}},
}};

const Declaration* declaration_of(std::string_view entry, Kind kind) {
  for (const Declaration& d : declarations())
    if (entry == d.entry && kind == d.kind) return &d;
  return nullptr;
}

// One machine's exciter or governor, driven through the dispatchers as the
// machine framework drives it.
class Unit {
 public:
  Unit(const ModelCase& c, std::int32_t machine)
      : c_(c), machine_(machine), model_(make_fchar<20>(record_name(c.entry))), name_(make_fchar<20>("GEN_TEST")) {}

  // The model name as a record gives it: an entry name too long for the
  // record's 20 characters is named without its prefix "exc_".
  static std::string_view record_name(std::string_view entry) {
    return entry.size() > 20 && entry.starts_with("exc_") ? entry.substr(4) : entry;
  }

  void define() {
    if (c_.governor != nullptr) {
      NameBuffer names(100), obs(100);
      c_.governor->def_eq(nbx, nbz, nbdata, nbprm, outpos, names.data());
      c_.governor->def_obs(nbobs, obs.data());
      names.take(nbdata + nbprm, model_, "parameter names", prmnames);
      obs.take(nbobs, model_, "observable names", obsnames);
    } else if (c_.routine != nullptr) {
      define_unlisted();
    } else if (c_.kind == Kind::Exciter) {
      DEF_EQ_EXC_MODEL(machine_, model_, nbx, nbz, nbdata, nbprm, outpos, prmnames);
      DEF_OBS_EXC_MODEL(machine_, model_, nbobs, obsnames);
    } else {
      DEF_EQ_TOR_MODEL(machine_, model_, nbx, nbz, nbdata, nbprm, outpos, prmnames);
      DEF_OBS_TOR_MODEL(machine_, model_, nbobs, obsnames);
    }
  }

  // A routine outside the lists: modes 1 and 2 called directly, as the
  // dispatcher would, and the machine's entry set for the later modes.
  void define_unlisted() {
    std::vector<char> names(100 * 10, ' '), obs(100 * 10, ' ');
    std::int32_t scratch_i = 0;
    double scratch_r = 0.0;
    for (std::int32_t mode : {1, 2})
      c_.routine(&machine_, model_.c, &mode, &nbx, &nbz, &nbdata, &nbprm, &scratch_r, names.data(), &nbobs,
                 obs.data(), &outpos, &scratch_i, &scratch_r, &scratch_r, &scratch_r, &scratch_r, &scratch_r,
                 &scratch_r, &scratch_r, &scratch_r, &scratch_r, &scratch_i, &scratch_r, &scratch_r, 20, 10, 10);
    for (std::int32_t i = 0; i < nbdata + nbprm; ++i) prmnames.push_back(make_fchar<10>(std::string(&names[10 * i], 10)));
    for (std::int32_t i = 0; i < nbobs; ++i) obsnames.push_back(make_fchar<10>(std::string(&obs[10 * i], 10)));
    EXCPTR[machine_] = c_.routine;
  }

  // Mode 3 from the case's operating point, the output state preset as the
  // framework does, EQTC preset to 1.
  void initialise() {
    prm.assign(nbdata + nbprm, 0.0);
    std::copy(c_.data.begin(), c_.data.end(), prm.begin());
    x.assign(nbx, 0.0);
    x[outpos - 1] = c_.op.out0;
    z.assign(std::max(nbz, 1), 0);
    eqtyp.assign(nbx, -1);
    eqtc.assign(nbx, 1.0);
    const OperatingPoint& op = c_.op;
    if (c_.governor != nullptr)
      c_.governor->ini_stat(name_, op.P, op.out0, prm.data(), eqtyp.data(), x.data(), z.data());
    else if (c_.kind == Kind::Exciter)
      INI_STAT_EXC_MODEL(machine_, model_, name_, op.V, op.P, op.Q, op.ifd, op.out0, prm.data(), eqtyp.data(),
                         eqtc.data(), x.data(), z.data());
    else
      INI_STAT_TOR_MODEL(machine_, model_, name_, op.P, op.out0, prm.data(), eqtyp.data(), eqtc.data(), x.data(),
                         z.data());
  }

  // Mode 4 at states `at`, with the input (V or speed) moved by `step`.
  std::vector<double> residuals(std::vector<double> at, double step) {
    std::vector<double> f(nbx, std::nan(""));
    const OperatingPoint& op = c_.op;
    const double dv = speed_input ? 0.0 : step, dw = speed_input ? step : 0.0;
    if (c_.governor != nullptr)
      c_.governor->eval_f(name_, 0.0, op.P, 1.0 + step, prm.data(), at.data(), z.data(), f.data());
    else if (c_.kind == Kind::Exciter)
      EVAL_F_EXC_MODEL(machine_, model_, name_, 0.0, op.V + dv, op.P, op.Q, 1.0 + dw, op.ifd, prm.data(), at.data(),
                       z.data(), f.data());
    else
      EVAL_F_TOR_MODEL(machine_, model_, name_, 0.0, op.P, 1.0 + step, prm.data(), at.data(), z.data(), f.data());
    return f;
  }

  void update(const std::vector<double>& at, double step) {
    std::vector<double> xs = at;
    const OperatingPoint& op = c_.op;
    if (c_.governor != nullptr)
      c_.governor->upd_z(name_, 0.0, op.P, 1.0 + step, prm.data(), xs.data(), z.data(), eqtyp.data());
    else if (c_.kind == Kind::Exciter)
      UPD_Z_EXC_MODEL(machine_, model_, name_, 0.0, op.V + step, op.P, op.Q, 1.0, op.ifd, prm.data(), xs.data(),
                      z.data(), eqtyp.data(), eqtc.data());
    else
      UPD_Z_TOR_MODEL(machine_, model_, name_, 0.0, op.P, 1.0 + step, prm.data(), xs.data(), z.data(), eqtyp.data(),
                      eqtc.data());
  }

  // Central-difference Jacobian of mode 4 with steps h max(1, |x|).
  std::vector<std::vector<double>> jacobian(const std::vector<double>& at, double step, double h) {
    std::vector<std::vector<double>> J(nbx, std::vector<double>(nbx));
    for (int j = 0; j < nbx; ++j) {
      const double dx = h * std::max(1.0, std::abs(at[j]));
      std::vector<double> up = at, down = at;
      up[j] += dx;
      down[j] -= dx;
      const std::vector<double> fu = residuals(up, step), fd = residuals(down, step);
      for (int i = 0; i < nbx; ++i) J[i][j] = (fu[i] - fd[i]) / (2.0 * dx);
    }
    return J;
  }

  // The states where every residual vanishes with the input moved by `step`:
  // the new equilibrium, by Newton's method from the initial point.
  std::vector<double> equilibrium(double step) {
    std::vector<double> at = x;
    for (int it = 0; it < 50; ++it) {
      std::vector<double> f = residuals(at, step);
      if (max_abs(f) < 1e-13) break;
      for (double& e : f) e = -e;
      const std::vector<double> dx = solve(jacobian(at, step, 1e-7), f);
      for (int i = 0; i < nbx; ++i) at[i] += dx[i];
    }
    return at;
  }

  bool speed_input = false;  // an exciter's step moves the speed, not the voltage
  ModelCase c_;
  std::int32_t machine_;
  fchar<20> model_, name_;
  std::int32_t nbx = 0, nbz = 0, nbdata = 0, nbprm = 0, outpos = 0, nbobs = 0;
  std::vector<fchar<10>> prmnames, obsnames;
  std::vector<double> prm, x, eqtc;
  std::vector<std::int32_t> z, eqtyp;
};

class BuiltinModels : public testing::TestWithParam<std::size_t> {
 protected:
  const ModelCase& c() const { return model_cases()[GetParam()]; }
  std::int32_t machine() const { return static_cast<std::int32_t>(GetParam()) + 1; }

  Unit ready() {
    Unit u(c(), machine());
    u.define();
    u.initialise();
    return u;
  }

  LogCapture log_;
};

}  // namespace

TEST_P(BuiltinModels, DeclaresItsSizesAndNames) {
  Unit u(c(), machine());
  u.define();
  const Declaration* d = declaration_of(c().entry, c().kind);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(u.nbx, d->nbx);
  EXPECT_EQ(u.nbz, d->nbz);
  EXPECT_EQ(u.nbdata, d->nbdata);
  EXPECT_EQ(u.nbprm, d->nbprm);
  EXPECT_EQ(u.outpos, d->outpos);
  ASSERT_EQ(u.prmnames.size(), d->parameters.size());
  for (std::size_t i = 0; i < d->parameters.size(); ++i) EXPECT_EQ(u.prmnames[i].view(), fpad(d->parameters[i], 10));
  ASSERT_EQ(u.obsnames.size(), d->observables.size());
  for (std::size_t i = 0; i < d->observables.size(); ++i) EXPECT_EQ(u.obsnames[i], d->observables[i]);
  EXPECT_EQ(u.nbdata, static_cast<std::int32_t>(c().data.size()));
  EXPECT_EQ(log_.text(), "");
}

TEST_P(BuiltinModels, StartsSteady) {
  Unit u = ready();
  for (int i = 0; i < u.nbx; ++i) EXPECT_TRUE(u.eqtyp[i] >= 0 && u.eqtyp[i] <= u.nbx) << "EQTYP(" << i + 1 << ")";
  EXPECT_EQ(u.x[u.outpos - 1], c().op.out0);
  std::vector<double> f = u.residuals(u.x, 0.0);
  for (std::int32_t e : c().off_balance) f[e - 1] = 0.0;
  EXPECT_LT(max_abs(f), 1e-10);

  // Nothing switches at the initial point.
  const std::vector<std::int32_t> z0 = u.z, t0 = u.eqtyp;
  u.update(u.x, 0.0);
  EXPECT_EQ(u.z, z0);
  EXPECT_EQ(u.eqtyp, t0);
  EXPECT_EQ(log_.text(), "");
}

// Mode 4 must be a smooth function of the states alone: the engines
// difference it, so it may change neither the states, z, EQTYP nor prm, and
// central differences at two step sizes must agree.
TEST_P(BuiltinModels, ResidualIsPureAndSmooth) {
  Unit u = ready();
  std::vector<double> at = u.x;
  for (int i = 0; i < u.nbx; ++i) at[i] += 1e-3 * (i % 3 - 1);  // off the operating point, inside the limits
  const std::vector<double> prm0 = u.prm;
  const std::vector<std::int32_t> z0 = u.z, t0 = u.eqtyp;

  const auto fine = u.jacobian(at, 1e-3, 1e-6), coarse = u.jacobian(at, 1e-3, 1e-4);
  for (int i = 0; i < u.nbx; ++i)
    for (int j = 0; j < u.nbx; ++j)
      EXPECT_NEAR(fine[i][j], coarse[i][j], 1e-6 * (1.0 + std::abs(fine[i][j]))) << "df" << i + 1 << "/dx" << j + 1;
  EXPECT_EQ(u.prm, prm0);
  EXPECT_EQ(u.z, z0);
  EXPECT_EQ(u.eqtyp, t0);
}

TEST_P(BuiltinModels, StepOfInputReachesTheHandComputedSteadyState) {
  if (c().expected == nullptr) GTEST_SKIP() << "integral action: no steady state under a fixed power";
  Unit u = ready();
  const double step = 1e-3;
  const std::vector<double> after = u.equilibrium(step);
  ASSERT_LT(max_abs(u.residuals(after, step)), 1e-12);
  const double expected = c().expected(c().data, c().op, step);
  EXPECT_NEAR(after[u.outpos - 1], expected, 1e-9);
  if (c().responds) {
    EXPECT_LT(after[u.outpos - 1], c().op.out0);  // a higher voltage or speed lowers the output
  }

  // The small step crosses no limit.
  const std::vector<std::int32_t> z0 = u.z;
  u.update(after, step);
  EXPECT_EQ(u.z, z0);
}

// Modes outside 1 to 6 leave every argument untouched.
TEST_P(BuiltinModels, IgnoresUnknownModes) {
  if (six_routine(c())) GTEST_SKIP() << "a six-routine model has one routine per mode";
  std::int32_t ints[7];
  double reals[40];
  char names[100 * 10];
  for (std::int32_t mode : {0, 7, -1}) {
    std::fill(std::begin(ints), std::end(ints), -77);
    std::fill(std::begin(reals), std::end(reals), -7.5);
    std::fill(std::begin(names), std::end(names), '#');
    const std::int32_t unit = 1;
    std::int32_t* const I = ints;
    double* const R = reals;
    const fchar<20> nm = make_fchar<20>("GEN_TEST");
    if (c().kind == Kind::Exciter) {
      hovrin_exc_model fn = c().routine;
      if (fn == nullptr) ASSOC_EXCITER_PTR(make_fchar<20>(Unit::record_name(c().entry)), fn);
      ASSERT_NE(fn, nullptr);
      fn(&unit, nm.c, &mode, I, I + 1, I + 2, I + 3, R, names, I + 4, names, I + 5, I + 6, R + 1, R + 2, R + 3, R + 4,
         R + 5, R + 6, R + 7, R + 8, R + 9, I, R + 10, R + 30, 20, 10, 10);
    } else {
      hovrin_tor_model fn = nullptr;
      ASSOC_TORQUE_PTR(make_fchar<20>(c().entry), fn);
      ASSERT_NE(fn, nullptr);
      fn(&unit, nm.c, &mode, I, I + 1, I + 2, I + 3, R, names, I + 4, names, I + 5, I + 6, R + 1, R + 2, R + 3, R + 4,
         R + 5, R + 9, I, R + 10, R + 30, 20, 10, 10);
    }
    for (std::int32_t v : ints) EXPECT_EQ(v, -77);
    for (double v : reals) EXPECT_EQ(v, -7.5);
    EXPECT_EQ(std::count(std::begin(names), std::end(names), '#'), 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(All, BuiltinModels, testing::Range<std::size_t>(0, model_cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return test_name(model_cases()[info.param].label);
                         });

namespace {



const RegisterInjectorCases basic_injector_cases{{
    // XTH (MVA)
    {"THEVEQ", "THEVEQ", {5000.0}, {1.02, 0.1, 0.5, 0.2, 100.0}},
    {"THEVEQ absorbing", "THEVEQ", {800.0}, {0.97, -0.4, -0.8, 0.3, 100.0}},
    {"THEVEQ without short-circuit power", "THEVEQ", {0.0}, {1.0, 0.0, 0.1, 0.0, 100.0}},
    // kp at as xpmin xpmax kq bt bs xqmin xqmax T
    {"RESTLD", "RESTLD", {0.5, 2, 1, 0.5, 1.5, 0.3, 2, 1.5, 0.5, 1.5, 20}, {1.0, -0.1, -0.8, -0.3, 100.0}},
    {"RESTLD on a 50 MVA system", "RESTLD", {0.5, 2, 1, 0.5, 1.5, 0.3, 2, 1.5, 0.5, 1.5, 20},
     {0.95, 0.2, -0.2, 0.05, 50.0}},
    // K1 T1 r1 Kb1 L1 K2 T2 r2 Kb2 L2 Ls Kp Ki Xs Bmax Bmin Qn
    {"SVC_ZV_GENERIC1", "SVC_ZV_GENERIC1", {10, 2, 5, 1, 0.1, 5, 1, 4, 1, 0.1, 0.15, 5, 50, 0.02, 1, -1, 100},
     {1.01, -0.05, 0.0, 0.4, 100.0}},
    {"SVC_ZV_GENERIC1 inductive", "SVC_ZV_GENERIC1", {10, 2, 5, 1, 0.1, 5, 1, 4, 1, 0.1, 0.15, 5, 50, 0.02, 1, -1, 60},
     {0.99, 0.3, 0.0, -0.2, 100.0}},
    // kp a1 al1 a2 al2 al3 kq b1 be1 b2 be2 be3
    {"LOAD", "LOAD", {1, 0.3, 0, 0.3, 1, 2, 2, 0.2, 0, 0.3, 1, 2}, {1.0, -0.1, -0.6, -0.2, 100.0}},
    {"LOAD high voltage", "LOAD", {1, 0.3, 0, 0.3, 1, 2, 2, 0.2, 0, 0.3, 1, 2}, {1.04, 0.05, -1.2, -0.5, 100.0}},
    // SNOM Rs Xs Xm Rr Xr H A B LF
    {"INDMACH1", "INDMACH1", {20, 0.01, 0.1, 3, 0.02, 0.08, 1, 1, 0, 0}, {1.0, -0.1, -0.15, -0.05, 100.0}},
    {"INDMACH1 rated from its load factor", "INDMACH1", {0, 0.01, 0.12, 3.5, 0.015, 0.1, 0.7, 0.5, 0.2, 0.5},
     {1.02, 0.0, -0.1, -0.03, 100.0}},
    // SNOM Rs Xs Xm Rr1 Xr1 Rr2 Xr2 H A B LF
    {"INDMACH2", "INDMACH2", {20, 0.01, 0.1, 3, 0.02, 0.08, 0.05, 0.1, 1, 1, 0, 0}, {1.0, -0.1, -0.15, -0.05, 100.0}},
    {"INDMACH2 rated from its load factor", "INDMACH2",
     {0, 0.01, 0.12, 3.5, 0.015, 0.1, 0.06, 0.12, 0.7, 0.5, 0.2, 0.5}, {1.02, 0.0, -0.1, -0.03, 100.0}},
    // Tout
    {"PQ", "PQ", {0.05}, {1.01, 0.2, 0.4, 0.1, 100.0}},
    {"PQ without lag", "PQ", {0.0}, {0.98, -0.2, -0.3, 0.1, 100.0}},
    // Dp a1 alpha1 a2 alpha2 alpha3 Dq b1 beta1 b2 beta2 beta3 Vinit Vlow foption Tmes
    {"vfd_load", "vfd_load", {1, 0.2, 0, 0.3, 1, 2, 0.5, 0.1, 0, 0.4, 1, 2, 0, 0.5, 1, 0.1},
     {1.0, -0.1, -0.3, -0.1, 100.0}},
    {"vfd_load on island speed", "vfd_load", {1, 0.2, 0, 0.3, 1, 2, 0.5, 0.1, 0, 0.4, 1, 2, 0, 0.05, 0, 0.01},
     {0.96, 0.3, -0.5, -0.2, 100.0}},
    // The voltage-fault source adjusts its susceptance in mode 5 once a
    // disturbance has set its target.
    {"VFAULT", "VFAULT", {}, {1.0, 0.0, 0.0, 0.0, 100.0}, false},
}, {


    {"THEVEQ", 2, 0, 1, 2, 1, 2, {"XTH", "ETH", "phase"}, {"P", "Q"}},
    {"RESTLD", 4, 2, 11, 3, 1, 2, names_at(14, {{12, "P0"}, {13, "Q0"}}), {"P", "Q", "xp", "xq"}},
    {"SVC_ZV_GENERIC1", 7, 4, 17, 1, 1, 2, names_at(18, {{18, "Vref"}}), {"Q", "dvpss", "Bsvc", "Vref", "Vb"}},
    {"LOAD", 4, 2, 12, 11, 1, 2, names_at(23, {{15, "P0"}, {16, "Q0"}, {19, "V0"}}), {"P", "Q", "xp", "xq"}},
    {"INDMACH1", 5, 1, 10, 2, 1, 2, names_at(12, {{11, "BSH"}, {12, "TM0"}}),
     {"P", "Qmot+comp", "Qmot", "omega", "Tm"}},
    {"INDMACH2", 7, 1, 12, 2, 1, 2, names_at(14, {{13, "BSH"}, {14, "TM0"}}),
     {"P", "Qmot+comp", "Qmot", "omega", "TM0"}},
    {"PQ", 7, 0, 1, 3, 2, 1, {"Tout", "P0", "Q0", "V0"}, {"P", "Q"}},
    {"vfd_load", 11, 1, 16, 9, 2, 1,
     {"Dp", "a1", "alpha1", "a2", "alpha2", "alpha3", "Dq", "b1", "beta1", "b2", "beta2", "beta3", "Vinit", "Vlow",
      "foption", "Tmes", "Vo", "r", "denomP", "denomQ", "Po", "Qo", "Vmin", "Geq", "Beq"},
     {"P", "Q", "df", "u"}},
    {"VFAULT", 2, 1, 0, 0, 1, 2, {}, {"Xfault"}},
}};

const InjectorDeclaration* injector_declaration_of(std::string_view model) {
  for (const InjectorDeclaration& d : injector_declarations())
    if (model == d.model) return &d;
  return nullptr;
}

bool injector_has_cases(std::string_view model) {
  return injector_declaration_of(model) != nullptr &&
         std::any_of(injector_cases().begin(), injector_cases().end(),
                     [&](const InjectorCase& c) { return model == c.model; });
}

}  // namespace

// Every model of the built-in lists has cases above.
TEST(BuiltinLists, EveryListedModelIsCovered) {
  auto has_cases = [](std::string_view entry, Kind kind = Kind::Exciter) {
    return std::any_of(model_cases().begin(), model_cases().end(),
                       [&](const ModelCase& c) { return entry == c.entry && kind == c.kind; }) &&
           declaration_of(entry, kind) != nullptr;
  };
  for (const auto& m : six_routine_exciters())
    EXPECT_TRUE(has_cases(m.model)) << m.model << " needs registered cases and a declaration";
  for (const auto& m : six_routine_governors())
    EXPECT_TRUE(has_cases(m.model, Kind::Governor)) << m.model << " needs registered cases and a declaration";
  for (const auto& m : builtin_exciters())
    EXPECT_TRUE(has_cases(m.entry)) << m.entry << " needs registered cases and a declaration";
  for (const auto& m : builtin_governors())
    EXPECT_TRUE(has_cases(m.entry, Kind::Governor)) << m.entry << " needs registered cases and a declaration";
  for (const auto& m : six_routine_injectors())
    EXPECT_TRUE(injector_has_cases(m.model)) << m.model << " needs registered injector cases and a declaration";
  for (const auto& m : builtin_injectors()) {
    const std::string_view name = std::string_view(m.entry).substr(4);  // records name it without "inj_"
    EXPECT_TRUE(injector_has_cases(name)) << m.entry << " needs registered injector cases and a declaration";
  }
  for (const auto& m : builtin_twoports()) {
    const std::string_view name = std::string_view(m.entry).substr(5);  // records name it without "twop_"
    const bool has = std::any_of(twoport_cases().begin(), twoport_cases().end(),
                                 [&](const TwoPortCase& c) { return name == c.model; }) &&
                     std::any_of(twoport_declarations().begin(), twoport_declarations().end(),
                                 [&](const TwoPortDeclaration& d) { return name == d.model; });
    EXPECT_TRUE(has) << m.entry << " needs registered two-port cases and a declaration";
  }
  auto controller_has_cases = [](std::string_view word) {
    return std::any_of(controller_cases().begin(), controller_cases().end(),
                       [&](const ControllerCase& c) { return word == c.word; });
  };
  for (const auto& m : six_routine_controllers())
    EXPECT_TRUE(controller_has_cases(m.model)) << m.model << " needs registered controller cases";
  for (const auto& m : builtin_controllers()) {
    const std::string_view word = std::string_view(m.entry).substr(5);  // records name it without "dctl_"
    EXPECT_TRUE(controller_has_cases(word)) << m.entry << " needs registered controller cases";
  }
  EXPECT_EQ(builtin_exciters().size(), 17u);
  EXPECT_EQ(builtin_governors().size(), 5u);
  EXPECT_EQ(builtin_injectors().size(), 9u);
}

namespace {

// A unit of the case `c` defined and initialised on machine 1900 and up,
// clear of the machines the parametrised cases use.
Unit started(const ModelCase& c, std::int32_t machine = 1900) {
  Unit u(c, machine);
  u.define();
  u.initialise();
  return u;
}

const ModelCase& case_labelled(std::string_view label) {
  for (const ModelCase& c : model_cases())
    if (label == c.label) return c;
  throw std::logic_error("no case " + std::string(label));
}

ModelCase with(const ModelCase& base, std::size_t k, double value, double out0 = -1.0) {
  ModelCase c = base;
  c.data[k] = value;
  if (out0 >= 0.0) c.op.out0 = c.op.P = out0;
  return c;
}

}  // namespace

// An output that starts beyond a limit starts held there, its integrator
// algebraic. The limits are read in each model's own record order.
TEST(BuiltinModelLimits, StartBeyondALimitIsHeld) {
  struct Case {
    ModelCase c;
    int z_index, eq_index;
    std::int32_t z, eqtyp;
  };
  const ModelCase& tgov = case_labelled("TGOV1");
  const ModelCase& entsoe = case_labelled("ENTSOE_simp");
  const ModelCase& degov = case_labelled("DEGOV1");
  ModelCase generic = case_labelled("GENERIC3");
  generic.op.out0 = 6.0;  // above vfmax = 5
  const Case cases[] = {
      {with(tgov, 2, 0.65), 1, 2, 1, 0},            // VMAX below Tm0 = 0.7
      {with(tgov, 3, 0.75), 1, 2, -1, 0},           // VMIN above Tm0
      {with(entsoe, 3, 0.65), 1, 2, 1, 0},          // upper limit is the fourth value
      {with(entsoe, 2, 0.75), 1, 2, -1, 0},         // lower limit the third
      {with(degov, 9, 0.65), 1, 8, 1, 0},           // TMAX
      {generic, 1, 4, 1, 0},
      {tgov, 1, 2, 0, 3},
  };
  for (const Case& k : cases) {
    LogCapture log;
    Unit u = started(k.c);
    EXPECT_EQ(u.z[k.z_index - 1], k.z) << k.c.label;
    EXPECT_EQ(u.eqtyp[k.eq_index - 1], k.eqtyp) << k.c.label;
  }
}

// Mode-5 switching: a non-windup integrator stops at the limit it crosses and
// is released when its input turns back; the gas turbine's low-value select
// changes path only on a strict crossing.
TEST(BuiltinModelLimits, DiscreteUpdates) {
  LogCapture log;
  {
    Unit u = started(case_labelled("TGOV1"));  // VMAX 1.2; states: 2 reference, 3 valve
    std::vector<double> x = u.x;
    x[2] = 1.25, x[1] = 1.3;
    u.update(x, 0.0);
    EXPECT_EQ(u.z[0], 1);
    EXPECT_EQ(u.eqtyp[1], 0);
    x[2] = 1.2, x[1] = 1.21;  // still pushed upwards
    u.update(x, 0.0);
    EXPECT_EQ(u.z[0], 1);
    x[1] = 1.1;
    u.update(x, 0.0);
    EXPECT_EQ(u.z[0], 0);
    EXPECT_EQ(u.eqtyp[1], 3);
  }
  {
    Unit u = started(case_labelled("GAST"));  // states: 6 temperature path, 7 governor path
    ASSERT_EQ(u.z[0], 1);
    std::vector<double> x = u.x;
    x[6] = x[5];
    u.update(x, 0.0);
    EXPECT_EQ(u.z[0], 1);
    x[6] = x[5] + 1e-9;
    u.update(x, 0.0);
    EXPECT_EQ(u.z[0], 2);
    x[6] = x[5];
    u.update(x, 0.0);
    EXPECT_EQ(u.z[0], 2);
    x[6] = x[5] - 1e-9;
    u.update(x, 0.0);
    EXPECT_EQ(u.z[0], 1);
  }
  {
    Unit u = started(case_labelled("HYGOV"));  // VELM 0.2; state 9 gate speed demand
    std::vector<double> x = u.x;
    x[8] = -0.3;
    u.update(x, 0.0);
    EXPECT_EQ(u.z[0], -1);
    x[8] = -0.1;
    u.update(x, 0.0);
    EXPECT_EQ(u.z[0], 0);
  }
  {
    // The limiter integrator starts held at L1 under a negative excess and
    // runs once the field current exceeds its first limit.
    Unit u = started(case_labelled("GENERIC3"));  // states: 9 limited excess, 10 integrator
    ASSERT_EQ(u.z[3], -1);
    ASSERT_EQ(u.eqtyp[13], 0);
    std::vector<double> x = u.x;
    x[8] = 0.05;
    u.update(x, 0.0);
    EXPECT_EQ(u.z[3], 0);
    EXPECT_EQ(u.eqtyp[13], 10);
  }
}

// The control box of tor_DEGOV1 passes a constant error with unit gain in
// both its second- and first-order forms, so the loop gain does not jump
// when T1 T2 crosses 0.005.
TEST(BuiltinModelLimits, DegovControlBoxHasUnitGain) {
  LogCapture log;
  const double v = 0.02;
  for (double T2 : {0.1, 0.01}) {
    Unit u = started(with(case_labelled("DEGOV1"), 2, T2));
    const double T1 = u.prm[1];
    std::vector<double> x = u.x;
    x[4] = v;                            // V2, the error
    x[3] = v;                            // V3, the box output
    x[10] = T1 * T2 >= 0.005 ? T1 * T2 * v : v;  // box states at rest
    x[11] = 0.0;
    const std::vector<double> f = u.residuals(x, 0.0);
    for (int i : {1, 2, 3}) EXPECT_NEAR(f[i], 0.0, 1e-15) << "T2 " << T2 << " f" << i + 1;
  }
}

// The exciters' stabilisers act on speed changes only: a new steady speed
// leaves the field voltage where it was.
TEST(BuiltinModelLimits, StabiliserWashesOutASpeedStep) {
  LogCapture log;
  for (const char* label : {"kundur", "GENERIC3"}) {
    Unit u = started(case_labelled(label));
    u.speed_input = true;
    const std::vector<double> after = u.equilibrium(1e-3);
    ASSERT_LT(max_abs(u.residuals(after, 1e-3)), 1e-12) << label;
    EXPECT_NEAR(after[0], u.x[0], 1e-12) << label;
  }
}

// With the droop taken from the electrical power (SWM = 1) the diesel
// governor starts steady on the machine's power and keeps that source.
TEST(BuiltinModelLimits, DegovDroopSource) {
  LogCapture log;
  ModelCase c = with(case_labelled("DEGOV1"), 0, 1.0);
  c.op.P = 0.65;  // electrical power differs from the torque
  Unit u = started(c);
  EXPECT_EQ(u.z[1], 1);
  EXPECT_LT(max_abs(u.residuals(u.x, 0.0)), 1e-12);
  u.update(u.x, 0.0);
  EXPECT_EQ(u.z[1], 1);
  EXPECT_EQ(started(case_labelled("DEGOV1"), 1901).z[1], 2);
}

namespace {

// One injector's model, driven through the dispatchers as the injector
// framework drives it, at bus 1 of island 1 (speed 1, 50 Hz).
class InjUnit {
 public:
  InjUnit(const InjectorCase& c, std::int32_t injector)
      : c_(c), injector_(injector), model_(make_fchar<20>(c.model)), name_(make_fchar<20>("INJ_TEST")) {}

  void define() {
    if (const SixRoutineInjector* six = c_.routines) {
      std::vector<fchar<10>> names(200, make_fchar<10>(""));
      six->def_eq(injector_, nbx, nbz, nbdata, nbprm, names[0].c, pos.iy, pos.ix);
      prmnames.assign(names.begin(), names.begin() + nbdata + nbprm);
      std::fill(names.begin(), names.end(), make_fchar<10>(""));
      six->def_obs(injector_, nbobs, names[0].c);
      obsnames.assign(names.begin(), names.begin() + nbobs);
      return;
    }
    DEF_EQ_INJ_MODEL(injector_, model_, bus, nbx, nbz, nbdata, nbprm, prmnames, pos);
    DEF_OBS_INJ_MODEL(injector_, model_, bus, nbobs, obsnames);
  }

  // Mode 3 with the initial currents preset from the case's powers.
  void initialise() {
    const InjectorOp& op = c_.op;
    vx = op.V * std::cos(op.theta), vy = op.V * std::sin(op.theta);
    prm.assign(nbdata + nbprm, 0.0);
    std::copy(c_.data.begin(), c_.data.end(), prm.begin());
    x.assign(nbx, 0.0);
    x[pos.ix - 1] = (op.P * std::cos(op.theta) + op.Q * std::sin(op.theta)) / op.V;
    x[pos.iy - 1] = (op.P * std::sin(op.theta) - op.Q * std::cos(op.theta)) / op.V;
    z.assign(std::max(nbz, 1), 0);
    eqtyp.assign(nbx, -1);
    eqtc.assign(nbx, 1.0);
    if (c_.routines != nullptr)
      c_.routines->ini_stat(injector_, name_, vx, vy, 1.0, prm.data(), eqtyp.data(), x.data(), z.data(), op.sbase);
    else
      INI_STAT_INJ_MODEL(injector_, model_, name_, bus, pos, vx, vy, prm.data(), eqtyp.data(), eqtc.data(), x.data(),
                         z.data(), op.sbase);
  }

  std::vector<double> residuals(std::vector<double> at, double ux, double uy, double omega = 1.0) {
    std::vector<double> f(nbx, std::nan(""));
    if (c_.routines != nullptr)
      c_.routines->eval_f(injector_, name_, 0.0, bus, ux, uy, omega, prm.data(), at.data(), z.data(), f.data(),
                          c_.op.sbase);
    else
      EVAL_F_INJ_MODEL(injector_, model_, name_, 0.0, bus, ux, uy, omega, prm.data(), at.data(), z.data(), f.data(),
                       c_.op.sbase);
    return f;
  }
  std::vector<double> residuals(const std::vector<double>& at) { return residuals(at, vx, vy); }

  void update(std::vector<double> at, double ux, double uy) {
    if (c_.routines != nullptr)
      c_.routines->upd_z(injector_, name_, 0.0, ux, uy, 1.0, prm.data(), at.data(), z.data(), eqtyp.data(),
                         c_.op.sbase);
    else
      UPD_Z_INJ_MODEL(injector_, model_, name_, 0.0, bus, ux, uy, 1.0, prm.data(), at.data(), z.data(), eqtyp.data(),
                      eqtc.data(), c_.op.sbase);
  }

  std::vector<double> observables(std::vector<double> at, double ux, double uy) {
    std::vector<double> obs(std::max(nbobs, 1));
    if (c_.routines != nullptr)
      c_.routines->eval_obs(injector_, name_, 0.0, ux, uy, 1.0, prm.data(), at.data(), z.data(), obs.data(),
                            c_.op.sbase);
    else
      EVAL_OBS_INJ_MODEL(injector_, model_, name_, 0.0, bus, ux, uy, 1.0, prm.data(), at.data(), z.data(),
                         obs.data(), c_.op.sbase);
    return obs;
  }

  // Central differences of mode 4 with steps h max(1, |x|).
  std::vector<std::vector<double>> jacobian(const std::vector<double>& at, double h) {
    return comptest::central_jacobian(at, h, [&](const std::vector<double>& s) { return residuals(s); });
  }

  // One backward-Euler step of length h from `prev` at voltage (ux, uy).
  std::vector<double> euler_step(const std::vector<double>& prev, double h, double ux, double uy) {
    return comptest::backward_euler_step(prev, h, eqtyp, eqtc,
                                         [&](const std::vector<double>& s) { return residuals(s, ux, uy); });
  }

  static constexpr std::int32_t bus = 1;
  InjectorCase c_;
  std::int32_t injector_;
  fchar<20> model_, name_;
  std::int32_t nbx = 0, nbz = 0, nbdata = 0, nbprm = 0, nbobs = 0;
  InjCurrentPos pos;
  std::vector<fchar<10>> prmnames, obsnames;
  std::vector<double> prm, x, eqtc;
  std::vector<std::int32_t> z, eqtyp;
  double vx = 0.0, vy = 0.0;
};

// The shared tables the injector models read: bus 1 in island 1 at nominal
// speed, 50 Hz, the default load restoration time and difference steps.
class InjectorEnvironment : public testing::Test {
 protected:
  void SetUp() override {
    saved_isl_ = ISLAND_mp_ISL[1];
    saved_fault_ = DISTURB_mp_VFAULT_INJ_NUM;
    saved_ = {FREQUENCY_mp_OMEGACOI[3][1], FREQUENCY_mp_FNOM, T_LOAD_REST, FIN_DIFFER[1], FIN_DIFFER[2]};
    ISLAND_mp_ISL[1] = 1;
    FREQUENCY_mp_OMEGACOI[3][1] = 1.0;
    FREQUENCY_mp_FNOM = 50.0;
    T_LOAD_REST = 0.1;
    FIN_DIFFER[1] = FIN_DIFFER[2] = 1e-5;
    SETTINGS_mp_OMEGA_REF.assign("COI");
  }
  void TearDown() override {
    ISLAND_mp_ISL[1] = saved_isl_;
    DISTURB_mp_VFAULT_INJ_NUM = saved_fault_;
    FREQUENCY_mp_OMEGACOI[3][1] = saved_[0];
    FREQUENCY_mp_FNOM = saved_[1];
    T_LOAD_REST = saved_[2];
    FIN_DIFFER[1] = saved_[3];
    FIN_DIFFER[2] = saved_[4];
  }

  // A unit of case `c` defined and initialised on injector 58000 and up.
  static InjUnit started(const InjectorCase& c, std::int32_t injector = 58000) {
    InjUnit u(c, injector);
    u.define();
    u.initialise();
    return u;
  }

  LogCapture log_;

 private:
  std::vector<double> saved_;
  std::int32_t saved_isl_ = 0, saved_fault_ = 0;
};

class InjectorModels : public InjectorEnvironment, public testing::WithParamInterface<std::size_t> {
 protected:
  const InjectorCase& c() const { return injector_cases()[GetParam()]; }
  InjUnit ready() const {
    SETTINGS_mp_OMEGA_REF.assign(c().omega_ref);
    return started(c(), 59000 + static_cast<std::int32_t>(GetParam()));
  }
};

const InjectorCase& injector_case(std::string_view label) {
  for (const InjectorCase& c : injector_cases())
    if (label == c.label) return c;
  throw std::logic_error("no injector case " + std::string(label));
}

}  // namespace

TEST_P(InjectorModels, DeclaresItsSizesAndNames) {
  InjUnit u(c(), 59000 + static_cast<std::int32_t>(GetParam()));
  u.define();
  const InjectorDeclaration* d = injector_declaration_of(c().model);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(u.nbx, d->nbx);
  EXPECT_EQ(u.nbz, d->nbz);
  EXPECT_EQ(u.nbdata, d->nbdata);
  EXPECT_EQ(u.nbprm, d->nbprm);
  EXPECT_EQ(u.pos.iy, d->iy);
  EXPECT_EQ(u.pos.ix, d->ix);
  ASSERT_EQ(u.prmnames.size(), d->parameters.size());
  for (std::size_t i = 0; i < d->parameters.size(); ++i) EXPECT_EQ(u.prmnames[i].view(), fpad(d->parameters[i], 10));
  ASSERT_EQ(u.obsnames.size(), d->observables.size());
  for (std::size_t i = 0; i < d->observables.size(); ++i) EXPECT_EQ(u.obsnames[i], d->observables[i]);
  EXPECT_EQ(u.nbdata, static_cast<std::int32_t>(c().data.size()));
  EXPECT_EQ(log_.text(), "");
}

TEST_P(InjectorModels, StartsSteady) {
  InjUnit u = ready();
  ASSERT_EQ(log_.text(), "");
  for (int i = 0; i < u.nbx; ++i) EXPECT_TRUE(u.eqtyp[i] >= 0 && u.eqtyp[i] <= u.nbx) << "EQTYP(" << i + 1 << ")";
  const std::vector<double> f = u.residuals(u.x);
  const std::vector<int>& listed = c().unsteady_slots;
  for (int i = 0; i < u.nbx; ++i) {
    if (std::find(listed.begin(), listed.end(), i + 1) != listed.end()) continue;
    EXPECT_LT(std::abs(f[i]), 1e-9) << "f" << i + 1;
  }
  if (c().idle_update) {
    const std::vector<std::int32_t> z0 = u.z, t0 = u.eqtyp;
    u.update(u.x, u.vx, u.vy);
    EXPECT_EQ(u.z, z0);
    EXPECT_EQ(u.eqtyp, t0);
  }
  EXPECT_EQ(log_.text(), "");
}

// The engines use forward differences of mode 4 with the $FIN_DIFFER steps
// (the framework's routine): they must agree with central differences, and
// mode 4 must leave prm, z and EQTYP alone.
TEST_P(InjectorModels, ForwardDifferenceJacobianIsAccurate) {
  InjUnit u = ready();
  std::vector<double> at = u.x;
  for (int i = 0; i < u.nbx; ++i) at[i] += 1e-3 * (i % 3 - 1);
  const std::vector<double> prm0 = u.prm;
  const std::vector<std::int32_t> z0 = u.z, t0 = u.eqtyp;
  comptest::expect_forward_differences_accurate(at, [&](const std::vector<double>& s) { return u.residuals(s); });
  EXPECT_EQ(u.prm, prm0);
  EXPECT_EQ(u.z, z0);
  EXPECT_EQ(u.eqtyp, t0);
}

INSTANTIATE_TEST_SUITE_P(All, InjectorModels, testing::Range<std::size_t>(0, injector_cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return test_name(injector_cases()[info.param].label);
                         });

// THEVEQ holds its EMF: at any bus voltage its current is (E - V) / (jX),
// E and X = SB / XTH worked out from the initial point; XTH 0 stands for
// SB / 1e-5. The observables are the injected powers in MW and Mvar.
TEST_F(InjectorEnvironment, TheveninSourceKeepsItsEmf) {
  using cplx = std::complex<double>;
  for (const char* label : {"THEVEQ", "THEVEQ without short-circuit power"}) {
    const InjectorCase& c = injector_case(label);
    InjUnit u = started(c);
    const double X = c.op.sbase / std::max(c.data[0], 1e-5);
    EXPECT_DOUBLE_EQ(u.prm[0], X) << label;
    const cplx V0 = std::polar(c.op.V, c.op.theta), I0(u.x[1], u.x[0]);
    const cplx E = V0 + cplx(0.0, X) * I0;
    EXPECT_NEAR(u.prm[1], std::abs(E), 1e-9 * std::abs(E)) << label;
    const std::vector<double> obs = u.observables(u.x, u.vx, u.vy);
    EXPECT_NEAR(obs[0], c.op.P * c.op.sbase, 1e-9) << label;
    EXPECT_NEAR(obs[1], c.op.Q * c.op.sbase, 1e-9) << label;

    const cplx V = 0.9 * V0 * std::polar(1.0, 0.05);
    const std::vector<double> f = u.residuals({0.0, 0.0}, V.real(), V.imag());  // residual at zero current
    const cplx I = (E - V) / cplx(0.0, X);
    EXPECT_NEAR(f[1], I.real(), 1e-9 * std::max(1.0, std::abs(I))) << label;
    EXPECT_NEAR(f[0], I.imag(), 1e-9 * std::max(1.0, std::abs(I))) << label;
  }
}

// After a voltage step RESTLD's xp relaxes at the rate Vr^at / T toward
// Vr^(as - at), and the power drawn recovers to P0 V0^2 Vr^as; xq likewise.
// Integrated with backward Euler, whose error at h = T / 2000 stays below
// 2e-4 of the step.
TEST_F(InjectorEnvironment, RestorativeLoadRecoversWithItsTimeConstant) {
  const InjectorCase& c = injector_case("RESTLD");
  InjUnit u = started(c);
  const double T = c.data[10], at = c.data[1], as = c.data[2], bt = c.data[6], bs = c.data[7];
  const double vr = 0.92, ux = vr * u.vx, uy = vr * u.vy, V = vr * c.op.V;
  const double xp_inf = std::pow(vr, as - at), xq_inf = std::pow(vr, bs - bt);
  const double h = T / 2000.0;
  std::vector<double> x = u.x;
  const double P0 = -c.op.P / (c.op.V * c.op.V);
  for (int k = 1; k <= 8000; ++k) {
    x = u.euler_step(x, h, ux, uy);
    if (k % 2000) continue;
    const double t = k * h;
    EXPECT_NEAR(x[2], xp_inf + (1.0 - xp_inf) * std::exp(-std::pow(vr, at) * t / T), 2e-4 * std::abs(1.0 - xp_inf));
    EXPECT_NEAR(x[3], xq_inf + (1.0 - xq_inf) * std::exp(-std::pow(vr, bt) * t / T), 2e-4 * std::abs(1.0 - xq_inf));
    const std::vector<double> obs = u.observables(x, ux, uy);
    EXPECT_NEAR(obs[0], P0 * x[2] * V * V, 1e-12);
  }
  // Near the end the power is back on its steady characteristic.
  const std::vector<double> obs = u.observables(x, ux, uy);
  EXPECT_NEAR(obs[0], -c.op.P * std::pow(vr, as), 0.02 * std::abs(c.op.P));
}

// A restorative state that crosses its limit is held there, algebraic, until
// its free rate points back into the band.
TEST_F(InjectorEnvironment, RestorativeLoadLimits) {
  InjUnit u = started(injector_case("RESTLD"));  // xp limits 0.5 .. 1.5, at 2, as 1
  std::vector<double> x = u.x;
  x[2] = 1.6;
  u.update(x, 0.8 * u.vx, 0.8 * u.vy);
  EXPECT_EQ(u.z[0], 1);
  EXPECT_EQ(u.eqtyp[2], 0);
  EXPECT_NEAR(u.residuals(x)[2], 1.6 - 1.5, 1e-15);
  x[2] = 1.5;
  u.update(x, 0.8 * u.vx, 0.8 * u.vy);  // rate 0.8 - 1.5 * 0.64 < 0: released
  EXPECT_EQ(u.z[0], 0);
  EXPECT_EQ(u.eqtyp[2], 3);
}

// LOAD: steady exponents 2 keep xp at 1 at any voltage; a constant-power
// characteristic bounds xp by (V0 / 0.7)^2; a characteristic that vanishes
// at the initial voltage is refused.
TEST_F(InjectorEnvironment, LoadCharacteristics) {
  InjectorCase c = injector_case("LOAD");
  c.data = {0, 0.5, 2, 0.5, 2, 2, 0, 0.5, 2, 0.5, 2, 2};
  InjUnit u = started(c);
  std::vector<double> x = u.x;
  for (double vr : {0.5, 0.9, 1.1}) EXPECT_NEAR(u.residuals(x, vr * u.vx, vr * u.vy)[2], 0.0, 1e-12) << vr;

  c.data = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  u = started(c);
  const double v07 = static_cast<double>(0.7f);
  EXPECT_DOUBLE_EQ(u.prm[20], std::max(1.05, (c.op.V / v07) * (c.op.V / v07)));

  c.data = {0, 1, 1, 1, 1, 0, 0, 0.5, 0, 0.5, 0, 0};  // PV = v + v - 1 = 0 at V = 0.5
  c.op.V = 0.5;
  u = started(c);
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_EQ(log_.text(), "STOP CALL FROM ini_stat_inj_load: \ndenominator in model of load INJ_TEST is almost zero\n");
}

// The induction motors at their solved steady state draw exactly the
// load-flow power: checked against the motor's equivalent circuit (stator
// in series with the magnetising branch in parallel with each rotor circuit
// at the slip found), on the motor rating. The compensation supplies what
// the motor's own reactive power differs by.
TEST_F(InjectorEnvironment, InductionMotorsMatchTheirEquivalentCircuit) {
  using cplx = std::complex<double>;
  const cplx j(0.0, 1.0);
  for (const char* label : {"INDMACH1", "INDMACH1 rated from its load factor", "INDMACH2",
                            "INDMACH2 rated from its load factor"}) {
    const InjectorCase& c = injector_case(label);
    InjUnit u = started(c);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << label << log_.text();
    const bool two = std::string_view(c.model) == "INDMACH2";
    const std::vector<double>& d = c.data;
    const double rating = d[0] != 0.0 ? d[0] : std::abs(c.op.P) * c.op.sbase / d[two ? 11 : 9];  // MVA
    EXPECT_NEAR(two ? u.prm[0] : u.prm[0] * c.op.sbase, rating, 1e-9 * rating) << label;
    const double wr = u.x[two ? 6 : 4], slip = 1.0 - wr;
    EXPECT_GT(slip, 0.0) << label;
    cplx rotor = 1.0 / (j * d[3]) + 1.0 / (d[4] / slip + j * d[5]);
    if (two) rotor += 1.0 / (d[6] / slip + j * d[7]);
    const cplx Z = d[1] + j * d[2] + 1.0 / rotor;  // motor rating
    const cplx V = std::polar(c.op.V, c.op.theta);
    const cplx S = V * std::conj(V / Z) * rating / c.op.sbase;  // drawn by the motor, system base
    const std::vector<double> obs = u.observables(u.x, u.vx, u.vy);
    EXPECT_NEAR(S.real(), -c.op.P, 1e-7) << label;
    EXPECT_NEAR(obs[0], -c.op.P, 1e-12) << label;
    EXPECT_NEAR(obs[1], -c.op.Q, 1e-12) << label;
    EXPECT_NEAR(obs[2], S.imag(), 1e-7) << label;
    EXPECT_EQ(obs[3], wr);
  }
}

TEST_F(InjectorEnvironment, InductionMotorWithoutRatingStops) {
  for (const char* label : {"INDMACH1", "INDMACH2"}) {
    LogCapture log;
    InjectorCase c = injector_case(label);
    c.data[0] = 0.0;
    c.data.back() = 0.0;
    started(c);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << label;
    EXPECT_EQ(log.text(), " Induction machine INJ_TEST             has both SNOM and LF equal to zero\n") << label;
  }
  // A load torque beyond the pull-out torque has no steady state.
  LogCapture log;
  InjectorCase c = injector_case("INDMACH1");
  c.op.P = -0.9;  // 90 MW on a 20 MVA motor
  started(c);
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_EQ(log.text(), "INDMACH1 INJ_TEST             iterative initialization of states failed.\n");
}

// A stalled INDMACH1 stays stalled; INDMACH2 restarts when it can accelerate.
TEST_F(InjectorEnvironment, InductionMotorsStall) {
  for (const char* label : {"INDMACH1", "INDMACH2"}) {
    InjUnit u = started(injector_case(label));
    const int w = u.nbx - 1;
    std::vector<double> x = u.x;
    x[w] = -0.01;
    u.update(x, 0.3 * u.vx, 0.3 * u.vy);
    EXPECT_EQ(u.z[0], -1) << label;
    EXPECT_EQ(u.eqtyp[w], 0) << label;
    EXPECT_EQ(u.residuals(x)[w], x[w]) << label;
    x = u.x;
    x[w] = 0.5 * u.x[w];
    u.update(x, u.vx, u.vy);  // full voltage, running fluxes, lighter load torque: accelerating
    EXPECT_EQ(u.z[0], label == std::string("INDMACH1") ? -1 : 0) << label;
  }
}

// The voltage-fault source: secant steps on its susceptance bring the bus
// voltage of a source E behind X, V = E / (1 + X B), within 0.005 of the
// target; an unreachable target stops the run after ten steps.
TEST_F(InjectorEnvironment, VoltageFaultSecantSteps) {
  const double E = 1.0, X = 0.1;
  const auto voltage = [&] { return std::abs(E / (1.0 + X * DISTURB_mp_VFAULT_BFAULT_VAL)); };
  for (double target : {0.5, -0.5}) {
    LogCapture log;
    InjUnit u = started(injector_case("VFAULT"));
    EXPECT_EQ(INJBR[DISTURB_mp_VFAULT_INJ_NUM], 0);
    // The event: target, starting susceptance, pre-fault voltage.
    DISTURB_mp_VFAULT_VAL = target;
    DISTURB_mp_VFAULT_BFAULT_VAL = 2.0;
    DISTURB_mp_VFAULT_V_PRE = E;
    int steps = 0;
    for (; steps < 12 && u.z[0] != 1 && !SETTINGS_mp_ERROR_FLAG; ++steps) {
      const double V = voltage();
      u.update(u.x, V, 0.0);
    }
    if (target > 0.0) {
      EXPECT_EQ(u.z[0], 1);
      EXPECT_NEAR(voltage(), target, 0.005);
      EXPECT_LE(steps, 6);
      EXPECT_EQ(log.text(), "");
    } else {
      EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
      EXPECT_EQ(steps, 11);
      EXPECT_EQ(log.text(), "STOP CALL FROM VFAULT:: \nTried more than 10 times to reach voltage set-point. Exiting...\n");
    }
  }
}

// inj_PQ: its current references carry P0, Q0 at the voltage, with |V|^2
// floored at 0.01 in a deep dip.
TEST_F(InjectorEnvironment, ConstantPowerReferences) {
  InjUnit u = started(injector_case("PQ"));
  EXPECT_EQ(u.eqtc[1], 0.05);
  std::vector<double> x = u.x;
  for (double v : {0.5, 0.05}) {
    x[6] = v;
    const double ux = v, uy = 0.0, W = std::max(v * v, 0.01);
    const std::vector<double> f = u.residuals(x, ux, uy);
    EXPECT_NEAR(f[3] + x[2], u.prm[1] * ux / W, 1e-12) << v;
    EXPECT_NEAR(f[4] + x[3], -u.prm[2] * ux / W, 1e-12) << v;
  }
}
