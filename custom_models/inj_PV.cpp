// Injector INJ_PV: a photovoltaic plant behind a current-controlled
// inverter. The inverter-based generator (inj_IBG) in another arrangement:
// a proportional PLL whose frequency ignores the island speed, the trip
// flags applied before the current lags, a reconnection without ramp, the
// priority threshold fixed at 0.9 pu, the active current cut by kdip and the
// reactive reference scaled by 1 - kdip during dips, a reactive reference
// taken from the load flow (dropped above 1.1 pu), and a voltage PI acting
// during dips.
//
//   Pord / max(Vm, 0.01) -> [-0.001, Ipmax] x F x dip -> rate limit, lag Tg -> Ip
//   Iqref (x 1 above 1.1 pu: 0; x (1 - kdip) below 0.9 pu) - support + IqOpt2 PI(Vref - Vm)
//       -> [Iqmin, Iqmax] x F -> lag Tg -> Iq;  F = Fr Fvh Ffl Ffh
//
// Frequencies are in Hz of the run's FNOM. States (92), discrete variables
// (25) and residuals are numbered as in the model's documentation. The data
// parameters (34) have no names; the derived ones (10) do. No built-in list
// names this model: it is reached through its routine only.
#include <algorithm>
#include <cmath>

#include "components/converter_models.hpp"
#include "components/inverter_rules.hpp"
#include "components/model_blocks.hpp"
#include "core/settings.hpp"
#include "network/frequency.hpp"

namespace {

// Parameter indices, 1-based: the first 34 (Imax to kdip) are the data values in record order, and
// the last 10 (from vxlv) are the derived parameters that mode 3 writes.
enum Prm {
  Imax = 1, Inom, rIp, Tg, Tm, tLV1, tLV2, tLV3, Vhtrip, Kpll, Vpll, Vlv, Vlv1, Vlv2, fltrip, fhtrip, fdP, kdP, fhold,
  Trec, Rt, Xt, kqlv, kq1, kq2, Iqlv, Iqhv, Vdb1, Vdb2, kq2f, LVopt, IqOpt, IqOpt2, kdip,
  vxlv, vylv, Iqref, Pext, Uplim, Downlim, Vref, Uplimdelta, Downlimdel, Tlim
};
// State indices, 1-based, with the injector currents Ix and Iy first; nbx must equal the last
// value.
enum State {
  Ix = 1, Iy, Qt, theta, Vt, Vm, Vmf, Ip, Iq, IpOrd, IqOrd, Iqmax, Iqmin, Ipmax, Ipmin, IpcmdRaw, dw, ndw, nvq, vd,
  Pgen, Qgen, dIq, LvrtOk, NotCrossed, NotOver, Fvh, OverV, Ipcmd, Iqcmd, nVm, VtHt, Crossed, IqrefRaw, VmDip, Pprio,
  one1, zero1, vxt, vyt, vxm, vym, IqrefHv, IqrefDip, IqrefUse, fpu, fHz, fm, FlOk, Ffl, FhOk, Ffh, dPraw, dPlim, Pord,
  fmLow, one2, zero2, fmHigh, one3, zero3, one4, zero4, NotHv, VmHv, one5, zero5, PllOn, VmPll, dtheta, Tripped,
  tTrip, Fr, one6, NotTripped, tTripRec, verr, vctl, IqrefLim, dPheld, fmHold, Hold, one7, zero7, one8, dipKeep,
  dipF, dIpIn, tLv, PllInt, dPin, vint
};
// Discrete variable indices, 1-based; nbz must equal the last value.
enum Discrete {
  z_Vmf = 1, z_Ipcmd, z_dip, z_dIpIn, z_Ip, z_Iqcmd, z_zone, z_lvrt, z_LvrtOk, z_tTrip, z_Fr, z_OverV, z_Fvh, z_Pprio,
  z_PllOn, z_IqrefUse, z_NotHv, z_FlOk, z_FhOk, z_Ffl, z_Ffh, z_dPlim, z_dPin, z_dPheld, z_Hold
};

constexpr std::int32_t nbx = 92, nbz = 25;

// These thresholds go through float, so each one carries the single-precision rounding of its
// decimal (0.9f widened to double is not exactly 0.9); the comparisons and residuals use those
// rounded values.
constexpr double f0001 = static_cast<double>(0.001f);
constexpr double f001 = static_cast<double>(0.01f);
constexpr double f0707 = static_cast<double>(0.707f);
constexpr double f08 = static_cast<double>(0.8f);
constexpr double f09 = static_cast<double>(0.9f);
constexpr double f11 = static_cast<double>(1.1f);
// reduction_cap is the upper bound of the frequency power reduction dPlim, and timer_cap caps the
// trip timer tTrip.
constexpr double reduction_cap = 999.0, timer_cap = 5.0;
// The same gain scales the integral input (residual 82) and the proportional path (residual 83) of
// the voltage PI.
constexpr double vctl_gain = 10.0;

using P1 = blocks::Vec1<double>;
using Z1 = blocks::Vec1<std::int32_t>;
using namespace inverter;

// Current headroom under Imax (s1) or Inom (s2) once u is used. The max with 0 gives 0 rather than
// NaN when u exceeds the rating; for example, Imax 1.2 and u 1.0 give sqrt(0.44) ≈ 0.663.
double s1(const P1& p, double u) { return std::sqrt(std::max(p(Imax) * p(Imax) - u * u, 0.0)); }
double s2(const P1& p, double u) { return std::sqrt(std::max(p(Inom) * p(Inom) - u * u, 0.0)); }

}  // namespace

