// The EXZVSC regulator of the EXZVSC-based exciters (layout in exc_family.hpp).
#include "exc_family.hpp"

namespace exc {
namespace {

enum Prm { Kv = 1, Rc, Xc, UEL, VUEL, TR, VMIN, VMAX, TA1, TA2, KA, TA, VRMIN, VRMAX, KC, KF, TF, TI, IFMIN, IFMAX,
           KMIN, KMAX };
enum State { vf = 1, Vc1, Vc, VA, V4, V3, V2, deltaV, Vlr, Ifdb, Iff, vvmin, vvmax, VF, Vsom };
enum Discrete { z_err = 1, z_va, z_band, z_vf };

// The field-current band: -1 below IFMIN, 1 above IFMAX, compared directly.
std::int32_t band(double i, double lo, double hi) { return i > hi ? 1 : (i < lo ? -1 : 0); }

}  // namespace

bool Exzvsc::init(Args& a) const {
  if (!a.nonzero(a.p(KA), "KA") || !a.derivative_defined(a.p(KF), a.p(TF), "TF")) return false;
  using blocks::margin;
  const Vec1<double> p = a.p, x = a.x;
  const double v0 = x(vf), vc = vcomp(a, p(Kv), p(Rc), p(Xc));
  // VUEL and VOEL take no part in the reference.
  p(vref) = v0 / p(KA) + vc;
  x(Vc1) = x(Vc) = vc;
  x(V2) = x(deltaV) = v0 / p(KA);
  x(VA) = x(V4) = x(V3) = x(lag) = v0;
  x(Vlr) = x(Ifdb) = 0.0;
  x(Iff) = a.ifd();
  // The output limits scale with the compensated voltage and drop by KC times the field current;
  // residuals recompute them at each step.
  x(vvmin) = p(VRMIN) * vc - p(KC) * a.ifd();
  x(vvmax) = p(VRMAX) * vc - p(KC) * a.ifd();
  x(VF) = 0.0;
  // With Vlr at 0, the equation KA Vlr - VA + Vsom makes Vsom equal VA. The feedback lag starts at
  // vf, so VF is 0.
  x(Vsom) = x(lag + 1) = v0;
  a.z(z_err) = blocks::initial_windup(x(deltaV), p(VMIN), p(VMAX), margin);
  a.z(z_va) = blocks::initial_windup(x(V4), x(vvmin), x(vvmax), margin);
  a.z(z_band) = band(x(Iff), p(IFMIN), p(IFMAX));
  a.z(z_vf) = blocks::initial_windup(x(Vsom), x(vvmin), x(vvmax), margin);
  // Equation numbers are offsets from eq, in the order residuals writes them: eq+1 is the Vc lag
  // and eq+15 the feedback lag.
  differential(a, eq + 1, Vc, p(TR));
  differential(a, eq + 4, V3, p(TA));
  differential(a, eq + 5, lag, p(TA2));
  differential(a, eq + 10, Iff, p(TI));
  differential(a, eq + 12, Vlr, p(TA));
  differential(a, eq + 15, lag + 1, p(TF));
  return true;
}

void Exzvsc::residuals(Args& a) const {
  const Vec1<double> p = a.p, x = a.x;
  const double ifd = a.ifd();
  // The UEL option factor scales VUEL plus the OEL signal, when present, as a single term.
  const double options = option(p(UEL), 1.0) * (p(VUEL) + (voel ? x(voel) : 0.0));
  std::int32_t e = eq;
  a.f(e++) = x(Vc1) - vcomp(a, p(Kv), p(Rc), p(Xc));
  a.f(e++) = x(Vc1) - x(Vc);
  a.f(e++) = x(deltaV) - p(vref) + x(Vc) - options - (vs ? x(vs) : 0.0) + x(VF);
  a.f(e++) = blocks::limited(a.z(z_err), x(V2), x(V2) - x(deltaV), p(VMIN), p(VMAX));
  a.f(e++) = p(KA) * x(V2) - x(V3);
  a.f(e++) = x(V3) - x(lag);
  a.f(e++) = blocks::lead_lag_output(x(V3), x(lag), x(V4), p(TA1), p(TA2));
  a.f(e++) = x(vvmin) - p(VRMIN) * x(Vc1) + p(KC) * ifd;
  a.f(e++) = x(vvmax) - p(VRMAX) * x(Vc1) + p(KC) * ifd;
  a.f(e++) = blocks::limited(a.z(z_va), x(VA), x(VA) - x(V4), x(vvmin), x(vvmax));
  a.f(e++) = ifd - x(Iff);
  const std::int32_t zb = a.z(z_band);
  // Outside the band the correction grows with the excess: KMAX(Iff - IFMAX) above, KMIN(Iff -
  // IFMIN) below, and 0 within.
  a.f(e++) = x(Ifdb) - (zb == 0 ? 0.0 : (zb > 0 ? p(KMAX) * (x(Iff) - p(IFMAX)) : p(KMIN) * (x(Iff) - p(IFMIN))));
  a.f(e++) = x(Ifdb) - x(Vlr);
  a.f(e++) = p(KA) * x(Vlr) - x(VA) + x(Vsom);
  a.f(e++) = blocks::limited(a.z(z_vf), x(vf), x(vf) - x(Vsom), x(vvmin), x(vvmax));
  a.f(e++) = x(vf) - x(lag + 1);
  a.f(e) = blocks::derivative_output(x(vf), x(lag + 1), x(VF), p(KF), p(TF));
}

void Exzvsc::update(Args& a) const {
  using blocks::margin;
  const Vec1<double> p = a.p, x = a.x;
  blocks::update_windup(a.z(z_err), x(deltaV), p(VMIN), p(VMAX), margin);
  blocks::update_windup(a.z(z_va), x(V4), x(vvmin), x(vvmax), margin);
  std::int32_t& zb = a.z(z_band);
  // The band has hysteresis. Once entered, state 1 holds until Iff falls below IFMAX, and -1 holds
  // until it rises above IFMIN; a free state enters only on a strict crossing.
  if (zb == 0) zb = band(x(Iff), p(IFMIN), p(IFMAX));
  else if ((zb == 1 && x(Iff) < p(IFMAX)) || (zb == -1 && x(Iff) > p(IFMIN))) zb = 0;
  blocks::update_windup(a.z(z_vf), x(Vsom), x(vvmin), x(vvmax), margin);
}

}  // namespace exc
