// DC line with a voltage-source converter at each end, DCL_WCL:
//
//   origin AC --(R_1 + jL_1)-- conv 1 --vdc1-- R_dc --vdc2-- conv 2 --(R_2 + jL_2)-- extremity AC
//                               2 Hdc_1 C            G, 2 Hdc_2 C
//
// Converter 1 controls active power (frequency droop) and AC voltage
// (reactive-power droop); converter 2 the DC voltage vdc2 (integral limited
// to +-1) and reactive power with AC-voltage droop. Each converter's
// current equals its limited reference (algebraic series branch, no inner
// current controller); each has its own phase-locked loop and reference
// speed. The conductance G at converter 2's terminal absorbs the loss
// mismatch of the initial point.
//
// States (62): 1-4 end currents; converter 1: 5-6 current x, y (Snom_1),
// 7-8 id, iq, 9 V1, 10 vq, 11 PLL angle, 12 PLL speed, 13 angle derivative,
// 14-15 converter voltage d, q, 16 idref, 17 iqref (unlimited), 18 power
// error, 19 power integral, 20 voltage error, 21 voltage integral, 22-23
// Iqmin, Iqmax, 24 reference speed, 25 copy of DeltaP, 26-27 P, Q (pu SB1),
// 28 |i|, 29 P (MW); converter 2: 30-31 current x, y (Snom_2), 32-33 id, iq,
// 34 V2, 35 vq, 36 PLL angle, 37 PLL speed, 38 angle derivative, 39-40
// converter voltage, 41 idref, 42 iqref (unlimited), 43 DC-voltage error,
// 44 its integral, 45 reactive error, 46 its integral, 47-48 Iqmin, Iqmax,
// 49 reference speed, 50-51 P, Q (MW, Mvar), 52 |i|; DC side: 53 line
// current, 54 converter 1's DC current, 55 capacitor current 1, 56
// converter 2's DC current, 57 capacitor current 2, 58-59 vdc1, vdc2, 60 DC
// power of converter 1 (MW), 61-62 the PLL integrals.
// Discrete: z1 idref_1, z2 voltage integral 21, z3 iqref_1, z4 DC-voltage
// integral 44 (+-1), z5 idref_2, z6 reactive integral 46, z7 iqref_2.
#include <cmath>
#include <string>

#include "components/builtin_twoports.hpp"
#include "components/twop_common.hpp"

