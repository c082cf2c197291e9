// Voltage-source converter stations between an AC bus (origin) and a DC bus
// (extremity), in a frame given by a phase-locked loop:
//
//   AC bus --(R + jL, current dynamics)-- converter --(lossless)-- DC
//   capacitor 2 Hdc dvdc/dt = idc - i_dcbus -- DC bus
//
//   outer d: idref  --[limits Idmin, Idmax]--> PI current controller --> vmd
//   outer q: iqref1 (or iqref2 of the voltage support) --> PI --> vmq
//
// with the current limits of a switchable priority (z1: 1 active current,
// reactive from the outer control; 2 reactive current, from the voltage
// support characteristic iqref2(V)).
//
// HVDC_VSC_SC: outer d is active power with frequency droop, outer q
// reactive power; `switch` (1) gains the AC currents and both power errors,
// `DeltaP` steps the power order.
// TWOP_HVDC_VSC: outer d combines power and DC voltage (weights alpha1,
// beta1, integral limited to +-1), outer q reactive power and AC voltage
// (alpha2, beta2); power outputs in MW and Mvar.
//
// The two share every other equation; the numbers of their states differ
// (Slots below), their equations are numbered alike (1 .. 47).
#include <cmath>
#include <string>

#include "components/builtin_twoports.hpp"
#include "components/twop_common.hpp"
#include "network/bus.hpp"

