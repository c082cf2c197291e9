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

struct Ac8b {
  static constexpr exc::Sizes sizes{16, 3, 24, 4, vf, 6};
  static constexpr std::string_view entry = "EXC_AC8B";
  static constexpr exc::RotatingExciter exciter{11, 3, TE, VFEMAX, KD, KE, VE1, VEMIN, KC, false};

  static void parameter_names(exc::NameWriter& w) {
    w({"Kv", "Rc", "Xc", "TR", "KPR", "KIR", "KDR", "TDR", "VPIDMAX", "VPIDMIN", "KA", "TA", "VRMAX", "VRMIN", "KC",
       "KD", "KE", "TE", "VFEMAX", "VEMIN", "VE1", "SE1", "VE2", "SE2", "VREF", "GDR", "VE0", "VFE0"});
  }
  static void observable_names(exc::NameWriter& w) { w({"Vc", "xpid", "VE", "vf", "VRminusVFE", "uplim"}); }

  static void init(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    if (!a.nonzero(p(KA), "KA") || !a.derivative_defined(p(KDR), p(TDR), "TDR")) return;
    if (!exciter.init(a, p(VE0), p(VFE0))) return;
    p(VREF) = exc::vcomp(a, p(Kv), p(Rc), p(Xc));
    p(GDR) = blocks::derivative_gain(p(KDR), p(TDR));
    x(Vc1) = x(Vc) = p(VREF);
    x(err) = x(der) = x(xd) = 0.0;
    x(VR) = p(VFE0);
    x(pid) = x(sum) = x(pi) = x(integral) = p(VFE0) / p(KA);
    a.z(1) = blocks::initial_windup(x(sum), p(VPIDMIN), p(VPIDMAX), blocks::margin);
    a.z(2) = blocks::initial_limit(x(VR), p(VRMIN), p(VRMAX));
    exc::differential(a, 2, Vc, p(TR));
    exc::differential(a, 4, xd, p(TDR));
    exc::differential(a, 6, integral, 1.0);
    exc::differential(a, 10, VR, p(TA));
    a.T(10) = blocks::nonwindup_eqtyp(a.z(2), VR);
  }

  static void residuals(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x, f = a.f;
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
    exciter.residuals(a);
  }

  static void update(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    blocks::update_windup(a.z(1), x(sum), p(VPIDMIN), p(VPIDMAX), blocks::margin);
    blocks::update_nonwindup(a.z(2), x(VR), p(KA) * x(pid) - x(VR), p(VRMIN), p(VRMAX));
    a.T(10) = blocks::nonwindup_eqtyp(a.z(2), VR);
    exciter.update(a);
  }

  static void observe(exc::Args& a, exc::ObsWriter o) {
    const blocks::Vec1<double> x = a.x;
    o(x(Vc))(x(pid))(x(VE))(x(vf))(x(VRmVFE))(x(up));
  }
};

}  // namespace

void EXC_AC8B(HOVRIN_EXC_MODEL_ARGS) { exc::run<Ac8b>(HOVRIN_EXC_MODEL_FORWARD); }
