// The AC1A_RETRO regulator (layout in exc_family.hpp).
#include "exc_family.hpp"

namespace exc {
namespace {

using blocks::margin;

enum Prm { Kv = 1, Rc, Xc, TR, T1, T2, KA, TC, TB, VAMAX, VAMIN, Te, Kf, Tf, VRMAX, VRMIN };
enum State { vf = 1, xe, amp, va, fb, vampli, err, Vscomp, Vc1, Vc };

}  // namespace

bool Ac1aRetro::init(Args& a) const {
  const Vec1<double> p = a.p, x = a.x;
  // KA must be nonzero because the error start divides by it.
  if (!a.nonzero(p(KA), "KA")) return false;
  const double v0 = x(vf), vc = vcomp(a, p(Kv), p(Rc), p(Xc));
  x(xe) = x(amp) = x(va) = v0;
  x(fb) = p(Kf) * v0;
  // With va at v0 and fb at Kf v0, the junction vampli = fb + va needs v0(1+Kf). The lead-lag of
  // gain KA at rest then asks for that value divided by KA at its input.
  x(vampli) = v0 * (1.0 + p(Kf));
  x(err) = x(tblag) = v0 * (1.0 + p(Kf)) / p(KA);
  // vref balances the first junction with Vscomp at 0, so err starts at its steady value.
  p(vref) = x(err) + vc;
  x(Vscomp) = x(t2lag) = 0.0;  // the stabiliser output starts at 0
  x(Vc1) = x(Vc) = vc;
  a.z(1) = blocks::initial_windup(x(va), p(VAMIN), p(VAMAX), margin);
  a.z(2) = blocks::initial_windup(x(xe), p(VRMIN), p(VRMAX), margin);
  differential(a, 2, Vc, p(TR));
  differential(a, 4, t2lag, p(T2));
  differential(a, 6, tblag, p(TB));
  // Equation 10 makes xe a lag of amp with Te, and equation 12 makes fb a lag of Kf vf with Tf.
  differential(a, 10, xe, p(Te));
  differential(a, 12, fb, p(Tf));
  return true;
}

void Ac1aRetro::residuals(Args& a) const {
  const Vec1<double> p = a.p, x = a.x, f = a.f;
  f(1) = x(Vc1) - vcomp(a, p(Kv), p(Rc), p(Xc));
  f(2) = x(Vc1) - x(Vc);
  f(3) = p(vref) + x(Vscomp) - x(Vc) - x(err);
  f(4) = x(vst) - x(t2lag);
  f(5) = blocks::lead_lag_output(x(vst), x(t2lag), x(Vscomp), p(T1), p(T2));
  f(6) = x(err) - x(tblag);
  f(7) = blocks::lead_lag_output(x(err), x(tblag), x(vampli), p(TC), p(TB), p(KA));
  f(8) = x(vampli) - x(fb) - x(va);
  f(9) = blocks::limited(a.z(1), x(amp), x(amp) - x(va), p(VAMIN), p(VAMAX));
  f(10) = x(amp) - x(xe);
  f(11) = blocks::limited(a.z(2), x(vf), x(vf) - x(xe), p(VRMIN), p(VRMAX));
  f(12) = p(Kf) * x(vf) - x(fb);
}

void Ac1aRetro::update(Args& a) const {
  const Vec1<double> p = a.p, x = a.x;
  // Both windup limiters judge their raw inputs, va and xe, against the limits after each step.
  blocks::update_windup(a.z(1), x(va), p(VAMIN), p(VAMAX), margin);
  blocks::update_windup(a.z(2), x(xe), p(VRMIN), p(VRMAX), margin);
}

}  // namespace exc
