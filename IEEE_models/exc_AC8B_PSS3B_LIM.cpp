// Exciter EXC_AC8B_PSS3B_LIM: the AC8B regulator (a PID on the voltage
// error driving a rotating exciter whose integrator takes its record's TE
// as a gain) with the PSS3B stabiliser in its form A and the field-current
// and stator-current limiters at its summing point (exc_family.hpp). No
// built-in list names it.
//
//   Vc1 = vcomp --[1/(1+sTR)]--> Vc;  e = VREF - Vc + VST + VOEL + VSCL
//   e --[KPR + KIR/s + KDR s/(1+sTDR)]--> PID --[KA/(1+sTA), VRMIN..VRMAX non-windup]--> VR
//   dVE/dt = TE (VR - VFE), VE in [VEMIN, (VFEMAX - KD ifd)/(KE + SE(VE))]
//   VFE = (KE + SE(VE)) VE + KD ifd;  vf = VRECTIF(ifd, VE, KC)
//
// States: 1 vf, 2 Vc1, 3 Vc, 4 error, 5 VE, 6 VFE, 7 and 8 the limits of
// VE, 9 VR - VFE, 10 VR, 11 PID output, 12 derivative, 13 proportional plus
// integral, 14 to 24 the stabiliser's signals, 25 to 33 the limiters (e, g,
// s, k, VOEL, es, ss, ks, VSCL), 34 the derivative lag, 35 the integral, 36
// to 42 the stabiliser's lag states. Discrete: 1 VR limit, 2 VE limit, 3 the
// stabiliser's output limit, 4 to 8 the limiters. Parameters: Kv Rc Xc TR KPR
// KIR KDR TDR KA TA VRMAX VRMIN TE VFEMAX KD KE VE1 SE1 VE2 SE2 VEMIN KC,
// speedinput T1 KS1 TW1 T2 KS2 TW2 TW3 A1..A8 VSTMIN VSTMAX, IFDN TOEL LOEL
// UOEL KOEL OELLI IGN TSCL LSCL USCL KSCL SCLLI; derived VREF VE0 VFE0. The
// limiters' integrators start 0.001 below their lower limits, so their
// equations start off balance by that much.
#include "exc_family.hpp"

namespace {

enum Prm { Kv = 1, Rc, Xc, TR, KPR, KIR, KDR, TDR, KA, TA, VRMAX, VRMIN, TE, VFEMAX, KD, KE, VE1, SE1, VE2, SE2, VEMIN,
           KC, VREF = 53, VE0, VFE0 };
enum State { vf = 1, Vc1, Vc, err, VE, VFE, up, low, VRmVFE, VR, pid, der, pi, VST = 24, VOEL = 29, VSCL = 33, xd,
             integral };


struct Ac8bPss3bLim {
  static constexpr exc::Sizes sizes{42, 8, 52, 3, 1, 8};
  static constexpr std::string_view entry = "EXC_AC8B_PSS3B_LIM";
  static constexpr exc::Pss3b pss{exc::Pss3b::Form::A, 23, 14, 36, 16, 3};
  static constexpr exc::Lim lim{exc::Lim::Form::Ac8b, 41, 25, 34, 4};
  // The record's TE is the exciter integrator's gain.
  static constexpr exc::RotatingExciter exciter{10, 2, TE, VFEMAX, KD, KE, VE1, VEMIN, KC, true};

  static void parameter_names(exc::NameWriter& w) {
    w({"Kv",  "Rc",  "Xc",  "TR",  "KPR", "KIR", "KDR",    "TDR", "KA",  "TA",  "VRMAX", "VRMIN", "TE", "VFEMAX",
       "KD",  "KE",  "VE1", "SE1", "VE2", "SE2", "VEMIN",  "KC",  "speedinput", "T1", "KS1", "TW1", "T2", "KS2",
       "TW2", "TW3", "A1",  "A2",  "A3",  "A4",  "A5",     "A6",  "A7",  "A8",  "VSTMIN", "VSTMAX", "IFDN", "TOEL",
       "LOEL", "UOEL", "KOEL", "OELLI", "IGN", "TSCL", "LSCL", "USCL", "KSCL", "SCLLI", "VREF", "VE0", "VFE0"});
  }
  static void observable_names(exc::NameWriter& w) {
    w({"xpid", "VR", "VE", "vf", "uplim", "deltavpss3B", "deltavoel", "deltavscl"});
  }

  static void init(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    if (!a.nonzero(p(KA), "KA") || !pss.init(a) || !lim.init(a) || !exciter.init(a, p(VE0), p(VFE0))) return;
    // The integral removes the steady error: no offset in the reference.
    p(VREF) = exc::vcomp(a, p(Kv), p(Rc), p(Xc));
    x(Vc1) = x(Vc) = p(VREF);
    x(err) = x(der) = x(xd) = 0.0;
    x(VR) = p(VFE0);
    x(pid) = x(pi) = x(integral) = p(VFE0) / p(KA);
    a.z(1) = blocks::initial_limit(x(VR), p(VRMIN), p(VRMAX));
    exc::differential(a, 2, Vc, p(TR));
    exc::differential(a, 4, xd, p(TDR));
    exc::differential(a, 6, integral, 1.0);
    exc::differential(a, 9, VR, p(TA));
    a.T(9) = blocks::nonwindup_eqtyp(a.z(1), VR);
  }

  static void residuals(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x, f = a.f;
    f(1) = x(Vc1) - exc::vcomp(a, p(Kv), p(Rc), p(Xc));
    f(2) = x(Vc1) - x(Vc);
    f(3) = x(err) - p(VREF) - x(VST) - x(VOEL) - x(VSCL) + x(Vc);
    f(4) = x(err) - x(xd);
    // The derivative gain multiplies the difference itself, without 1/TDR.
    f(5) = blocks::bypassed(p(TDR)) ? p(KDR) * x(err) - x(der) : p(KDR) * (x(err) - x(xd)) - x(der);
    f(6) = p(KIR) * x(err);
    f(7) = p(KPR) * x(err) + x(integral) - x(pi);
    f(8) = x(pid) - x(der) - x(pi);
    f(9) = blocks::limited(a.z(1), x(VR), p(KA) * x(pid) - x(VR), p(VRMIN), p(VRMAX));
    exciter.residuals(a);
    pss.residuals(a);
    lim.residuals(a);
  }

  static void update(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    blocks::update_nonwindup(a.z(1), x(VR), p(KA) * x(pid) - x(VR), p(VRMIN), p(VRMAX));
    a.T(9) = blocks::nonwindup_eqtyp(a.z(1), VR);
    exciter.update(a);
    pss.update(a);
    lim.update(a);
  }

  static void observe(exc::Args& a, exc::ObsWriter o) {
    const blocks::Vec1<double> x = a.x;
    o(x(pid))(x(VR))(x(VE))(x(vf))(x(up))(x(VST))(x(VOEL))(x(VSCL));
  }
};

}  // namespace

void EXC_AC8B_PSS3B_LIM(HOVRIN_EXC_MODEL_ARGS) { exc::run<Ac8bPss3bLim>(HOVRIN_EXC_MODEL_FORWARD); }
