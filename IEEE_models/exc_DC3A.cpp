// Exciter EXC_DC3A: a non-continuously acting regulator with a DC exciter.
// The error limited to +-KV drives a rheostat that crosses its range in
// TRH; outside the dead band the regulator output jumps to VRMAX or VRMIN,
// one discrete update after the error region changes. No built-in list
// names it.
//
//   VERR = VREF - Vc --[-KV..KV]--> VERRlim --[1/(s TRH KV/(VRMAX - VRMIN)), VRMIN..VRMAX]--> VRH
//   range 1, 2, 3 (below, inside, above the band);  VR = VRMIN, VRH or VRMAX by the range
//   TE dvf/dt = VR - (KE + SE(vf)) vf, vf in [0, 99999]
//
// States: 1 vf, 2 Vc1, 3 Vc, 4 VERR, 5 range, 6 VERRlim, 7 VR, 8 VRH, 9 VRMIN
// and 10 VRMAX as states, 11 the exciter's input. Discrete: 1 error limit,
// 2 rheostat limits, 3 error region (1, 3, 5), 4 selected output (1 VRMIN,
// 2 VRH, 3 VRMAX), 5 field-voltage limits. Parameters: Kvcomp Rc Xc TR TRH KV
// VRMAX VRMIN TE KE E1 SE1 E2 SE2, derived VREF.
#include <algorithm>
#include <cmath>

#include "exc_family.hpp"

namespace {

enum Prm { Kv = 1, Rc, Xc, TR, TRH, KV, VRMAX, VRMIN, TE, KE, E1, SE1, E2, SE2, VREF };
enum State { vf = 1, Vc1, Vc, VERR, range, VERRlim, VR, VRH, lo, hi, xin };
constexpr double vf_max = 99999.0;

double drive(const exc::Args& a, double v) {
  return (a.p(KE) + exc::satur(v, a.p(E1), a.p(SE1), a.p(E2), a.p(SE2))) * v;
}
// The rheostat's integration time: TRH is its travel from end to end.
double trhe(const exc::Args& a) { return a.p(TRH) * a.p(KV) / (a.p(VRMAX) - a.p(VRMIN)); }

// Region of the error: 1 below -KV, 3 inside, 5 at or above KV.
std::int32_t region(double e, double KV) { return e < -KV ? 1 : (e < KV ? 3 : 5); }
// Output selected by the range state, rounded half away from zero: 1 below
// 2, else the range itself, at most 3.
std::int32_t selection(double r) {
  const double n = std::min(std::round(r), 3.0);
  return n < 2.0 ? 1 : static_cast<std::int32_t>(n);
}

struct Dc3a {
  static constexpr exc::Sizes sizes{11, 5, 14, 1, vf, 8};
  static constexpr std::string_view entry = "EXC_DC3A";

  static void parameter_names(exc::NameWriter& w) {
    w({"Kvcomp", "Rc", "Xc", "TR", "TRH", "KV", "VRMAX", "VRMIN", "TE", "KE", "E1", "SE1", "E2", "SE2", "VREF"});
  }
  static void observable_names(exc::NameWriter& w) { w({"Vc", "VERR", "VERRlim", "VRH", "range", "VR", "vf", "VREF"}); }

  static void init(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    if (!a.nonzero(p(VRMAX) - p(VRMIN), "VRMAX - VRMIN")) return;
    using blocks::margin;
    const double vc = exc::vcomp(a, p(Kv), p(Rc), p(Xc));
    p(VREF) = x(Vc1) = x(Vc) = vc;
    x(VERR) = x(VERRlim) = x(xin) = 0.0;
    x(range) = 2.0;
    x(VR) = x(VRH) = drive(a, x(vf));
    x(lo) = p(VRMIN);
    x(hi) = p(VRMAX);
    a.z(1) = blocks::initial_windup(0.0, -p(KV), p(KV), margin);
    a.z(2) = blocks::initial_windup(x(VR), p(VRMIN), p(VRMAX), margin);
    a.z(3) = region(0.0, p(KV));
    a.z(4) = selection(x(range));
    a.z(5) = blocks::initial_windup(x(vf), 0.0, vf_max, margin);
    exc::differential(a, 2, Vc, p(TR));
    if (!blocks::bypassed(trhe(a))) a.C(5) = trhe(a);
    a.T(5) = blocks::limited_integrator_eqtyp(a.z(2), VRH, trhe(a));
    if (!blocks::bypassed(p(TE))) a.C(11) = p(TE);
    a.T(11) = blocks::limited_integrator_eqtyp(a.z(5), vf, p(TE));
  }

  static void residuals(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x, f = a.f;
    f(1) = x(Vc1) - exc::vcomp(a, p(Kv), p(Rc), p(Xc));
    f(2) = x(Vc1) - x(Vc);
    f(3) = p(VREF) - x(Vc) - x(VERR);
    f(4) = blocks::limited(a.z(1), x(VERRlim), x(VERRlim) - x(VERR), -p(KV), p(KV));
    f(5) = blocks::limited_integrator(a.z(2), x(VRH), x(VERRlim), p(VRMIN), p(VRMAX), trhe(a));
    f(6) = (a.z(3) + 1) / 2 - x(range);  // regions 1, 3, 5 hold the range at 1, 2, 3
    f(7) = x(hi) - p(VRMAX);
    f(8) = x(lo) - p(VRMIN);
    const std::int32_t s = a.z(4);
    f(9) = x(VR) - (s == 1 ? x(lo) : (s == 2 ? x(VRH) : x(hi)));
    f(10) = x(VR) - x(xin) - drive(a, x(vf));
    f(11) = blocks::limited_integrator(a.z(5), x(vf), x(xin), 0.0, vf_max, p(TE));
  }

  static void update(exc::Args& a) {
    using blocks::margin;
    const blocks::Vec1<double> p = a.p, x = a.x;
    blocks::update_windup(a.z(1), x(VERR), -p(KV), p(KV), margin);
    blocks::update_limited_integrator(a.z(2), x(VRH), x(VERRlim), p(VRMIN), p(VRMAX), trhe(a), margin);
    a.T(5) = blocks::limited_integrator_eqtyp(a.z(2), VRH, trhe(a));
    a.z(3) = region(x(VERR), p(KV));
    a.z(4) = selection(x(range));
    blocks::update_limited_integrator(a.z(5), x(vf), x(xin), 0.0, vf_max, p(TE), margin);
    a.T(11) = blocks::limited_integrator_eqtyp(a.z(5), vf, p(TE));
  }

  static void observe(exc::Args& a, exc::ObsWriter o) {
    const blocks::Vec1<double> x = a.x;
    o(x(Vc))(x(VERR))(x(VERRlim))(x(VRH))(x(range))(x(VR))(x(vf))(a.p(VREF));
  }
};

}  // namespace

void EXC_DC3A(HOVRIN_EXC_MODEL_ARGS) { exc::run<Dc3a>(HOVRIN_EXC_MODEL_FORWARD); }
