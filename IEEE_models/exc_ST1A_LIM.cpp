// Exciter EXC_ST1A_LIM: a reduced ST1A regulator (no load compensation, no
// UEL option, a field-current clamp up to 9999) with the field-current and
// stator-current limiters of the _LIM models at its summing point
// (exc_family.hpp). No built-in list names it.
//
//   V --[1/(1+sTR)]--> Vm;  VI = Vo - Vm - VF + VOEL + VSCL --[VIMIN..VIMAX]-->
//     --[HV gate with VUEL]--> --[(1+sTC)/(1+sTB)]--> --[(1+sTC1)/(1+sTB1)]-->
//     --[KA/(1+sTA), VAMIN..VAMAX non-windup]--> VA;  VA - clamp(KLR (ifd - ILR), 0, 9999)
//     --[VRMIN V .. VRMAX V - KC ifd]--> vf;  VF = KF sTF/(1+sTF) of the output limiter's input
//
// States: 1 vf, 2 Vm, 3 VI, 4 VI limited, 5 VUEL, 6 the gate output, 7 and 8
// the lead-lags' outputs, 9 VA, 10 KLR (ifd - ILR), 11 its clamp, 12 VA minus
// the clamp, 13 and 14 the upper and lower output limits, 15 VF, 16 to 26 the
// limiters (e, cap, gate, integrator, gain, VOEL, stator current, its excess,
// integrator, gain, VSCL), 27 to 29 the lag states of the lead-lags and the
// rate feedback. Discrete: 1 input limit, 2 gate (1 main path, 2 VUEL), 3
// amplifier, 4 output limit, 5 clamp, 6 to 10 the limiters. Parameters: TR
// VIMIN VIMAX VUEL TC TB TC1 TB1 KA TA VAMIN VAMAX VRMIN VRMAX KC KF TF KLR ILR
// IFDN TOEL LLOEL ULOEL KOEL OELLI IGN TSCL LLSCL ULSCL KSCL SCLLI, derived Vo.
#include "exc_family.hpp"

namespace {

using blocks::margin;

enum Prm { TR = 1, VIMIN, VIMAX, VUEL, TC, TB, TC1, TB1, KA, TA, VAMIN, VAMAX, VRMIN, VRMAX, KC, KF, TF, KLR, ILR,
           Vo = 32 };
enum State { vf = 1, Vm, VI, VIl, uel, gate, V3, V4, VA, ilr, clamp, V5, hi, lo, VF, VOEL = 21, VSCL = 26, l1, l2, lf };
enum Discrete { z_in = 1, z_gate, z_amp, z_out, z_clamp };
constexpr double clamp_max = 9999.0;

struct St1aLim {
  static constexpr exc::Sizes sizes{29, 10, 31, 1, 1, 10};
  static constexpr std::string_view entry = "EXC_ST1A_LIM";
  static constexpr exc::Lim lim{exc::Lim::Form::St1aLim, 20, 16, 19, 6};

  static void parameter_names(exc::NameWriter& w) {
    w({"TR", "VIMIN", "VIMAX", "VUEL", "TC", "TB", "TC1", "TB1", "KA", "TA", "VAMIN", "VAMAX", "VRMIN", "VRMAX", "KC",
       "KF", "TF", "KLR", "ILR", "IFDN", "TOEL", "LLOEL", "ULOEL", "KOEL", "OELLI", "IGN", "TSCL", "LLSCL", "ULSCL",
       "KSCL", "SCLLI", "Vo"});
  }
  static void observable_names(exc::NameWriter& w) {
    w({"v8", "vf", "v1", "v12", "v13", "v15", "v16", "v17", "v19", "ist"});
  }

