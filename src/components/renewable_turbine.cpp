// The type-3 turbine's own blocks: the torque controller between the plant
// controller and the electrical control, the pitch controller and the
// aerodynamic law.
//
//   Pe -> lag Tp -> Pef -> power-speed curve -> lag Twref -> wref
//   Tflag ? (Prefo - Pef)/wg : wg - wref -> PI (Kpp, Kip; frozen in a dip) -> [Temin, Temax] -> Pref
//   Pord - Prefo, wt - wref -> two PI paths -> theta command -> rate-limited actuator Ttheta -> theta
//   Pm = Pmo - Ka theta (theta - Thetao),  Tm = Pm / wt
//
// Their switching is strict, without the family's margin, as these blocks
// have always compared.
#include <cmath>
#include <string>

#include "components/functions_in_models.hpp"
#include "components/renewable_control.hpp"
#include "core/messages.hpp"

namespace renewable {

using namespace sig;
using namespace prm;

namespace {

// The power-speed curve's segment of Pef: 1 below p1 (and below p1Left), 5
// at or above p4 (and p4Rght), else the segment between the break points
// that enclose Pef. A test holds only with its lower break point at or
// below Pef, so break points that do not increase leave z as it was.
void curve_segment(const Unit& u, std::int32_t& z) {
  const double v = u.s(Pef);
  if (v < u.p(p1Left)) z = 1;
  else if (v >= u.p(p4Rght)) z = 5;
  else if (v < u.p(p1)) z = 1;
  else if (v < u.p(p2)) z = 2;
  else if (u.p(p2) <= v && v < u.p(p3)) z = 3;
  else if (u.p(p3) <= v && v < u.p(p4)) z = 4;
  else if (u.p(p4) <= v && v < u.p(p4Rght)) z = 5;
}

double curve_residual(const Unit& u) {
  const double v = u.s(Pef), y = u.s(SpdCurve);
  auto line = [&](double xa, double ya, double xb, double yb) { return ya - y + (yb - ya) * (v - xa) / (xb - xa); };
  switch (u.d(SpdCurve)) {
    case 1: return u.p(spd1) - y;
    case 2: return line(u.p(p1), u.p(spd1), u.p(p2), u.p(spd2));
    case 3: return line(u.p(p2), u.p(spd2), u.p(p3), u.p(spd3));
    case 4: return line(u.p(p3), u.p(spd3), u.p(p4), u.p(spd4));
    default: return u.p(spd4) - y;
  }
}

// A limit of an integrator y of rate r: from free, the limit passed (in the
// given order); from held, free once r points back inside.
void integrator_update(std::int32_t& z, double y, double r, double lo, double hi, bool upper_first) {
  if (z == 0) {
    const bool above = y > hi, below = y < lo;
    z = upper_first ? (above ? 1 : (below ? -1 : 0)) : (below ? -1 : (above ? 1 : 0));
  } else if ((z == 1 && r < 0.0) || (z == -1 && r > 0.0)) {
    z = 0;
  }
}

// A windup limiter of u, released once u is back inside.
void limiter_update(std::int32_t& z, double u, double lo, double hi) {
  if (z == 0) z = u > hi ? 1 : (u < lo ? -1 : 0);
  else if (z == 1 && u < hi) z = 0;
  else if (z == -1 && u > lo) z = 0;
}
std::int32_t limit_of(double u, double lo, double hi) { return u > hi ? 1 : (u < lo ? -1 : 0); }

// The pitch rate's bounds, times Ttheta (the bounds themselves when the
// actuator has no lag, see rate_bound).
double rate_hi(const Unit& u) { return rate_bound(u.p(dThetaMax), u.p(Ttheta)); }
double rate_lo(const Unit& u) { return rate_bound(u.p(dThetaMin), u.p(Ttheta)); }

double pitch_speed_rate(const Unit& u) { return u.p(Kiw) * u.s(SpdErr); }
double pitch_comp_rate(const Unit& u) { return u.p(Kic) * u.s(PordErr); }

}  // namespace

// --- Mode 3 ------------------------------------------------------------------

bool start_torque_entry(const Unit& u, const Start& who) {
  const double pe0 = u.p(Peo);
  u.s(Pef) = u.s(Prefo) = u.p(Prefini) = pe0;
  const double w0 = FUNCTIONS_IN_MODELS_mp_FCNVDLSBATTERY(u.p(p1), u.p(p2), u.p(p3), u.p(p4), u.p(spd1), u.p(spd2),
                                                          u.p(spd3), u.p(spd4), pe0);
  if (w0 == 0.0) return refuse(who, "the power-speed curve gives the speed 0 at the initial power");
  u.s(SpdCurve) = u.s(wref) = u.s(wg) = u.p(wo) = w0;
  return true;
}

void start_torque(const Unit& u) {
  u.s(TqPErr) = u.s(TqSpdErr) = u.s(TqIn) = u.s(TqRate) = 0.0;
  u.s(TflagSig) = flag_signal(u.p(Tflag));
  u.s(Pref) = u.s(TqPI) = u.s(TqInt) = u.s(x45);
}

void start_pitch(const Unit& u) {
  u.p(Pmo) = u.p(Peo);
  u.s(Pm) = u.p(Pmo);
  u.s(PitchTerm) = 0.0;
  u.s(wt) = u.p(wo);
  u.s(Tm) = u.p(Pmo) / u.p(wo);
  u.s(Theta) = u.s(ThetaCmd) = u.p(Thetao);
  // Each path carries half of the initial pitch.
  u.s(SpdPILim) = u.s(CompPILim) = u.s(SpdPI) = u.s(CompPI) = u.p(Thetao) / 2.0;
  u.s(SpdErr) = u.s(PordErr) = 0.0;
  auto start_integrator = [&](sig::Id y, double rate, sig::Id value) {
    u.d(y) = rate > 0.0 ? 1 : (rate < 0.0 ? -1 : 0);
    u.s(y) = u.d(y) == 0 ? u.s(value) : (u.d(y) > 0 ? u.p(ThetaMax) : u.p(ThetaMin));
  };
  start_integrator(SpdInt, pitch_speed_rate(u), SpdPI);
  start_integrator(CompInt, pitch_comp_rate(u), CompPI);
  // Consistent at the operating point.
  u.s(ThetaRate) = 0.0;
}

void turbine_discrete(const Unit& u, const EquationTypes& eq) {
  // Torque controller.
  u.d(SpdCurve) = 1;
  curve_segment(u, u.d(SpdCurve));
  u.d(TqIn) = switch_position(u.s(TflagSig));
  u.d(TqInt) = limit_of(u.s(TqInt), u.p(Temin), u.p(Temax));
  u.d(Pref) = limit_of(u.s(TqPI), u.p(Temin), u.p(Temax));
  eq.free_while(TqInt, u.d(TqInt), 1.0);
  eq.differential(wref, u.p(Twref));

  // Pitch controller: integrators set with their values (start_pitch), the
  // path limiters, then the small-actuator rule before the actuator's own.
  eq.free_while(SpdInt, u.d(SpdInt), 1.0);
  eq.free_while(CompInt, u.d(CompInt), 1.0);
  u.d(SpdPILim) = limit_of(u.s(SpdPI), u.p(ThetaMin), u.p(ThetaMax));
  u.d(CompPILim) = limit_of(u.s(CompPI), u.p(ThetaMin), u.p(ThetaMax));
  if (u.p(Ttheta) < fast_tg) {
    u.p(Ttheta) = 0.0;
    u.p(ThetaMin) = u.p(dThetaMin) = -largest;
    u.p(ThetaMax) = u.p(dThetaMax) = largest;
  }
  u.d(ThetaRate) = limit_of(u.s(ThetaCmd) - u.s(Theta), rate_lo(u), rate_hi(u));
  u.d(Theta) = limit_of(u.s(Theta), u.p(ThetaMin), u.p(ThetaMax));
  eq.free_while(Theta, u.d(Theta), u.p(Ttheta));
}

// --- Mode 4 ------------------------------------------------------------------

void turbine_residuals(const Unit& u, const Residuals& F) {
  // Torque controller (Pef is the reactive path's filter of Pe).
  F(SpdCurve, curve_residual(u));
  F(wref, u.s(SpdCurve) - u.s(wref));
  F(TqPErr, u.s(TqPErr) - (u.s(Prefo) - u.s(Pef)) / u.s(wg));
  F(TqSpdErr, u.s(TqSpdErr) - u.s(wg) + u.s(wref));
  F(TflagSig, flag_residual(u.p(Tflag), u.s(TflagSig)));
  F(TqIn, switch_residual(u.d(TqIn), u.s(TqIn), u.s(TqPErr), u.s(TqSpdErr)));
  F(TqRate, u.s(TqRate) - u.p(Kip) * (1.0 - u.s(Vdip)) * u.s(TqIn));
  F(TqInt, blocks::limited(u.d(TqInt), u.s(TqInt), u.s(TqRate), u.p(Temin), u.p(Temax)));
  F(TqPI, u.s(TqPI) - u.p(Kpp) * u.s(TqIn) - u.s(TqInt));
  F(Pref, blocks::limited(u.d(Pref), u.s(Pref), u.s(Pref) - u.s(TqPI), u.p(Temin), u.p(Temax)));

  // Pitch controller.
  F(PordErr, u.s(Prefo) - u.s(Pord) + u.s(PordErr));
  F(SpdErr, u.s(wref) - u.s(wt) + u.s(SpdErr) - u.p(Kcc) * u.s(PordErr));
  F(SpdInt, blocks::limited(u.d(SpdInt), u.s(SpdInt), pitch_speed_rate(u), u.p(ThetaMin), u.p(ThetaMax)));
  F(SpdPI, u.p(Kpw) * u.s(SpdErr) + u.s(SpdInt) - u.s(SpdPI));
  F(CompInt, blocks::limited(u.d(CompInt), u.s(CompInt), pitch_comp_rate(u), u.p(ThetaMin), u.p(ThetaMax)));
  F(CompPI, u.p(Kpc) * u.s(PordErr) + u.s(CompInt) - u.s(CompPI));
  F(SpdPILim, blocks::limited(u.d(SpdPILim), u.s(SpdPILim), u.s(SpdPILim) - u.s(SpdPI), u.p(ThetaMin),
                              u.p(ThetaMax)));
  F(CompPILim, blocks::limited(u.d(CompPILim), u.s(CompPILim), u.s(CompPILim) - u.s(CompPI), u.p(ThetaMin),
                               u.p(ThetaMax)));
  F(ThetaCmd, u.s(ThetaCmd) - u.s(SpdPILim) - u.s(CompPILim));
  F(ThetaRate, blocks::limited(u.d(ThetaRate), u.s(ThetaRate), u.s(ThetaRate) - u.s(ThetaCmd) + u.s(Theta),
                               rate_lo(u), rate_hi(u)));
  F(Theta, blocks::limited(u.d(Theta), u.s(Theta), u.s(ThetaRate), u.p(ThetaMin), u.p(ThetaMax)));

  // Aerodynamics: pitching away from Thetao lowers the power.
  F(PitchTerm, u.s(PitchTerm) - u.s(Theta) * (u.s(Theta) - u.p(Thetao)));
  F(Pm, u.s(Pm) - (u.p(Pmo) - u.p(Ka) * u.s(PitchTerm)));
  F(Tm, u.s(Tm) - u.s(Pm) / u.s(wt));
}

// --- Mode 5 ------------------------------------------------------------------

void turbine_update(const Unit& u, const EquationTypes& eq) {
  curve_segment(u, u.d(SpdCurve));
  u.d(TqIn) = switch_position(u.s(TflagSig));
  integrator_update(u.d(TqInt), u.s(TqInt), u.s(TqRate), u.p(Temin), u.p(Temax), false);
  eq.free_while(TqInt, u.d(TqInt), 1.0);
  limiter_update(u.d(Pref), u.s(TqPI), u.p(Temin), u.p(Temax));

  integrator_update(u.d(SpdInt), u.s(SpdInt), pitch_speed_rate(u), u.p(ThetaMin), u.p(ThetaMax), true);
  eq.free_while(SpdInt, u.d(SpdInt), 1.0);
  integrator_update(u.d(CompInt), u.s(CompInt), pitch_comp_rate(u), u.p(ThetaMin), u.p(ThetaMax), true);
  eq.free_while(CompInt, u.d(CompInt), 1.0);
  limiter_update(u.d(SpdPILim), u.s(SpdPI), u.p(ThetaMin), u.p(ThetaMax));
  limiter_update(u.d(CompPILim), u.s(CompPI), u.p(ThetaMin), u.p(ThetaMax));
  {
    // From free the rate itself is tested; held, the free rate θcmd - θ.
    std::int32_t& z = u.d(ThetaRate);
    if (z == 0) z = limit_of(u.s(ThetaRate), rate_lo(u), rate_hi(u));
    else if (z == 1 && u.s(ThetaCmd) - u.s(Theta) < rate_hi(u)) z = 0;
    else if (z == -1 && u.s(ThetaCmd) - u.s(Theta) > rate_lo(u)) z = 0;
  }
  integrator_update(u.d(Theta), u.s(Theta), u.s(ThetaRate), u.p(ThetaMin), u.p(ThetaMax), true);
  eq.free_while(Theta, u.d(Theta), u.p(Ttheta));
}

}  // namespace renewable
