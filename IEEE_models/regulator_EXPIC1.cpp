// The EXPIC1 regulator of the EXPIC1-based exciters (layout in exc_family.hpp).
#include <cmath>

#include "exc_family.hpp"

namespace exc {
namespace {

using blocks::margin;

enum Prm { Kvcomp = 1, Rc, Xc, TR, VUEL, KA, TA, VRMAX, VRMIN, KF, TF, KE, EFDMAX, EFDMIN, TE, KP, KI, KC };
enum State { vf = 1, Vc1, Vc, VE, VB, inputint, VR, VRu, dvlim, err, VF };

// 1 when the record gives no source gains: VB is then the constant 1.
double no_source(const Args& a) { return option(std::abs(a.p(KP) + a.p(KI)), 0.0); }
double rectified(const Args& a, double ve) {
  const double e = no_source(a);
  return vrectif(a.ifd(), ve, a.p(KC)) * (1.0 - e) + e;
}

}  // namespace

bool Expic1::init(Args& a) const {
  if (!a.derivative_defined(a.p(KF), a.p(TF), "TF")) return false;
  const Vec1<double> p = a.p, x = a.x;
  const double v0 = x(vf);
  p(derived) = vcomp(a, p(KP), 0.0, p(KI));
  p(derived + 1) = rectified(a, p(derived));
  if (!a.nonzero(p(derived + 1), "the initial rectified voltage VBinit")) return false;
  p(derived + 2) = p(KA) * p(TA);
  p(derived + 3) = vcomp(a, p(Kvcomp), p(Rc), p(Xc));
  x(Vc1) = x(Vc) = p(derived + 3);
  x(VE) = p(derived);
  x(VB) = p(derived + 1);
  // The regulator output that holds vf0, for an integrating exciter and for
  // one with TE exactly 0 (then vf = VR VB - KE vf); the exciter's input is
  // the value of its own equation, so that the start is steady in both.
  x(VRu) = x(VR) = (p(KE) + option(p(TE), 0.0)) * v0 / x(VB);
  x(lag) = x(VR);
  x(inputint) = x(VR) * x(VB) - p(KE) * v0;
  x(dvlim) = x(err) = x(VF) = 0.0;
  x(lag + 1) = v0;
  a.z(1) = blocks::initial_high_gate(p(VUEL), 0.0);
  a.z(2) = blocks::initial_windup(x(VRu), p(VRMIN), p(VRMAX), margin);
  a.z(3) = blocks::initial_windup(v0, p(EFDMIN), p(EFDMAX), margin);
  differential(a, 2, Vc, p(TR));
  differential(a, 5, lag, 1.0);
  if (!blocks::bypassed(p(TE))) a.C(11) = p(TE);
  a.T(11) = blocks::limited_integrator_eqtyp(a.z(3), vf, p(TE));
  differential(a, 12, lag + 1, p(TF));
  return true;
}

void Expic1::residuals(Args& a) const {
  const Vec1<double> p = a.p, x = a.x, f = a.f;
  f(1) = x(Vc1) - vcomp(a, p(Kvcomp), p(Rc), p(Xc));
  f(2) = x(Vc1) - x(Vc);
  f(3) = p(derived + 3) - x(VF) - x(Vc) + (vs ? x(vs) : 0.0) + (voel ? x(voel) : 0.0) - x(err);
  f(4) = blocks::gate(a.z(1), p(VUEL), x(err), x(dvlim));
  f(5) = p(KA) * x(dvlim);
  f(6) = p(derived + 2) * x(dvlim) + x(lag) - x(VRu);
  f(7) = blocks::limited(a.z(2), x(VR), x(VR) - x(VRu), p(VRMIN), p(VRMAX));
  f(8) = vcomp(a, p(KP), 0.0, p(KI)) - x(VE);
  f(9) = rectified(a, x(VE)) - x(VB);
  f(10) = x(VR) * x(VB) - x(inputint) - p(KE) * x(vf);
  f(11) = blocks::limited_integrator(a.z(3), x(vf), x(inputint), p(EFDMIN), p(EFDMAX), p(TE));
  f(12) = x(vf) - x(lag + 1);
  f(13) = blocks::derivative_output(x(vf), x(lag + 1), x(VF), p(KF), p(TF));
}

void Expic1::update(Args& a) const {
  const Vec1<double> p = a.p, x = a.x;
  blocks::update_high_gate(a.z(1), p(VUEL), x(err));
  blocks::update_windup(a.z(2), x(VRu), p(VRMIN), p(VRMAX), margin);
  blocks::update_limited_integrator(a.z(3), x(vf), x(inputint), p(EFDMIN), p(EFDMAX), p(TE), margin);
  a.T(11) = blocks::limited_integrator_eqtyp(a.z(3), vf, p(TE));
}

}  // namespace exc
