// The rotating exciter of the AC8B models (layout in exc_family.hpp).
#include "exc_family.hpp"

namespace exc {
namespace {

// Positions of the states in a.x: vf is 1 and VE is 5, so VFE, up, low, VRmVFE and VR take 6 to 10
// in order.
enum State { vf = 1, VE = 5, VFE, up, low, VRmVFE, VR };

}  // namespace

// Works back from the field current: VE comes from inverting the rectifier, and VFE = (KE +
// SE(VE))·VE + KD·ifd. up is the VE that puts VFE at VFEMAX. VRmVFE starts at 0, so the integrator
// starts at rest. A zero TE (with gain) or a zero field gain fails.
bool RotatingExciter::init(Args& a, double& ve0, double& vfe0) const {
  if (gain && !a.nonzero(a.p(TE), "TE")) return false;
  const double ifd = a.ifd();
  ve0 = FUNCTIONS_IN_MODELS_mp_VINRECTIF(ifd, a.x(vf), a.p(KC));
  if (!a.nonzero(field_gain(a, ve0), "KE + SE(VE0)")) return false;
  vfe0 = field_gain(a, ve0) * ve0 + a.p(KD) * ifd;
  a.x(VE) = ve0;
  a.x(VFE) = vfe0;
  a.x(up) = (a.p(VFEMAX) - a.p(KD) * ifd) / field_gain(a, ve0);
  a.x(low) = a.p(VEMIN);
  a.x(VRmVFE) = 0.0;
  a.z(z) = blocks::initial_windup(ve0, a.x(low), a.x(up), blocks::margin);
  if (!blocks::bypassed(T(a))) a.C(eq + 1) = T(a);
  a.T(eq + 1) = blocks::limited_integrator_eqtyp(a.z(z), VE, T(a));
  return true;
}

void RotatingExciter::residuals(Args& a) const {
  const Vec1<double> p = a.p, x = a.x;
  const double ifd = a.ifd(), g = field_gain(a, x(VE));
  a.f(eq) = x(VFE) + x(VRmVFE) - x(VR);
  a.f(eq + 1) = blocks::limited_integrator(a.z(z), x(VE), x(VRmVFE), x(low), x(up), T(a));
  a.f(eq + 2) = g * x(VE) - x(VFE) + p(KD) * ifd;
  a.f(eq + 3) = x(vf) - vrectif(ifd, x(VE), p(KC));
  a.f(eq + 4) = x(up) - (p(VFEMAX) - p(KD) * ifd) / g;
  a.f(eq + 5) = x(low) - p(VEMIN);
}

// Runs after each step. It re-tests VE against low and up, and re-derives equation eq + 1's type
// from the new windup state.
void RotatingExciter::update(Args& a) const {
  blocks::update_limited_integrator(a.z(z), a.x(VE), a.x(VRmVFE), a.x(low), a.x(up), T(a), blocks::margin);
  a.T(eq + 1) = blocks::limited_integrator_eqtyp(a.z(z), VE, T(a));
}

}  // namespace exc
