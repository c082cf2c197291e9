// Every built-in exciter and governor model, one-routine and six-routine,
// through the dispatchers: declared sizes and names, a steady start, a residual that is
// a smooth function of the states and leaves the discrete state alone, and
// the steady-state response to a small step of its input, against the gain
// worked out by hand from the model's block diagram.
//
// A model added to a built-in list is covered by adding its rows to
// `model_cases` and `declarations`; EveryListedModelIsCovered fails until then.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/basic_models.hpp"
#include "components/builtin_models.hpp"
#include "components/dctl_model.hpp"
#include "components/exc_model.hpp"
#include "components/inj_model.hpp"
#include "components/modeling.hpp"
#include "components/tor_model.hpp"
#include "components/twop_model.hpp"
#include "core/settings.hpp"
#include "model_test_support.hpp"
#include "support/log_capture.hpp"

using comptest::generic2;
using comptest::max_abs;
using testsupport::LogCapture;

namespace {

enum class Kind { Exciter, Governor };

// The operating point a machine gives its models: terminal voltage, powers
// and field current (exciter), and the initial output: the field voltage
// vf0 of an exciter, the torque Tm0 of a governor (P and Tm0 then on the
// turbine base).
struct OperatingPoint {
  double V = 1.0, P = 0.0, Q = 0.0, ifd = 0.0, out0 = 0.0;
};

using Expected = double (*)(const std::vector<double>& data, const OperatingPoint& op, double step);

struct ModelCase {
  const char* label;
  const char* entry;
  Kind kind;
  std::vector<double> data;
  OperatingPoint op;
  // Steady output after a step `step` of the input (exciter: V, governor: speed);
  // null for a model with integral action, which has no steady state under
  // a fixed power input.
  Expected expected;
  bool responds = true;  // false: the output ignores the input
};

// Six-routine models are named without the kind prefix of the entry points.
bool six_routine(const ModelCase& c) {
  return !std::string_view(c.entry).starts_with(c.kind == Kind::Exciter ? "exc_" : "tor_");
}

// A governor's steady torque at speed 1 + d when its turbine power settles
// at `power` and damping `damping` acts on the speed deviation.
double torque(double power, double damping, double d) { return (power - damping * d) / (1.0 + d); }

const std::vector<ModelCase> model_cases = {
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
    {"TGOV1", "tor_TGOV1", Kind::Governor, {0.05, 0.5, 1.2, 0, 1, 3, 0.1}, {1.0, 0.7, 0, 0, 0.7},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) {
       return torque(op.out0 - d / k[0], k[6], d);
     }},
    {"TGOV1 static lead-lag", "tor_TGOV1", Kind::Governor, {0.04, 0.5, 1.2, 0, 0, 0.004, 0}, {1.0, 0.5, 0, 0, 0.5},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) {
       return torque(op.out0 - d / k[0], k[6], d);
     }},
    // R T1 lower upper T2 T3
    {"ENTSOE_simp", "tor_ENTSOE_simp", Kind::Governor, {0.05, 0.5, 0, 1.2, 1, 3}, {1.0, 0.7, 0, 0, 0.7},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) {
       return torque(op.out0 - d / k[0], 0.0, d);
     }},
    // R T1 T2 T3 AT KT VMAX VMIN DTURB
    {"GAST", "tor_GAST", Kind::Governor, {0.05, 0.4, 0.1, 3, 1.0, 2, 1.1, 0, 0.1}, {1.0, 0.7, 0, 0, 0.7},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) {
       return torque(op.out0 - d / k[0], k[8], d);
     }},
    // SWM T1 T2 T3 K T4 T5 T6 TMIN TMAX TD R TE; droop from the throttle.
    {"DEGOV1", "tor_DEGOV1", Kind::Governor, {0, 0.2, 0.1, 0.5, 5, 0.25, 0.009, 0.0384, 0, 1.1, 0.024, 0.05, 0.1},
     {1.0, 0.7, 0, 0, 0.7},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - d / k[11]; }},
    {"DEGOV1 second-order dead time, first-order box", "tor_DEGOV1", Kind::Governor,
     {0, 0.2, 0.01, 0.5, 5, 0.25, 0.009, 0.0384, 0, 1.1, 0.5, 0.05, 0.1},
     {1.0, 0.6, 0, 0, 0.6},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - d / k[11]; }},
    {"DEGOV1 without dead time, box or lead-lag", "tor_DEGOV1", Kind::Governor,
     {0, 0, 0.1, 0.5, 5, 0.25, 0.009, 0.001, 0, 1.1, 0, 0.04, 0.1},
     {1.0, 0.6, 0, 0, 0.6},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - d / k[11]; }},
    // R r Tr Tf Tg VELM Gmax Gmin Tw At Dturb Qnl
    {"HYGOV", "tor_HYGOV", Kind::Governor, {0.05, 0.3, 5, 0.05, 0.5, 0.2, 1, 0, 1.5, 1.2, 0.5, 0.08},
     {1.0, 0.7, 0, 0, 0.7},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) {
       // The gate settles where the droop asks, the flow equals the gate at
       // nominal head, and the damping acts on the gate.
       const double g = op.P / k[9] + k[11] - d / k[0];
       return (k[9] * (g - k[11]) + k[10] * d * g) / (1.0 + d);
     }},
    {"HYGOV without water inertia", "tor_HYGOV", Kind::Governor,
     {0.05, 0.3, 5, 0.05, 0.5, 0.2, 1, 0, 0, 1.2, 0.5, 0.08}, {1.0, 0.7, 0, 0, 0.7},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) {
       const double g = op.P / k[9] + k[11] - d / k[0];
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
    {"CONSTANT governor", "CONSTANT", Kind::Governor, {}, {1.0, 0.7, 0, 0, 0.7},
     [](const std::vector<double>&, const OperatingPoint& op, double) { return op.out0; }, false},
    // fast fraction, T, droop
    {"1ST_ORDER governor", "1ST_ORDER", Kind::Governor, {0.3, 7, 0.05}, {1.0, 0.7, 0, 0, 0.7},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - d / k[2]; }},
    // sigma Tp qnl Kp Ki Tg rmax Tw
    {"HYDRO_GENERIC1", "HYDRO_GENERIC1", Kind::Governor, {0.05, 0.5, 0.08, 2, 0.5, 0.2, 0.1, 1.2},
     {1.0, 0.65, 0, 0, 0.7}, nullptr},
    // R Tsm Tsv zdotmin zdotmax zmin zmax Thp Fhp Trh Fmp Tco
    {"THERMAL_GENERIC1", "THERMAL_GENERIC1", Kind::Governor, {0.05, 0.1, 0.2, -0.1, 0.1, 0, 1.2, 0.3, 0.3, 6, 0.4, 0.5},
     {1.0, 0.7, 0, 0, 0.7},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return torque(op.out0 - d / k[0], 0, d); }},
    {"THERMAL_GENERIC1 static lags", "THERMAL_GENERIC1", Kind::Governor,
     {0.05, 0, 0.2, -0.1, 0.1, 0, 1.2, 0, 0.3, 0, 0.4, 0}, {1.0, 0.7, 0, 0, 0.7},
     [](const std::vector<double>& k, const OperatingPoint& op, double d) { return torque(op.out0 - d / k[0], 0, d); }},
};