namespace {

using blocks::Vec1;
using twop::Integrator;

// The states with a role in both stations.
struct Slots {
  // Each field holds the 1-based state number that a role takes in one station, so
  // station_residuals can write the shared equations once for both; for example the converter
  // current cx is state 7 in HVDC_VSC_SC but state 5 in TWOP_HVDC_VSC.
  std::int32_t cx, dcx, cy, dcy, id, iq, idc, icap, vdc, vd, vq, V, theta, wpll, dtheta, vmd, vmq, ed, eq, ud, uq,
      idref0, idref, iqref1_0, iqref1, iqref2, iqref, imag, Idmin, Idmax, Iqmin, Iqmax, Pdc, wref, pll_int, id_int,
      iq_int;
  // States 1 and 2 hold the origin current in the system base and state 3 the DC current, so P and
  // Q are placed elsewhere in each station.
  std::int32_t P, Q;  // outputs of equations 44 and 45
};
// The order follows the fields: cx..imag take 7..34, Idmin..iq_int take 39..47 and P, Q take 5, 6,
// which leaves 35..38 for perr, pint, qerr and qint.
constexpr Slots sc_slots{7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                         26, 27, 28, 29, 30, 31, 32, 33, 34, 39, 40, 41, 42, 43, 44, 45, 46, 47, 5, 6};
// Here cx..imag take 5..32, P and Q take 41 and 42, and 33..36 are left for N1, dint, N2 and qint.
constexpr Slots vsc_slots{5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                          24, 25, 26, 27, 28, 29, 30, 31, 32, 37, 38, 39, 40, 43, 44, 45, 46, 47, 41, 42};

// The data both stations share, in their own parameter positions.
struct Common {
  // sw multiplies the converter current in equations 1 and 2, so sw = 0 drives the current
  // injected at the origin to zero.
  double R, L, Hdc, Snom, Pnom, Kp, Ki, Kpw, Kiw, Vs1, Vs2, sw;
};

// Both stations declare 47 states, and their equations share the same numbers.
constexpr std::int32_t nbx = 47;

// Segment of the voltage-support characteristic at voltage V.
std::int32_t support_segment(double V, const Common& c) {
  // The segments assume Vs2 < Vs1. With Vs2 = 0.5 and Vs1 = 0.9, V = 0.4 gives 1, V = 0.7 gives 2
  // and V = 0.95 gives 3.
  if (V < c.Vs2) return 1;
  if (V < c.Vs1) return 2;
  return 3;
}

struct Terminal {
  double sb1, sb2, vx1, vy1, vx2, omega;
};

// Equations 1 to 34, 43, 46, 47 and the power outputs 44, 45 (`power_scale`
// 1 for per unit of SB1, SB1 for MW): everything but the outer controllers.
// zpri is the priority, zseg the support segment.
void station_residuals(const Slots& S, const Common& c, Vec1<double> x, Vec1<double> f, const Terminal& e,
                       std::int32_t zpri, std::int32_t zseg, double power_scale) {
  const double wb = twop::omega_b();
  const twop::SpeedSelector sel = twop::speed_selector();
  const double co = std::cos(x(S.theta)), si = std::sin(x(S.theta));
  // The converter current is in the Snom base; scaling it by Snom/sb1 gives the injection in the
  // system base.
  f(1) = x(S.cx) * c.sw * c.Snom / e.sb1 - x(1);
  f(2) = x(S.cy) * c.sw * c.Snom / e.sb1 - x(2);
  f(3) = e.vx2 - x(S.vdc);
  // The imaginary part of the DC current is held at zero.
  f(4) = -x(4);
  f(5) = std::hypot(e.vx1, e.vy1) - x(S.V);
  // wref follows the grid frequency omega with the coi weight, or 1 with the syn weight.
  f(6) = sel.coi * (x(S.wref) - e.omega) + sel.syn * (x(S.wref) - 1.0);
  // Equations 7 and 9 give the derivatives dcx and dcy of the R-L current in a frame turning at
  // wref. Equations 8 and 10 are set as unit integrators of cx and cy, which carries those
  // derivatives into the currents.
  f(7) = wb * (x(S.wref) * x(S.cy) - (c.R / c.L) * x(S.cx) + (x(S.vmd) * co - x(S.vmq) * si - e.vx1) / c.L) - x(S.dcx);
  f(8) = x(S.dcx);
  f(9) = wb * (-(c.R / c.L) * x(S.cy) - x(S.wref) * x(S.cx) + (x(S.vmd) * si + x(S.vmq) * co - e.vy1) / c.L) -
         x(S.dcy);
  f(10) = x(S.dcy);
  f(11) = x(S.cx) * co + x(S.cy) * si - x(S.id);
  f(12) = -x(S.cx) * si + x(S.cy) * co - x(S.iq);
  // The AC power of the converter, -(vmd id + vmq iq) in the Snom base, equals the DC power vdc
  // idc rebased from Pnom to Snom.
  f(13) = -x(S.vmd) * x(S.id) - x(S.vmq) * x(S.iq) - x(S.vdc) * x(S.idc) * c.Pnom / c.Snom;
  f(14) = x(S.idc) - x(S.icap) - x(3) * e.sb2 / c.Pnom;
  // Equation 15 holds the capacitor law 2 Hdc dvdc/dt = icap.
  f(15) = Integrator::of_time(2.0 * c.Hdc).residual(x(S.icap), x(S.vdc));
  f(16) = e.vx1 * co + e.vy1 * si - x(S.vd);
  f(17) = -e.vx1 * si + e.vy1 * co - x(S.vq);
  // The PLL: theta integrates dtheta = wb (wpll - wref) through equation 21, and wpll = pll_int +
  // Kpw vq. This drives vq to zero at equilibrium.
  f(18) = wb * (x(S.wpll) - x(S.wref)) - x(S.dtheta);
  f(19) = c.Kiw * x(S.vq);
  f(20) = x(S.pll_int) - x(S.wpll) + c.Kpw * x(S.vq);
  f(21) = x(S.dtheta);
  f(22) = x(S.idref) - x(S.id) - x(S.ed);
  f(23) = c.Ki * x(S.ed);
  f(24) = c.Kp * x(S.ed) + x(S.id_int) - x(S.ud);
  // The d and q voltage orders cancel the cross-coupling term wpll L i and add the PI outputs ud
  // and uq.
  f(25) = x(S.vd) - x(S.vmd) - x(S.wpll) * c.L * x(S.iq) + x(S.ud);
  f(26) = x(S.iqref) - x(S.iq) - x(S.eq);
  f(27) = c.Ki * x(S.eq);
  f(28) = c.Kp * x(S.eq) + x(S.iq_int) - x(S.uq);
  f(29) = x(S.wpll) * c.L * x(S.id) - x(S.vmq) + x(S.vq) + x(S.uq);
  // With active priority, the d limits are fixed at ±Pnom/Snom, the q limits come from
  // remaining(idref), and iqref follows the outer control.
  if (zpri == 1) {
    f(30) = c.Pnom / c.Snom - x(S.Idmax);
    f(31) = -c.Pnom / c.Snom - x(S.Idmin);
    f(32) = twop::remaining(x(S.idref)) - x(S.Iqmax);
    f(33) = -twop::remaining(x(S.idref)) - x(S.Iqmin);
    f(34) = x(S.iqref) - x(S.iqref1);
  } else {
    f(32) = 1.0 - x(S.Iqmax);
    f(33) = -1.0 - x(S.Iqmin);
    f(30) = twop::remaining(x(S.iqref)) - x(S.Idmax);
    f(31) = -twop::remaining(x(S.iqref)) - x(S.Idmin);
    f(34) = x(S.iqref) - x(S.iqref2);
  }
  // Segment 3 gives no support current, segment 1 gives -1, and segment 2 ramps linearly. With Vs2
  // = 0.5, Vs1 = 0.9 and V = 0.7 the result is -1 + 0.2/0.4 = -0.5.
  double support = 0.0;
  if (zseg == 1) support = -1.0;
  else if (zseg == 2) support = -1.0 + (x(S.V) - c.Vs2) / (c.Vs1 - c.Vs2);
  f(43) = support - x(S.iqref2);
  // power_scale is 1 for per unit of SB1 or SB1 for MW and Mvar.
  f(44) = (e.vx1 * x(1) + e.vy1 * x(2)) * power_scale - x(S.P);
  f(45) = (e.vy1 * x(1) - e.vx1 * x(2)) * power_scale - x(S.Q);
  f(46) = x(S.vdc) * x(S.idc) * c.Pnom - x(S.Pdc);
  f(47) = std::hypot(x(S.idref), x(S.iqref)) - x(S.imag);
}

// Mode 3 of everything but the outer controllers' own states; false after
// the refusal of an unusable point.
bool station_initialise(const twop::Refusal& refuse, const Slots& S, const Common& c, Vec1<double> x,
                        std::int32_t* EQTYP, double* EQTC, const Terminal& e, std::int32_t bus1, std::int32_t bus2,
                        double power_scale, double& id, double& iq) {
  // A bus index below 1 skips the DC bus checks.
  if (bus1 >= 1 && DCBUS[bus1]) return refuse("its origin bus is a DC bus");
  if (bus2 >= 1 && !DCBUS[bus2]) return refuse("its extremity bus is not a DC bus");
  const double V = std::hypot(e.vx1, e.vy1);
  if (V == 0.0) return refuse("the AC voltage is zero");
  if (c.Snom == 0.0 || c.Pnom == 0.0 || c.L == 0.0) return refuse("Snom, Pnom and L must not be zero");
  // The current is taken from the system base into the converter base before it is projected onto
  // the voltage phasor. Because theta starts at the voltage angle, vd = V and vq = 0.
  x(S.cx) = x(1) * e.sb1 / c.Snom;
  x(S.cy) = x(2) * e.sb1 / c.Snom;
  id = (x(S.cx) * e.vx1 + x(S.cy) * e.vy1) / V;
  iq = (-x(S.cx) * e.vy1 + x(S.cy) * e.vx1) / V;
  const double idc0 = e.sb2 * x(3) / c.Pnom;
  x(S.dcx) = x(S.dcy) = 0.0;
  x(S.id) = x(S.idref0) = x(S.idref) = id;
  x(S.iq) = x(S.iqref1_0) = x(S.iqref1) = x(S.iqref) = iq;
  x(S.idc) = idc0;
  x(S.icap) = 0.0;
  x(S.vdc) = e.vx2;
  x(S.vd) = x(S.V) = V;
  x(S.vq) = 0.0;
  x(S.theta) = std::atan2(e.vy1, e.vx1);
  x(S.wpll) = 1.0;
  x(S.dtheta) = 0.0;
  // These values solve equations 25 and 29 with wpll = 1, ed = eq = 0, ud = R id and uq = R iq.
  // For example, vmd = V - L iq + R id.
  x(S.vmd) = V + c.R * id - c.L * iq;
  x(S.vmq) = c.L * id + c.R * iq;
  x(S.ed) = x(S.eq) = 0.0;
  // With zero errors, each PI output equals its integrator, which already holds the steady value.
  x(S.ud) = x(S.id_int) = c.R * id;
  x(S.uq) = x(S.iq_int) = c.R * iq;
  x(S.iqref2) = 0.0;
  x(S.imag) = std::hypot(id, iq);
  // These limits match priority 1, which each station sets in z[0].
  x(S.Idmin) = -c.Pnom / c.Snom;
  x(S.Idmax) = c.Pnom / c.Snom;
  x(S.Iqmin) = -twop::remaining(id);
  x(S.Iqmax) = twop::remaining(id);
  x(S.Pdc) = e.vx2 * idc0 * c.Pnom;
  const twop::SpeedSelector sel = twop::speed_selector();
  // This satisfies equation 6 when the grid frequency starts at 1.
  x(S.wref) = sel.syn + sel.coi * 1.0;
  // With vq = 0, equation 20 gives wpll = pll_int = 1.
  x(S.pll_int) = 1.0;
  x(S.P) = (e.vx1 * x(1) + e.vy1 * x(2)) * power_scale;
  x(S.Q) = (e.vy1 * x(1) - e.vx1 * x(2)) * power_scale;

  // Every equation is first marked algebraic. EQTYP is 0-based, so equation n sits at EQTYP[n -
  // 1].
  for (std::int32_t j = 0; j < nbx; ++j) EQTYP[j] = 0;
  const Integrator unit = Integrator::of_time(1.0);
  unit.set(EQTYP, EQTC, 8, S.cx);
  unit.set(EQTYP, EQTC, 10, S.cy);
  Integrator::of_time(2.0 * c.Hdc).set(EQTYP, EQTC, 15, S.vdc);
  // Equations 19, 23 and 27 are given their integrated states directly. No EQTC entry is written
  // for them here.
  EQTYP[19 - 1] = S.pll_int;
  unit.set(EQTYP, EQTC, 21, S.theta);
  EQTYP[23 - 1] = S.id_int;
  EQTYP[27 - 1] = S.iq_int;
  return true;
}

// Mode 5 of the priority (z1) and the support segment.
void update_priority(std::int32_t& z1, std::int32_t& zseg, double V, const Common& c) {
  // The 0.001 band stops the priority from chattering. With Vs1 = 0.9, it switches to 2 at V =
  // 0.899 and returns to 1 only above 0.901.
  if (z1 == 1 && V < c.Vs1) z1 = 2;
  else if (z1 == 2 && V > c.Vs1 + 0.001) z1 = 1;
  zseg = support_segment(V, c);
}

void output_limiter(std::int32_t& z, double u, double lo, double hi) { blocks::update_limiter(z, u, lo, hi); }

// The states are written in list order, so the list must match the NBOBS names.
void observables(Vec1<double> x, double* obs, std::initializer_list<std::int32_t> states) {
  for (std::int32_t s : states) *obs++ = x(s);
}

// --- HVDC_VSC_SC ---------------------------------------------------------------

namespace sc {

// These are the 1-based positions of the 16 data and then the 5 parameters DeltaP, P0, Q0, Vac and
// sw that mode 3 computes.
enum Prm { R = 1, L, Hdc, Snom, Pnom, Kp, Ki, Kpp, Kip, Kwi, Kpq, Kiq, Kpw, Kiw, Vs1, Vs2, DeltaP, P0, Q0, Vac, sw };
// P shares state 5 with sc_slots.P, and the outer states take the free slots 35..38.
enum OuterState { P = 5, perr = 35, pint, qerr, qint };

Common common(Vec1<double> k) {
  return {k(R), k(L), k(Hdc), k(Snom), k(Pnom), k(Kp), k(Ki), k(Kpw), k(Kiw), k(Vs1), k(Vs2), k(sw)};
}

void residuals(Vec1<double> k, Vec1<double> x, const std::int32_t* z, Vec1<double> f, const Terminal& e) {
  const Common c = common(k);
  const Slots& S = sc_slots;
  // z[0] is the priority and z[4] the support segment. Powers here are in per unit of SB1.
  station_residuals(S, c, x, f, e, z[0], z[4], 1.0);
  // The power error is the frequency droop Kwi (1 - omega) plus the per-unit order P0 + DeltaP
  // minus P, rebased to Snom. The switch scales all of it.
  f(35) = k(sw) * (k(Kwi) * (1.0 - e.omega) + (k(P0) + k(DeltaP) - x(P)) * e.sb1 / k(Snom)) - x(perr);
  f(36) = Integrator::of_gain(k(Kip)).residual(x(perr), x(pint));
  f(37) = k(Kpp) * x(perr) + x(pint) - x(S.idref0);
  // idref equals idref0 clipped to [Idmin, Idmax], with z[1] recording the active bound.
  f(38) = blocks::limited(z[1], x(S.idref), x(S.idref) - x(S.idref0), x(S.Idmin), x(S.Idmax));
  // The sign gives qerr = sw (measured Q - Q0). The measured Q is formed from the converter
  // currents in the Snom base.
  f(39) = k(sw) * (k(Q0) - (e.vy1 * x(S.cx) - e.vx1 * x(S.cy))) + x(qerr);
  // The integral is held inside [Iqmin, Iqmax], with z[2] recording the bound.
  f(40) = twop::limited_integral(z[2], Integrator::of_gain(k(Kiq)), x(qerr), x(qint), x(S.Iqmin), x(S.Iqmax));
  f(41) = k(Kpq) * x(qerr) + x(qint) - x(S.iqref1_0);
  f(42) = blocks::limited(z[3], x(S.iqref1), x(S.iqref1) - x(S.iqref1_0), x(S.Iqmin), x(S.Iqmax));
}

void initialise(const twop::Refusal& refuse, Vec1<double> k, Vec1<double> x, std::int32_t* z, std::int32_t* EQTYP,
                double* EQTC, const Terminal& e, std::int32_t bus1, std::int32_t bus2) {
  const Slots& S = sc_slots;
  const double V = std::hypot(e.vx1, e.vy1);
  // P0 stays in per unit of SB1, while Q0 is rebased to Snom. If V or Snom is zero, neither is
  // written and station_initialise then refuses.
  if (V != 0.0 && k(Snom) != 0.0) {
    k(P0) = e.vx1 * x(1) + e.vy1 * x(2);
    k(Q0) = (e.vy1 * x(1) - e.vx1 * x(2)) * e.sb1 / k(Snom);
  }
  // DeltaP = 0 and sw = 1 leave the load-flow order unchanged.
  k(DeltaP) = 0.0;
  k(Vac) = V;
  k(sw) = 1.0;
  double id = 0.0, iq = 0.0;
  if (!station_initialise(refuse, S, common(k), x, EQTYP, EQTC, e, bus1, bus2, 1.0, id, iq)) return;
  // Starting the integrators at id and iq with zero errors makes idref0 = id and iqref1_0 = iq
  // through equations 37 and 41.
  x(pint) = id;
  x(qint) = iq;
  x(perr) = x(qerr) = 0.0;
  const Integrator ip = Integrator::of_gain(k(Kip)), iqi = Integrator::of_gain(k(Kiq));
  // pint is an unlimited integrator, whereas qint is set to limited below once z[2] is known.
  ip.set(EQTYP, EQTC, 36, pint);
  z[0] = 1;
  z[1] = blocks::initial_limit(x(S.idref0), x(S.Idmin), x(S.Idmax));
  z[2] = blocks::initial_limit(x(qint), x(S.Iqmin), x(S.Iqmax));
  z[3] = blocks::initial_limit(x(S.iqref1_0), x(S.Iqmin), x(S.Iqmax));
  z[4] = support_segment(x(S.V), common(k));
  iqi.set(EQTYP, EQTC, 40, qint);
  iqi.set_limited(EQTYP, 40, qint, z[2]);
}

void update(Vec1<double> k, Vec1<double> x, std::int32_t* z, std::int32_t* EQTYP) {
  const Slots& S = sc_slots;
  const Common c = common(k);
  update_priority(z[0], z[4], x(S.V), c);
  // Each limiter is updated from the current values of its input and bounds.
  output_limiter(z[1], x(S.idref0), x(S.Idmin), x(S.Idmax));
  twop::update_integral_limit(z[2], Integrator::of_gain(k(Kiq)), x(qerr), x(qint), x(S.Iqmin), x(S.Iqmax), EQTYP, 40,
                              qint);
  output_limiter(z[3], x(S.iqref1_0), x(S.Iqmin), x(S.Iqmax));
  z[4] = support_segment(x(S.V), c);
}

}  // namespace sc

// --- TWOP_HVDC_VSC -------------------------------------------------------------

namespace vsc {

enum Prm {
  // The 19 data come first, then the 5 parameters Pref, Vdcref, Qref, Vacref and sw that mode 3
  // fills.
  R = 1, L, Hdc, Snom, Pnom, Kp, Ki, Kpd, Kid, Kpq, Kiq, Kpw, Kiw, alpha1, beta1, alpha2, beta2, Vs1, Vs2,
  Pref, Vdcref, Qref, Vacref, sw,
};
enum OuterState { N1 = 33, dint, N2, qint };

Common common(Vec1<double> k) {
  return {k(R), k(L), k(Hdc), k(Snom), k(Pnom), k(Kp), k(Ki), k(Kpw), k(Kiw), k(Vs1), k(Vs2), k(sw)};
}

void residuals(Vec1<double> k, Vec1<double> x, const std::int32_t* z, Vec1<double> f, const Terminal& e) {
  const Slots& S = vsc_slots;
  // For this station, z[5] is the support segment and power_scale is SB1, so P and Q are in MW and
  // Mvar.
  station_residuals(S, common(k), x, f, e, z[0], z[5], e.sb1);
  // These P and Q are in per unit of SB1, the same units as Pref and Qref.
  const double P = e.vx1 * x(1) + e.vy1 * x(2), Q = e.vy1 * x(1) - e.vx1 * x(2);
  // The power errors are divided by SB1 in MVA: alpha1 and alpha2 carry the scaling.
  f(35) = (k(Vdcref) - x(S.vdc)) * k(beta1) + (k(Pref) - P) * k(alpha1) / e.sb1 - x(N1);
  // The d integral is limited to ±1 through z[1].
  f(36) = twop::limited_integral(z[1], Integrator::of_gain(k(Kid)), x(N1), x(dint), -1.0, 1.0);
  f(37) = k(Kpd) * x(N1) + x(dint) - x(S.idref0);
  f(38) = blocks::limited(z[2], x(S.idref), x(S.idref) - x(S.idref0), x(S.Idmin), x(S.Idmax));
  // N2 weights the reactive power error by alpha2 and the AC voltage error by beta2.
  f(39) = (k(Qref) - Q) * k(alpha2) / e.sb1 + (k(Vacref) - x(S.V)) * k(beta2) - x(N2);
  f(40) = twop::limited_integral(z[3], Integrator::of_gain(k(Kiq)), x(N2), x(qint), x(S.Iqmin), x(S.Iqmax));
  f(41) = k(Kpq) * x(N2) + x(qint) - x(S.iqref1_0);
  f(42) = blocks::limited(z[4], x(S.iqref1), x(S.iqref1) - x(S.iqref1_0), x(S.Iqmin), x(S.Iqmax));
}

void initialise(const twop::Refusal& refuse, Vec1<double> k, Vec1<double> x, std::int32_t* z, std::int32_t* EQTYP,
                double* EQTC, const Terminal& e, std::int32_t bus1, std::int32_t bus2) {
  const Slots& S = vsc_slots;
  // The references are taken from the load flow, so N1 and N2 start at zero.
  k(Pref) = e.vx1 * x(1) + e.vy1 * x(2);
  k(Qref) = e.vy1 * x(1) - e.vx1 * x(2);
  k(Vdcref) = e.vx2;
  k(Vacref) = std::hypot(e.vx1, e.vy1);
  k(sw) = 1.0;
  double id = 0.0, iq = 0.0;
  if (!station_initialise(refuse, S, common(k), x, EQTYP, EQTC, e, bus1, bus2, e.sb1, id, iq)) return;
  x(N1) = x(N2) = 0.0;
  x(dint) = id;
  x(qint) = iq;
  const Integrator idi = Integrator::of_gain(k(Kid)), iqi = Integrator::of_gain(k(Kiq));
  z[0] = 1;
  // z[1] .. z[4] record the limit states of dint, idref, qint and iqref1, and z[5] the support
  // segment.
  z[1] = blocks::initial_limit(x(dint), -1.0, 1.0);
  z[2] = blocks::initial_limit(x(S.idref0), x(S.Idmin), x(S.Idmax));
  z[3] = blocks::initial_limit(x(qint), x(S.Iqmin), x(S.Iqmax));
  z[4] = blocks::initial_limit(x(S.iqref1_0), x(S.Iqmin), x(S.Iqmax));
  z[5] = support_segment(x(S.V), common(k));
  idi.set(EQTYP, EQTC, 36, dint);
  idi.set_limited(EQTYP, 36, dint, z[1]);
  iqi.set(EQTYP, EQTC, 40, qint);
  iqi.set_limited(EQTYP, 40, qint, z[3]);
}

void update(Vec1<double> k, Vec1<double> x, std::int32_t* z, std::int32_t* EQTYP) {
  const Slots& S = vsc_slots;
  const Common c = common(k);
  update_priority(z[0], z[5], x(S.V), c);
  // z[1] and z[3] switch equations 36 and 40 through update_integral_limit.
  twop::update_integral_limit(z[1], Integrator::of_gain(k(Kid)), x(N1), x(dint), -1.0, 1.0, EQTYP, 36, dint);
  output_limiter(z[2], x(S.idref0), x(S.Idmin), x(S.Idmax));
  twop::update_integral_limit(z[3], Integrator::of_gain(k(Kiq)), x(N2), x(qint), x(S.Iqmin), x(S.Iqmax), EQTYP, 40,
                              qint);
  output_limiter(z[4], x(S.iqref1_0), x(S.Iqmin), x(S.Iqmax));
  z[5] = support_segment(x(S.V), c);
}

}  // namespace vsc

}  // namespace

