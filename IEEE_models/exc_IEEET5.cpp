// Exciter exc_IEEET5: a non-continuously acting regulator, a motor-operated
// rheostat that integrates the voltage error inside a dead band of +-KV and
// fast raise or lower outside it, driving a DC exciter with saturation.
//
//   VERR = VREF - Vc;  VRH = 1/(sTRH) VERR in [VRMIN, VRMAX];
//   VR = VRH, or VRMAX above KV, VRMIN below -KV;  TE dvf/dt = VR - (KE + SE(vf)) vf
//
// States: 1 vf, 2 Vc (no transducer lag), 3 VERR, 4 VR, 5 VRH, 6 the
// exciter's input. Discrete: 1 rheostat limits, 2 dead band (-1 fast lower,
// 0 rheostat, 1 fast raise), both with margin. Parameters: Kvcomp Rc Xc TRH
// KV VRMAX VRMIN TE KE E1 SE1 E2 SE2, derived VREF.
#include "exc_family.hpp"

namespace {

enum Prm { Kv = 1, Rc, Xc, TRH, KV, VRMAX, VRMIN, TE, KE, E1, SE1, E2, SE2, VREF };
enum State { vf = 1, Vc, VERR, VR, VRH, xin };

double drive(const exc::Args& a, double v) {
  return (a.p(KE) + exc::satur(v, a.p(E1), a.p(SE1), a.p(E2), a.p(SE2))) * v;
}

struct Ieeet5 {
  static constexpr exc::Sizes sizes{6, 2, 13, 1, vf, 7};
  static constexpr std::string_view entry = "exc_IEEET5";

  static void parameter_names(exc::NameWriter& w) {
    w({"Kvcomp", "Rc", "Xc", "TRH", "KV", "VRMAX", "VRMIN", "TE", "KE", "E1", "SE1", "E2", "SE2", "VREF"});
  }
  static void observable_names(exc::NameWriter& w) { w({"Vc", "VERR", "VRH", "VR", "vf", "xin", "VREF"}); }

  static void init(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    // The rheostat holds the steady error at 0.
    p(VREF) = x(Vc) = exc::vcomp(a, p(Kv), p(Rc), p(Xc));
    x(VERR) = x(xin) = 0.0;
    x(VR) = x(VRH) = drive(a, x(vf));
    a.z(1) = blocks::initial_windup(x(VRH), p(VRMIN), p(VRMAX), blocks::margin);
    a.z(2) = blocks::initial_windup(0.0, -p(KV), p(KV), blocks::margin);
    if (!blocks::bypassed(p(TRH))) a.C(3) = p(TRH);
    a.T(3) = blocks::limited_integrator_eqtyp(a.z(1), VRH, p(TRH));
    if (!blocks::bypassed(p(TE))) exc::differential(a, 6, vf, p(TE));
  }

  static void residuals(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x, f = a.f;
    f(1) = x(Vc) - exc::vcomp(a, p(Kv), p(Rc), p(Xc));
    f(2) = p(VREF) - x(Vc) - x(VERR);
    f(3) = blocks::limited_integrator(a.z(1), x(VRH), x(VERR), p(VRMIN), p(VRMAX), p(TRH));
    f(4) = blocks::limited(a.z(2), x(VR), x(VR) - x(VRH), p(VRMIN), p(VRMAX));
    f(5) = x(VR) - drive(a, x(vf)) - x(xin);
    f(6) = blocks::bypassed(p(TE)) ? x(xin) - x(vf) : x(xin);
  }

  static void update(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    blocks::update_limited_integrator(a.z(1), x(VRH), x(VERR), p(VRMIN), p(VRMAX), p(TRH), blocks::margin);
    a.T(3) = blocks::limited_integrator_eqtyp(a.z(1), VRH, p(TRH));
    blocks::update_windup(a.z(2), x(VERR), -p(KV), p(KV), blocks::margin);
  }

  static void observe(exc::Args& a, exc::ObsWriter o) {
    const blocks::Vec1<double> x = a.x;
    o(x(Vc))(x(VERR))(x(VRH))(x(VR))(x(vf))(x(xin))(a.p(VREF));
  }
};

}  // namespace

void EXC_IEEET5(HOVRIN_EXC_MODEL_ARGS) { exc::run<Ieeet5>(HOVRIN_EXC_MODEL_FORWARD); }
