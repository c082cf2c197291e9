// Exciter EXC_AC8B: the alternator-rectifier exciter AC8B with a PID
// regulator. No built-in list names it.
//
//   Vc1 = vcomp --[1/(1+sTR)]--> Vc;  e = VREF - Vc
//   e --[KPR + KIR/s + KDR s/(1+sTDR), VPIDMIN..VPIDMAX]--> --[KA/(1+sTA), VRMIN..VRMAX non-windup]--> VR
//   TE dVE/dt = VR - VFE, VE in [VEMIN, (VFEMAX - KD ifd)/(KE + SE(VE))];
//   VFE = (KE + SE(VE)) VE + KD ifd;  vf = VRECTIF(ifd, VE, KC)
//
// The integral carries the steady regulator output, so the reference is
// the initial compensated voltage.
// States: 1 vf, 2 Vc1, 3 Vc, 4 error, 5 VE, 6 VFE, 7 upper and 8 lower limit
// of VE, 9 VR - VFE, 10 VR, 11 limited PID output, 12 PID sum, 13
// derivative term, 14 proportional plus integral, 15 derivative lag state,
// 16 integral. Discrete: 1 PID limit, 2 amplifier limit, 3 VE limits.
// Parameters: Kv Rc Xc TR KPR KIR KDR TDR VPIDMAX VPIDMIN KA TA VRMAX VRMIN KC
// KD KE TE VFEMAX VEMIN VE1 SE1 VE2 SE2, derived VREF GDR (KDR/TDR) VE0 VFE0.
#include "exc_family.hpp"

namespace {

enum Prm { Kv = 1, Rc, Xc, TR, KPR, KIR, KDR, TDR, VPIDMAX, VPIDMIN, KA, TA, VRMAX, VRMIN, KC, KD, KE, TE, VFEMAX,
           VEMIN, VE1, SE1, VE2, SE2, VREF, GDR, VE0, VFE0 };
enum State { vf = 1, Vc1, Vc, err, VE, VFE, up, low, VRmVFE, VR, pid, sum, der, pi, xd, integral };

double field_gain(const exc::Args& a, double ve) {
  return a.p(KE) + exc::satur(ve, a.p(VE1), a.p(SE1), a.p(VE2), a.p(SE2));
}

struct Ac8b {
  static constexpr exc::Sizes sizes{16, 3, 24, 4, vf, 6};
  static constexpr std::string_view entry = "EXC_AC8B";

  static void parameter_names(exc::NameWriter& w) {
    w({"Kv", "Rc", "Xc", "TR", "KPR", "KIR", "KDR", "TDR", "VPIDMAX", "VPIDMIN", "KA", "TA", "VRMAX", "VRMIN", "KC",
       "KD", "KE", "TE", "VFEMAX", "VEMIN", "VE1", "SE1", "VE2", "SE2", "VREF", "GDR", "VE0", "VFE0"});
  }
  static void observable_names(exc::NameWriter& w) { w({"Vc", "xpid", "VE", "vf", "VRminusVFE", "uplim"}); }

  static void init(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    if (!a.nonzero(p(KA), "KA") || !a.derivative_defined(p(KDR), p(TDR), "TDR")) return;
    const double ifd = a.ifd();
    p(VREF) = exc::vcomp(a, p(Kv), p(Rc), p(Xc));
    p(GDR) = blocks::derivative_gain(p(KDR), p(TDR));
    p(VE0) = FUNCTIONS_IN_MODELS_mp_VINRECTIF(ifd, x(vf), p(KC));
    if (!a.nonzero(field_gain(a, p(VE0)), "KE + SE(VE0)")) return;
    p(VFE0) = field_gain(a, p(VE0)) * p(VE0) + p(KD) * ifd;
    x(Vc1) = x(Vc) = p(VREF);
    x(err) = x(VRmVFE) = x(der) = x(xd) = 0.0;
    x(VE) = p(VE0);
    x(VFE) = x(VR) = p(VFE0);
    x(up) = (p(VFEMAX) - p(KD) * ifd) / field_gain(a, p(VE0));
    x(low) = p(VEMIN);
    x(pid) = x(sum) = x(pi) = x(integral) = p(VFE0) / p(KA);
    a.z(1) = blocks::initial_windup(x(sum), p(VPIDMIN), p(VPIDMAX), blocks::margin);
    a.z(2) = blocks::initial_limit(x(VR), p(VRMIN), p(VRMAX));
    a.z(3) = blocks::initial_windup(x(VE), x(low), x(up), blocks::margin);
    exc::differential(a, 2, Vc, p(TR));
    exc::differential(a, 4, xd, p(TDR));
    exc::differential(a, 6, integral, 1.0);
    exc::differential(a, 10, VR, p(TA));
    a.T(10) = blocks::nonwindup_eqtyp(a.z(2), VR);
    if (!blocks::bypassed(p(TE))) a.C(12) = p(TE);
    a.T(12) = blocks::limited_integrator_eqtyp(a.z(3), VE, p(TE));
  }

  static void residuals(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x, f = a.f;
    const double ifd = a.ifd(), g = field_gain(a, x(VE));
    f(1) = x(Vc1) - exc::vcomp(a, p(Kv), p(Rc), p(Xc));
    f(2) = x(Vc1) - x(Vc);
    f(3) = x(err) - p(VREF) + x(Vc);
    f(4) = x(err) - x(xd);
    f(5) = blocks::bypassed(p(TDR)) ? p(GDR) * x(err) - x(der) : p(GDR) * (x(err) - x(xd)) - x(der);
    f(6) = p(KIR) * x(err);
    f(7) = p(KPR) * x(err) + x(integral) - x(pi);
    f(8) = x(sum) - x(der) - x(pi);
    f(9) = blocks::limited(a.z(1), x(pid), x(pid) - x(sum), p(VPIDMIN), p(VPIDMAX));
    f(10) = blocks::limited(a.z(2), x(VR), p(KA) * x(pid) - x(VR), p(VRMIN), p(VRMAX));
    f(11) = x(VFE) + x(VRmVFE) - x(VR);
    f(12) = blocks::limited_integrator(a.z(3), x(VE), x(VRmVFE), x(low), x(up), p(TE));
    f(13) = g * x(VE) - x(VFE) + p(KD) * ifd;
    f(14) = x(vf) - exc::vrectif(ifd, x(VE), p(KC));
    f(15) = x(up) - (p(VFEMAX) - p(KD) * ifd) / g;
    f(16) = x(low) - p(VEMIN);
  }

  static void update(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    blocks::update_windup(a.z(1), x(sum), p(VPIDMIN), p(VPIDMAX), blocks::margin);
    blocks::update_nonwindup(a.z(2), x(VR), p(KA) * x(pid) - x(VR), p(VRMIN), p(VRMAX));
    a.T(10) = blocks::nonwindup_eqtyp(a.z(2), VR);
    blocks::update_limited_integrator(a.z(3), x(VE), x(VRmVFE), x(low), x(up), p(TE), blocks::margin);
    a.T(12) = blocks::limited_integrator_eqtyp(a.z(3), VE, p(TE));
  }

  static void observe(exc::Args& a, exc::ObsWriter o) {
    const blocks::Vec1<double> x = a.x;
    o(x(Vc))(x(pid))(x(VE))(x(vf))(x(VRmVFE))(x(up));
  }
};

}  // namespace

void EXC_AC8B(HOVRIN_EXC_MODEL_ARGS) { exc::run<Ac8b>(HOVRIN_EXC_MODEL_FORWARD); }
