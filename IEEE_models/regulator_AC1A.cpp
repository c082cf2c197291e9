// The AC1A regulator of the AC1A-based exciters (layout in exc_family.hpp).
#include "exc_family.hpp"

namespace exc {
namespace {

enum Prm { Kv = 1, Rc, Xc, TR, KA, TA, TB, TC, VAMAX, VAMIN, KE, TE, KF, TF, VRMAX, VRMIN, VE1, SE1, VE2, SE2, KC, KD,
           VUEL };
enum State { vf = 1, Vc1, Vc, VRmVFE, VR };
enum Discrete { z_amp = 1, z_uel, z_gate };
constexpr double ve_max = 9999.0;

// The states from V4 on move up by one with the low-value gate, and so do
// the equations and discrete variables after it.
struct Shape {
  std::int32_t gate, V4, V2, V1, deltaV, VE, VFE, VF, z_vr, z_ve, e_vr;
  explicit Shape(bool lv_gate) {
    // Example: without the gate, V4 is 6, VF is 12 and the VR equation is 8. With the gate, its
    // output takes 6, V4 becomes 7, VF becomes 13 and the VR equation becomes 9, after the gate's
    // own equation 8.
    const std::int32_t k = lv_gate ? 1 : 0;
    gate = 6;
    V4 = 6 + k, V2 = 7 + k, V1 = 8 + k, deltaV = 9 + k, VE = 10 + k, VFE = 11 + k, VF = 12 + k;
    z_vr = 3 + k, z_ve = 4 + k;
    e_vr = 8 + k;  // equation of VR; the later ones follow it
  }
};

double saturated(const Args& a, double VE) {
  // This is the exciter's loading term: KE plus the saturation at VE, times VE. The initial VFE
  // and the residual that defines VFE both use it.
  return (a.p(KE) + satur(VE, a.p(VE1), a.p(SE1), a.p(VE2), a.p(SE2))) * VE;
}

}  // namespace

bool Ac1a::init(Args& a) const {
  // KA must be nonzero because the start divides by it, and KF with TF must give a defined
  // derivative feedback.
  if (!a.nonzero(a.p(KA), "KA") || !a.derivative_defined(a.p(KF), a.p(TF), "TF")) return false;
  const Shape s(lv_gate);
  const double v0 = a.x(vf), ifd = a.ifd();
  const double VE0 = FUNCTIONS_IN_MODELS_mp_VINRECTIF(ifd, v0, a.p(KC));
  // This is the field input that holds VE0 steady, since the VE integrator rests only when VR
  // equals VFE.
  const double VFE0 = a.p(KD) * ifd + saturated(a, VE0);
  const double vc = vcomp(a, a.p(Kv), a.p(Rc), a.p(Xc));
  a.p(derived) = VE0;
  a.p(derived + 1) = VFE0;
  // The reference, kept in the third derived slot, makes f(3) vanish at start: with VF at 0, the
  // error deltaV is VFE0/KA.
  a.p(derived + 2) = VFE0 / a.p(KA) + vc;
  // With the gate but no OEL input, the gate's other input becomes no_limit, so the low gate keeps
  // V4.
  if (lv_gate && voel == 0) a.p(voel_prm) = no_limit;
  const double oel = lv_gate ? (voel ? a.x(voel) : a.p(voel_prm)) : 0.0;

  a.x(Vc1) = a.x(Vc) = vc;
  a.x(VRmVFE) = 0.0;
  a.x(VR) = a.x(s.V4) = a.x(s.V2) = VFE0;
  if (lv_gate) a.x(s.gate) = VFE0;
  // At rest the lead-lag passes its input, so deltaV, its lag state and V1 all equal VFE0/KA, and
  // KA times V1 gives V2 = VFE0.
  a.x(s.V1) = a.x(s.deltaV) = a.x(lag) = VFE0 / a.p(KA);
  a.x(s.VE) = VE0;
  a.x(s.VFE) = a.x(wash) = VFE0;
  // The derivative feedback of a steady VFE is 0, and its lag state starts at VFE0.
  a.x(s.VF) = 0.0;

  using blocks::margin;
  a.z(z_amp) = blocks::initial_limit(VFE0, a.p(VAMIN), a.p(VAMAX));
  a.z(z_uel) = blocks::initial_high_gate(a.p(VUEL), VFE0);
  // With gate_start_margin, the gate starts in state 1 when VFE0 lies less than margin above oel,
  // and in state 2 otherwise.
  if (lv_gate) a.z(z_gate) = gate_start_margin ? (VFE0 - oel < margin ? 1 : 2) : blocks::initial_low_gate(VFE0, oel);
  a.z(s.z_vr) = blocks::initial_windup(VFE0, a.p(VRMIN), a.p(VRMAX), margin);
  a.z(s.z_ve) = blocks::initial_windup(VE0, 0.0, ve_max, margin);

  differential(a, 2, Vc, a.p(TR));
  differential(a, 4, lag, a.p(TB));
  differential(a, 6, s.V2, a.p(TA));
  // The V2 equation type follows the amplifier limit state; update sets it again after each change
  // of z_amp.
  a.T(6) = blocks::nonwindup_eqtyp(a.z(z_amp), s.V2);
  // TE is stored as a constant only when it is not bypassed. The VE equation type depends on the
  // integrator's limit state.
  if (!blocks::bypassed(a.p(TE))) a.C(s.e_vr + 2) = a.p(TE);
  a.T(s.e_vr + 2) = blocks::limited_integrator_eqtyp(a.z(s.z_ve), s.VE, a.p(TE));
  // Equation e_vr+5 is VFE minus the lag state, which makes this the TF lag of the derivative
  // feedback.
  differential(a, s.e_vr + 5, wash, a.p(TF));
  return true;
}

void Ac1a::residuals(Args& a) const {
  const Shape s(lv_gate);
  const Vec1<double> p = a.p, x = a.x, f = a.f;
  const double oel = voel ? x(voel) : p(voel_prm);
  f(1) = x(Vc1) - vcomp(a, p(Kv), p(Rc), p(Xc));
  f(2) = x(Vc1) - x(Vc);
  f(3) = p(derived + 2) - x(Vc) - x(s.VF) - x(s.deltaV) + (lv_gate ? 0.0 : oel);
  f(4) = x(s.deltaV) - x(lag);
  f(5) = blocks::lead_lag_output(x(s.deltaV), x(lag), x(s.V1), p(TC), p(TB));
  f(6) = blocks::limited(a.z(z_amp), x(s.V2), p(KA) * x(s.V1) - x(s.V2), p(VAMIN), p(VAMAX));
  f(7) = blocks::gate(a.z(z_uel), p(VUEL), x(s.V2), x(s.V4));
  if (lv_gate) f(8) = blocks::gate(a.z(z_gate), x(s.V4), oel, x(s.gate));
  std::int32_t e = s.e_vr;
  // The VR limiter takes the gate output when the gate exists, and V4 otherwise.
  const double vr_in = lv_gate ? x(s.gate) : x(s.V4);
  f(e++) = blocks::limited(a.z(s.z_vr), x(VR), x(VR) - vr_in, p(VRMIN), p(VRMAX));
  // VRmVFE is VR minus VFE, which is the input the VE integrator works on.
  f(e++) = x(s.VFE) - x(VR) + x(VRmVFE);
  f(e++) = blocks::limited_integrator(a.z(s.z_ve), x(s.VE), x(VRmVFE), 0.0, ve_max, p(TE));
  f(e++) = p(KD) * a.ifd() - x(s.VFE) + saturated(a, x(s.VE));
  f(e++) = x(vf) - vrectif(a.ifd(), x(s.VE), p(KC));
  f(e++) = x(s.VFE) - x(wash);
  f(e) = blocks::derivative_output(x(s.VFE), x(wash), x(s.VF), p(KF), p(TF));
}

void Ac1a::update(Args& a) const {
  using blocks::margin;
  const Shape s(lv_gate);
  const Vec1<double> p = a.p, x = a.x;
  blocks::update_nonwindup(a.z(z_amp), x(s.V2), p(KA) * x(s.V1) - x(s.V2), p(VAMIN), p(VAMAX));
  a.T(6) = blocks::nonwindup_eqtyp(a.z(z_amp), s.V2);
  blocks::update_high_gate(a.z(z_uel), p(VUEL), x(s.V2));
  if (lv_gate) blocks::update_low_gate(a.z(z_gate), x(s.V4), voel ? x(voel) : p(voel_prm));
  blocks::update_windup(a.z(s.z_vr), lv_gate ? x(s.gate) : x(s.V4), p(VRMIN), p(VRMAX), margin);
  blocks::update_limited_integrator(a.z(s.z_ve), x(s.VE), x(VRmVFE), 0.0, ve_max, p(TE), margin);
  a.T(s.e_vr + 2) = blocks::limited_integrator_eqtyp(a.z(s.z_ve), s.VE, p(TE));
}

}  // namespace exc