  static void init(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    if (!a.nonzero(p(KA), "KA") || !lim.init(a)) return;
    const double v0 = x(vf);
    p(Vo) = a.V() + v0 / p(KA);
    x(Vm) = a.V();
    x(VI) = x(VIl) = x(gate) = x(V3) = x(V4) = x(l1) = x(l2) = v0 / p(KA);
    x(uel) = p(VUEL);
    x(VA) = x(V5) = x(lf) = v0;
    x(ilr) = p(KLR) * (a.ifd() - p(ILR));
    a.z(z_clamp) = blocks::initial_windup(x(ilr), 0.0, clamp_max, margin);
    // The clamp starts where its limit holds it: at 0 below its lower limit,
    // so that an idle field-current limiter leaves the start steady.
    x(clamp) = a.z(z_clamp) == -1 ? 0.0 : x(ilr);
    x(hi) = p(VRMAX) * a.V() - p(KC) * a.ifd();
    x(lo) = p(VRMIN) * a.V();
    x(VF) = 0.0;
    a.z(z_in) = blocks::initial_windup(x(VI), p(VIMIN), p(VIMAX), margin);
    a.z(z_gate) = p(VUEL) < x(VIl) ? 1 : 2;
    a.z(z_amp) = blocks::initial_limit(x(VA), p(VAMIN), p(VAMAX));
    a.z(z_out) = blocks::initial_windup(x(V5), x(lo), x(hi), margin);
    exc::differential(a, 1, Vm, p(TR));
    exc::differential(a, 6, l1, p(TB));
    exc::differential(a, 8, l2, p(TB1));
    exc::differential(a, 10, VA, p(TA));
    a.T(10) = blocks::nonwindup_eqtyp(a.z(z_amp), VA);
    exc::differential(a, 17, lf, p(TF));
  }

  static void residuals(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x, f = a.f;
    f(1) = a.V() - x(Vm);
    f(2) = x(VI) - p(Vo) + x(Vm) + x(VF) - x(VOEL) - x(VSCL);
    f(3) = blocks::limited(a.z(z_in), x(VIl), x(VIl) - x(VI), p(VIMIN), p(VIMAX));
    f(4) = x(uel) - p(VUEL);
    f(5) = blocks::gate(a.z(z_gate), x(VIl), x(uel), x(gate));
    f(6) = x(gate) - x(l1);
    f(7) = blocks::lead_lag_output(x(gate), x(l1), x(V3), p(TC), p(TB));
    f(8) = x(V3) - x(l2);
    f(9) = blocks::lead_lag_output(x(V3), x(l2), x(V4), p(TC1), p(TB1));
    f(10) = blocks::limited(a.z(z_amp), x(VA), p(KA) * x(V4) - x(VA), p(VAMIN), p(VAMAX));
    f(11) = x(V5) - x(VA) + x(clamp);
    f(12) = p(VRMAX) * a.V() - p(KC) * a.ifd() - x(hi);
    f(13) = p(VRMIN) * a.V() - x(lo);
    f(14) = blocks::limited(a.z(z_out), x(vf), x(vf) - x(V5), x(lo), x(hi));
    f(15) = x(ilr) - p(KLR) * (a.ifd() - p(ILR));
    f(16) = blocks::limited(a.z(z_clamp), x(clamp), x(clamp) - x(ilr), 0.0, clamp_max);
    f(17) = x(V5) - x(lf);
    f(18) = blocks::washout_output(x(V5), x(lf), x(VF), p(TF), p(KF));
    lim.residuals(a);
  }

  static void update(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    blocks::update_windup(a.z(z_in), x(VI), p(VIMIN), p(VIMAX), margin);
    // The gate numbers its inputs the other way round: 1 the main path, 2 VUEL.
    std::int32_t& g = a.z(z_gate);
    if (g == 1 && x(uel) - x(VIl) > margin) g = 2;
    else if (g == 2 && x(VIl) - x(uel) > margin) g = 1;
    blocks::update_nonwindup(a.z(z_amp), x(VA), p(KA) * x(V4) - x(VA), p(VAMIN), p(VAMAX));
    a.T(10) = blocks::nonwindup_eqtyp(a.z(z_amp), VA);
    blocks::update_windup(a.z(z_out), x(V5), x(lo), x(hi), margin);
    blocks::update_windup(a.z(z_clamp), x(ilr), 0.0, clamp_max, margin);
    lim.update(a);
  }

  static void observe(exc::Args& a, exc::ObsWriter o) {
    const blocks::Vec1<double> x = a.x;
    o(x(V5))(x(vf))(x(VI))(x(18))(x(19))(x(VOEL))(x(23))(x(24))(x(VSCL))(x(22));
  }
};

}  // namespace

void EXC_ST1A_LIM(HOVRIN_EXC_MODEL_ARGS) { exc::run<St1aLim>(HOVRIN_EXC_MODEL_FORWARD); }