namespace {

using blocks::Vec1;
using twop::Integrator;

enum Prm {
  R_1 = 1, L_1, Hdc_1, Snom_1, Kpp_1, Kip_1, Kwi_1, Kpq_1, Kiq_1, Kpw_1, Kiw_1, betaV_1,
  R_2, L_2, Hdc_2, Snom_2, Kpd_2, Kid_2, Kpq_2, Kiq_2, Kpw_2, Kiw_2, alpha2_2, beta2_2, Pnom, R_dc, Vdc0,
  DeltaP, P0_1, Q0_1, V0_1, Idmin_1, Idmax_1, Qref_2, V0_2, Idmin_2, Idmax_2,
  ix0_1, iy0_1, id0_1, iq0_1, vd0_1, vmd0_1, vmq0_1, idc0, Vdcref,
  ix0_2, iy0_2, id0_2, iq0_2, vd0_2, vmd0_2, vmq0_2, G,
};

constexpr std::int32_t nbx = 62;

struct Terminal {
  double sb1, sb2, vx1, vy1, vx2, vy2, omega1, omega2;
};

void residuals(Vec1<double> k, Vec1<double> x, const std::int32_t* z, Vec1<double> f, const Terminal& e) {
  const double wb = twop::omega_b();
  const twop::SpeedSelector sel = twop::speed_selector();
  const double c1 = std::cos(x(11)), s1 = std::sin(x(11)), c2 = std::cos(x(36)), s2 = std::sin(x(36));
  // Currents into the buses.
  f(1) = x(5) * k(Snom_1) / e.sb1 - x(1);
  f(2) = x(6) * k(Snom_1) / e.sb1 - x(2);
  f(32) = x(30) * k(Snom_2) / e.sb2 - x(3);
  f(33) = x(31) * k(Snom_2) / e.sb2 - x(4);
  // Converter 1: PLL, frame, series branch.
  f(3) = sel.syn * (x(24) - 1.0) + sel.coi * (x(24) - e.omega1);
  f(4) = wb * (x(12) - x(24)) - x(13);
  f(7) = x(13);
  f(5) = k(Kiw_1) * x(10);
  f(6) = x(61) - x(12) + k(Kpw_1) * x(10);
  f(8) = x(5) * c1 + x(6) * s1 - x(7);
  f(9) = -x(5) * s1 + x(6) * c1 - x(8);
  f(10) = -e.vx1 * s1 + e.vy1 * c1 - x(10);
  f(18) = std::hypot(e.vx1, e.vy1) - x(9);
  f(11) = x(24) * x(6) - (k(R_1) / k(L_1)) * x(5) + (x(14) * c1 - x(15) * s1 - e.vx1) / k(L_1);
  f(12) = -(k(R_1) / k(L_1)) * x(6) - x(24) * x(5) + (x(14) * s1 + x(15) * c1 - e.vy1) / k(L_1);
  // Converter 1: active power.
  f(13) = e.vx1 * x(1) + e.vy1 * x(2) - x(26);
  f(14) = (k(P0_1) - x(26) + k(DeltaP)) * e.sb1 / k(Snom_1) + (1.0 - e.omega1) * k(Kwi_1) - x(18);
  f(15) = Integrator::of_gain(k(Kip_1)).residual(x(18), x(19));
  f(16) = k(Kpp_1) * x(18) + x(19) - x(16);
  f(17) = blocks::limited(z[0], x(7), x(7) - x(16), k(Idmin_1), k(Idmax_1));
  // Converter 1: AC voltage.
  f(19) = e.vy1 * x(1) - e.vx1 * x(2) - x(27);
  f(20) = (x(9) - k(V0_1)) + k(betaV_1) * (x(27) - k(Q0_1)) * e.sb1 / k(Snom_1) - x(20);
  f(21) = twop::limited_integral(z[1], Integrator::of_gain(k(Kiq_1)), x(20), x(21), x(22), x(23));
  f(22) = k(Kpq_1) * x(20) + x(21) - x(17);
  f(23) = blocks::limited(z[2], x(8), x(8) - x(17), x(22), x(23));
  f(24) = twop::remaining(x(7)) - x(23);
  f(25) = -twop::remaining(x(7)) - x(22);
  // DC side.
  f(26) = x(14) * x(7) + x(15) * x(8) + k(Pnom) * x(58) * x(54) / k(Snom_1);
  f(27) = x(54) - x(55) - x(53);
  f(28) = Integrator::of_time(2.0 * k(Hdc_1)).residual(x(55), x(58));
  f(29) = x(58) - k(R_dc) * x(53) - x(59);
  f(30) = x(53) - x(56) - x(57) - k(G) * x(59);
  f(31) = Integrator::of_time(2.0 * k(Hdc_2)).residual(x(57), x(59));
  f(55) = x(39) * x(32) + x(40) * x(33) - x(56) * x(59) * k(Pnom) / k(Snom_2);
  // Converter 2: PLL, frame, series branch.
  f(34) = sel.coi * (x(49) - e.omega2) + sel.syn * (x(49) - 1.0);
  f(35) = wb * (x(37) - x(49)) - x(38);
  f(38) = x(38);
  f(36) = k(Kiw_2) * x(35);
  f(37) = x(62) - x(37) + k(Kpw_2) * x(35);
  f(39) = x(30) * c2 + x(31) * s2 - x(32);
  f(40) = -x(30) * s2 + x(31) * c2 - x(33);
  f(41) = -e.vx2 * s2 + e.vy2 * c2 - x(35);
  f(48) = std::hypot(e.vx2, e.vy2) - x(34);
  f(42) = x(49) * x(31) - (k(R_2) / k(L_2)) * x(30) + (x(39) * c2 - x(40) * s2 - e.vx2) / k(L_2);
  f(43) = -(k(R_2) / k(L_2)) * x(31) - x(49) * x(30) + (x(39) * s2 + x(40) * c2 - e.vy2) / k(L_2);
  // Converter 2: DC voltage.
  f(44) = k(Vdcref) - x(59) - x(43);
  f(45) = twop::limited_integral(z[3], Integrator::of_gain(k(Kid_2)), x(43), x(44), -1.0, 1.0);
  f(46) = k(Kpd_2) * x(43) + x(44) - x(41);
  f(47) = blocks::limited(z[4], x(32), x(32) - x(41), k(Idmin_2), k(Idmax_2));
  // Converter 2: reactive power; the error is divided by SB2 in MVA.
  f(49) = (k(Qref_2) - (e.vy2 * x(3) - e.vx2 * x(4))) * k(alpha2_2) / e.sb2 + (k(V0_2) - x(34)) * k(beta2_2) - x(45);
  f(50) = twop::limited_integral(z[5], Integrator::of_gain(k(Kiq_2)), x(45), x(46), x(47), x(48));
  f(51) = k(Kpq_2) * x(45) + x(46) - x(42);
  f(52) = blocks::limited(z[6], x(33), x(33) - x(42), x(47), x(48));
  f(53) = twop::remaining(x(32)) - x(48);
  f(54) = -twop::remaining(x(32)) - x(47);
  // Outputs.
  f(56) = x(26) * e.sb1 - x(29);
  f(57) = std::hypot(x(7), x(8)) - x(28);
  f(58) = x(54) * x(58) * k(Pnom) - x(60);
  f(59) = (e.vx2 * x(3) + e.vy2 * x(4)) * e.sb2 - x(50);
  f(60) = e.sb2 * (e.vy2 * x(3) - e.vx2 * x(4)) - x(51);
  f(61) = std::hypot(x(32), x(33)) - x(52);
  f(62) = k(DeltaP) - x(25);
}

// A converter's initial current (ix, iy on its rating) in its voltage's
// frame, and the converter voltage behind R + jL.
struct ConverterPoint {
  double ix, iy, id, iq, vmd, vmq;
};
ConverterPoint converter_point(double ix, double iy, double scale, double vx, double vy, double V, double R,
                               double L) {
  ConverterPoint c;
  c.ix = ix * scale, c.iy = iy * scale;
  c.id = (c.ix * vx + c.iy * vy) / V;
  c.iq = (-c.ix * vy + c.iy * vx) / V;
  c.vmd = V + R * c.id - L * c.iq;
  c.vmq = R * c.iq + L * c.id;
  return c;
}

void initialise(const twop::Refusal& refuse, Vec1<double> k, Vec1<double> x, std::int32_t* z, std::int32_t* EQTYP,
                double* EQTC, const Terminal& e) {
  const double V1 = std::hypot(e.vx1, e.vy1), V2 = std::hypot(e.vx2, e.vy2);
  struct Nonzero {
    const char* what;
    double value;
  };
  for (const Nonzero& q : {Nonzero{"the origin voltage", V1}, Nonzero{"the extremity voltage", V2},
                           Nonzero{"Vdc0", k(Vdc0)}, Nonzero{"Pnom", k(Pnom)}, Nonzero{"Snom_1", k(Snom_1)},
                           Nonzero{"Snom_2", k(Snom_2)}, Nonzero{"L_1", k(L_1)}, Nonzero{"L_2", k(L_2)}})
    if (q.value == 0.0) {
      refuse(std::string(q.what) + " is zero");
      return;
    }
  const double ix1 = x(1), iy1 = x(2), ix2 = x(3), iy2 = x(4);
  k(DeltaP) = 0.0;
  k(P0_1) = e.vx1 * ix1 + e.vy1 * iy1;
  k(Q0_1) = e.vy1 * ix1 - e.vx1 * iy1;
  k(Qref_2) = e.vy2 * ix2 - e.vx2 * iy2;
  k(V0_1) = k(vd0_1) = V1;
  k(V0_2) = k(vd0_2) = V2;
  k(Idmin_1) = -k(Pnom) / k(Snom_1), k(Idmax_1) = k(Pnom) / k(Snom_1);
  k(Idmin_2) = -k(Pnom) / k(Snom_2), k(Idmax_2) = k(Pnom) / k(Snom_2);
  const ConverterPoint p1 = converter_point(ix1, iy1, e.sb1 / k(Snom_1), e.vx1, e.vy1, V1, k(R_1), k(L_1));
  k(ix0_1) = p1.ix, k(iy0_1) = p1.iy, k(id0_1) = p1.id, k(iq0_1) = p1.iq, k(vmd0_1) = p1.vmd, k(vmq0_1) = p1.vmq;
  k(idc0) = -(p1.id * p1.vmd + p1.iq * p1.vmq) * k(Snom_1) / (k(Pnom) * k(Vdc0));
  k(Vdcref) = k(Vdc0) - k(R_dc) * k(idc0);
  if (k(Vdcref) == 0.0) {
    refuse("the DC voltage at converter 2, Vdcref, is zero");
    return;
  }
  const ConverterPoint p2 = converter_point(ix2, iy2, e.sb2 / k(Snom_2), e.vx2, e.vy2, V2, k(R_2), k(L_2));
  k(ix0_2) = p2.ix, k(iy0_2) = p2.iy, k(id0_2) = p2.id, k(iq0_2) = p2.iq, k(vmd0_2) = p2.vmd, k(vmq0_2) = p2.vmq;
  k(G) = (k(idc0) * k(Vdcref) - (p2.id * p2.vmd + p2.iq * p2.vmq) * k(Snom_2) / k(Pnom)) / (k(Vdcref) * k(Vdcref));

  const twop::SpeedSelector sel = twop::speed_selector();
  x(5) = p1.ix, x(6) = p1.iy, x(7) = p1.id, x(8) = p1.iq;
  x(9) = V1, x(10) = 0.0, x(11) = std::atan2(e.vy1, e.vx1), x(12) = x(61) = 1.0, x(13) = 0.0;
  x(14) = p1.vmd, x(15) = p1.vmq;
  x(16) = x(19) = p1.id;
  x(17) = x(21) = p1.iq;
  x(18) = x(20) = 0.0;
  x(22) = -twop::remaining(p1.id), x(23) = twop::remaining(p1.id);
  x(24) = x(49) = sel.syn + sel.coi * 1.0;
  x(25) = 0.0;
  x(26) = k(P0_1), x(27) = k(Q0_1);
  x(28) = std::hypot(p1.id, p1.iq);
  x(29) = x(26) * e.sb1;
  x(30) = p2.ix, x(31) = p2.iy, x(32) = p2.id, x(33) = p2.iq;
  x(34) = V2, x(35) = 0.0, x(36) = std::atan2(e.vy2, e.vx2), x(37) = x(62) = 1.0, x(38) = 0.0;
  x(39) = p2.vmd, x(40) = p2.vmq;
  x(41) = x(44) = p2.id;
  x(42) = x(46) = p2.iq;
  x(43) = x(45) = 0.0;
  x(47) = -twop::remaining(p2.id), x(48) = twop::remaining(p2.id);
  x(50) = (e.vx2 * ix2 + e.vy2 * iy2) * e.sb2, x(51) = (e.vy2 * ix2 - e.vx2 * iy2) * e.sb2;
  x(52) = std::hypot(p2.id, p2.iq);
  x(53) = x(54) = k(idc0);
  x(55) = x(57) = 0.0;
  x(56) = k(idc0) - k(G) * k(Vdcref);
  x(58) = k(Vdc0), x(59) = k(Vdcref);
  x(60) = k(Pnom) * k(idc0) * k(Vdc0);

  z[0] = blocks::initial_limit(x(16), k(Idmin_1), k(Idmax_1));
  z[1] = blocks::initial_limit(x(21), x(22), x(23));
  z[2] = blocks::initial_limit(x(17), x(22), x(23));
  z[3] = blocks::initial_limit(x(44), -1.0, 1.0);
  z[4] = blocks::initial_limit(x(41), k(Idmin_2), k(Idmax_2));
  z[5] = blocks::initial_limit(x(46), x(47), x(48));
  z[6] = blocks::initial_limit(x(42), x(47), x(48));

  for (std::int32_t j = 0; j < nbx; ++j) EQTYP[j] = 0;
  const Integrator unit = Integrator::of_time(1.0);
  EQTYP[5 - 1] = 61;
  unit.set(EQTYP, EQTC, 7, 11);
  Integrator::of_gain(k(Kip_1)).set(EQTYP, EQTC, 15, 19);
  const Integrator iq1 = Integrator::of_gain(k(Kiq_1));
  iq1.set(EQTYP, EQTC, 21, 21);
  iq1.set_limited(EQTYP, 21, 21, z[1]);
  Integrator::of_time(2.0 * k(Hdc_1)).set(EQTYP, EQTC, 28, 58);
  Integrator::of_time(2.0 * k(Hdc_2)).set(EQTYP, EQTC, 31, 59);
  EQTYP[36 - 1] = 62;
  unit.set(EQTYP, EQTC, 38, 36);
  const Integrator id2 = Integrator::of_gain(k(Kid_2));
  id2.set(EQTYP, EQTC, 45, 44);
  id2.set_limited(EQTYP, 45, 44, z[3]);
  const Integrator iq2 = Integrator::of_gain(k(Kiq_2));
  iq2.set(EQTYP, EQTC, 50, 46);
  iq2.set_limited(EQTYP, 50, 46, z[5]);
}

void update(Vec1<double> k, Vec1<double> x, std::int32_t* z, std::int32_t* EQTYP) {
  blocks::update_limiter(z[0], x(16), k(Idmin_1), k(Idmax_1));
  twop::update_integral_limit(z[1], Integrator::of_gain(k(Kiq_1)), x(20), x(21), x(22), x(23), EQTYP, 21, 21);
  blocks::update_limiter(z[2], x(17), x(22), x(23));
  twop::update_integral_limit(z[3], Integrator::of_gain(k(Kid_2)), x(43), x(44), -1.0, 1.0, EQTYP, 45, 44);
  blocks::update_limiter(z[4], x(41), k(Idmin_2), k(Idmax_2));
  twop::update_integral_limit(z[5], Integrator::of_gain(k(Kiq_2)), x(45), x(46), x(47), x(48), EQTYP, 50, 46);
  blocks::update_limiter(z[6], x(42), x(47), x(48));
}

}  // namespace