// The simulator's mode selects the task: 1 sizes and names the parameters, 2 names the
// observables, 3 initialises from the load flow, 4 evaluates the residuals, 5 updates the discrete
// variables, and 6 copies the observables.
void INJ_PV(HOVRIN_INJ_MODEL_ARGS) {
  const P1 p{prm}, X{x}, F{f};
  const Z1 Z{z};
  const double fnom = FREQUENCY_mp_FNOM;
  switch (*mode) {
    case 1: {
      *NBX = nbx, *NBZ = nbz, *NBDATA = 34, *NBPRM = 10, *ixpos = Ix, *iypos = Iy;
      // PRMNAME is read as 10-character fields, and writing starts at the slot of vxlv, so only
      // the 10 derived parameters get names.
      fchar<10>* names = reinterpret_cast<fchar<10>*>(PRMNAME) + (vxlv - 1);
      for (const char* n :
           {"vxlv", "vylv", "Iqref", "Pext", "Uplim", "Downlim", "Vref", "Uplimdelta", "Downlimdel", "Tlim"})
        (names++)->assign(n);
      break;
    }
    case 2:
      *NBOBS = 19;
      // This order must match the shown array in mode 6, which fills obs by position.
      blocks::write_names(OBSNAME, {"Ip", "Iq", "PLLPhaseAn", "Pgen", "Qgen", "Qreal", "Vm", "Vt", "Ipmax", "Iqmax",
                                    "Iqadd", "Iqext", "Iqcmd", "Ptot", "deltaPlim", "deltaPfin", "deltaP", "fmfilt",
                                    "fm"});
      break;
    case 3: {
      const double ix0 = X(Ix), iy0 = X(Iy);
      // The terminal voltage is the bus voltage plus the drop across Rt + jXt carried by the
      // load-flow current.
      const double vx0 = *vx + p(Rt) * ix0 - p(Xt) * iy0, vy0 = *vy + p(Xt) * ix0 + p(Rt) * iy0;
      const double vt0 = std::hypot(vx0, vy0);
      // The angle of the terminal voltage in all four quadrants.
      const double th0 = std::atan2(vy0, vx0), S = std::sin(th0), C = std::cos(th0);
      // The current is split along the terminal voltage angle: ip0 is in phase and iq0 is the
      // quadrature part, so Q = vt0 * iq0 (compare Qt below).
      const double ip0 = ix0 * C + iy0 * S, iq0 = ix0 * S - iy0 * C, P0 = vx0 * ix0 + vy0 * iy0;

      // The derived parameters freeze the load-flow point: the reactive reference, the active
      // power order, and the voltage setpoint of the PI.
      p(vxlv) = vx0, p(vylv) = vy0, p(Iqref) = iq0, p(Pext) = P0, p(Vref) = vt0;
      // Ip's residual is Tg dIp/dt = dIpIn, with dIpIn capped at rIp*Tg. That makes rIp a rate in
      // pu/s: rIp 0.5 and Tg 0.02 give a cap of 0.01 and dIp/dt ≤ 0.5.
      if (p(Tg) >= f0001) {
        p(rIp) *= p(Tg);
        p(Uplim) = 9999.0;
        p(Downlim) = -9999.0 * p(Tg);
      } else {
        // Instantaneous currents: no lag, no rate limit.
        p(Tg) = 0.0;
        p(rIp) = p(Uplim) = renewable::largest;
        p(Downlim) = -renewable::largest;
      }
      // dPheld has time constant 0.01 (EQTC[75]), so a dPin cap of 99.99 allows about 9999 per
      // second. The lower bound 0 keeps dPin from going negative.
      p(Uplimdelta) = 9999.0 * f001;
      p(Downlimdel) = 0.0;
      p(Tlim) = f001;

      // Terminal reactive power, the same expression that residual 1 keeps.
      X(Qt) = vy0 * ix0 - vx0 * iy0;
      X(theta) = th0;
      X(Vt) = X(Vm) = X(Vmf) = vt0;
      X(Ip) = X(IpOrd) = X(Ipcmd) = ip0;
      X(Iq) = X(IqOrd) = X(Iqcmd) = X(IqrefRaw) = X(IqrefLim) = iq0;
      X(IqrefHv) = X(IqrefUse) = iq0;
      // The dip reference at its equation's value, so that the start is an
      // equilibrium whatever kdip.
      X(IqrefDip) = (1.0 - p(kdip)) * iq0;
      // An initial current beyond a rating leaves no headroom.
      X(Iqmax) = s2(p, ip0);
      // The initial limits repeat residuals 14 and 15 with Pprio 1.
      X(Iqmin) = -s1(p, ip0);
      // Ipmin is held at -0.001 by residual 6.
      X(Ipmax) = p(Inom), X(Ipmin) = -f0001;
      // Residual 5 at the start point: Pord = P0 and Vmf = vt0.
      X(IpcmdRaw) = P0 / vt0;
      // Since th0 is the terminal angle, nvq = vt0 (C S - S C) = 0. ndw, PllInt and dw therefore
      // start at 0, fpu at 1 and fHz at fnom.
      X(nvq) = vx0 * S - vy0 * C;
      X(ndw) = X(PllInt) = p(Kpll) * X(nvq);
      X(dw) = X(dtheta) = -X(ndw);
      X(vd) = vx0 * C + vy0 * S;
      X(Pgen) = ip0 * X(vd), X(Qgen) = X(vd) * iq0;
      X(dIq) = 0.0;
      X(LvrtOk) = X(NotCrossed) = X(NotOver) = X(Fvh) = 1.0;
      X(OverV) = 0.0;
      X(nVm) = -vt0, X(VtHt) = vt0 - p(Vhtrip), X(Crossed) = 0.0, X(VmDip) = vt0 - f09;
      X(Pprio) = X(one1) = 1.0, X(zero1) = 0.0;
      X(vxt) = X(vxm) = vx0, X(vyt) = X(vym) = vy0;
      X(fpu) = 1.0 - 0.5 * X(nvq);
      X(fHz) = X(fm) = fnom * X(fpu);
      X(FlOk) = X(Ffl) = X(FhOk) = X(Ffh) = 1.0;
      // Residual 73 with fm = fnom; a negative value is clamped to 0 by the dPlim limiter.
      X(dPraw) = (fnom * (1.0 - X(nvq)) - p(fdP)) * p(kdP) * P0 / fnom;
      X(dPlim) = 0.0, X(Pord) = P0;
      // Margins to the frequency trip levels, positive inside the band; the initial sign sets
      // z_FlOk and z_FhOk.
      X(fmLow) = fnom * *omega - p(fltrip), X(one2) = 1.0, X(zero2) = 0.0;
      X(fmHigh) = p(fhtrip) - fnom * *omega, X(one3) = 1.0, X(zero3) = 0.0;
      X(one4) = 1.0, X(zero4) = 0.0, X(NotHv) = 1.0, X(VmHv) = f11 - vt0, X(one5) = 1.0, X(zero5) = 0.0;
      X(PllOn) = 1.0, X(VmPll) = vt0 - p(Vpll);
      // tTripRec = tTrip - Trec, so with no trip time accumulated it starts at -Trec.
      X(Tripped) = X(tTrip) = 0.0, X(Fr) = X(one6) = X(NotTripped) = 1.0, X(tTripRec) = -p(Trec);
      X(verr) = X(vctl) = 0.0, X(dPheld) = 0.0, X(fmHold) = fnom * (1.0 - X(nvq)) - p(fhold);
      X(Hold) = 0.0, X(one7) = 1.0, X(zero7) = 0.0, X(one8) = 1.0, X(dipKeep) = 1.0 - p(kdip), X(dipF) = 1.0;
      X(tLv) = 0.0, X(vint) = 0.0;
      // Algebraic, consistent at 0.
      X(dIpIn) = X(dPin) = 0.0;

      // EQTYP 0 marks a residual slot as algebraic. A differential slot stores its state index and
      // time constant in EQTC. Slots are residual numbers minus 1.
      std::fill(EQTYP, EQTYP + nbx, 0);
      auto differential = [&](int slot, int state, double tc) {
        EQTYP[slot - 1] = state;
        EQTC[slot - 1] = tc;
      };
      // Residual 3 is then Tm dVm/dt = Vt - Vm.
      differential(3, Vm, p(Tm));
      // Residual 20 is Tg dIq/dt = IqOrd - Iq, the reactive lag.
      differential(20, Iq, p(Tg));
      // The time constant of Ip (residual 13); its type is set by lag_limit_update below and in
      // mode 5.
      EQTC[12] = p(Tg);
      // Unit time constant for the ride-through timer tLv (residual 25), whose type
      // ride_through_update sets in mode 5.
      EQTC[24] = 1.0;
      // dtheta is integrated into theta; residual 49 is 0, so PllInt keeps its initial value and
      // the PLL is proportional only.
      differential(46, theta, 1.0);
      differential(49, PllInt, 1.0);
      differential(51, vxm, p(Tm));
      differential(52, vym, p(Tm));
      // fm follows fHz with a 1 s lag, and vint integrates 10 * verr.
      differential(62, fm, 1.0);
      EQTC[75] = f001;
      differential(82, vint, 1.0);

      // Branch 1 holds Vmf at 0.01, so residual 5 never divides by a voltage below that; branch 2
      // makes Vmf follow Vm.
      Z(z_Vmf) = vt0 < f001 ? 1 : 2;
      Z(z_Ipcmd) = 0;
      limiter_update(Z(z_Ipcmd), X(IpcmdRaw), X(Ipmin), X(Ipmax));
      // All three selectors use the sign of VmDip = Vm - 0.9. In the residuals, 1 picks the
      // undisturbed branch: Pprio 1, dipF 1, and IqrefUse from IqrefHv.
      Z(z_dip) = Z(z_Pprio) = Z(z_IqrefUse) = sign_selector(X(VmDip));
      Z(z_dIpIn) = 0;
      Z(z_Ip) = 0;
      // When Ip starts inside its limits (z 0), its slot becomes differential in Ip.
      lag_limit_update(Z(z_Ip), EQTYP[12], Ip, X(Ip), X(dIpIn), p(Downlim), p(Uplim));
      if (Z(z_Ip) == 0) EQTYP[12] = Ip;
      Z(z_Iqcmd) = 0;
      limiter_update(Z(z_Iqcmd), X(IqrefLim), X(Iqmin), X(Iqmax));
      Z(z_zone) = zone_start(vt0, p(Vdb1), p(Vdb2));
      // With -1, residual 25 is tLv itself; with 0 it is 1, which makes tLv a unit-rate timer.
      Z(z_lvrt) = -1;
      Z(z_LvrtOk) = Z(z_Fvh) = Z(z_Ffl) = Z(z_Ffh) = 1;
      Z(z_tTrip) = 0;
      // Residual 29 integrates Tripped into tTrip, bounded to [0, timer_cap].
      differential(29, tTrip, 1.0);
      Z(z_Fr) = sign_selector(X(tTripRec));
      // 1 (Vt below Vhtrip) forces OverV to 0; 3 forces it to 1.
      Z(z_OverV) = X(VtHt) < 0.0 ? 1 : 3;
      Z(z_PllOn) = sign_selector(X(VmPll));
      Z(z_NotHv) = sign_selector(X(VmHv));
      Z(z_FlOk) = sign_selector(X(fmLow));
      Z(z_FhOk) = sign_selector(X(fmHigh));
      Z(z_dPlim) = 0;
      limiter_update(Z(z_dPlim), X(dPraw), 0.0, reduction_cap);
      Z(z_dPin) = Z(z_dPheld) = 0;
      EQTYP[75] = dPheld;
      Z(z_Hold) = sign_selector(X(fmHold));
      break;
    }
    case 4: {
      const double c = std::cos(X(theta)), s = std::sin(X(theta));
      // Any trip flag at 0 zeroes both orders (residuals 8 and 19) upstream of the rate limit and
      // the lags.
      const double flags = X(Fr) * X(Fvh) * X(Ffl) * X(Ffh);
      F(1) = X(Qt) - X(vyt) * X(Ix) + X(vxt) * X(Iy);
      F(2) = X(Vt) - std::hypot(X(vyt), X(vxt));
      F(3) = X(Vt) - X(Vm);
      F(4) = Z(z_Vmf) == 1 ? f001 - X(Vmf) : X(Vm) - X(Vmf);
      // For example, Pord 0.8 over Vmf 0.5 gives IpcmdRaw 1.6, which the limiter of residual 7
      // then clips to Ipmax.
      F(5) = X(Pord) / X(Vmf) - X(IpcmdRaw);
      F(6) = X(Ipmin) + f0001;
      F(7) = held(Z(z_Ipcmd), X(Ipcmd), X(Ipcmd) - X(IpcmdRaw), X(Ipmin), X(Ipmax));
      F(8) = X(Ipcmd) * flags * X(dipF) - X(IpOrd);
      F(9) = X(one8) - 1.0;
      // dipKeep = 1 - kdip is the active-current factor used while the dip branch holds.
      F(10) = X(dipKeep) - 1.0 + p(kdip);
      F(11) = Z(z_dip) == 1 ? X(dipF) - X(one8) : X(dipF) - X(dipKeep);
      // The rate limit on the Ip error uses the Tg-scaled bounds from mode 3.
      F(12) = held(Z(z_dIpIn), X(dIpIn), X(dIpIn) - X(IpOrd) + X(Ip), p(Downlim), p(rIp));
      F(13) = held(Z(z_Ip), X(Ip), X(dIpIn), p(Downlim), p(Uplim));
      // Pprio 1 gives s2(IpOrd). Pprio 0 weights the options: IqOpt 1 gives 0.707 Imax, both
      // options 0 give Imax, and IqOpt2 1 with IqOpt 0 gives s1(IpOrd).
      F(14) = X(Iqmax) -
              (1.0 - X(Pprio)) *
                  ((f0707 * p(IqOpt) + (1.0 - p(IqOpt)) * (1.0 - p(IqOpt2))) * p(Imax) + p(IqOpt2) * s1(p, X(IpOrd))) -
              X(Pprio) * s2(p, X(IpOrd));
      // In normal operation Iqmin is -s1(IpOrd); during a dip (Pprio 0) it is -Inom.
      F(15) = X(Pprio) * s1(p, X(IpOrd)) + X(Iqmin) + p(Inom) * (1.0 - X(Pprio));
      F(16) = X(IqrefUse) - X(dIq) - X(IqrefRaw);
      // The voltage PI output vctl is added only with IqOpt2 and during a dip.
      F(17) = X(IqrefLim) - X(IqrefRaw) - p(IqOpt2) * (1.0 - X(Pprio)) * X(vctl);
      F(18) = held(Z(z_Iqcmd), X(Iqcmd), X(Iqcmd) - X(IqrefLim), X(Iqmin), X(Iqmax));
      F(19) = flags * X(Iqcmd) - X(IqOrd);
      // Active priority gives Inom; during a dip Ipmax becomes s1(IqOrd), the headroom left by the
      // reactive order.
      F(20) = X(IqOrd) - X(Iq);
      F(21) = X(Ipmax) - p(Inom) * X(Pprio) - (1.0 - X(Pprio)) * s1(p, X(IqOrd));
      // Zone 0 is the deadband with no support. In case -1 (below Vdb1), take Iqlv 0, Vm 0.5, Vdb1
      // 0.9, kq1 2 and a factor of 1: dIq = -0.8, so IqrefRaw rises by 0.8.
      switch (Z(z_zone)) {
        case 0: F(22) = X(dIq); break;
        case -1:
          F(22) = X(dIq) + (p(Iqlv) * p(Inom) - (X(Vm) - p(Vdb1)) * p(kq1)) * (p(IqOpt) + p(IqOpt2) + p(kqlv));
          break;
        default: F(22) = X(dIq) - p(kq2) * p(kq2f) * (X(Vm) - p(Vdb2)) - p(Iqhv) * p(Inom); break;
      }
      F(23) = X(nVm) + X(Vm);
      F(24) = Z(z_lvrt) == 1 ? X(Crossed) - 1.0 : X(Crossed);
      F(25) = Z(z_lvrt) == -1 ? X(tLv) : (Z(z_lvrt) == 0 ? 1.0 : 0.0);
      F(26) = X(NotCrossed) - 1.0 + X(Crossed);
      F(27) = Z(z_LvrtOk) == 1 ? X(LvrtOk) - 1.0 : X(LvrtOk);
      // Tripped = 1 - LvrtOk, and that value drives the trip timer.
      F(28) = X(Tripped) - 1.0 + X(LvrtOk);
      F(29) = held(Z(z_tTrip), X(tTrip), X(Tripped), 0.0, timer_cap);
      F(30) = X(one6) - 1.0;
      F(31) = X(NotTripped) - 1.0 + X(Tripped);
      F(32) = p(Trec) + X(tTripRec) - X(tTrip);
      // The sign of tTripRec (trip time past Trec) selects between forcing Fr to 1 and following
      // NotTripped; no ramp is applied.
      F(33) = Z(z_Fr) == 1 ? X(Fr) - X(one6) : X(Fr) - X(NotTripped);
      F(34) = p(Vhtrip) - X(Vt) + X(VtHt);
      F(35) = Z(z_OverV) == 1 ? -X(OverV) : 1.0 - X(OverV);
      F(36) = X(NotOver) - 1.0 + X(OverV);
      F(37) = Z(z_Fvh) == 1 ? X(Fvh) - 1.0 : X(Fvh);
      F(38) = X(VmDip) + f09 - X(Vm);
      F(39) = X(one1) - 1.0;
      F(40) = X(zero1);
      // Pprio switches between the constants one1 and zero1, so it is exactly 1 or 0.
      F(41) = Z(z_Pprio) == 1 ? X(Pprio) - X(one1) : X(Pprio) - X(zero1);
      F(42) = X(one5) - 1.0;
      F(43) = X(zero5);
      F(44) = p(Vpll) + X(VmPll) - X(Vm);
      F(45) = Z(z_PllOn) == 1 ? X(PllOn) - X(one5) : X(PllOn) - X(zero5);
      F(46) = X(dtheta);
      F(47) = X(ndw) + X(dw);
      // Below Vpll, PllOn 0 stops the angle from moving.
      F(48) = X(dtheta) - X(PllOn) * X(dw);
      F(49) = 0.0;
      // ndw = PllInt + Kpll nvq, and dw = -ndw (residual 47).
      F(50) = X(PllInt) - X(ndw) + p(Kpll) * X(nvq);
      F(51) = X(vxt) - X(vxm);
      F(52) = X(vyt) - X(vym);
      // Above 1.1 pu NotHv is 0, which drops the load-flow reactive reference.
      F(53) = X(IqrefHv) - X(NotHv) * p(Iqref);
      F(54) = X(IqrefDip) - (1.0 - p(kdip)) * p(Iqref);
      F(55) = Z(z_IqrefUse) == 1 ? X(IqrefUse) - X(IqrefHv) : X(IqrefUse) - X(IqrefDip);
      F(56) = X(one4) - 1.0;
      F(57) = X(zero4);
      F(58) = X(VmHv) - f11 + X(Vm);
      F(59) = Z(z_NotHv) == 1 ? X(NotHv) - X(one4) : X(NotHv) - X(zero4);
      // dw is in rad/s: dw = 2π gives fpu = 1 + 1/fnom, that is, fHz = fnom + 1 Hz.
      F(60) = X(fpu) - 1.0 - X(dw) / (2.0 * SETTINGS_mp_PI * fnom);
      F(61) = X(fHz) - fnom * X(fpu);
      F(62) = X(fHz) - X(fm);
      F(63) = X(one2) - 1.0;
      F(64) = X(zero2);
      F(65) = p(fltrip) + X(fmLow) - X(fm);
      F(66) = Z(z_FlOk) == 1 ? X(FlOk) - X(one2) : X(FlOk) - X(zero2);
      F(67) = X(one3) - 1.0;
      F(68) = X(zero3);
      F(69) = X(fmHigh) - p(fhtrip) + X(fm);
      F(70) = Z(z_FhOk) == 1 ? X(FhOk) - X(one3) : X(FhOk) - X(zero3);
      F(71) = Z(z_Ffl) == 1 ? X(Ffl) - 1.0 : X(Ffl);
      F(72) = Z(z_Ffh) == 1 ? X(Ffh) - 1.0 : X(Ffh);
      // For example, fm 50.5, fdP 50.2, kdP 0.4, Pext 1 and fnom 50 give dPraw = 0.3 * 0.4 / 50 =
      // 0.0024.
      F(73) = X(dPraw) - (X(fm) - p(fdP)) * p(kdP) * p(Pext) / fnom;
      F(74) = held(Z(z_dPlim), X(dPlim), X(dPlim) - X(dPraw), 0.0, reduction_cap);
      F(75) = held(Z(z_dPin), X(dPin), X(dPin) - X(dPlim) + X(dPheld), p(Downlimdel), p(Uplimdelta));
      F(76) = held(Z(z_dPheld), X(dPheld), X(dPin), p(Downlimdel), p(Uplimdelta));
      // Hold is exactly 1 or 0, chosen by the sign of fmHold = fm - fhold.
      F(77) = X(one7) - 1.0;
      F(78) = X(zero7);
      F(79) = p(fhold) + X(fmHold) - X(fm);
      F(80) = Z(z_Hold) == 1 ? X(Hold) - X(one7) : X(Hold) - X(zero7);
      F(81) = X(verr) - p(Vref) + X(Vm);
      F(82) = vctl_gain * X(verr);
      F(83) = X(vint) - X(vctl) + vctl_gain * X(verr);
      // With Hold 0, Pord = Pext - dPlim; with Hold 1 the held reduction dPheld is used instead.
      F(84) = X(Pord) - p(Pext) + (1.0 - X(Hold)) * X(dPlim) + X(Hold) * X(dPheld);
      // Same relation as in mode 3: terminal voltage behind Rt + jXt.
      F(85) = X(vxt) - *vx - p(Rt) * X(Ix) + p(Xt) * X(Iy);
      F(86) = X(vyt) - *vy - p(Rt) * X(Iy) - p(Xt) * X(Ix);
      F(87) = X(vd) - X(vxm) * c - X(vym) * s;
      F(88) = X(nvq) - X(vxm) * s + X(vym) * c;
      F(89) = X(Ip) - X(Ix) * c - X(Iy) * s;
      F(90) = X(Iq) - X(Ix) * s + X(Iy) * c;
      F(91) = X(Pgen) - X(Ip) * X(vd);
      F(92) = X(Qgen) - X(vd) * X(Iq);
      break;
    }
    case 5: {
      // Both directions switch at the same level, 0.01, with no hysteresis band.
      if (Z(z_Vmf) == 1 && X(Vm) > f001) Z(z_Vmf) = 2;
      else if (Z(z_Vmf) == 2 && X(Vm) < f001) Z(z_Vmf) = 1;
      limiter_update(Z(z_Ipcmd), X(IpcmdRaw), X(Ipmin), X(Ipmax));
      Z(z_dip) = sign_selector(X(VmDip));
      // The rate limiter sees the unscaled error IpOrd - Ip against the scaled bounds, as in
      // residual 12.
      rate_update(Z(z_dIpIn), X(dIpIn), X(IpOrd) - X(Ip), p(Downlim), p(rIp));
      lag_limit_update(Z(z_Ip), EQTYP[12], Ip, X(Ip), X(dIpIn), p(Downlim), p(Uplim));
      limiter_update(Z(z_Iqcmd), X(IqrefLim), X(Iqmin), X(Iqmax));
      zone_update(Z(z_zone), X(Vm), p(Vdb1), p(Vdb2));
      {
        // V2 and V3 of the curve option LVopt, used as a weight.
        const double v2 = p(LVopt) * p(Vlv1) + (1.0 - p(LVopt)) * f08;
        const double v3 = p(LVopt) * p(Vlv2) + (1.0 - p(LVopt)) * f08;
        const RideThroughCurve curve{p(Vlv), v2, v3, p(tLV1), p(tLV2), p(tLV3)};
        // -nVm equals Vm by residual 23.
        ride_through_update(Z(z_lvrt), EQTYP[24], tLv, -X(nVm), X(tLv), curve);
      }
      latch_update(Z(z_LvrtOk), X(NotCrossed));
      lag_limit_update(Z(z_tTrip), EQTYP[28], tTrip, X(tTrip), X(Tripped), 0.0, timer_cap);
      Z(z_Fr) = sign_selector(X(tTripRec));
      Z(z_OverV) = X(VtHt) < 0.0 ? 1 : 3;
      latch_update(Z(z_Fvh), X(NotOver));
      Z(z_Pprio) = sign_selector(X(VmDip));
      Z(z_PllOn) = sign_selector(X(VmPll));
      Z(z_IqrefUse) = sign_selector(X(VmDip));
      Z(z_NotHv) = sign_selector(X(VmHv));
      Z(z_FlOk) = sign_selector(X(fmLow));
      Z(z_FhOk) = sign_selector(X(fmHigh));
      latch_update(Z(z_Ffl), X(FlOk));
      latch_update(Z(z_Ffh), X(FhOk));
      limiter_update(Z(z_dPlim), X(dPraw), 0.0, reduction_cap);
      rate_update(Z(z_dPin), X(dPin), X(dPlim) - X(dPheld), p(Downlimdel), p(Uplimdelta));
      lag_limit_update(Z(z_dPheld), EQTYP[75], dPheld, X(dPheld), X(dPin), p(Downlimdel), p(Uplimdelta));
      Z(z_Hold) = sign_selector(X(fmHold));
      break;
    }
    case 6: {
      // This order matches the names given in mode 2.
      const State shown[] = {Ip,       Iq,  theta, Pgen, Qgen,   Qt,    Vm,    Vt, Ipmax, Iqmax,
                             IqrefUse, dIq, IqOrd, Pord, dPheld, dPlim, dPraw, fm, fHz};
      for (std::size_t k = 0; k < std::size(shown); ++k) obs[k] = X(shown[k]);
      break;
    }
    default:
      break;
  }
}