struct Declaration {
  const char* entry;
  Kind kind;
  std::int32_t nbx, nbz, nbdata, nbprm, outpos;
  std::vector<std::string> parameters, observables;
};

// n parameter names, blank but at the given 1-based positions.
std::vector<std::string> names_at(std::size_t n, std::initializer_list<std::pair<std::size_t, const char*>> named) {
  std::vector<std::string> v(n);
  for (const auto& [k, name] : named) v[k - 1] = name;
  return v;
}

const std::vector<Declaration> declarations = {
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
};

const Declaration* declaration_of(std::string_view entry, Kind kind) {
  for (const Declaration& d : declarations)
    if (entry == d.entry && kind == d.kind) return &d;
  return nullptr;
}

// Solves A x = b by Gaussian elimination with partial pivoting.
std::vector<double> solve(std::vector<std::vector<double>> A, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t piv = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(A[r][c]) > std::abs(A[piv][c])) piv = r;
    std::swap(A[c], A[piv]);
    std::swap(b[c], b[piv]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double m = A[r][c] / A[c][c];
      for (std::size_t k = c; k < n; ++k) A[r][k] -= m * A[c][k];
      b[r] -= m * b[c];
    }
  }
  std::vector<double> x(n);
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= A[i][k] * x[k];
    x[i] = s / A[i][i];
  }
  return x;
}

