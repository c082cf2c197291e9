// The field-current and stator-current limiter of the _LIM models (layout
// in exc_family.hpp).
#include <cmath>

#include "exc_family.hpp"

namespace exc {
namespace {

enum Prm { IFDN = 0, TOEL, LOEL, UOEL, KOEL, OELLI, IGN, TSCL, LSCL, USCL, KSCL, SCLLI };
using Form = Lim::Form;

// The fixed fractions of the nominal currents, in the single precision the
// family has always used.
const double pickup = static_cast<double>(1.05f), cap = static_cast<double>(0.35f);
const double stator_pickup = static_cast<double>(1.025f), offset = static_cast<double>(0.001f);

struct View {
  const Lim& b;
  Args& a;
  double k(std::int32_t i) const { return a.p(b.p0 + i); }
  double& s(std::int32_t i) const { return a.x(b.sig + i); }
  double m() const { return b.form == Form::Sexs ? 0.0 : blocks::margin; }
  // The integrators' time constants: the records of ST1A_LIM and
  // AC8B_PSS3B_LIM give their gains.
  double T(std::int32_t i) const { return b.form == Form::Sexs ? k(i) : 1.0 / k(i); }
  double stator_current() const { return std::hypot(a.P(), a.Q()) / a.V(); }
};

// The states and equations of one integrating part, in equation order: the
// excess and the gate (over-excitation part only), the integrator, the gain
// and the output limit.
struct Part {
  std::int32_t s, k, out;  // states of the integrator, gain and output
  std::int32_t e_int;      // the integrator's equation
  std::int32_t z_int, z_out;
  std::int32_t T, LO, UO, K, LI;  // parameter positions
};

Part oel(const Lim& b) {
  const std::int32_t c = b.form == Form::St1aLim ? 1 : 0;  // the cap state of ST1A_LIM
  return {b.sig + 2 + c, b.sig + 3 + c, b.sig + 4 + c, b.eq + 2 + c, b.z + 1, b.z + 2, TOEL, LOEL, UOEL, KOEL, OELLI};
}
Part scl(const Lim& b) {
  const std::int32_t o = b.voel() + (b.form == Form::St1aLim ? 2 : 1);  // es, after `it` in ST1A_LIM
  const std::int32_t e = b.eq + (o - b.sig);
  return {o + 1, o + 2, o + 3, e + 1, b.z + 3, b.z + 4, TSCL, LSCL, USCL, KSCL, SCLLI};
}

void init_part(const View& v, const Part& p) {
  Args& a = v.a;
  const double lo = v.k(p.LO), hi = v.k(p.UO);
  if (v.b.form == Form::Sexs) {
    a.x(p.s) = lo;
    a.z(p.z_int) = lo > hi ? 1 : 0;
  } else {
    a.x(p.s) = v.b.form == Form::Ac8b ? lo - offset : lo;
    a.z(p.z_int) = blocks::initial_windup(a.x(p.s), lo, hi, blocks::margin);
  }
  a.x(p.k) = v.k(p.K) * lo;
  a.x(p.out) = 0.0;
  a.z(p.z_out) = blocks::initial_windup(a.x(p.k), v.k(p.LI), 0.0, v.m());
  const double T = v.T(p.T);
  if (!blocks::bypassed(T)) a.C(p.e_int) = T;
  a.T(p.e_int) = blocks::limited_integrator_eqtyp(a.z(p.z_int), p.s, T);
}

void part_residuals(const View& v, const Part& p, double input) {
  Args& a = v.a;
  a.f(p.e_int) = blocks::limited_integrator(a.z(p.z_int), a.x(p.s), input, v.k(p.LO), v.k(p.UO), v.T(p.T));
  a.f(p.e_int + 1) = a.x(p.k) - v.k(p.K) * a.x(p.s);
  a.f(p.e_int + 2) = blocks::limited(a.z(p.z_out), a.x(p.out), a.x(p.out) - a.x(p.k), v.k(p.LI), 0.0);
}

void update_part(const View& v, const Part& p, double input) {
  Args& a = v.a;
  const double T = v.T(p.T);
  blocks::update_limited_integrator(a.z(p.z_int), a.x(p.s), input, v.k(p.LO), v.k(p.UO), T, v.m());
  a.T(p.e_int) = blocks::limited_integrator_eqtyp(a.z(p.z_int), p.s, T);
  blocks::update_windup(a.z(p.z_out), a.x(p.k), v.k(p.LI), 0.0, v.m());
}

}  // namespace

bool Lim::init(Args& a) const {
  const View v{*this, a};
  if (form != Form::Sexs && (!a.nonzero(v.k(TOEL), "TOEL") || (stator() && !a.nonzero(v.k(TSCL), "TSCL"))))
    return false;
  const Part o = oel(*this);
  const double e = a.ifd() - pickup * v.k(IFDN), c = cap * v.k(IFDN);
  v.s(0) = e;
  if (form == Form::St1aLim) v.s(1) = c;
  a.x(o.s - 1) = e;  // the gate's output starts at the excess, whichever input it passes
  a.z(z) = form == Form::Ac8b ? (e - c < blocks::margin ? 1 : 2) : blocks::initial_low_gate(e, c);
  init_part(v, o);
  if (!stator()) return true;
  const Part s = scl(*this);
  const double it = v.stator_current();
  if (form == Form::St1aLim) a.x(s.s - 2) = it;
  a.x(s.s - 1) = it - stator_pickup * v.k(IGN);
  init_part(v, s);
  return true;
}

void Lim::residuals(Args& a) const {
  const View v{*this, a};
  const Part o = oel(*this);
  const double c = form == Form::St1aLim ? v.s(1) : cap * v.k(IFDN);
  a.f(eq) = v.s(0) - a.ifd() + pickup * v.k(IFDN);
  if (form == Form::St1aLim) a.f(eq + 1) = v.s(1) - cap * v.k(IFDN);
  a.f(o.e_int - 1) = blocks::gate(a.z(z), v.s(0), c, a.x(o.s - 1));
  part_residuals(v, o, a.x(o.s - 1));
  if (!stator()) return;
  const Part s = scl(*this);
  const double S = std::hypot(a.P(), a.Q());
  if (form == Form::St1aLim) {
    a.f(s.e_int - 2) = S - a.V() * a.x(s.s - 2);
    a.f(s.e_int - 1) = stator_pickup * v.k(IGN) + a.x(s.s - 1) - a.x(s.s - 2);
  } else {
    a.f(s.e_int - 1) = stator_pickup * v.k(IGN) - S / a.V() + a.x(s.s - 1);
  }
  part_residuals(v, s, a.x(s.s - 1));
}

void Lim::update(Args& a) const {
  const View v{*this, a};
  const Part o = oel(*this);
  const double c = form == Form::St1aLim ? v.s(1) : cap * v.k(IFDN);
  blocks::update_low_gate(a.z(z), v.s(0), c, v.m());
  update_part(v, o, a.x(o.s - 1));
  if (stator()) update_part(v, scl(*this), a.x(scl(*this).s - 1));
}

}  // namespace exc
