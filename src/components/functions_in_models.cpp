#include "components/functions_in_models.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "core/ftypes.hpp"
#include "core/messages.hpp"

namespace {

// Constants the rectifier characteristic takes in single precision; the
// arithmetic around them is double.
constexpr double k0433 = static_cast<double>(0.433f);
constexpr double k0577 = static_cast<double>(0.577f);
constexpr double k1732 = static_cast<double>(1.732f);

// A labelled helper called with a label it does not know, or an initial
// state outside its limits: the text goes to the log as a stop message and
// the raised error flag ends the start-up. The program itself is never
// ended here, since it may be embedded.
void report(std::string_view tag, std::string_view line) { write_msg_and_stop(tag, line); }

}  // namespace

// The definitions keep the C linkage of their declarations.

double ppower(const double* vx, const double* vy, const double* ix, const double* iy) {
  return *vx * *ix + *vy * *iy;
}

double FUNCTIONS_IN_MODELS_mp_QPOWER(const double& vx, const double& vy, const double& ix, const double& iy) {
  return vy * ix - vx * iy;
}

double vcomp(const double* V, const double* P, const double* Q, const double* Kv, const double* Rc,
             const double* Xc) {
  const double re = *Kv * *V * *V + *Rc * *P + *Xc * *Q;
  const double im = *Xc * *P - *Rc * *Q;
  return std::sqrt(re * re + im * im) / *V;
}

double FUNCTIONS_IN_MODELS_mp_VRECTIF(const double& a, const double& VE, const double& b) {
  const double p = a * b;
  const double in = p / std::max(VE, 0.001);
  if (in <= 0.0) return VE;
  if (in <= k0433) return VE - k0577 * p;
  if (in < 0.75) return std::sqrt(0.75 * VE * VE - p * p);
  if (in < 1.0) return k1732 * (VE - p);
  return 0.0;
}

double FUNCTIONS_IN_MODELS_mp_VINRECTIF(const double& a, const double& VB, const double& b) {
  const double p = a * b;
  const double e0 = VB + k0577 * p;
  double e = e0;
  double next = e;
  for (int k = 0; k < 6; ++k) {
    const double in = p / std::max(e, 0.001);
    if (in <= 0.0) next = VB;
    else if (in <= k0433) next = e0;
    else if (in < 0.75) next = std::sqrt((p * p + VB * VB) / 0.75);
    else next = VB / k1732 + p;
    if (next == e) break;
    e = next;
  }
  return next;
}

double FUNCTIONS_IN_MODELS_mp_SATUR(const double& E, const double& E1, const double& SE1, const double& E2,
                                    const double& SE2) {
  if (E1 == E2 || E1 <= 0.0 || E2 <= 0.0 || SE1 <= 0.0 || SE2 <= 0.0 || E <= 0.0) return 0.0;
  const double X = std::log10(SE1 / SE2) / std::log10(E1 / E2);
  return SE1 * std::pow(E / E1, X);
}

double equal(const double* a, const double* b) { return std::abs(*a - *b) < 1e-6 ? 1.0 : 0.0; }

// Only the first character of each string counts; a blank one compares as
// the empty string, so two blanks are equal.
double equalstr(const char* s1, const char* s2, std::size_t s1_len, std::size_t s2_len) {
  const std::string_view a = rtrim(std::string_view(s1, s1_len > 0 ? 1 : 0));
  const std::string_view b = rtrim(std::string_view(s2, s2_len > 0 ? 1 : 0));
  return a == b ? 1.0 : 0.0;
}

double FUNCTIONS_IN_MODELS_mp_SATURATION(const double& x, const double& lo, const double& hi) {
  if (x <= lo) return lo;
  if (x <= hi) return x;
  return hi;
}

double FUNCTIONS_IN_MODELS_mp_DEADBAND(const double& x, const double& lo, const double& hi) {
  if (x <= lo) return x - lo;
  if (x <= hi) return 0.0;
  return x - hi;
}

double FUNCTIONS_IN_MODELS_mp_SWITCH(const double& a, const double& b, const double& flag) {
  return flag == 1.0 ? a : b;
}

double FUNCTIONS_IN_MODELS_mp_MINBATTERY(const double& a, const double& b) { return a < b ? a : b; }

double FUNCTIONS_IN_MODELS_mp_SWITCHX55YFPLLBATTERY(const double& a, const double& b, const double& c) {
  return c >= b ? 0.0 : a;
}

double FUNCTIONS_IN_MODELS_mp_FCNX57BATTERY(const double& x, const double& x0, const double& x1) {
  if (x <= x0) return 0.0;
  if (x < x1) return (x - x0) / (x1 - x0);
  return 1.0;
}

double FUNCTIONS_IN_MODELS_mp_FCNVDLSBATTERY(const double& V1, const double& V2, const double& V3, const double& V4,
                                             const double& Y1, const double& Y2, const double& Y3, const double& Y4,
                                             const double& V) {
  if (V <= V1) return Y1;
  if (V <= V2) return Y1 + (Y2 - Y1) * (V - V1) / (V2 - V1);
  if (V <= V3) return Y2 + (Y3 - Y2) * (V - V2) / (V3 - V2);
  if (V <= V4) return Y3 + (Y4 - Y3) * (V - V3) / (V4 - V3);
  return Y4;
}

