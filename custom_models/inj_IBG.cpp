// Injector inj_IBG: an inverter-based generator, a current-controlled
// converter behind Rt + jXt synchronised by a PLL, with an active channel
// fed by a power order, voltage support by reactive current outside a dead
// band, a current limit giving priority to active current at normal voltage
// and to reactive current in a dip, an over-frequency reduction, and the
// protections: over-voltage, under- and over-frequency trips, a low-voltage
// ride-through trip on a voltage-time curve and reconnection after it.
//
//   Pord / max(Vm, 0.01) -> [-0.001, Ipmax] -> rate limit, lag Tg -> x F -> Ip
//   Iqref - dIq(Vm)      -> [Iqmin, Iqmax]  -> lag Tg            -> x F -> Iq
//   (Ip, Iq) in the PLL frame -> ix, iy;  F = Fvh Ffl Ffh Fr
//   Pord = P0 - (reduction of fm above fdP, held once fm reaches fhold)
//
// Frequencies are in Hz of the run's FNOM. Every intermediate signal is a
// state (80); trip latches and selectors are discrete variables (24). The
// data parameters (33) have no names; the derived ones (18) do. The state,
// residual and discrete numbers are those of the table of the model's
// documentation, slot k defining state k's neighbourhood as listed below.
#include <algorithm>
#include <cmath>

#include "components/converter_models.hpp"
#include "components/inverter_rules.hpp"
#include "components/model_blocks.hpp"
#include "core/settings.hpp"
#include "network/frequency.hpp"

namespace {

// Data parameters 1 to 33 come by position and have no names; vxlv to rate (34 to 51) are derived
// in mode 3 and named in mode 1.
enum Prm {
  Imax = 1, Inom, rIp, Tg, Tm, tLV1, tLV2, tLV3, Vhtrip, Tpll, Vpll, Vlv, Vlv1, Vlv2, fltrip, fhtrip, fdP, kdP, fhold,
  Trec, Rt, Xt, kqlv, kq1, kq2, Iqlv, Iqhv, Vdb1, Vdb2, kq2f, LVopt, IqOpt, Vlv0,
  vxlv, vylv, Vref, Pext, Iqref, Ipref, kpll, theta_PLL, Uplim, Downlim, Downlimdis, Uplimdelta, Downlimdel, Tlim,
  Uplimdis, downlimdis, ratemax, rate
};
// Each state's number is its index in x; mode 3 gives every one of the 80 a consistent initial
// value.
enum State {
  Ix = 1, Iy, vxt, vyt, Vt, theta, Vm, Vmf, Ip, Iq, Ipcmd, Iqcmd, Iqmax, Iqmin, Ipmax, Ipmin, IpcmdRaw, dwpll, dtheta,
  vq, vd, Pgen, Qgen, dIq, LvrtOk, NotCrossed, NotOver, Fvh, OverV, IqrefRaw, IpLag, IqLag, nVm, VmHt, Crossed, VmDb1,
  Pprio, one1, zero1, vxm, vym, fpu, fHz, fm, FlOk, Ffl, FhOk, Ffh, dPraw, dPlim, Pord, fmLow, one2, zero2, fmHigh,
  one3, zero3, one4, zero4, PllOn, VmPll, wpll, Tripped, tTrip, Fr, Frtemp, one5, NotTripped, tTripRec, dPheld,
  fmHold, Hold, one6, zero6, HoldW, dIpIn, tLv, dFrIn, PllInt, dPin
};
// The z index of each latch, selector and limiter; mode 3 seeds all 24 and mode 5 moves them
// between steps.
enum Discrete {
  z_Vmf = 1, z_Ipcmd, z_dIpIn, z_IpLag, z_Iqcmd, z_zone, z_lvrt, z_LvrtOk, z_tTrip, z_Frtemp, z_dFrIn, z_Fr, z_OverV,
  z_Fvh, z_Pprio, z_PllOn, z_FlOk, z_FhOk, z_Ffl, z_Ffh, z_dPlim, z_dPin, z_dPheld, z_Hold
};

// These must match the counts of the State and Discrete enums, since EQTYP is cleared over nbx
// entries.
constexpr std::int32_t nbx = 80, nbz = 24;

// Single-precision constants of the model, widened.
constexpr double f0001 = static_cast<double>(0.001f);
constexpr double f001 = static_cast<double>(0.01f);
constexpr double f0707 = static_cast<double>(0.707f);
// reduction_cap bounds the over-frequency reduction dPlim to [0, 999]; timer_cap bounds the trip
// timer tTrip to [0, 5].
constexpr double reduction_cap = 999.0, timer_cap = 5.0;

using P1 = blocks::Vec1<double>;
using Z1 = blocks::Vec1<std::int32_t>;
using namespace inverter;

// Turns a per-unit speed into rad/s; wpll and dwpll are in rad/s.
double two_pi_fnom() { return 2.0 * SETTINGS_mp_PI * FREQUENCY_mp_FNOM; }
// Tpll is scaled by 0.001 first: Tpll = 20 gives 0.02, so kp = 10 / 0.02 = 500 and ki = 25 /
// 0.0004 = 62500.
double pll_kp(const P1& p) { return 10.0 / (p(Tpll) * f0001); }
double pll_ki(const P1& p) { return 25.0 / ((p(Tpll) * f0001) * (p(Tpll) * f0001)); }

}  // namespace