// One machine's exciter or governor, driven through the dispatchers as the
// machine framework drives it.
class Unit {
 public:
  Unit(const ModelCase& c, std::int32_t machine)
      : c_(c), machine_(machine), model_(make_fchar<20>(c.entry)), name_(make_fchar<20>("GEN_TEST")) {}

  void define() {
    if (c_.kind == Kind::Exciter) {
      DEF_EQ_EXC_MODEL(machine_, model_, nbx, nbz, nbdata, nbprm, outpos, prmnames);
      DEF_OBS_EXC_MODEL(machine_, model_, nbobs, obsnames);
    } else {
      DEF_EQ_TOR_MODEL(machine_, model_, nbx, nbz, nbdata, nbprm, outpos, prmnames);
      DEF_OBS_TOR_MODEL(machine_, model_, nbobs, obsnames);
    }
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
    if (c_.kind == Kind::Exciter)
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
    if (c_.kind == Kind::Exciter)
      EVAL_F_EXC_MODEL(machine_, model_, name_, 0.0, op.V + dv, op.P, op.Q, 1.0 + dw, op.ifd, prm.data(), at.data(),
                       z.data(), f.data());
    else
      EVAL_F_TOR_MODEL(machine_, model_, name_, 0.0, op.P, 1.0 + step, prm.data(), at.data(), z.data(), f.data());
    return f;
  }

  void update(const std::vector<double>& at, double step) {
    std::vector<double> xs = at;
    const OperatingPoint& op = c_.op;
    if (c_.kind == Kind::Exciter)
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
  const ModelCase& c() const { return model_cases[GetParam()]; }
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
  EXPECT_LT(max_abs(u.residuals(u.x, 0.0)), 1e-10);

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
      hovrin_exc_model fn = nullptr;
      ASSOC_EXCITER_PTR(make_fchar<20>(c().entry), fn);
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

INSTANTIATE_TEST_SUITE_P(All, BuiltinModels, testing::Range<std::size_t>(0, model_cases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           std::string s = model_cases[info.param].label;
                           std::replace_if(s.begin(), s.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                           return s;
                         });

// Every model of the built-in lists either has cases above or is a stand-in
// of a later version, which stops the definition as an unknown model does.
TEST(BuiltinLists, EveryListedModelIsCoveredOrStandsIn) {
  auto has_cases = [](std::string_view entry, Kind kind = Kind::Exciter) {
    return std::any_of(model_cases.begin(), model_cases.end(),
                       [&](const ModelCase& c) { return entry == c.entry && kind == c.kind; }) &&
           declaration_of(entry, kind) != nullptr;
  };
  for (const auto& m : six_routine_exciters())
    EXPECT_TRUE(has_cases(m.model)) << m.model << " needs rows in model_cases and declarations";
  for (const auto& m : six_routine_governors())
    EXPECT_TRUE(has_cases(m.model, Kind::Governor)) << m.model << " needs rows in model_cases and declarations";
  for (const auto& m : builtin_exciters()) {
    if (m.routine != exc_model_not_built) {
      EXPECT_TRUE(has_cases(m.entry)) << m.entry << " needs rows in model_cases and declarations";
      continue;
    }
    LogCapture log;
    std::int32_t nbx = 3, nbz, nbdata, nbprm, outpos;
    std::vector<fchar<10>> names;
    DEF_EQ_EXC_MODEL(1, make_fchar<20>(m.entry), nbx, nbz, nbdata, nbprm, outpos, names);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << m.entry;
    EXPECT_EQ(nbx, 0);
    EXPECT_NE(log.text().find("Exciter model not found in definition"), std::string::npos) << m.entry;
  }
  for (const auto& m : builtin_governors())
    EXPECT_TRUE(has_cases(m.entry, Kind::Governor)) << m.entry << " needs rows in model_cases and declarations";
  for (const auto& m : builtin_injectors()) EXPECT_EQ(m.routine, inj_model_not_built) << m.entry << " needs cases";
  for (const auto& m : builtin_twoports()) EXPECT_EQ(m.routine, twop_model_not_built) << m.entry << " needs cases";
  for (const auto& m : builtin_controllers()) EXPECT_EQ(m.routine, dctl_model_not_built) << m.entry << " needs cases";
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
  for (const ModelCase& c : model_cases)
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