double FUNCTIONS_IN_MODELS_mp_FCNIQRSBATTERY(const double& a, const double& b, const double& x,
                                             std::string_view name) {
  double lo = -1e9;
  double hi = 1e9;
  if (x > 0.0) hi = b;
  else if (x < 0.0) lo = a;
  if (fequal(name, "Iqrmin")) return lo;
  if (fequal(name, "Iqrmax")) return hi;
  report("fcnIqrsBattery", "fcnIqrsBattery called with wrong value of STRINGIq");
  return 0.0;
}

double FUNCTIONS_IN_MODELS_mp_INIREEC_AX45YX24(const double& flag, const double& u, const double& k,
                                               std::string_view name) {
  const bool direct = flag == 1.0;
  if (fequal(name, "x24")) return direct ? u : u * k;
  if (fequal(name, "x45")) return direct ? u / k : u;
  report("IniREEC_Ax45Yx24", "IniREEC_Ax45Yx24 called with wrong value of STROUTPUT");
  return 0.0;
}

namespace {

// Initial value of a block of the reactive branch of the converter control,
// by block name; `with_x25` tells the REEC_A table from the battery one.
// Returns false for a name the table does not hold.
bool ini_branch_q(double f1, double f2, double c, double d, double e, double f, std::string_view name,
                  bool with_x25, double& out) {
  const int which = f1 != 1.0 ? 0 : (f2 != 1.0 ? 1 : 2);  // cases A, B, C
  auto pick = [&](double a, double b, double cc) { out = which == 0 ? a : (which == 1 ? b : cc); };
  auto is = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
      if (fequal(name, n)) return true;
    return false;
  };
  if (is({"x38", "x52"})) pick(0.0, c, c);
  else if (is({"x37", "x36", "x32", "x31", "x40"})) pick(0.0, 0.0, 0.0);
  else if (is({"x35", "x34"})) pick(0.0, d, d);
  else if (is({"x33", "x51"})) pick(0.0, 0.0, d);
  else if (is({"x30"})) pick(0.0, 0.0, e);
  else if (is({"x29"})) pick(c * d, d - f, e);
  else if (with_x25 && is({"x25"})) pick(f + c * d, d, f + e);
  else if (is({"x39", "x41"})) pick(c, (d - f) / d, e / d);
  else return false;
  return true;
}

// The initial-limit checks of unit `name`; `ip_min` is the lower limit of
// Ip, returned whatever the outcome. The first failure is reported (error
// flag raised), with the unit's name after the text.
double verify_initial_limits(std::string_view tag, std::string_view name, double a2, double a3, double Iq,
                             double a5, double Ip, double ip_min, double a7, double a8, double V) {
  const char* failure = nullptr;
  if (Iq > a2 || Iq < a3) failure = "Battery initiated with wrong value of Iq";
  else if (Ip > a5 || Ip < ip_min) failure = "Battery initiated with wrong value of Ip";
  else if (V > a8 || V < a7) failure = "Battery initiated with a voltage dip";
  if (failure != nullptr) report(tag, std::string(failure) + " " + std::string(rtrim(name)));
  return ip_min;
}

}  // namespace

double FUNCTIONS_IN_MODELS_mp_INI_BRANCH_Q_REECA(const double& f1, const double& f2, const double& c,
                                                 const double& d, const double& e, const double& f,
                                                 std::string_view name) {
  double out = 0.0;
  if (!ini_branch_q(f1, f2, c, d, e, f, name, true, out))
    report("Ini_Branch_Q_REECA", "Ini_Branch_Q_REECA called with wrong value of STRINGOUTPUT");
  return out;
}

double FUNCTIONS_IN_MODELS_mp_INI_BRANCH_Q_BATTERY(const double& f1, const double& f2, const double& c,
                                                   const double& d, const double& e, std::string_view name) {
  double out = 0.0;
  if (!ini_branch_q(f1, f2, c, d, e, 0.0, name, false, out))
    report("Ini_Branch_Q_Battery", "Ini_Branch_Q_Battery called with wrong value of STRINGOUTPUT");
  return out;
}

double FUNCTIONS_IN_MODELS_mp_FCNVERIFICLIMIREEC_A(std::string_view name, const double& a2, const double& a3,
                                                   const double& Iq, const double& a5, const double& Ip,
                                                   const double& a7, const double& a8, const double& V) {
  return verify_initial_limits("fcnVerificLimiREEC_A", name, a2, a3, Iq, a5, Ip, 0.0, a7, a8, V);
}

double FUNCTIONS_IN_MODELS_mp_FCNVERIFICLIMIBATTERY(std::string_view name, const double& a2, const double& a3,
                                                    const double& Iq, const double& a5, const double& Ip,
                                                    const double& a7, const double& a8, const double& V) {
  return verify_initial_limits("fcnVerificLimiBattery", name, a2, a3, Iq, a5, Ip, -a5, a7, a8, V);
}

