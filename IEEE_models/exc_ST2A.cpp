// Exciter EXC_ST2A: the compound-source rectifier exciter ST2A. No built-in
// list names it.
//
//   Vc1 = vcomp --[1/(1+sTR)]--> Vc;  err = VREF - Vc - VF --[HV gate with VUEL]-->
//     --[KA/(1+sTA), VRMIN..VRMAX non-windup]--> VR;  VE = |KP V + j KI I|,
//   VB = VRECTIF(ifd, VE, KC) (1 without a source);  TE dvf/dt = VR VB - KE vf, vf in [0, EFDMAX]
//   VF = (KF/TF) s/(1+sTF) vf
//
// States: 1 vf, 2 Vc1, 3 Vc, 4 VE, 5 VB, 6 the exciter's input, 7 VR, 8 the
// gate output, 9 the error, 10 VF, 11 the rate feedback's lag state.
// Discrete: 1 gate, 2 VR limits, 3 field-voltage limits. Parameters: Kvcomp
// Rc Xc TR VUEL KA TA VRMAX VRMIN KF TF KE EFDMAX TE KP KI KC, derived VEinit
// VBinit VREF. An exciter with TE exactly 0 makes vf its own input, so
// the steady regulator output counts KE + 1.
#include <cmath>

#include "exc_family.hpp"

namespace {

enum Prm { Kvcomp = 1, Rc, Xc, TR, VUEL, KA, TA, VRMAX, VRMIN, KF, TF, KE, EFDMAX, TE, KP, KI, KC, VEinit, VBinit,
           VREF };
enum State { vf = 1, Vc1, Vc, VE, VB, inputint, VR, dvlim, err, VF, wash };

double rectified(const exc::Args& a, double ve) {
  const double e = exc::option(std::abs(a.p(KP) + a.p(KI)), 0.0);
  return exc::vrectif(a.ifd(), ve, a.p(KC)) * (1.0 - e) + e;
}

struct St2a {
  static constexpr exc::Sizes sizes{11, 3, 17, 3, vf, 7};
  static constexpr std::string_view entry = "EXC_ST2A";

  static void parameter_names(exc::NameWriter& w) {
    w({"Kvcomp", "Rc", "Xc", "TR", "VUEL", "KA", "TA", "VRMAX", "VRMIN", "KF", "TF", "KE", "EFDMAX", "TE", "KP", "KI",
       "KC", "VEinit", "VBinit", "VREF"});
  }
  static void observable_names(exc::NameWriter& w) { w({"dvlim", "VE", "VB", "VR", "inputint", "vf", "VREF"}); }

  static void init(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    if (!a.nonzero(p(KA), "KA") || !a.derivative_defined(p(KF), p(TF), "TF")) return;
    const double v0 = x(vf), vc = exc::vcomp(a, p(Kvcomp), p(Rc), p(Xc));
    p(VEinit) = exc::vcomp(a, p(KP), 0.0, p(KI));
    p(VBinit) = rectified(a, p(VEinit));
    if (!a.nonzero(p(VBinit), "the initial rectified voltage VBinit")) return;
    const double gain = p(KE) + exc::option(p(TE), 0.0);
    p(VREF) = vc + gain * v0 / (p(VBinit) * p(KA));
    x(Vc1) = x(Vc) = vc;
    x(VE) = p(VEinit);
    x(VB) = p(VBinit);
    x(VR) = gain * v0 / p(VBinit);
    x(dvlim) = x(err) = x(VR) / p(KA);
    x(inputint) = x(VR) * x(VB) - p(KE) * v0;
    x(VF) = 0.0;
    x(wash) = v0;
    a.z(1) = blocks::initial_high_gate(p(VUEL), x(dvlim));
    a.z(2) = blocks::initial_limit(x(VR), p(VRMIN), p(VRMAX));
    a.z(3) = blocks::initial_windup(v0, 0.0, p(EFDMAX), blocks::margin);
    exc::differential(a, 2, Vc, p(TR));
    exc::differential(a, 5, VR, p(TA));
    a.T(5) = blocks::nonwindup_eqtyp(a.z(2), VR);
    if (!blocks::bypassed(p(TE))) a.C(9) = p(TE);
    a.T(9) = blocks::limited_integrator_eqtyp(a.z(3), vf, p(TE));
    exc::differential(a, 10, wash, p(TF));
  }

  static void residuals(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x, f = a.f;
    f(1) = x(Vc1) - exc::vcomp(a, p(Kvcomp), p(Rc), p(Xc));
    f(2) = x(Vc1) - x(Vc);
    f(3) = p(VREF) - x(VF) - x(err) - x(Vc);
    f(4) = blocks::gate(a.z(1), p(VUEL), x(err), x(dvlim));
    f(5) = blocks::limited(a.z(2), x(VR), p(KA) * x(dvlim) - x(VR), p(VRMIN), p(VRMAX));
    f(6) = exc::vcomp(a, p(KP), 0.0, p(KI)) - x(VE);
    f(7) = rectified(a, x(VE)) - x(VB);
    f(8) = x(VR) * x(VB) - x(inputint) - p(KE) * x(vf);
    f(9) = blocks::limited_integrator(a.z(3), x(vf), x(inputint), 0.0, p(EFDMAX), p(TE));
    f(10) = x(vf) - x(wash);
    f(11) = blocks::derivative_output(x(vf), x(wash), x(VF), p(KF), p(TF));
  }

  static void update(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    blocks::update_high_gate(a.z(1), p(VUEL), x(err));
    blocks::update_nonwindup(a.z(2), x(VR), p(KA) * x(dvlim) - x(VR), p(VRMIN), p(VRMAX));
    a.T(5) = blocks::nonwindup_eqtyp(a.z(2), VR);
    blocks::update_limited_integrator(a.z(3), x(vf), x(inputint), 0.0, p(EFDMAX), p(TE), blocks::margin);
    a.T(9) = blocks::limited_integrator_eqtyp(a.z(3), vf, p(TE));
  }

  static void observe(exc::Args& a, exc::ObsWriter o) {
    const blocks::Vec1<double> x = a.x;
    o(x(dvlim))(x(VE))(x(VB))(x(VR))(x(inputint))(x(vf))(a.p(VREF));
  }
};

}  // namespace

void EXC_ST2A(HOVRIN_EXC_MODEL_ARGS) { exc::run<St2a>(HOVRIN_EXC_MODEL_FORWARD); }