// Mode 1 sizes and names, 2 names the observables, 3 initialises from the load-flow currents, 4
// writes all 80 residuals, 5 moves the discrete variables and EQTYP, 6 copies the observables.
void INJ_IBG(HOVRIN_INJ_MODEL_ARGS) {
  const P1 p{prm}, X{x}, F{f};
  const Z1 Z{z};
  const double fnom = FREQUENCY_mp_FNOM;
  switch (*mode) {
    case 1: {
      *NBX = nbx, *NBZ = nbz, *NBDATA = 33, *NBPRM = 18, *ixpos = Ix, *iypos = Iy;
      // PRMNAME is walked as 10-character records from record vxlv - 1 = 33, so only the 18
      // derived parameters receive names.
      fchar<10>* names = reinterpret_cast<fchar<10>*>(PRMNAME) + (vxlv - 1);
      for (const char* n : {"vxlv", "vylv", "Vref", "Pext", "Iqref", "Ipref", "kpll", "theta_PLL", "Uplim", "Downlim",
                            "Downlimdis", "Uplimdelta", "Downlimdel", "Tlim", "Uplimdis", "downlimdis", "ratemax",
                            "rate"})
        (names++)->assign(n);
      break;
    }
    case 2:
      *NBOBS = 16;
      // The order must match the shown array of mode 6; PLLPhaseAn is theta and fmfilt is fm.
      blocks::write_names(OBSNAME, {"Ip", "Iq", "Pgen", "Qgen", "Vm", "PLLPhaseAn", "fmfilt", "Fr", "Fvh", "Ffl", "Ffh",
                                    "Frtemp", "Ipcmd", "Vt", "wpll", "vq"});
      break;
    case 3: {
      const double ix0 = X(Ix), iy0 = X(Iy);
      // The converter terminal voltage is the bus voltage plus the drop of the initial current
      // across Rt + jXt.
      const double vx0 = *vx + p(Rt) * ix0 - p(Xt) * iy0, vy0 = *vy + p(Xt) * ix0 + p(Rt) * iy0;
      // Iq starts at 0, so all of P0 is carried by active current: ip0 = P0 / vt0.
      const double vt0 = std::hypot(vx0, vy0), P0 = vx0 * ix0 + vy0 * iy0, ip0 = P0 / vt0;
      // The angle of the terminal voltage in all four quadrants.
      const double th0 = std::atan2(vy0, vx0);
      // Since th0 is the angle of (vx0, vy0), vd0 equals vt0 and vq0 is 0 up to rounding.
      const double vd0 = vx0 * std::cos(th0) + vy0 * std::sin(th0), vq0 = vy0 * std::cos(th0) - vx0 * std::sin(th0);

      // Pext = -P0 makes residual 74 give Pord = P0 while no reduction is active; Iqref 0 matches
      // the zero initial Iq.
      p(vxlv) = vx0, p(vylv) = vy0, p(Vref) = vt0, p(Pext) = -P0, p(Iqref) = 0.0, p(Ipref) = ip0;
      p(kpll) = pll_kp(p);
      p(theta_PLL) = th0;
      // A Tg under 0.001 makes the active lag instantaneous, and its rate and upper limits become
      // the largest doubles.
      const bool lagged = p(Tg) >= f0001;
      if (lagged) {
        // Slot 11 has time constant Tg, so bounding its input dIpIn by Inom·rIp·Tg bounds the
        // slope of IpLag by Inom·rIp: Inom 1, rIp 0.5 gives 0.5 pu/s.
        p(ratemax) = p(Inom) * p(rIp) * p(Tg);
        p(Uplim) = 9999.0;
        p(Downlim) = -9999.0 * p(Tg) * f001;
      } else {
        p(Tg) = 0.0;
        p(ratemax) = p(Uplim) = renewable::largest;
        p(Downlim) = -renewable::largest * f001;
      }
      p(Downlimdis) = 0.0;
      p(Uplimdelta) = 9999.0 * f001;
      p(Downlimdel) = 0.0;
      p(Tlim) = f001;
      p(Uplimdis) = 0.0;
      p(downlimdis) = -9999.0;
      // Fr has time constant 0.01 and its input is bounded by 0.1 × 0.01 = 0.001, so Fr climbs at
      // most 0.1 per second: 10 s from 0 to 1 after reconnection.
      p(rate) = static_cast<double>(0.1f) * f001;

      X(vxt) = vx0, X(vyt) = vy0, X(Vt) = X(Vm) = X(Vmf) = vt0, X(theta) = th0;
      X(Ip) = X(Ipcmd) = X(IpcmdRaw) = X(IpLag) = ip0;
      X(Iq) = X(Iqcmd) = 0.0;
      // The headroom of an initial current above Inom is taken as none.
      X(Iqmax) = std::sqrt(std::max(p(Inom) * p(Inom) - ip0 * ip0, 0.0));
      X(Iqmin) = -X(Iqmax);
      X(Ipmax) = p(Inom), X(Ipmin) = -f0001;
      X(dwpll) = X(dtheta) = 0.0;
      X(vq) = vq0, X(vd) = vd0, X(Pgen) = P0, X(Qgen) = X(dIq) = 0.0;
      X(LvrtOk) = X(NotCrossed) = X(NotOver) = X(Fvh) = 1.0;
      X(OverV) = X(IqrefRaw) = X(IqLag) = 0.0;
      X(nVm) = -vt0, X(VmHt) = vt0 - p(Vhtrip), X(Crossed) = 0.0, X(VmDb1) = vt0 - p(Vdb1);
      X(Pprio) = X(one1) = 1.0, X(zero1) = 0.0;
      X(vxm) = vx0, X(vym) = vy0;
      // With vq0 at 0 this starts the frequency at 1 pu, and fm at FNOM Hz.
      X(fpu) = 1.0 + 0.5 * vq0;
      X(fHz) = X(fm) = fnom * X(fpu);
      X(FlOk) = X(Ffl) = X(FhOk) = X(Ffh) = 1.0;
      // Solves residual 65 for dPraw at the initial fm, using Pext = -P0.
      X(dPraw) = P0 * p(kdP) * (fnom * (1.0 + vq0) - p(fdP)) / fnom;
      X(dPlim) = 0.0, X(Pord) = P0;
      X(fmLow) = fnom - p(fltrip), X(one2) = 1.0, X(zero2) = 0.0, X(fmHigh) = p(fhtrip) - fnom;
      X(one3) = 1.0, X(zero3) = 0.0, X(one4) = 1.0, X(zero4) = 0.0;
      X(PllOn) = 1.0, X(VmPll) = vt0 - p(Vpll);
      // With vq0 at 0 both equal 2π FNOM, so residual 48 gives dwpll 0 at omega 1.
      X(wpll) = X(PllInt) = two_pi_fnom() + p(kpll) * vq0;
      X(Tripped) = X(tTrip) = 0.0;
      X(Fr) = X(Frtemp) = X(one5) = X(NotTripped) = 1.0;
      // Residual 29 at tTrip 0 gives tTripRec = -Trec.
      X(tTripRec) = -p(Trec), X(dPheld) = 0.0, X(fmHold) = fnom * (1.0 + vq0) - p(fhold);
      X(Hold) = 0.0, X(one6) = 1.0, X(zero6) = 0.0, X(HoldW) = 0.0, X(tLv) = 0.0;
      // Algebraic, consistent at 0.
      X(dIpIn) = X(dFrIn) = X(dPin) = 0.0;

      std::fill(EQTYP, EQTYP + nbx, 0);
      // Marks a slot as differential for a state with a time constant; every slot not marked stays
      // algebraic (0).
      auto differential = [&](int slot, int state, double tc) {
        EQTYP[slot - 1] = state;
        EQTC[slot - 1] = tc;
      };
      // Tm dVm/dt = Vt - Vm: the measured voltage lags the terminal voltage.
      differential(4, Vm, p(Tm));
      differential(17, IqLag, p(Tg));
      // The time constant is set now, but slot 11 turns differential only if IpLag starts inside
      // its limits (below).
      EQTC[10] = p(Tg);
      differential(45, theta, 1.0);
      differential(46, PllInt, 1.0);
      differential(50, vxm, p(Tm));
      differential(51, vym, p(Tm));
      // Slot 54 gives dfm/dt = fHz - fm, a 1 s frequency filter; slot 73 does the same for HoldW.
      differential(54, fm, 1.0);
      differential(73, HoldW, 1.0);
      // Slots 32 (Fr) and 68 (dPheld) are made differential just below, with time constant 0.01.
      EQTC[31] = EQTC[67] = f001;
      // Slot 22 (tLv) receives its type from ride_through_update; slot 26 (tTrip) is set below.
      EQTC[21] = EQTC[25] = 1.0;

      // Segment 1 holds Vmf at 0.01, keeping the division in residual 6 away from zero voltage.
      Z(z_Vmf) = vt0 < f001 ? 1 : 2;
      Z(z_Ipcmd) = 0;
      limiter_update(Z(z_Ipcmd), ip0, X(Ipmin), X(Ipmax));
      Z(z_dIpIn) = 0;
      Z(z_IpLag) = ip0 > p(Uplim) ? 1 : (ip0 < p(Downlim) ? -1 : 0);
      if (Z(z_IpLag) == 0) EQTYP[10] = IpLag;
      Z(z_Iqcmd) = 0;
      Z(z_zone) = zone_start(vt0, p(Vdb1), p(Vdb2));
      // Segment -1 makes residual 22 hold tLv at 0 until the curve logic starts the timer.
      Z(z_lvrt) = -1;
      Z(z_LvrtOk) = 1;
      Z(z_tTrip) = 0;
      EQTYP[25] = tTrip;
      // With Trec at or below 0 the selector ties Frtemp to the constant one5, so a trip never
      // removes the output lastingly.
      Z(z_Frtemp) = p(Trec) <= 0.0 ? 1 : 2;
      Z(z_dFrIn) = 0;
      Z(z_Fr) = 0;
      EQTYP[31] = Fr;
      Z(z_OverV) = vt0 < p(Vhtrip) ? 1 : 3;
      Z(z_Fvh) = 1;
      // Segment 1 gives priority to active current when Vm is at or above Vdb1.
      Z(z_Pprio) = vt0 >= p(Vdb1) ? 1 : 2;
      Z(z_PllOn) = vt0 >= p(Vpll) ? 1 : 2;
      // Both checks are made at FNOM because fm starts there.
      Z(z_FlOk) = fnom >= p(fltrip) ? 1 : 2;
      Z(z_FhOk) = p(fhtrip) >= fnom ? 1 : 2;
      Z(z_Ffl) = Z(z_Ffh) = 1;
      Z(z_dPlim) = 0;
      limiter_update(Z(z_dPlim), X(dPraw), 0.0, reduction_cap);
      Z(z_dPin) = Z(z_dPheld) = 0;
      EQTYP[67] = dPheld;
      Z(z_Hold) = fnom >= p(fhold) ? 1 : 2;
      break;
    }
    case 4: {
      const double c = std::cos(X(theta)), s = std::sin(X(theta));
      // A zero in any of the trip and reduction factors zeroes both current components.
      const double flags = X(Fvh) * X(Ffl) * X(Ffh) * X(Fr);
      // The reactive headroom that Ipcmd leaves under Imax; Imax 1.1 and Ipcmd 0.8 give sqrt(1.21
      // - 0.64) ≈ 0.755, and 0 once Ipcmd reaches Imax.
      const double s1 = std::sqrt(std::max(p(Imax) * p(Imax) - X(Ipcmd) * X(Ipcmd), 0.0));
      F(1) = *vx + p(Rt) * X(Ix) - p(Xt) * X(Iy) - X(vxt);
      F(2) = *vy + p(Xt) * X(Ix) + p(Rt) * X(Iy) - X(vyt);
      F(3) = X(Vt) - std::hypot(X(vxt), X(vyt));
      F(4) = X(Vt) - X(Vm);
      F(5) = Z(z_Vmf) == 1 ? f001 - X(Vmf) : X(Vm) - X(Vmf);
      F(6) = X(Pord) / X(Vmf) - X(IpcmdRaw);
      // Ipmin is fixed at -0.001, so the active command can hardly go negative.
      F(7) = X(Ipmin) + f0001;
      F(8) = held(Z(z_Ipcmd), X(Ipcmd), X(Ipcmd) - X(IpcmdRaw), X(Ipmin), X(Ipmax));
      F(9) = X(IpLag) * flags - X(Ip);
      F(10) = held(Z(z_dIpIn), X(dIpIn), X(dIpIn) - X(Ipcmd) + X(IpLag), p(Downlim), p(ratemax));
      F(11) = held(Z(z_IpLag), X(IpLag), X(dIpIn), p(Downlim), p(Uplim));
      // In a dip (Pprio 0) Iqmax is 0.707·Imax when IqOpt is 1 and Inom when IqOpt is 0.
      F(12) = X(Iqmax) - X(Pprio) * s1 -
              (1.0 - X(Pprio)) * (f0707 * p(Imax) * p(IqOpt) + (1.0 - p(IqOpt)) * p(Inom));
      F(13) = X(Pprio) * s1 + X(Iqmin) + (1.0 - X(Pprio)) * p(Inom);
      F(14) = p(Iqref) - X(dIq) - X(IqrefRaw);
      F(15) = held(Z(z_Iqcmd), X(Iqcmd), X(Iqcmd) - X(IqrefRaw), X(Iqmin), X(Iqmax));
      F(16) = flags * X(IqLag) - X(Iq);
      F(17) = X(Iqcmd) - X(IqLag);
      // At normal voltage Ipmax is Inom; in a dip it is what Iqcmd leaves of Imax.
      F(18) = X(Ipmax) - X(Pprio) * p(Inom) -
              (1.0 - X(Pprio)) * std::sqrt(std::max(p(Imax) * p(Imax) - X(Iqcmd) * X(Iqcmd), 0.0));
      switch (Z(z_zone)) {
        case 0: F(19) = X(dIq); break;
        // Zone -1 example: Iqlv 0, kq1 2, Vm 0.7, Vdb1 0.9, IqOpt 1, kqlv 0, Inom 1 give dIq =
        // -0.4, so IqrefRaw = +0.4.
        case -1: F(19) = X(dIq) + (p(Iqlv) - (X(Vm) - p(Vdb1)) * p(kq1)) * (p(IqOpt) + p(kqlv)) * p(Inom); break;
        default: F(19) = X(dIq) - (p(Iqhv) + p(kq2) * p(kq2f) * (X(Vm) - p(Vdb2))) * p(Inom); break;
      }
      F(20) = X(nVm) + X(Vm);
      F(21) = Z(z_lvrt) == 1 ? X(Crossed) - 1.0 : X(Crossed);
      // In segment 0 the residual 1 on the differential slot makes tLv a clock running at one per
      // second.
      F(22) = Z(z_lvrt) == -1 ? X(tLv) : (Z(z_lvrt) == 0 ? 1.0 : 0.0);
      F(23) = X(NotCrossed) - 1.0 + X(Crossed);
      F(24) = Z(z_LvrtOk) == 1 ? X(LvrtOk) - 1.0 : X(LvrtOk);
      // LvrtOk and Tripped are complements; tTrip then integrates Tripped up to timer_cap.
      F(25) = X(Tripped) - 1.0 + X(LvrtOk);
      F(26) = held(Z(z_tTrip), X(tTrip), X(Tripped), 0.0, timer_cap);
      F(27) = X(one5) - 1.0;
      F(28) = X(NotTripped) - 1.0 + X(Tripped);
      // tTripRec changes sign Trec seconds after a trip starts, which the selector in mode 5
      // reads.
      F(29) = p(Trec) + X(tTripRec) - X(tTrip);
      F(30) = Z(z_Frtemp) == 1 ? X(Frtemp) - X(one5) : X(Frtemp) - X(NotTripped);
      F(31) = held(Z(z_dFrIn), X(dFrIn), X(dFrIn) - X(Frtemp) + X(Fr), p(Downlim), p(rate));
      F(32) = held(Z(z_Fr), X(Fr), X(dFrIn), p(Downlimdis), p(Uplim));
      F(33) = p(Vhtrip) - X(Vm) + X(VmHt);
      // OverV is 0 in segment 1 and 1 in segment 3.
      F(34) = Z(z_OverV) == 1 ? -X(OverV) : 1.0 - X(OverV);
      F(35) = X(NotOver) - 1.0 + X(OverV);
      F(36) = Z(z_Fvh) == 1 ? X(Fvh) - 1.0 : X(Fvh);
      F(37) = X(VmDb1) - X(Vm) + p(Vdb1);
      F(38) = X(one1) - 1.0;
      F(39) = X(zero1);
      F(40) = Z(z_Pprio) == 1 ? X(Pprio) - X(one1) : X(Pprio) - X(zero1);
      F(41) = X(one4) - 1.0;
      F(42) = X(zero4);
      F(43) = p(Vpll) + X(VmPll) - X(Vm);
      F(44) = Z(z_PllOn) == 1 ? X(PllOn) - X(one4) : X(PllOn) - X(zero4);
      F(45) = X(dtheta);
      F(46) = pll_ki(p) * X(vq);
      // wpll = PllInt + kp·vq, the proportional-integral PLL speed in rad/s.
      F(47) = X(PllInt) - X(wpll) + pll_kp(p) * X(vq);
      F(48) = X(dwpll) - X(wpll) + two_pi_fnom() * *omega;
      // With PllOn 0 the angle rate is zero and theta stays where it was.
      F(49) = X(dtheta) - X(PllOn) * X(dwpll);
      F(50) = X(vxt) - X(vxm);
      F(51) = X(vyt) - X(vym);
      F(52) = X(fpu) - X(wpll) / two_pi_fnom();
      F(53) = X(fHz) - fnom * X(fpu);
      F(54) = X(fHz) - X(fm);
      F(55) = X(one2) - 1.0;
      F(56) = X(zero2);
      F(57) = p(fltrip) + X(fmLow) - X(fm);
      F(58) = Z(z_FlOk) == 1 ? X(FlOk) - X(one2) : X(FlOk) - X(zero2);
      F(59) = X(one3) - 1.0;
      F(60) = X(zero3);
      F(61) = X(fmHigh) - p(fhtrip) + X(fm);
      F(62) = Z(z_FhOk) == 1 ? X(FhOk) - X(one3) : X(FhOk) - X(zero3);
      F(63) = Z(z_Ffl) == 1 ? X(Ffl) - 1.0 : X(Ffl);
      F(64) = Z(z_Ffh) == 1 ? X(Ffh) - 1.0 : X(Ffh);
      // dPraw = kdP·P0·(fm - fdP)/FNOM: at FNOM 50, fdP 50.2, fm 50.7 and kdP 40 it is 0.4·P0.
      F(65) = (X(fm) - p(fdP)) * p(kdP) * p(Pext) / fnom + X(dPraw);
      F(66) = held(Z(z_dPlim), X(dPlim), X(dPlim) - X(dPraw), 0.0, reduction_cap);
      F(67) = held(Z(z_dPin), X(dPin), X(dPin) - X(dPlim) + X(dPheld), p(Downlimdel), p(Uplimdelta));
      F(68) = held(Z(z_dPheld), X(dPheld), X(dPin), p(Downlimdel), p(Uplimdelta));
      F(69) = X(one6) - 1.0;
      F(70) = X(zero6);
      F(71) = p(fhold) + X(fmHold) - X(fm);
      F(72) = Z(z_Hold) == 1 ? X(Hold) - X(one6) : X(Hold) - X(zero6);
      F(73) = X(Hold) - X(HoldW);
      // Pord = P0 - dPlim while HoldW is 0 and P0 - dPheld at 1; the 1 s lag on HoldW blends the
      // two.
      F(74) = X(Pord) + p(Pext) + (1.0 - X(HoldW)) * X(dPlim) + X(HoldW) * X(dPheld);
      F(75) = X(vd) - X(vxm) * c - X(vym) * s;
      // vd and vq come from the filtered voltages vxm, vym in the PLL frame.
      F(76) = X(vq) + X(vxm) * s - X(vym) * c;
      F(77) = X(Pgen) - X(Ip) * X(vd);
      F(78) = X(Qgen) - X(vd) * X(Iq);
      // Rotates (Ip, Iq) from the PLL frame into the network's x-y axes.
      F(79) = X(Ix) - X(Ip) * c - X(Iq) * s;
      F(80) = X(Iy) - X(Ip) * s + X(Iq) * c;
      break;
    }
    case 5: {
      // The switch at 0.01 matches the floor in residual 5.
      if (Z(z_Vmf) == 1 && X(Vm) > f001) Z(z_Vmf) = 2;
      else if (Z(z_Vmf) == 2 && X(Vm) < f001) Z(z_Vmf) = 1;
      limiter_update(Z(z_Ipcmd), X(IpcmdRaw), X(Ipmin), X(Ipmax));
      rate_update(Z(z_dIpIn), X(dIpIn), X(Ipcmd) - X(IpLag), p(Downlim), p(ratemax));
      // Updates EQTYP[10] in place, making slot 11 differential or algebraic as IpLag leaves or
      // rejoins its limits.
      lag_limit_update(Z(z_IpLag), EQTYP[10], IpLag, X(IpLag), X(dIpIn), p(Downlim), p(Uplim));
      limiter_update(Z(z_Iqcmd), X(IqrefRaw), X(Iqmin), X(Iqmax));
      zone_update(Z(z_zone), X(Vm), p(Vdb1), p(Vdb2));
      {
        // V2 and V3 of the curve option LVopt, used as a weight.
        const double v2 = p(LVopt) * p(Vlv1) + (1.0 - p(LVopt)) * p(Vlv0);
        const double v3 = p(LVopt) * p(Vlv2) + (1.0 - p(LVopt)) * p(Vlv0);
        const RideThroughCurve curve{p(Vlv), v2, v3, p(tLV1), p(tLV2), p(tLV3)};
        // The voltage given to the curve is Vm, recovered as -nVm.
        ride_through_update(Z(z_lvrt), EQTYP[21], tLv, -X(nVm), X(tLv), curve);
      }
      latch_update(Z(z_LvrtOk), X(NotCrossed));
      lag_limit_update(Z(z_tTrip), EQTYP[25], tTrip, X(tTrip), X(Tripped), 0.0, timer_cap);
      // Once tTripRec changes sign, Frtemp switches between one5 and NotTripped.
      Z(z_Frtemp) = sign_selector(X(tTripRec));
      rate_update(Z(z_dFrIn), X(dFrIn), X(Frtemp) - X(Fr), p(Downlim), p(rate));
      lag_limit_update(Z(z_Fr), EQTYP[31], Fr, X(Fr), X(dFrIn), p(Downlimdis), p(Uplim));
      // Over-voltage is flagged once VmHt reaches 0, meaning Vm at or above Vhtrip.
      Z(z_OverV) = X(VmHt) < 0.0 ? 1 : 3;
      latch_update(Z(z_Fvh), X(NotOver));
      Z(z_Pprio) = sign_selector(X(VmDb1));
      Z(z_PllOn) = sign_selector(X(VmPll));
      Z(z_FlOk) = sign_selector(X(fmLow));
      Z(z_FhOk) = sign_selector(X(fmHigh));
      latch_update(Z(z_Ffl), X(FlOk));
      latch_update(Z(z_Ffh), X(FhOk));
      limiter_update(Z(z_dPlim), X(dPraw), 0.0, reduction_cap);
      rate_update(Z(z_dPin), X(dPin), X(dPlim) - X(dPheld), p(Downlimdel), p(Uplimdelta));
      lag_limit_update(Z(z_dPheld), EQTYP[67], dPheld, X(dPheld), X(dPin), p(Downlimdel), p(Uplimdelta));
      Z(z_Hold) = sign_selector(X(fmHold));
      break;
    }
    case 6: {
      // The order follows the names written in mode 2.
      const State shown[] = {Ip, Iq, Pgen, Qgen, Vm, theta, fm, Fr, Fvh, Ffl, Ffh, Frtemp, Ipcmd, Vt, wpll, vq};
      for (std::size_t k = 0; k < std::size(shown); ++k) obs[k] = X(shown[k]);
      break;
    }
    default:
      break;
  }
}