extern "C" void TWOP_DCL_WCL(HOVRIN_TWOP_MODEL_ARGS) {
  const Vec1<double> k{prm}, xs{x};
  const Terminal e{*sbase1, *sbase2, *vx1, *vy1, *vx2, *vy2, *omega1, *omega2};
  switch (*mode) {
    case 1:
      *NBX = nbx, *NBZ = 7, *NBDATA = 27, *NBPRM = 27;
      blocks::write_names(
          PRMNAME, {"R_1",     "L_1",     "Hdc_1",   "Snom_1",   "Kpp_1",    "Kip_1",   "Kwi_1",   "Kpq_1",
                    "Kiq_1",   "Kpw_1",   "Kiw_1",   "betaV_1",  "R_2",      "L_2",     "Hdc_2",   "Snom_2",
                    "Kpd_2",   "Kid_2",   "Kpq_2",   "Kiq_2",    "Kpw_2",    "Kiw_2",   "alpha2_2", "beta2_2",
                    "Pnom",    "R_dc",    "Vdc0",    "DeltaP",   "P0_1",     "Q0_1",    "V0_1",    "Idmin_1",
                    "Idmax_1", "Qref_2",  "V0_2",    "Idmin_2",  "Idmax_2",  "ix0_1",   "iy0_1",   "id0_1",
                    "iq0_1",   "vd0_1",   "vmd0_1",  "vmq0_1",   "idc0",     "Vdcref",  "ix0_2",   "iy0_2",
                    "id0_2",   "iq0_2",   "vd0_2",   "vmd0_2",   "vmq0_2",   "G"});
      twop::standard_positions(iy1pos, ix1pos, iy2pos, ix2pos);
      break;
    case 2:
      *NBOBS = 12;
      blocks::write_names(OBSNAME,
                          {"G", "P_1", "Q_1", "P_2", "Q_2", "vdc1", "vdc2", "PMW_1", "Pdc_1", "w_pll_1", "id_1", "iq_1"});
      break;
    case 3: initialise(twop::Refusal{name, name_len, "DCL_WCL"}, k, xs, z, EQTYP, EQTC, e); break;
    case 4: residuals(k, xs, z, Vec1<double>{f}, e); break;
    case 5: update(k, xs, z, EQTYP); break;
    case 6: {
      obs[0] = k(G);
      const std::int32_t from[] = {26, 27, 50, 51, 58, 59, 29, 60, 12, 7, 8};
      for (std::size_t i = 0; i < std::size(from); ++i) obs[i + 1] = xs(from[i]);
      break;
    }
    default: break;
  }
}
