/*
 * Implements the converter-interfaced injector models (plant controller, reactive and active
 * current control, converter, shaft, plus the turbine and battery parts where a unit has them)
 * behind a single entry, run_model, which the simulator calls with a mode: 1 gives sizes and
 * parameter names, 2 observable names, 3 the start, 4 the residuals, 5 the discrete update, 6 the
 * observables. The start helpers depend on one another's results: start_terminal writes vto, Peo,
 * Qgeno and PLLPhsAgl0, start_converter reads them to set Ipcmd and Iqcmd, the active and reactive
 * paths start from those commands, and start_plant reads Prefini and Qext from the two paths.
 * Modes 3 and 5 set every discrete variable from the states the residuals then use, so a
 * residual's active form always matches the discrete value set in the preceding mode 3 or 5.
 */
#include "components/renewable_control.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "components/functions_in_models.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"

namespace renewable {

using namespace sig;
using namespace prm;

// Parameters are numbered from 1 in list order, and their names are pushed in that same order, so
// declare_parameters writes name k at parameter index k; the signal rows are copied as given, a
// later row for the same id overwriting an earlier one.
Layout::Layout(std::initializer_list<ParamRow> params, std::initializer_list<SignalRow> signals) {
  std::int32_t k = 0;
  for (const ParamRow& r : params) {
    position[r.id] = ++k;
    parameter_names.push_back(r.name);
  }
  for (const SignalRow& r : signals) {
    state[r.id] = r.state;
    slot[r.id] = r.slot;
    zvar[r.id] = r.z;
  }
}

// PRMNAME is read as consecutive 10-character fields, one per parameter in Layout order; the
// caller's buffer must hold one field for each name in parameter_names.
void declare_parameters(const Layout& L, char* PRMNAME) {
  fchar<10>* names = reinterpret_cast<fchar<10>*>(PRMNAME);
  for (std::string_view n : L.parameter_names) (names++)->assign(n);
}

// Names are written in list order and observe writes the values in that same order, so observable
// k's name and value share an index.
void declare_observables(std::span<const Observable> list, std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = static_cast<std::int32_t>(list.size());
  fchar<10>* names = reinterpret_cast<fchar<10>*>(OBSNAME);
  for (const Observable& o : list) (names++)->assign(o.name);
}

// Each entry reads a parameter or a state signal according to its flag; obs needs room for one
// value per entry.
void observe(const Unit& u, std::span<const Observable> list, double* obs) {
  for (const Observable& o : list)
    *obs++ = o.parameter ? u.p(static_cast<prm::Id>(o.id)) : u.s(static_cast<sig::Id>(o.id));
}

// The Unit is rebuilt on every call over the caller's arrays, so nothing persists between modes
// except what is written into prm, x and z.
void run_model(const ModelShape& m, HOVRIN_INJ_MODEL_ARGS) {
  const Unit u{m.layout, prm, x, z, *vx, *vy, *sbase, *bus};
  switch (*mode) {
    // Mode 1 reports the sizes of the model shape and puts ix at state 1 and iy at state 2.
    case 1:
      *NBX = m.nbx, *NBZ = m.nbz, *NBDATA = m.nbdata, *NBPRM = m.nbprm, *ixpos = 1, *iypos = 2;
      declare_parameters(m.layout, PRMNAME);
      break;
    case 2:
      declare_observables(m.observables, *NBOBS, OBSNAME);
      break;
    case 3:
      // A refused start returns at once, before the PLL integrator, EQTYP and the discrete states
      // are set.
      if (!m.start(u, {m.tag, std::string_view(name, name_len)})) return;
      // start_converter leaves vqPLL at 0, so wPLL = kpPLL vqPLL + PLLInt holds only with PLLInt =
      // wPLL; copying it after the model's own start keeps the PI consistent with whatever wPLL
      // the start left.
      u.s(PLLInt) = u.s(wPLL);
      // Every equation is first made algebraic (0); the discrete starters then mark the
      // differential ones, so a state nobody marks stays algebraic.
      std::fill(EQTYP, EQTYP + m.nbx, 0);
      start_discrete(u, {m.layout, EQTYP, EQTC});
      break;
    case 4:
      m.residuals(u, {m.layout, f});
      break;
    case 5:
      // Mode 5 passes no time-constant array, only the equation types.
      update_discrete(u, {m.layout, EQTYP, nullptr});
      break;
    case 6:
      observe(u, m.observables, obs);
      break;
    default:
      break;
  }
}

// The message is "Injector <name without trailing blanks>: <what>", reported under the model's
// tag; returning false lets a start helper end with return refuse(...).
bool refuse(const Start& who, std::string_view what) {
  write_msg_and_stop(who.tag, "Injector " + std::string(rtrim(who.name)) + ": " + std::string(what));
  return false;
}

namespace {

// The characteristics, from the unit's parameters.
Curve<4> vdl1(const Unit& u) {
  // The outer points vq1Left and vq4Right are computed in start_terminal, one unit outside vq1 and
  // vq4.
  return {{u.p(vq1), u.p(vq2), u.p(vq3), u.p(vq4)}, {u.p(Iq1), u.p(Iq2), u.p(Iq3), u.p(Iq4)}, u.p(vq1Left),
          u.p(vq4Right)};
}
// Same construction for the active-current limit, with vp1Left and vp4Right from start_terminal.
Curve<4> vdl2(const Unit& u) {
  return {{u.p(vp1), u.p(vp2), u.p(vp3), u.p(vp4)}, {u.p(Ip1), u.p(Ip2), u.p(Ip3), u.p(Ip4)}, u.p(vp1Left),
          u.p(vp4Right)};
}
// Low-voltage active current management: the gain rises from 0 to 1.
Curve<2> lvacm(const Unit& u) { return {{u.p(lvpnt0), u.p(lvpnt1)}, {0.0, 1.0}, u.p(lvpnt0Left), u.p(lvpnt1Rght)}; }
// Low-voltage power logic: the active current limit, with the fixed left
// outer point -10 pu.
Curve<2> lvpl(const Unit& u) { return {{u.p(zerox), u.p(Brkpt)}, {0.0, u.p(Lvpl1)}, -10.0, u.p(BrkptRight)}; }

// Bounds of the reactive current's rate, times Tg.
double iq_rate_bound(const Unit& u, double limit) { return rate_bound(limit, u.p(Tg)); }

// Reference speed of the frequency measurement: the centre-of-inertia speed
// of the bus's island in that frame, else nominal.
double omega_ref(const Unit& u) { return coi_frame() ? omegacoi(ISLAND_mp_ISL[u.bus]) : 1.0; }

// The measurement window has a floor of 0.05 s: Tmesf = 0.01, 0 or a negative value all give 0.05,
// so the frequency residuals never divide by a zero window.
double frequency_window(const Unit& u) { return u.p(Tmesf) >= 0.05 ? u.p(Tmesf) : 0.05; }

// The input of the power-order lag: the speed-multiplied reference where
// the model has that option.
double order_input(const Unit& u) { return u.has(PordIn) ? u.s(PordIn) : u.s(x45); }

// The input of the active-current limiter: the order over the voltage, plus
// the battery's offset where it has one.
double command_input(const Unit& u) { return u.s(u.has(IpcmdAux) ? IpcmdAux : IpcmdRaw); }

// Vdip is VdipLow + VdipHigh, each 0 or 1; a Vdip exactly 0.1 away from 1 is neither in nor out of
// the dip, so a hold sequence waits on it.
bool in_dip(const Unit& u) { return std::abs(u.s(Vdip) - 1.0) < mode_band; }
bool out_of_dip(const Unit& u) { return std::abs(u.s(Vdip) - 1.0) > mode_band; }

// The hold sequence of the dip reactive current: 1 normal, 2 dip, 3 hold
// with Iqfrz, 4 hold of the dip current.
enum IqinjHold { iq_normal = 1, iq_dip, iq_hold_frozen, iq_hold_dip };
// The hold of Ipmax: 1 normal, 2 dip, 3 after the dip (timer running).
enum IpmaxHold { ip_normal = 1, ip_dip, ip_after };

}  // namespace

// --- Mode 3 ------------------------------------------------------------------

bool start_terminal(const Unit& u, const Start& who) {
  // k scales the currents to the unit's base; the injection residuals divide by the same k.
  const double k = u.to_unit(), vx = u.vx, vy = u.vy, ix = u.s(sig::ix), iy = u.s(sig::iy);
  // The compensated voltage is the bus voltage less the drop of the current through Rc + jXc.
  u.p(vconxo) = vx - (u.p(Rc) * ix - u.p(Xc) * iy) * k;
  u.p(vconyo) = vy - (u.p(Rc) * iy + u.p(Xc) * ix) * k;
  u.p(vto) = std::hypot(vx, vy);
  // Plantpref and Qref are the active and reactive power at the compensated point, the plant
  // controller's references.
  u.p(Plantpref) = (ix * u.p(vconxo) + iy * u.p(vconyo)) * k;
  u.p(Qgeno) = blocks::injected_q(vx, vy, ix, iy) * k;
  u.p(Peo) = blocks::injected_p(vx, vy, ix, iy) * k;
  u.p(vcono) = std::hypot(u.p(vconxo), u.p(vconyo));
  u.p(Qref) = (ix * u.p(vconyo) - iy * u.p(vconxo)) * k;
  u.p(Freqref) = 1.0;
  // Without active power the angle atan(Q/P) is undefined.
  if (u.p(Peo) == 0.0) {
    const double one = 1.0;
    // Power-factor control is selected by PFFlag equal to 1.
    if (equal(&u.p(PFFlag), &one) == 1.0)
      return refuse(who, "power-factor control needs a non-zero initial active power");
    // No angle at all without either power; the reference it sets is unused.
    u.p(pfaref) = u.p(Qgeno) == 0.0 ? 0.0 : std::atan(u.p(Qgeno) / u.p(Peo));
  } else {
    u.p(pfaref) = std::atan(u.p(Qgeno) / u.p(Peo));
  }
  // The outer break points lie one unit outside the first and last points, so they never change a
  // segment (see Curve).
  u.p(vq1Left) = u.p(vq1) - 1.0;
  u.p(vq4Right) = u.p(vq4) + 1.0;
  u.p(vp1Left) = u.p(vp1) - 1.0;
  u.p(vp4Right) = u.p(vp4) + 1.0;
  u.p(BrkptRight) = u.p(Brkpt) + 1.0;
  u.p(lvpnt0Left) = u.p(lvpnt0) - 1.0;
  u.p(lvpnt1Rght) = u.p(lvpnt1) + 1.0;
  // These two bounds are multiplied by Tg in iq_rate_bound; converter_discrete replaces them with
  // the largest double when it sets Tg to 0.
  u.p(IqrminF) = FUNCTIONS_IN_MODELS_mp_FCNIQRSBATTERY(u.p(Iqrmin), u.p(Iqrmax), u.p(Qgeno), "Iqrmin");
  u.p(IqrmaxF) = FUNCTIONS_IN_MODELS_mp_FCNIQRSBATTERY(u.p(Iqrmin), u.p(Iqrmax), u.p(Qgeno), "Iqrmax");
  u.p(vx0) = vx;
  u.p(vy0) = vy;
  // The angle of the bus voltage in all four quadrants: the unit starts
  // with its currents in phase with the network whatever the bus angle.
  u.p(PLLPhsAgl0) = std::atan2(vy, vx);
  // Iq's bounds start absent (plus and minus 1e9) and become the largest double when Tg is made 0.
  u.p(UPlim) = absent;
  u.p(DOWNlim) = -absent;
  // The lvacm curve is 0 left of lvpnt0 and also at lvpnt0 itself (segment 2 with u - x0 = 0), and
  // start_converter divides by that gain to get Ipcmd, so a start at or below lvpnt0 is refused.
  if (u.p(vto) <= u.p(lvpnt0))
    return refuse(who, "initial voltage at or below lvpnt0: the active current has no initial value");
  return true;
}

// Runs after start_terminal: it reads vto, Peo, Qgeno and PLLPhsAgl0 from it.
void start_converter(const Unit& u) {
  const double vto_ = u.p(vto), k = u.to_unit(), th = u.p(PLLPhsAgl0);
  u.s(one) = 1.0;
  u.s(zero) = 0.0;
  u.s(vt) = vto_;
  u.s(Pe) = u.p(Peo);
  u.s(Qgen) = u.p(Qgeno);
  u.s(vtf) = vto_;
  const double ixu = u.s(sig::ix) * k, iyu = u.s(sig::iy) * k;
  // This is the exact inverse of the rotation in the injection residuals (ix = (Ipf c + Iqf s)/k,
  // iy = (Ipf s - Iqf c)/k), so those residuals hold at start.
  u.s(Iqf) = std::sin(th) * ixu - std::cos(th) * iyu;
  u.s(Ipf) = std::cos(th) * ixu + std::sin(th) * iyu;
  u.s(QhvLim) = u.s(Qhv) = u.s(Iqf) * vto_;
  u.s(Ihv) = (vto_ - u.p(vtmax)) * u.p(accel);
  u.s(IhvLim) = FUNCTIONS_IN_MODELS_mp_SATURATION(u.s(Ihv), 0.0, absent);
  // IhvAct is 0 when vtmax >= vto, matching the switch position 1 (zero) that a non-negative
  // vtmaxMargin selects.
  u.s(IhvAct) = u.p(vtmax) >= vto_ ? 0.0 : u.s(IhvLim);
  u.s(Qiq) = u.s(Qhv) + u.s(IhvAct);
  // The reactive command is the reactive power over the voltage, matching the residual Qiq = Iq
  // vt.
  u.s(Iq) = u.s(Iqcmd) = u.s(Qiq) / vto_;
  u.s(LvacmGain) = FUNCTIONS_IN_MODELS_mp_FCNX57BATTERY(vto_, u.p(lvpnt0), u.p(lvpnt1));
  // The active command is the filtered current over the lvacm gain, the inverse of Ipf = Ip
  // LvacmGain.
  u.s(Ip) = u.s(Ipcmd) = u.s(Ipf) / u.s(LvacmGain);
  u.s(dIp) = u.s(dIpLim) = 0.0;
  // big and nbig are the bounds 1e9 and -1e9 as signals, so the switches and limiters of Ip can
  // take them as inputs.
  u.s(LvplLim) = u.s(x59) = u.s(big) = absent;
  u.s(nbig) = -absent;
  u.s(LvplChar) = u.p(Lvpl1);
  u.s(LvplswFlag) = flag_signal(u.p(Lvplsw));
  u.s(BrkptMargin) = u.s(vtf) - u.p(Brkpt);
  u.s(vtmaxMargin) = u.p(vtmax) - vto_;
  u.s(vPLLMargin) = u.s(vtf) - u.p(vPLL);
  u.s(PLLGate) = u.p(vPLL) >= u.s(vtf) ? 0.0 : 1.0;
  u.s(vxf) = u.p(vx0);
  u.s(vyf) = u.p(vy0);
  // With th = atan2(vy0, vx0) the q component is 0: for vx0 = 0.6, vy0 = 0.8, cos th = 0.6, sin th
  // = 0.8 and 0.6·0.8 - 0.8·0.6 = 0.
  u.s(vqPLL) = std::cos(th) * u.p(vy0) - std::sin(th) * u.p(vx0);
  // At wrefPLL the angle's rate gate·(wPLL - wrefPLL) is 0, so the PLL starts at rest.
  u.s(wPLL) = u.s(PLLInt) = u.p(wrefPLL);
  u.s(dPLLPhsAgl) = 0.0;
  u.s(PLLPhsAgl) = th;
  u.s(dIqLim) = 0.0;
}

// Runs after start_converter, whose Ipcmd and Iqcmd it reads.
bool start_active_path(const Unit& u, const Start& who, double wg0) {
  const double ipc = u.s(Ipcmd), iqc = u.s(Iqcmd), imax = u.p(Imax), pq = u.p(PQFlag);
  u.s(ImaxSig) = imax;
  // The residuals take Ipcmd in position 1 (PQFlag at or above 0.5) and zero otherwise, so PQFlag
  // = 1 gives the active current priority.
  u.s(IpcmdP) = FUNCTIONS_IN_MODELS_mp_SWITCH(ipc, 0.0, pq);
  u.s(IqcmdQ) = FUNCTIONS_IN_MODELS_mp_SWITCH(0.0, iqc, pq);
  // With active priority and Imax = 1.1, Ipcmd = 0.66: IqmaxP = sqrt(1.21 - 0.4356) = 0.88; the
  // max with 0 gives 0 rather than a square root of a negative number when the command exceeds the
  // rating.
  u.s(IqmaxP) = std::sqrt(std::max(imax * imax - u.s(IpcmdP) * u.s(IpcmdP), 0.0));
  u.s(IqmaxI) = FUNCTIONS_IN_MODELS_mp_SWITCH(u.s(IqmaxP), imax, pq);
  u.s(IpmaxQ) = std::sqrt(std::max(imax * imax - u.s(IqcmdQ) * u.s(IqcmdQ), 0.0));
  u.s(IpmaxI) = FUNCTIONS_IN_MODELS_mp_SWITCH(imax, u.s(IpmaxQ), pq);
  const double v0 = u.p(vto);
  u.s(Vdl1) = FUNCTIONS_IN_MODELS_mp_FCNVDLSBATTERY(u.p(vq1), u.p(vq2), u.p(vq3), u.p(vq4), u.p(Iq1), u.p(Iq2),
                                                    u.p(Iq3), u.p(Iq4), v0);
  u.s(Vdl2) = FUNCTIONS_IN_MODELS_mp_FCNVDLSBATTERY(u.p(vp1), u.p(vp2), u.p(vp3), u.p(vp4), u.p(Ip1), u.p(Ip2),
                                                    u.p(Ip3), u.p(Ip4), v0);
  // Each limit is the smaller of the voltage characteristic and the rating share; the reactive
  // limits are symmetric.
  u.s(Iqmax) = FUNCTIONS_IN_MODELS_mp_MINBATTERY(u.s(Vdl1), u.s(IqmaxI));
  u.s(Iqmin) = -u.s(Iqmax);
  u.s(IpmaxV) = FUNCTIONS_IN_MODELS_mp_MINBATTERY(u.s(Vdl2), u.s(IpmaxI));
  u.s(Ipmax) = u.s(IpmaxV);
  // Only the battery has IpcmdAux, and only it gets a negative Ipmin, i.e. a charging current.
  if (u.has(IpcmdAux)) {
    // A battery charges down to -Ipmax; the offset Paux rides on the
    // command, and the power order is what remains of it.
    u.s(Ipmin) = FUNCTIONS_IN_MODELS_mp_FCNVERIFICLIMIBATTERY(who.name, u.s(Iqmax), u.s(Iqmin), iqc, u.s(Ipmax), ipc,
                                                             u.p(vdip), u.p(vup), v0);
    // A failing limit check sets the error flag; the start then stops here and reports failure.
    if (SETTINGS_mp_ERROR_FLAG) return false;
    u.s(IpcmdAux) = ipc;
    // IpcmdAux = Paux + IpcmdRaw in the residuals, so with ipc = 0.5 and Paux = 0.1 the raw
    // command is 0.4 and the power order 0.4 v0.
    u.s(IpcmdRaw) = ipc - u.p(Paux);
    u.s(vtrvLim) = v0;
    u.s(Pord) = u.s(x45) = u.s(Pref) = u.p(Prefini) = u.s(IpcmdRaw) * v0;
  } else {
    FUNCTIONS_IN_MODELS_mp_FCNVERIFICLIMIREEC_A(who.name, u.s(Iqmax), u.s(Iqmin), iqc, u.s(Ipmax), ipc, u.p(vdip),
                                                u.p(vup), v0);
    if (SETTINGS_mp_ERROR_FLAG) return false;
    // Without a battery the active current is never negative.
    u.s(Ipmin) = 0.0;
    u.s(IpcmdRaw) = ipc;
    // The residual IpcmdRaw = Pord / vtrvLim, with vtrvLim = v0 at start, gives this order.
    const double order = v0 * ipc;
    u.s(Pord) = order;
    if (u.has(PordIn)) u.s(PordIn) = order;
    // x24 = wg x45 in the residuals; both start values come from the same initial function with
    // PFlag and the speed wg0.
    if (u.has(x24)) u.s(x24) = FUNCTIONS_IN_MODELS_mp_INIREEC_AX45YX24(u.p(PFlag), order, wg0, "x24");
    u.s(x45) = FUNCTIONS_IN_MODELS_mp_INIREEC_AX45YX24(u.p(PFlag), order, wg0, "x45");
    u.s(Pref) = u.s(x45);
    // With a torque controller the plant's reference is the electrical
    // power, which that controller has set.
    if (!u.has(TqInt)) u.p(Prefini) = u.s(x45);
  }
  // All rate signals start at 0: the start is a steady state.
  u.s(dPref) = u.s(dPrefLim) = u.s(dPord) = 0.0;
  u.s(PQFlagSig) = flag_signal(pq);
  if (u.has(PFlagSig)) u.s(PFlagSig) = flag_signal(u.p(PFlag));
  if (u.has(IpmaxTrack)) {
    u.s(Thld2Rate) = u.s(Thld2Timer) = 0.0;
    u.s(IpmaxTrack) = 1.0;
    // Its consistent value, 0, comes with the first solution.
    u.s(IpmaxRate) = 1.0;
  }
  return true;
}

// Runs after start_converter, taking the limited command Iqcmd as IqSum, and before start_plant,
// which reads Qext.
void start_reactive_path(const Unit& u) {
  const double v0 = u.p(vto);
  u.s(vtrv) = u.s(vtrvLim) = v0;
  u.s(IqSum) = u.s(Iqcmd);
  u.s(vErr0) = u.p(vref0) - v0;
  u.s(vErrDb) = FUNCTIONS_IN_MODELS_mp_DEADBAND(u.s(vErr0), u.p(dbd1), u.p(dbd2));
  u.s(IqinjRaw) = u.p(kqv) * u.s(vErrDb);
  if (u.has(Iqinj)) {
    // The held dip current starts at 0, so the whole command is the
    // controller's.
    u.s(IqinjLim) = u.s(IqinjRaw);
    u.s(Iqinj) = 0.0;
    u.s(IqCtrl) = u.s(IqSum);
  } else {
    // Without the hold the limited dip current is part of the command.
    u.s(IqinjLim) = FUNCTIONS_IN_MODELS_mp_SATURATION(u.s(IqinjRaw), u.p(Iql1), u.p(Iqh1));
    // IqSum = IqinjLim + IqCtrl in the residuals without the hold, so the controller's share is
    // what remains.
    u.s(IqCtrl) = u.s(IqSum) - u.s(IqinjLim);
  }

  struct Label {
    sig::Id id;
    const char* name;
  };
  // The table is walked in its order; signals the model lacks are skipped, and each name tells the
  // initial function which signal to return.
  static constexpr Label labels[] = {{x38, "x38"}, {x52, "x52"}, {x37, "x37"}, {x36, "x36"}, {x35, "x35"},
                                     {x34, "x34"}, {x33, "x33"}, {x51, "x51"}, {x32, "x32"}, {x31, "x31"},
                                     {x30, "x30"}, {x29, "x29"}, {x25, "x25"}, {x39, "x39"}, {x40, "x40"},
                                     {x41, "x41"}};
  // The battery's path has no voltage-reference offset (no x25).
  const bool offset = u.has(x25);
  for (const Label& l : labels) {
    if (!u.has(l.id)) continue;
    u.s(l.id) = offset ? FUNCTIONS_IN_MODELS_mp_INI_BRANCH_Q_REECA(u.p(QFlag), u.p(vFlag), u.s(IqCtrl), v0, u.p(Qgeno),
                                                                   u.p(vref1), l.name)
                       : FUNCTIONS_IN_MODELS_mp_INI_BRANCH_Q_BATTERY(u.p(QFlag), u.p(vFlag), u.s(IqCtrl), v0,
                                                                     u.p(Qgeno), l.name);
  }

  // Qpf and Qext start at the reactive reference x29, so both positions of the x29 switch agree at
  // start.
  u.s(Qpf) = u.s(x29);
  u.s(Pef) = u.p(Peo);
  // Qextini fixes QextConst = Qext in the residuals.
  u.s(Qext) = u.p(Qextini) = u.s(x29);
  // The unit starts outside a dip: both dip switches start at zero.
  u.s(Vdip) = u.s(VdipLow) = u.s(VdipHigh) = 0.0;
  u.s(vdipMargin) = v0 - u.p(vdip);
  u.s(vupMargin) = u.p(vup) - v0;
  u.s(PFFlagSig) = flag_signal(u.p(PFFlag));
  u.s(vFlagSig) = flag_signal(u.p(vFlag));
  u.s(QFlagSig) = flag_signal(u.p(QFlag));
  // Timers and mode signal at 0 match the normal hold state iq_normal.
  if (u.has(Iqinj)) u.s(ThldRate) = u.s(ThldTimer) = u.s(IqinjMode) = 0.0;
}

// Runs after the active and reactive paths, reading Prefini and Qext.
void start_plant(const Unit& u) {
  const double v0 = u.p(vto);
  u.s(vdroop) = u.p(Qref) * u.p(Kc) + v0;
  // vref is set to the regulated voltage itself, so vErr starts at 0.
  u.s(vreg) = u.s(vregf) = u.p(vref) = FUNCTIONS_IN_MODELS_mp_SWITCH(u.p(vcono), u.s(vdroop), u.p(vcompFlag));
  u.s(vErr) = 0.0;
  u.s(Qbranchf) = u.p(Qref);
  u.s(QErr) = u.s(PCErr) = u.s(PCErrDb) = u.s(PCErrLim) = u.s(PCRate) = 0.0;
  // The whole reactive PI chain starts at Qext, making every error and rate in it 0.
  u.s(PCInt) = u.s(PCPI) = u.s(PCPILim) = u.s(PCOut) = u.s(PCLag) = u.s(QextConst) = u.s(Qext);
  u.s(Pbranchf) = u.p(Plantpref);
  u.s(Freq) = 1.0;
  u.s(fErr) = u.s(fErrDb) = u.s(PdnRaw) = u.s(PupRaw) = u.s(Pdn) = u.s(Pup) = u.s(Pdroop) = u.s(PErr) =
      u.s(PErrLim) = 0.0;
  u.s(PPI) = u.s(PPILim) = u.s(Plag) = u.s(PrefConst) = u.s(Prefo) = u.p(Prefini);
  // The active integrator starts at a limit when its rate points out.
  const double rate = u.p(kig) * u.s(PErrLim);
  u.s(PInt) = rate > 0.0 ? u.p(Pmax) : (rate < 0.0 ? u.p(Pmin) : u.s(PPI));
  u.s(vconx) = u.p(vconxo);
  u.s(vcony) = u.p(vconyo);
  u.s(vcon) = u.p(vcono);
  u.s(Qbranch) = u.p(Qref);
  u.s(Pbranch) = u.p(Plantpref);
  u.s(vcompFlagSig) = flag_signal(u.p(vcompFlag));
  u.s(RefFlagSig) = flag_signal(u.p(RefFlag));
  u.s(FreqFlagSig) = flag_signal(u.p(FreqFlag));
  u.s(QextFlagSig) = flag_signal(u.p(QextFlag));
  // vfrzMargin and PCGate = 1 assume vt starts at or above vfrz, the switch's position 1.
  u.s(vfrzMargin) = v0 - u.p(vfrz);
  u.s(PCGate) = 1.0;
  // The measured phasor starts at the bus voltage, so the Freq residual gives omega_ref at start.
  u.s(vxm) = u.vx;
  u.s(vym) = u.vy;
}

// Both checks guard a division below.
bool start_shaft(const Unit& u, const Start& who) {
  if (u.p(wo) == 0.0) return refuse(who, "wo = 0 gives no initial torque");
  if (u.p(Kshaft) == 0.0) return refuse(who, "Kshaft = 0 gives no initial shaft twist");
  // Peo = 0.8 with wo = 1.2 gives Tm0 = 0.667; the twist Tm0 / Kshaft makes Tshaft = Kshaft Twist
  // equal Tm0, so the masses start unaccelerated.
  const double Tm0 = u.p(Peo) / u.p(wo);
  u.s(dwt) = u.s(dwg) = u.s(dwtg) = u.s(Tdamp) = u.s(Tacct) = u.s(Taccg) = 0.0;
  u.s(wg) = u.p(wo);
  u.s(Tshaft) = Tm0;
  u.s(Te) = u.p(Peo) / u.p(wo);
  u.s(Twist) = Tm0 / u.p(Kshaft);
  return true;
}

namespace {

// Each discrete variable is started from the same input its residual and mode-5 update use.
void plant_discrete(const Unit& u, const EquationTypes& eq) {
  u.d(vreg) = switch_position(u.s(vcompFlagSig));
  u.d(PCErr) = switch_position(u.s(RefFlagSig));
  u.d(PCErrDb) = windup_start(u.s(PCErr), -u.p(dbd), u.p(dbd));
  u.d(PCErrLim) = windup_start(u.s(PCErrDb), u.p(emin), u.p(emax));
  u.d(PCGate) = switch_position(u.s(vfrzMargin));
  u.d(PCInt) = nonwindup_start(u.s(PCInt), u.p(Qmin), u.p(Qmax));
  u.d(PCPILim) = windup_start(u.s(PCPI), u.p(Qmin), u.p(Qmax));
  u.d(Qext) = switch_position(u.s(QextFlagSig));
  u.d(fErrDb) = windup_start(u.s(fErr), u.p(fdbd1), u.p(fdbd2));
  u.d(Pdn) = windup_start(u.s(PdnRaw), -absent, 0.0);
  u.d(Pup) = windup_start(u.s(PupRaw), 0.0, absent);
  u.d(PErrLim) = windup_start(u.s(PErr), u.p(femin), u.p(femax));
  const double rate = u.p(kig) * u.s(PErrLim);
  // The active integrator starts at the limit its rate points to: 1 for a positive rate, -1
  // negative, free at 0, as start_plant chose PInt.
  u.d(PInt) = rate > 0.0 ? 1 : (rate < 0.0 ? -1 : 0);
  u.d(PPILim) = windup_start(u.s(PPI), u.p(Pmin), u.p(Pmax));
  u.d(Prefo) = switch_position(u.s(FreqFlagSig));

  // The residuals of vxm and vym are already divided by the window, so their constant is 1.
  eq.differential(vxm, 1.0);
  eq.differential(vym, 1.0);
  eq.differential(vregf, u.p(Tfltr));
  eq.differential(Qbranchf, u.p(Tfltr));
  // The integrator is differential with constant 1 only while its discrete variable leaves it
  // free.
  eq.free_while(PCInt, u.d(PCInt), 1.0);
  eq.differential(PCLag, u.p(Tfv));
  eq.differential(Pbranchf, u.p(Tp));
  eq.free_while(PInt, u.d(PInt), 1.0);
  eq.differential(Plag, u.p(Tlag));
}

void reactive_discrete(const Unit& u, const EquationTypes& eq) {
  u.d(VdipLow) = switch_position(u.s(vdipMargin));
  u.d(VdipHigh) = switch_position(u.s(vupMargin));
  u.d(vErrDb) = windup_start(u.s(vErr0), u.p(dbd1), u.p(dbd2));
  u.d(IqinjLim) = windup_start(u.s(IqinjRaw), u.p(Iql1), u.p(Iqh1));
  // The dip-current hold starts in its normal state.
  if (u.has(Iqinj)) u.d(Iqinj) = iq_normal;
  u.d(x29) = switch_position(u.s(PFFlagSig));
  u.d(x30) = windup_start(u.s(x29), u.p(qmin), u.p(qmax));
  u.d(x51) = nonwindup_start(u.s(x51), u.p(vmin), u.p(vmax));
  u.d(x34) = switch_position(u.s(vFlagSig));
  u.d(x35) = windup_start(u.s(x34), u.p(vmin), u.p(vmax));
  u.d(x52) = nonwindup_start(u.s(x52), u.s(Iqmin), u.s(Iqmax));
  u.d(vtrvLim) = windup_start(u.s(vtrv), voltage_floor, absent);
  u.d(IqCtrl) = switch_position(u.s(QFlagSig));
  u.d(Iqcmd) = windup_start(u.s(IqSum), u.s(Iqmin), u.s(Iqmax));

  eq.differential(vtrv, u.p(Trv));
  eq.differential(Pef, u.p(Tp));
  if (u.has(Iqinj)) eq.differential(ThldTimer, 1.0);
  eq.free_while(x51, u.d(x51), 1.0);
  eq.free_while(x52, u.d(x52), 1.0);
  // A bypassed Tiq makes x41's residual the algebraic x41 = x39, so it is marked differential only
  // otherwise.
  if (!bypassed(u.p(Tiq))) eq.differential(x41, u.p(Tiq));
}

void active_discrete(const Unit& u, const EquationTypes& eq) {
  const std::int32_t pq = switch_position(u.s(PQFlagSig));
  // All four priority switches share the one PQFlag position.
  u.d(IpcmdP) = u.d(IqcmdQ) = u.d(IqmaxI) = u.d(IpmaxI) = pq;
  u.d(Iqmax) = min_start(u.s(Vdl1), u.s(IqmaxI));
  u.d(IpmaxV) = min_start(u.s(Vdl2), u.s(IpmaxI));
  if (u.has(IpmaxTrack)) u.d(IpmaxTrack) = u.d(IpmaxRate) = 1;
  u.d(Vdl1) = vdl1(u).segment(u.s(vtrv));
  u.d(Vdl2) = vdl2(u).segment(u.s(vtrv));
  u.d(dPrefLim) = windup_start(u.s(dPref), u.p(dPmin), u.p(dPmax));
  if (u.has(PordIn)) u.d(PordIn) = switch_position(u.s(PFlagSig));
  // At or above bypass_tc, Pord is a non-windup integrator; below, it is a windup limiter of the
  // order input.
  const bool lagged = !bypassed(u.p(Tpord));
  u.d(Pord) = lagged ? nonwindup_start(u.s(Pord), u.p(pmin), u.p(pmax))
                     : windup_start(order_input(u), u.p(pmin), u.p(pmax));
  u.d(Ipcmd) = windup_start(command_input(u), u.s(Ipmin), u.s(Ipmax));

  if (u.has(IpmaxTrack)) {
    eq.differential(Thld2Timer, 1.0);
    // Ipmax's derivative is IpmaxRate: in hold position 1 the constraint Ipmax = IpmaxV makes
    // Ipmax follow IpmaxV; in position 2 IpmaxRate = 0 freezes Ipmax.
    eq.differential(Ipmax, 1.0);
  }
  // x45's rate is dPrefLim, the limit of (Pref - x45)/1e-6: a gap of 0.01 asks for 1e4, so x45
  // moves at dPmax until it reaches Pref.
  eq.differential(x45, 1.0);
  if (lagged) eq.free_while(Pord, u.d(Pord), u.p(Tpord));
}

void converter_discrete(const Unit& u, const EquationTypes& eq) {
  // The parameters are overwritten, so every later update sees Tg = 0: rate_bound then returns the
  // largest double itself and Iq has no bound.
  if (u.p(Tg) < fast_tg) {
    u.p(Tg) = 0.0;
    u.p(IqrminF) = u.p(DOWNlim) = -largest;
    u.p(IqrmaxF) = u.p(UPlim) = largest;
  }
  const double tg = u.p(Tg);
  // The rate limit acts on Iqcmd - Iq with its bounds multiplied by Tg, as Iq's equation is
  // multiplied by Tg.
  u.d(dIqLim) = windup_start(u.s(Iqcmd) - u.s(Iq), iq_rate_bound(u, u.p(IqrminF)), iq_rate_bound(u, u.p(IqrmaxF)));
  u.d(Iq) = nonwindup_start(u.s(Iq), u.p(DOWNlim), u.p(UPlim));
  u.d(IhvLim) = windup_start(u.s(Ihv), 0.0, absent);
  u.d(IhvAct) = switch_position(u.s(vtmaxMargin));
  u.d(QhvLim) = windup_start(u.s(Qhv), u.p(QMIN), absent);
  u.d(LvplChar) = lvpl(u).segment(u.s(vtf));
  u.d(LvplLim) = switch_position(u.s(BrkptMargin));
  u.d(x59) = switch_position(u.s(LvplswFlag));
  u.d(dIpLim) = windup_start(u.s(dIp), -absent, u.p(rrpwr) * tg);
  // A bypassed Tg makes Ip an algebraic limiter of Ipcmd; otherwise Ip integrates dIpLim; both are
  // bounded by nbig and x59.
  u.d(Ip) = bypassed(tg) ? windup_start(u.s(Ipcmd), u.s(nbig), u.s(x59)) : nonwindup_start(u.s(Ip), u.s(nbig), u.s(x59));
  u.d(LvacmGain) = lvacm(u).segment(u.s(vt));
  u.d(PLLGate) = switch_position(u.s(vPLLMargin));

  eq.differential(vtf, u.p(Tfltr));
  eq.differential(vxf, u.p(Tfltr));
  eq.differential(vyf, u.p(Tfltr));
  eq.differential(PLLInt, 1.0);
  eq.differential(PLLPhsAgl, 1.0);
  eq.free_while(Iq, u.d(Iq), tg);
  if (!bypassed(tg)) eq.free_while(Ip, u.d(Ip), tg);
}

void shaft_discrete(const Unit& u, const EquationTypes& eq) {
  // Below bypass_tc the speed deviation stays algebraic: its residual is then dwt = Tacct.
  if (2.0 * u.p(Ht) >= bypass_tc) eq.differential(dwt, 2.0 * u.p(Ht));
  if (2.0 * u.p(Hg) >= bypass_tc) eq.differential(dwg, 2.0 * u.p(Hg));
  eq.differential(Twist, 1.0);
}

}  // namespace

// The turbine, battery and shaft parts run only for units that have their states.
void start_discrete(const Unit& u, const EquationTypes& eq) {
  plant_discrete(u, eq);
  if (u.has(TqInt)) turbine_discrete(u, eq);
  if (u.has(SOC)) battery_discrete(u, eq);
  active_discrete(u, eq);
  reactive_discrete(u, eq);
  if (u.has(dwt)) shaft_discrete(u, eq);
  converter_discrete(u, eq);
}

// --- Mode 4 ------------------------------------------------------------------

void plant_residuals(const Unit& u, const Residuals& F) {
  // Residual k of F is the equation of signal k; every form chosen here depends on discrete values
  // set in mode 3 or 5.
  const double k = u.to_unit(), vx = u.vx, vy = u.vy, ix = u.s(sig::ix), iy = u.s(sig::iy);
  F(vconx, u.s(vconx) - (vx - (u.p(Rc) * ix - u.p(Xc) * iy) * k));
  F(vcony, u.s(vcony) - (vy - (u.p(Rc) * iy + u.p(Xc) * ix) * k));
  F(vcon, u.s(vcon) - std::hypot(u.s(vconx), u.s(vcony)));
  F(Qbranch, u.s(Qbranch) - (ix * u.s(vcony) - iy * u.s(vconx)) * k);
  F(Pbranch, u.s(Pbranch) - (ix * u.s(vconx) + iy * u.s(vcony)) * k);

  // The rate of the filtered voltage phasor's angle, over 2 pi FNOM.
  const double W = frequency_window(u), mx = u.s(vxm), my = u.s(vym);
  // The measured phasor lags the bus voltage with window W.
  F(vxm, (vx - mx) / W);
  F(vym, (vy - my) / W);
  // The angle rate of the measured phasor is (my' mx - mx' my)/(mx² + my²) with the derivatives (v
  // - m)/W; divided by 2 pi FNOM it is a per-unit frequency deviation added to omega_ref.
  F(Freq, u.s(Freq) - (omega_ref(u) + ((vy - my) * mx - (vx - mx) * my) /
                                          (W * 2.0 * SETTINGS_mp_PI * FREQUENCY_mp_FNOM * (mx * mx + my * my))));

  // Reactive control.
  F(vdroop, u.s(vdroop) - (u.s(vt) + u.p(Kc) * u.s(Qbranch)));
  F(vcompFlagSig, flag_residual(u.p(vcompFlag), u.s(vcompFlagSig)));
  // vcompFlag = 1 regulates the compensated voltage vcon; 0 selects the droop voltage.
  F(vreg, switch_residual(u.d(vreg), u.s(vreg), u.s(vcon), u.s(vdroop)));
  F(vregf, u.s(vreg) - u.s(vregf));
  F(vErr, u.s(vErr) - (u.p(vref) - u.s(vregf)));
  F(Qbranchf, u.s(Qbranch) - u.s(Qbranchf));
  F(QErr, u.s(QErr) - (u.p(Qref) - u.s(Qbranchf)));
  F(RefFlagSig, flag_residual(u.p(RefFlag), u.s(RefFlagSig)));
  // RefFlag = 1 regulates voltage; 0 regulates the reactive branch power.
  F(PCErr, switch_residual(u.d(PCErr), u.s(PCErr), u.s(vErr), u.s(QErr)));
  F(PCErrDb, deadband_residual(u.d(PCErrDb), u.s(PCErrDb), u.s(PCErr), -u.p(dbd), u.p(dbd)));
  F(PCErrLim, windup_residual(u.d(PCErrLim), u.s(PCErrLim), u.s(PCErrDb), u.p(emin), u.p(emax)));
  F(vfrzMargin, u.s(vfrzMargin) - (u.s(vt) - u.p(vfrz)));
  F(PCGate, switch_residual(u.d(PCGate), u.s(PCGate), u.s(one), u.s(zero)));
  // Below vfrz the gate is 0 and the integrator's rate is frozen.
  F(PCRate, u.s(PCRate) - u.p(Ki) * u.s(PCErrLim) * u.s(PCGate));
  F(PCInt, nonwindup_residual(u.d(PCInt), u.s(PCInt), u.s(PCRate), u.p(Qmin), u.p(Qmax)));
  F(PCPI, u.s(PCPI) - (u.p(Kp) * u.s(PCErrLim) + u.s(PCInt)));
  F(PCPILim, windup_residual(u.d(PCPILim), u.s(PCPILim), u.s(PCPI), u.p(Qmin), u.p(Qmax)));
  F(PCLag, u.s(PCPILim) - u.s(PCLag));
  F(PCOut, lead_lag_residual(u.s(PCPILim), u.s(PCLag), u.s(PCOut), u.p(Tft), u.p(Tfv)));
  F(QextFlagSig, flag_residual(u.p(QextFlag), u.s(QextFlagSig)));
  F(QextConst, u.s(QextConst) - u.p(Qextini));
  // QextFlag = 1 passes the plant controller's output; 0 holds the initial Qextini.
  F(Qext, switch_residual(u.d(Qext), u.s(Qext), u.s(PCOut), u.s(QextConst)));

  // Active control.
  F(Pbranchf, u.s(Pbranch) - u.s(Pbranchf));
  F(fErr, u.s(fErr) - (u.p(Freqref) - u.s(Freq)));
  F(fErrDb, deadband_residual(u.d(fErrDb), u.s(fErrDb), u.s(fErr), u.p(fdbd1), u.p(fdbd2)));
  F(PdnRaw, u.s(PdnRaw) - u.p(Ddn) * u.s(fErrDb));
  F(PupRaw, u.s(PupRaw) - u.p(Dup) * u.s(fErrDb));
  // Pdn keeps only negative values and Pup only positive: with fErrDb = 0.01 and Ddn = Dup = 20,
  // PdnRaw = 0.2 is cut to 0 and Pup = 0.2, so only Dup acts on a positive error.
  F(Pdn, windup_residual(u.d(Pdn), u.s(Pdn), u.s(PdnRaw), -absent, 0.0));
  F(Pup, windup_residual(u.d(Pup), u.s(Pup), u.s(PupRaw), 0.0, absent));
  F(Pdroop, u.s(Pdroop) - (u.s(Pdn) + u.s(Pup)));
  F(PErr, u.s(PErr) - (u.p(Plantpref) - u.s(Pbranchf) + u.s(Pdroop)));
  F(PErrLim, windup_residual(u.d(PErrLim), u.s(PErrLim), u.s(PErr), u.p(femin), u.p(femax)));
  F(PInt, nonwindup_residual(u.d(PInt), u.s(PInt), u.p(kig) * u.s(PErrLim), u.p(Pmin), u.p(Pmax)));
  F(PPI, u.s(PPI) - (u.p(kpg) * u.s(PErrLim) + u.s(PInt)));
  F(PPILim, windup_residual(u.d(PPILim), u.s(PPILim), u.s(PPI), u.p(Pmin), u.p(Pmax)));
  F(Plag, u.s(PPILim) - u.s(Plag));
  F(FreqFlagSig, flag_residual(u.p(FreqFlag), u.s(FreqFlagSig)));
  F(PrefConst, u.s(PrefConst) - u.p(Prefini));
  // FreqFlag = 1 feeds the plant controller's lag output; 0 the constant Prefini.
  F(Prefo, switch_residual(u.d(Prefo), u.s(Prefo), u.s(Plag), u.s(PrefConst)));
}

void reactive_residuals(const Unit& u, const Residuals& F) {
  // Dip detection on the unfiltered voltage.
  F(vdipMargin, u.s(vdipMargin) - (u.s(vt) - u.p(vdip)));
  F(vupMargin, u.s(vupMargin) - (u.p(vup) - u.s(vt)));
  // Each switch gives 0 while its margin is non-negative and 1 once the voltage leaves its band.
  F(VdipLow, switch_residual(u.d(VdipLow), u.s(VdipLow), u.s(zero), u.s(one)));
  F(VdipHigh, switch_residual(u.d(VdipHigh), u.s(VdipHigh), u.s(zero), u.s(one)));
  F(Vdip, u.s(Vdip) - (u.s(VdipLow) + u.s(VdipHigh)));
  F(PFFlagSig, flag_residual(u.p(PFFlag), u.s(PFFlagSig)));
  F(vFlagSig, flag_residual(u.p(vFlag), u.s(vFlagSig)));
  F(QFlagSig, flag_residual(u.p(QFlag), u.s(QFlagSig)));

  // Voltage-dependent reactive current and its hold after a dip.
  F(vtrv, u.s(vt) - u.s(vtrv));
  F(vErr0, u.s(vErr0) - (u.p(vref0) - u.s(vtrv)));
  F(vErrDb, deadband_residual(u.d(vErrDb), u.s(vErrDb), u.s(vErr0), u.p(dbd1), u.p(dbd2)));
  F(IqinjRaw, u.s(IqinjRaw) - u.p(kqv) * u.s(vErrDb));
  F(IqinjLim, windup_residual(u.d(IqinjLim), u.s(IqinjLim), u.s(IqinjRaw), u.p(Iql1), u.p(Iqh1)));
  if (u.has(Iqinj)) {
    const std::int32_t m = u.d(Iqinj);
    const bool timing = m == iq_hold_frozen || m == iq_hold_dip;
    // ThldTimer's derivative is ThldRate: 1 in either hold, and outside them the constraint
    // ThldTimer = 0 resets the timer.
    F(ThldTimer, u.s(ThldRate));
    F(ThldRate, timing ? u.s(ThldRate) - 1.0 : u.s(ThldTimer));
    F(IqinjMode, u.s(IqinjMode) - (m == iq_normal ? 0.0 : (m == iq_hold_frozen ? 2.0 : 1.0)));
    // The held current is 0 in the normal state, Iqfrz in the frozen hold, and the limited dip
    // current in the dip and its hold.
    F(Iqinj, u.s(Iqinj) - (m == iq_normal ? 0.0 : (m == iq_hold_frozen ? u.p(Iqfrz) : u.s(IqinjLim))));
  }

  // Reactive reference and the two PI controllers.
  const double live = 1.0 - u.s(Vdip);
  F(Pef, u.s(Pe) - u.s(Pef));
  // With Peo = 0.8 and Qgeno = 0.3, tan(pfaref) = 0.375 and Pef = 0.8 give Qpf = 0.3, the start
  // reactive power.
  F(Qpf, u.s(Qpf) - std::tan(u.p(pfaref)) * u.s(Pef));
  F(x29, switch_residual(u.d(x29), u.s(x29), u.s(Qpf), u.s(Qext)));
  F(x30, windup_residual(u.d(x30), u.s(x30), u.s(x29), u.p(qmin), u.p(qmax)));
  F(x31, u.s(x31) - (u.s(x30) - u.s(Qgen)));
  F(x32, u.s(x32) - u.p(kqi) * live * u.s(x31));
  F(x51, nonwindup_residual(u.d(x51), u.s(x51), u.s(x32), u.p(vmin), u.p(vmax)));
  F(x33, u.s(x33) - (u.p(kqp) * u.s(x31) + u.s(x51)));
  if (u.has(x25)) F(x25, u.s(x25) - (u.p(vref1) + u.s(x29)));
  // vFlag = 1 takes the outer PI's output; otherwise the reactive reference, offset by vref1 where
  // the model has x25.
  F(x34, switch_residual(u.d(x34), u.s(x34), u.s(x33), u.s(u.has(x25) ? x25 : x29)));
  F(x35, windup_residual(u.d(x35), u.s(x35), u.s(x34), u.p(vmin), u.p(vmax)));
  F(x36, u.s(x36) - (u.s(x35) - u.s(vtrv)));
  F(x37, u.s(x37) - u.p(kvi) * live * u.s(x36));
  F(x52, nonwindup_residual(u.d(x52), u.s(x52), u.s(x37), u.s(Iqmin), u.s(Iqmax)));
  F(x38, u.s(x38) - (u.p(kvp) * u.s(x36) + u.s(x52)));
  F(vtrvLim, windup_residual(u.d(vtrvLim), u.s(vtrvLim), u.s(vtrv), voltage_floor, absent));
  // vtrvLim has a floor of 0.01, so the division stays defined after a voltage collapse.
  F(x39, u.s(x39) - u.s(x29) / u.s(vtrvLim));
  F(x40, u.s(x40) - (u.s(x39) - u.s(x41)) * live);
  F(x41, bypassed(u.p(Tiq)) ? u.s(x41) - u.s(x39) : u.s(x40));
  F(IqCtrl, switch_residual(u.d(IqCtrl), u.s(IqCtrl), u.s(x38), u.s(x41)));
  // With the hold the held current is added; without it, the limited dip current.
  F(IqSum, u.s(IqSum) - (u.s(u.has(Iqinj) ? Iqinj : IqinjLim) + u.s(IqCtrl)));
  F(Iqcmd, windup_residual(u.d(Iqcmd), u.s(Iqcmd), u.s(IqSum), u.s(Iqmin), u.s(Iqmax)));
}

// The current limits are computed from the commands, and the commands are limited by them within
// the same solution.
void active_residuals(const Unit& u, const Residuals& F) {
  const double imax = u.p(Imax);
  F(ImaxSig, u.s(ImaxSig) - imax);
  F(PQFlagSig, flag_residual(u.p(PQFlag), u.s(PQFlagSig)));
  if (u.has(PFlagSig)) F(PFlagSig, flag_residual(u.p(PFlag), u.s(PFlagSig)));

  // Current limits: the priority current takes the rating, the other what
  // is left of it; each is capped by its voltage-dependent characteristic.
  F(IpcmdP, switch_residual(u.d(IpcmdP), u.s(IpcmdP), u.s(Ipcmd), u.s(zero)));
  F(IqcmdQ, switch_residual(u.d(IqcmdQ), u.s(IqcmdQ), u.s(zero), u.s(Iqcmd)));
  F(IqmaxP, u.s(IqmaxP) - std::sqrt(std::max(imax * imax - u.s(IpcmdP) * u.s(IpcmdP), 0.0)));
  F(IqmaxI, switch_residual(u.d(IqmaxI), u.s(IqmaxI), u.s(IqmaxP), u.s(ImaxSig)));
  F(Iqmax, switch_residual(u.d(Iqmax), u.s(Iqmax), u.s(Vdl1), u.s(IqmaxI)));
  F(Iqmin, u.s(Iqmin) + u.s(Iqmax));
  F(IpmaxQ, u.s(IpmaxQ) - std::sqrt(std::max(imax * imax - u.s(IqcmdQ) * u.s(IqcmdQ), 0.0)));
  F(IpmaxI, switch_residual(u.d(IpmaxI), u.s(IpmaxI), u.s(ImaxSig), u.s(IpmaxQ)));
  F(IpmaxV, switch_residual(u.d(IpmaxV), u.s(IpmaxV), u.s(Vdl2), u.s(IpmaxI)));
  F(Vdl1, vdl1(u).residual(u.d(Vdl1), u.s(Vdl1), u.s(vtrv)));
  F(Vdl2, vdl2(u).residual(u.d(Vdl2), u.s(Vdl2), u.s(vtrv)));

  // Ipmax held during a dip and |Thld2| seconds after it.
  if (u.has(IpmaxTrack)) {
    const std::int32_t m = u.d(IpmaxTrack);
    F(Thld2Timer, u.s(Thld2Rate));
    F(Thld2Rate, m == ip_after ? u.s(Thld2Rate) - 1.0 : u.s(Thld2Timer));
    F(IpmaxTrack, u.s(IpmaxTrack) - (m == ip_normal ? 1.0 : 0.0));
    F(Ipmax, u.s(IpmaxRate));
    F(IpmaxRate, u.d(IpmaxRate) == 1 ? u.s(Ipmax) - u.s(IpmaxV) : u.s(IpmaxRate));
    // Units with the Ipmax hold have no charging current.
    F(Ipmin, u.s(Ipmin));
  }

  // Power reference, rate-limited, then the power order and the command.
  F(dPref, u.s(dPref) - (u.s(Pref) - u.s(x45)) / tracking_tc);
  F(dPrefLim, windup_residual(u.d(dPrefLim), u.s(dPrefLim), u.s(dPref), u.p(dPmin), u.p(dPmax)));
  F(x45, u.s(dPrefLim));
  if (u.has(x24)) F(x24, u.s(x24) - u.s(wg) * u.s(x45));
  if (u.has(PordIn)) F(PordIn, switch_residual(u.d(PordIn), u.s(PordIn), u.s(x24), u.s(x45)));
  const double order = order_input(u);
  // During a dip the order's rate is 0 and Pord is frozen.
  F(dPord, u.s(dPord) - (1.0 - u.s(Vdip)) * (order - u.s(Pord)));
  F(Pord, bypassed(u.p(Tpord)) ? windup_residual(u.d(Pord), u.s(Pord), order, u.p(pmin), u.p(pmax))
                               : nonwindup_residual(u.d(Pord), u.s(Pord), u.s(dPord), u.p(pmin), u.p(pmax)));
  F(IpcmdRaw, u.s(IpcmdRaw) - u.s(Pord) / u.s(vtrvLim));
  F(Ipcmd, windup_residual(u.d(Ipcmd), u.s(Ipcmd), command_input(u), u.s(Ipmin), u.s(Ipmax)));
}

void converter_residuals(const Unit& u, const Residuals& F) {
  const double k = u.to_unit(), vx = u.vx, vy = u.vy, ix = u.s(sig::ix), iy = u.s(sig::iy);
  // The constants are states of their own so the switches can select them as inputs.
  F(one, u.s(one) - 1.0);
  F(zero, u.s(zero));
  F(big, u.s(big) - absent);
  F(nbig, u.s(nbig) + absent);
  F(vt, u.s(vt) - std::hypot(vx, vy));
  F(Pe, u.s(Pe) - blocks::injected_p(vx, vy, ix, iy) * k);
  F(Qgen, u.s(Qgen) - blocks::injected_q(vx, vy, ix, iy) * k);
  F(vtf, u.s(vt) - u.s(vtf));

  // Reactive current: rate-limited response, high-voltage reduction.
  F(dIqLim, windup_residual(u.d(dIqLim), u.s(dIqLim), u.s(Iqcmd) - u.s(Iq), iq_rate_bound(u, u.p(IqrminF)),
                            iq_rate_bound(u, u.p(IqrmaxF))));
  F(Iq, nonwindup_residual(u.d(Iq), u.s(Iq), u.s(dIqLim), u.p(DOWNlim), u.p(UPlim)));
  F(Qiq, u.s(Qiq) - u.s(Iq) * u.s(vt));
  F(Ihv, u.s(Ihv) - (u.s(vt) - u.p(vtmax)) * u.p(accel));
  F(IhvLim, windup_residual(u.d(IhvLim), u.s(IhvLim), u.s(Ihv), 0.0, absent));
  F(vtmaxMargin, u.s(vtmaxMargin) - (u.p(vtmax) - u.s(vt)));
  F(IhvAct, switch_residual(u.d(IhvAct), u.s(IhvAct), u.s(zero), u.s(IhvLim)));
  F(Qhv, u.s(Qhv) - (u.s(Qiq) - u.s(IhvAct)));
  F(QhvLim, windup_residual(u.d(QhvLim), u.s(QhvLim), u.s(Qhv), u.p(QMIN), absent));
  // The division has a floor of 0.01 on the filtered voltage.
  F(Iqf, u.s(Iqf) - u.s(QhvLim) / std::max(u.s(vtf), voltage_floor));

  // Active current: rise-rate limit, low-voltage power logic, low-voltage
  // current management.
  const double tg = u.p(Tg);
  F(LvplChar, lvpl(u).residual(u.d(LvplChar), u.s(LvplChar), u.s(vtf)));
  F(BrkptMargin, u.s(BrkptMargin) - (u.s(vtf) - u.p(Brkpt)));
  // At or above Brkpt there is no limit (big); below it the characteristic applies.
  F(LvplLim, switch_residual(u.d(LvplLim), u.s(LvplLim), u.s(big), u.s(LvplChar)));
  F(LvplswFlag, flag_residual(u.p(Lvplsw), u.s(LvplswFlag)));
  // Lvplsw = 1 applies the low-voltage power logic; 0 leaves Ip bounded only by big.
  F(x59, switch_residual(u.d(x59), u.s(x59), u.s(LvplLim), u.s(big)));
  F(dIp, u.s(dIp) - (u.s(Ipcmd) - u.s(Ip)));
  F(dIpLim, windup_residual(u.d(dIpLim), u.s(dIpLim), u.s(dIp), -absent, u.p(rrpwr) * tg));
  F(Ip, bypassed(tg) ? windup_residual(u.d(Ip), u.s(Ip), u.s(Ipcmd), u.s(nbig), u.s(x59))
                     : nonwindup_residual(u.d(Ip), u.s(Ip), u.s(dIpLim), u.s(nbig), u.s(x59)));
  F(LvacmGain, lvacm(u).residual(u.d(LvacmGain), u.s(LvacmGain), u.s(vt)));
  F(Ipf, u.s(Ipf) - u.s(Ip) * u.s(LvacmGain));

  // PLL: the q component of the filtered voltage in the frame of the angle
  // drives a PI whose output is the angle's rate, frozen at low voltage.
  const double th = u.s(PLLPhsAgl), c = std::cos(th), s = std::sin(th);
  F(vPLLMargin, u.s(vPLLMargin) - (u.s(vtf) - u.p(vPLL)));
  F(PLLGate, switch_residual(u.d(PLLGate), u.s(PLLGate), u.s(one), u.s(zero)));
  F(vxf, vx - u.s(vxf));
  F(vyf, vy - u.s(vyf));
  F(vqPLL, u.s(vqPLL) - (u.s(vyf) * c - u.s(vxf) * s));
  F(PLLInt, u.p(kiPLL) * u.s(vqPLL));
  F(wPLL, u.s(wPLL) - (u.p(kpPLL) * u.s(vqPLL) + u.s(PLLInt)));
  // The gate is 0 when vtf is below vPLL, and the angle then stops moving.
  F(dPLLPhsAgl, u.s(dPLLPhsAgl) - u.s(PLLGate) * (u.s(wPLL) - u.p(wrefPLL)));
  F(PLLPhsAgl, u.s(dPLLPhsAgl));

  // Injection: (Ipf, Iqf) rotated into the network frame, on the
  // sub-network base.
  F(sig::ix, ix - (u.s(Ipf) * c + u.s(Iqf) * s) / k);
  F(sig::iy, iy - (u.s(Ipf) * s - u.s(Iqf) * c) / k);
}

// Tm is the mechanical torque supplied by the caller.
void shaft_residuals(const Unit& u, const Residuals& F, double Tm) {
  F(Tacct, u.s(Tacct) - (Tm - u.s(Tshaft) - u.s(Tdamp)));
  // 2Ht times dwt's derivative equals the accelerating torque when dwt is differential.
  F(dwt, 2.0 * u.p(Ht) >= bypass_tc ? u.s(Tacct) : u.s(Tacct) - u.s(dwt));
  F(Te, u.s(Te) - u.s(Pe) / u.s(wg));
  F(Taccg, u.s(Taccg) - (u.s(Tshaft) + u.s(Tdamp) - u.s(Te)));
  F(dwg, 2.0 * u.p(Hg) >= bypass_tc ? u.s(Taccg) : u.s(Taccg) - u.s(dwg));
  F(dwtg, u.s(dwtg) - (u.s(dwt) - u.s(dwg)));
  F(Tdamp, u.s(Tdamp) - u.p(Dshaft) * u.s(dwtg));
  F(Twist, u.s(dwtg));
  F(Tshaft, u.s(Tshaft) - u.p(Kshaft) * u.s(Twist));
  F(wg, u.s(wg) - (u.p(wo) + u.s(dwg)));
  if (u.has(wt)) F(wt, u.s(wt) - (u.p(wo) + u.s(dwt)));
}

// --- Mode 5 ------------------------------------------------------------------

namespace {

// Each integrator's equation type is reissued right after its update, so a limit reached or
// released takes effect in the next solution.
void plant_update(const Unit& u, const EquationTypes& eq) {
  u.d(vreg) = switch_position(u.s(vcompFlagSig));
  u.d(PCErr) = switch_position(u.s(RefFlagSig));
  windup_update(u.d(PCErrDb), u.s(PCErr), -u.p(dbd), u.p(dbd));
  windup_update(u.d(PCErrLim), u.s(PCErrDb), u.p(emin), u.p(emax));
  u.d(PCGate) = switch_position(u.s(vfrzMargin));
  // First::lower settles the case where both edges are passed at once; PInt uses First::upper.
  nonwindup_update(u.d(PCInt), u.s(PCInt), u.s(PCRate), u.p(Qmin), u.p(Qmax), First::lower);
  eq.free_while(PCInt, u.d(PCInt), 1.0);
  windup_update(u.d(PCPILim), u.s(PCPI), u.p(Qmin), u.p(Qmax));
  u.d(Qext) = switch_position(u.s(QextFlagSig));
  windup_update(u.d(fErrDb), u.s(fErr), u.p(fdbd1), u.p(fdbd2));
  windup_update(u.d(Pdn), u.s(PdnRaw), -absent, 0.0);
  windup_update(u.d(Pup), u.s(PupRaw), 0.0, absent);
  windup_update(u.d(PErrLim), u.s(PErr), u.p(femin), u.p(femax));
  nonwindup_update(u.d(PInt), u.s(PInt), u.p(kig) * u.s(PErrLim), u.p(Pmin), u.p(Pmax), First::upper);
  eq.free_while(PInt, u.d(PInt), 1.0);
  windup_update(u.d(PPILim), u.s(PPI), u.p(Pmin), u.p(Pmax));
  u.d(Prefo) = switch_position(u.s(FreqFlagSig));
}

void reactive_update(const Unit& u, const EquationTypes& eq) {
  u.d(VdipLow) = switch_position(u.s(vdipMargin));
  u.d(VdipHigh) = switch_position(u.s(vupMargin));
  windup_update(u.d(vErrDb), u.s(vErr0), u.p(dbd1), u.p(dbd2));
  windup_update(u.d(IqinjLim), u.s(IqinjRaw), u.p(Iql1), u.p(Iqh1));
  if (u.has(Iqinj)) {
    // Normal goes to dip once Vdip is within 0.1 of 1; dip goes to a hold once it is more than 0.1
    // away, the frozen Iqfrz hold for Thld >= 0, the dip-current hold otherwise; a hold ends once
    // the timer passes |Thld|, e.g. Thld = -0.2 holds the dip current for 0.2 s.
    std::int32_t& m = u.d(Iqinj);
    if (m == iq_normal) {
      if (in_dip(u)) m = iq_dip;
    } else if (m == iq_dip) {
      if (out_of_dip(u)) m = u.p(Thld) >= 0.0 ? iq_hold_frozen : iq_hold_dip;
    } else if (u.s(ThldTimer) > std::abs(u.p(Thld))) {
      m = iq_normal;
    }
  }
  u.d(x29) = switch_position(u.s(PFFlagSig));
  windup_update(u.d(x30), u.s(x29), u.p(qmin), u.p(qmax));
  nonwindup_update(u.d(x51), u.s(x51), u.s(x32), u.p(vmin), u.p(vmax), First::lower);
  eq.free_while(x51, u.d(x51), 1.0);
  u.d(x34) = switch_position(u.s(vFlagSig));
  windup_update(u.d(x35), u.s(x34), u.p(vmin), u.p(vmax));
  nonwindup_update(u.d(x52), u.s(x52), u.s(x37), u.s(Iqmin), u.s(Iqmax), First::lower);
  eq.free_while(x52, u.d(x52), 1.0);
  windup_update(u.d(vtrvLim), u.s(vtrv), voltage_floor, absent);
  u.d(IqCtrl) = switch_position(u.s(QFlagSig));
  windup_update(u.d(Iqcmd), u.s(IqSum), u.s(Iqmin), u.s(Iqmax));
}

void active_update(const Unit& u, const EquationTypes& eq) {
  const std::int32_t pq = switch_position(u.s(PQFlagSig));
  u.d(IpcmdP) = u.d(IqcmdQ) = u.d(IqmaxI) = u.d(IpmaxI) = pq;
  min_update(u.d(Iqmax), u.s(Vdl1), u.s(IqmaxI));
  min_update(u.d(IpmaxV), u.s(Vdl2), u.s(IpmaxI));
  if (u.has(IpmaxTrack)) {
    // Same sequence for Ipmax, with Thld2: normal, dip, then after the dip until the timer passes
    // |Thld2|.
    std::int32_t& m = u.d(IpmaxTrack);
    if (m == ip_normal) {
      if (in_dip(u)) m = ip_dip;
    } else if (m == ip_dip) {
      if (out_of_dip(u)) m = ip_after;
    } else if (u.s(Thld2Timer) > std::abs(u.p(Thld2))) {
      m = ip_normal;
    }
    // The hold switch follows the sequence's signal, so one update later.
    std::int32_t& hold = u.d(IpmaxRate);
    // off is 0 while IpmaxTrack's signal is 1 (normal) and 1 otherwise.
    const double off = std::abs(u.s(IpmaxTrack) - 1.0);
    if (hold == 1 && off > mode_band) hold = 2;
    else if (hold == 2 && off < mode_band) hold = 1;
  }
  u.d(Vdl1) = vdl1(u).segment(u.s(vtrv));
  u.d(Vdl2) = vdl2(u).segment(u.s(vtrv));
  windup_update(u.d(dPrefLim), u.s(dPref), u.p(dPmin), u.p(dPmax));
  if (u.has(PordIn)) u.d(PordIn) = switch_position(u.s(PFlagSig));
  // Tpord chooses the same block kind here as in active_discrete.
  if (bypassed(u.p(Tpord))) {
    windup_update(u.d(Pord), order_input(u), u.p(pmin), u.p(pmax), First::lower);
  } else {
    nonwindup_update(u.d(Pord), u.s(Pord), u.s(dPord), u.p(pmin), u.p(pmax), First::lower);
    eq.free_while(Pord, u.d(Pord), u.p(Tpord));
  }
  windup_update(u.d(Ipcmd), command_input(u), u.s(Ipmin), u.s(Ipmax));
}

// Tg, the rate bounds and Iq's limits are those converter_discrete may have replaced in mode 3.
void converter_update(const Unit& u, const EquationTypes& eq) {
  const double tg = u.p(Tg);
  windup_update(u.d(dIqLim), u.s(Iqcmd) - u.s(Iq), iq_rate_bound(u, u.p(IqrminF)), iq_rate_bound(u, u.p(IqrmaxF)));
  nonwindup_update(u.d(Iq), u.s(Iq), u.s(dIqLim), u.p(DOWNlim), u.p(UPlim), First::upper);
  eq.free_while(Iq, u.d(Iq), tg);
  windup_update(u.d(IhvLim), u.s(Ihv), 0.0, absent);
  u.d(IhvAct) = switch_position(u.s(vtmaxMargin));
  windup_update(u.d(QhvLim), u.s(Qhv), u.p(QMIN), absent);
  u.d(LvplChar) = lvpl(u).segment(u.s(vtf));
  u.d(LvplLim) = switch_position(u.s(BrkptMargin));
  u.d(x59) = switch_position(u.s(LvplswFlag));
  windup_update(u.d(dIpLim), u.s(dIp), -absent, u.p(rrpwr) * tg);
  if (bypassed(tg)) {
    windup_update(u.d(Ip), u.s(Ipcmd), u.s(nbig), u.s(x59), First::lower);
  } else {
    nonwindup_update(u.d(Ip), u.s(Ip), u.s(dIpLim), u.s(nbig), u.s(x59), First::lower);
    eq.free_while(Ip, u.d(Ip), tg);
  }
  u.d(LvacmGain) = lvacm(u).segment(u.s(vt));
  u.d(PLLGate) = switch_position(u.s(vPLLMargin));
}

}  // namespace

// The reactive update here runs before the active one, whereas start_discrete starts the active
// part first.
void update_discrete(const Unit& u, const EquationTypes& eq) {
  plant_update(u, eq);
  if (u.has(TqInt)) turbine_update(u, eq);
  if (u.has(SOC)) battery_update(u, eq);
  reactive_update(u, eq);
  active_update(u, eq);
  converter_update(u, eq);
}

}  // namespace renewable