extern "C" void TWOP_HVDC_VSC_SC(HOVRIN_TWOP_MODEL_ARGS) {
  const Vec1<double> k{prm}, xs{x};
  const Terminal e{*sbase1, *sbase2, *vx1, *vy1, *vx2, *omega1};
  switch (*mode) {
    case 1:
      *NBX = nbx, *NBZ = 5, *NBDATA = 16, *NBPRM = 5;
      blocks::write_names(PRMNAME, {"R", "L", "Hdc", "Snom", "Pnom", "Kp", "Ki", "Kpp", "Kip", "Kwi", "Kpq", "Kiq",
                                    "Kpw", "Kiw", "Vs1", "Vs2", "DeltaP", "P0", "Q0", "Vac", "switch"});
      twop::standard_positions(iy1pos, ix1pos, iy2pos, ix2pos);
      break;
    case 2:
      *NBOBS = 15;
      blocks::write_names(OBSNAME, {"theta_pll", "w_pll", "w_ref", "P", "Q", "Pdc", "vdc", "idc", "id", "iq",
                                    "idref", "Idmax", "iqref1", "iqref2", "iqref"});
      break;
    case 3: sc::initialise(twop::Refusal{name, name_len, "HVDC_VSC_SC"}, k, xs, z, EQTYP, EQTC, e, *bus1, *bus2); break;
    case 4: sc::residuals(k, xs, z, Vec1<double>{f}, e); break;
    case 5: sc::update(k, xs, z, EQTYP); break;
    // The state numbers follow sc_slots. For example, 19 is theta, 44 is wref and 40 is Idmax.
    case 6: observables(xs, obs, {19, 20, 44, 5, 6, 43, 15, 13, 11, 12, 29, 40, 31, 32, 33}); break;
    default: break;
  }
}

