// The ST1A regulator of the ST1A-based exciters (layout in exc_family.hpp).
#include "exc_family.hpp"

namespace exc {
namespace {

enum Prm { Kv = 1, Rc, Xc, TR, UEL, VIMIN, VIMAX, VUEL, TC, TB, TC1, TB1, KA, TA, VAMIN, VAMAX, VRMIN, VRMAX, KC, KF,
           TF, KLR, ILR };
enum State { vf = 1, Vc1, Vc, deltaV, V1, V2, V3, V4, VA, ilr, VLRlim, V5, V7 };
enum Discrete { z_in = 1, z_uel2, z_amp, z_ilr, z_uel3, z_gate };

// Where the two forms differ: the states after V7, the output limiter's
// input and discrete variable, and the equations after the gate at UEL 3.
struct Shape {
  // out_in is the output limiter's input: state 14 (the gate output) with the gate, or V7 without
  // it. hi, lo and VF follow, so VF is 17 or 16.
  std::int32_t out_in, hi, lo, VF, z_out;
  explicit Shape(bool lv_gate)
      : out_in(lv_gate ? 14 : V7), hi(out_in + 1), lo(out_in + 2), VF(out_in + 3), z_out(lv_gate ? 7 : 6) {}
};

// The gate inputs of the under-excitation signal at positions 2 and 3.
double uel_at(const Args& a, double position) {
  // The option factor u is 1 when UEL names this position. Otherwise the gate input is -9999, far
  // below the other input.
  const double u = option(a.p(UEL), position);
  return u * a.p(VUEL) - (1.0 - u) * 9999.0;
}

}  // namespace

bool St1a::init(Args& a) const {
  if (!a.nonzero(a.p(KA), "KA")) return false;
  // TF is checked only for the derivative feedback; the washout form takes TF and KF as given.
  if (feedback == Feedback::Derivative && !a.derivative_defined(a.p(KF), a.p(TF), "TF")) return false;
  const Shape s(lv_gate);
  const double v0 = a.x(vf);  // vf0, preset by the caller
  const double vc = vcomp(a, a.p(Kv), a.p(Rc), a.p(Xc));
  // The reference leaves out the under-excitation term and takes the field
  // current limiter as idle: where either acts, the start is not steady.
  a.p(vref) = vc + v0 / a.p(KA);
  a.x(Vc1) = a.x(Vc) = vc;
  // With the input limit, the UEL gate and both lead-lags at rest, the chain up to V4 carries
  // v0/KA throughout.
  a.x(deltaV) = a.x(V1) = a.x(V2) = a.x(V3) = a.x(V4) = v0 / a.p(KA);
  a.x(lag) = a.x(V2);
  a.x(lag + 1) = a.x(V3);
  // KA times V4 gives v0, which passes to V5, V7 and the limiter input while VLRlim is 0.
  a.x(VA) = a.x(V5) = a.x(V7) = a.x(s.out_in) = v0;
  a.x(ilr) = a.p(KLR) * (a.ifd() - a.p(ILR));
  a.x(VLRlim) = 0.0;
  // These are the output limits as residuals define them: VRMAX times terminal voltage less KC
  // times field current, and VRMIN times terminal voltage.
  a.x(s.hi) = a.p(VRMAX) * a.V() - a.p(KC) * a.ifd();
  a.x(s.lo) = a.p(VRMIN) * a.V();
  a.x(s.VF) = 0.0;
  // The feedback lag starts at its input, so VF starts at 0.
  a.x(lag + 2) = a.x(s.out_in);

  using blocks::margin;
  a.z(z_in) = blocks::initial_windup(a.x(deltaV), a.p(VIMIN), a.p(VIMAX), margin);
  a.z(z_uel2) = blocks::initial_high_gate(uel_at(a, 2.0), a.x(V1));
  a.z(z_amp) = blocks::initial_limit(a.x(VA), a.p(VAMIN), a.p(VAMAX));
  // The field current limiter output is held between 0 and no_limit.
  a.z(z_ilr) = blocks::initial_windup(a.x(ilr), 0.0, no_limit, margin);
  a.z(z_uel3) = blocks::initial_high_gate(uel_at(a, 3.0), a.x(V5));
  if (lv_gate) a.z(z_gate) = blocks::initial_low_gate(a.x(V7), a.x(voel));
  a.z(s.z_out) = blocks::initial_windup(a.x(s.out_in), a.x(s.lo), a.x(s.hi), margin);

  differential(a, eq + 1, Vc, a.p(TR));
  differential(a, eq + 5, lag, a.p(TB));
  differential(a, eq + 7, lag + 1, a.p(TB1));
  differential(a, eq + 9, VA, a.p(TA));
  a.T(eq + 9) = blocks::nonwindup_eqtyp(a.z(z_amp), VA);
  // The feedback lag equation is eq+17, or eq+18 when the gate's equation comes before it.
  differential(a, eq + (lv_gate ? 18 : 17), lag + 2, a.p(TF));
  return true;
}

void St1a::residuals(Args& a) const {
  const Shape s(lv_gate);
  const Vec1<double> p = a.p, x = a.x;
  const double vs = this->vs ? x(this->vs) : 0.0;
  // Without the gate, the OEL signal enters the summing junction; with the gate, it feeds the low
  // gate instead.
  const double oel_sum = !lv_gate && voel ? x(voel) : 0.0;
  std::int32_t e = eq;
  a.f(e++) = x(Vc1) - vcomp(a, p(Kv), p(Rc), p(Xc));
  a.f(e++) = x(Vc1) - x(Vc);
  a.f(e++) = x(deltaV) - p(vref) + x(Vc) + x(s.VF) - vs - option(p(UEL), 1.0) * p(VUEL) - oel_sum;
  a.f(e++) = blocks::limited(a.z(z_in), x(V1), x(V1) - x(deltaV), p(VIMIN), p(VIMAX));
  a.f(e++) = blocks::gate(a.z(z_uel2), uel_at(a, 2.0), x(V1), x(V2));
  a.f(e++) = x(V2) - x(lag);
  a.f(e++) = blocks::lead_lag_output(x(V2), x(lag), x(V3), p(TC), p(TB));
  a.f(e++) = x(V3) - x(lag + 1);
  a.f(e++) = blocks::lead_lag_output(x(V3), x(lag + 1), x(V4), p(TC1), p(TB1));
  a.f(e++) = blocks::limited(a.z(z_amp), x(VA), p(KA) * x(V4) - x(VA), p(VAMIN), p(VAMAX));
  a.f(e++) = x(ilr) - (a.ifd() - p(ILR)) * p(KLR);
  a.f(e++) = blocks::limited(a.z(z_ilr), x(VLRlim), x(VLRlim) - x(ilr), 0.0, no_limit);
  // V5 is the amplifier output less the field current limiter's output.
  a.f(e++) = x(V5) - x(VA) + x(VLRlim);
  a.f(e++) = blocks::gate(a.z(z_uel3), uel_at(a, 3.0), x(V5), x(V7));
  if (lv_gate) a.f(e++) = blocks::gate(a.z(z_gate), x(V7), x(voel), x(s.out_in));
  a.f(e++) = p(VRMIN) * a.V() - x(s.lo);
  a.f(e++) = p(VRMAX) * a.V() - p(KC) * a.ifd() - x(s.hi);
  // The limits are the states lo and hi, so they move with terminal voltage and field current.
  a.f(e++) = blocks::limited(a.z(s.z_out), x(vf), x(vf) - x(s.out_in), x(s.lo), x(s.hi));
  a.f(e++) = x(s.out_in) - x(lag + 2);
  // The feedback kind chosen at construction selects the block; the washout block takes TF before
  // KF in its arguments.
  a.f(e) = feedback == Feedback::Derivative
               ? blocks::derivative_output(x(s.out_in), x(lag + 2), x(s.VF), p(KF), p(TF))
               : blocks::washout_output(x(s.out_in), x(lag + 2), x(s.VF), p(TF), p(KF));
}

void St1a::update(Args& a) const {
  using blocks::margin;
  const Shape s(lv_gate);
  const Vec1<double> p = a.p, x = a.x;
  blocks::update_windup(a.z(z_in), x(deltaV), p(VIMIN), p(VIMAX), margin);
  blocks::update_high_gate(a.z(z_uel2), uel_at(a, 2.0), x(V1));
  blocks::update_nonwindup(a.z(z_amp), x(VA), p(KA) * x(V4) - x(VA), p(VAMIN), p(VAMAX));
  // The VA equation type is refreshed right after z_amp changes, as in init.
  a.T(eq + 9) = blocks::nonwindup_eqtyp(a.z(z_amp), VA);
  blocks::update_windup(a.z(z_ilr), x(ilr), 0.0, no_limit, margin);
  blocks::update_high_gate(a.z(z_uel3), uel_at(a, 3.0), x(V5));
  if (lv_gate) blocks::update_low_gate(a.z(z_gate), x(V7), x(voel));
  blocks::update_windup(a.z(s.z_out), x(s.out_in), x(s.lo), x(s.hi), margin);
}

}  // namespace exc