extern "C" void TWOP_HVDC_VSC(HOVRIN_TWOP_MODEL_ARGS) {
  const Vec1<double> k{prm}, xs{x};
  const Terminal e{*sbase1, *sbase2, *vx1, *vy1, *vx2, *omega1};
  switch (*mode) {
    case 1:
      *NBX = nbx, *NBZ = 6, *NBDATA = 19, *NBPRM = 5;
      blocks::write_names(PRMNAME, {"R", "L", "Hdc", "Snom", "Pnom", "Kp", "Ki", "Kpd", "Kid", "Kpq", "Kiq", "Kpw",
                                    "Kiw", "alpha1", "beta1", "alpha2", "beta2", "Vs1", "Vs2", "Pref", "Vdcref",
                                    "Qref", "Vacref", "switch"});
      twop::standard_positions(iy1pos, ix1pos, iy2pos, ix2pos);
      break;
    case 2:
      *NBOBS = 17;
      blocks::write_names(OBSNAME, {"theta_pll", "w_pll", "w_ref", "P", "Q", "vdc", "id", "iq", "idref", "Idmax",
                                    "iqref1", "iqref2", "iqref", "Iqmin", "I", "N1", "N2"});
      break;
    case 3: vsc::initialise(twop::Refusal{name, name_len, "HVDC_VSC"}, k, xs, z, EQTYP, EQTC, e, *bus1, *bus2); break;
    case 4: vsc::residuals(k, xs, z, Vec1<double>{f}, e); break;
    case 5: vsc::update(k, xs, z, EQTYP); break;
    // The state numbers follow vsc_slots and the outer states. For example, 32 is imag, reported
    // as I, and 33 and 35 are N1 and N2.
    case 6: observables(xs, obs, {17, 18, 44, 41, 42, 13, 9, 10, 27, 38, 29, 30, 31, 39, 32, 33, 35}); break;
    default: break;
  }
}
