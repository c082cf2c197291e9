// The control structure shared by the wind-turbine and battery injectors,
// written once over named signals:
//
//   plant controller    Qext, Prefo  <- compensated voltage, branch P and Q, frequency
//   electrical control  Iqcmd (dip logic, reactive path), Ipcmd (power path, current limits)
//   converter interface ix, iy      <- current response, HV/LV management, PLL
//   two-mass shaft      wg          <- turbine torque, electrical torque
//
// Every signal is one state of the unit and is defined by one residual slot;
// a switch, limiter or sequence acting on a signal's residual is one
// discrete variable. A model gives, in a Layout, the state, the slot and the
// discrete variable of each signal it has, and the record position of each
// parameter; the blocks read and write through those numbers only, so each
// model keeps its own numbering. A signal a model lacks has state 0.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "components/builtin_models.hpp"
#include "components/renewable_blocks.hpp"

namespace renewable {

namespace sig {
enum Id : int {
  // converter interface and PLL
  ix, iy, one, zero, vt, Pe, Qgen, Iqf, Ipf, vtf, QhvLim, Qhv, Ihv, IhvLim, IhvAct, Qiq, Iq, LvacmGain, Ip, dIp,
  dIpLim, LvplLim, LvplswFlag, x59, big, nbig, LvplChar, BrkptMargin, vtmaxMargin, vPLLMargin, PLLGate, vxf, vyf,
  vqPLL, wPLL, dPLLPhsAgl, PLLPhsAgl, dIqLim, PLLInt,
  // two-mass shaft
  dwt, dwg, dwtg, Tdamp, wg, Tshaft, Tacct, Te, Taccg, Twist,
  // electrical control, active path and current limits
  Ipcmd, IqmaxP, ImaxSig, IqmaxI, IpmaxQ, IpmaxI, Vdl1, Vdl2, Iqmax, Iqmin, IpmaxV, Ipmax, Ipmin, IpcmdRaw, Pord,
  PordIn, x24, x45, dPref, dPrefLim, Pref, dPord, PQFlagSig, PFlagSig, Thld2Rate, Thld2Timer, IpmaxTrack, IpmaxRate,
  IpcmdP, IqcmdQ,
  // electrical control, dip logic and reactive path
  Iqcmd, vtrv, vtrvLim, IqSum, vErr0, vErrDb, IqinjRaw, IqinjLim, Iqinj, IqCtrl, x38, x52, x37, x36, x35, x34, x33,
  x51, x32, x31, x30, x29, x25, x39, x40, x41, Qpf, Pef, Vdip, vdipMargin, vupMargin, VdipLow, VdipHigh, PFFlagSig,
  vFlagSig, QFlagSig, ThldRate, ThldTimer, IqinjMode,
  // plant controller (Prefo is its active-power output, which is Pref itself
  // when no turbine control stands between)
  Qext, vdroop, vreg, vregf, vErr, Qbranchf, QErr, PCErr, PCErrDb, PCErrLim, PCRate, PCInt, PCPI, PCPILim, PCOut,
  QextConst, Pbranchf, Freq, fErr, fErrDb, PdnRaw, PupRaw, Pdn, Pup, Pdroop, PErr, PErrLim, PPI, PPILim, Plag,
  PrefConst, vconx, vcony, vcon, Qbranch, Pbranch, vcompFlagSig, RefFlagSig, FreqFlagSig, QextFlagSig, vfrzMargin,
  PCGate, vxm, vym, PCLag, PInt, Prefo,
  // type-3 turbine: torque controller, pitch controller, aerodynamics
  SpdCurve, wref, TqPErr, TqSpdErr, TflagSig, TqIn, TqRate, TqInt, TqPI, PordErr, SpdErr, SpdInt, SpdPI, CompInt,
  CompPI, SpdPILim, CompPILim, ThetaCmd, ThetaRate, Theta, PitchTerm, Pm, Tm, wt,
  // battery: energy, state of charge, charge flags, current offset
  PeBat, PkW, EkWh, SOCraw, SOC, FullMargin, FullFlag, EmptyMargin, EmptyFlag, IpcmdAux,
  count
};
}  // namespace sig

namespace prm {
enum Id : int {
  // plant controller
  SNOM, Rc, Xc, vcompFlag, Kc, Tfltr, RefFlag, dbd, emax, emin, Kp, Ki, Qmax, Qmin, Tft, Tfv, vfrz, Tp, fdbd1, fdbd2,
  Ddn, Dup, femax, femin, kpg, kig, Pmax, Pmin, Tlag, FreqFlag, Tmesf, QextFlag,
  // shaft
  Ht, Hg, wo, Dshaft, Kshaft,
  // electrical control
  vdip, vup, Trv, vref0, vref1, dbd1, dbd2, kqv, Iqh1, Iql1, qmax, qmin, vmax, vmin, kqp, kqi, kvp, kvi, Tiq, vq1,
  Iq1, vq2, Iq2, vq3, Iq3, vq4, Iq4, vp1, Ip1, vp2, Ip2, vp3, Ip3, vp4, Ip4, dPmax, dPmin, pmax, pmin, Tpord, Imax,
  Thld, Thld2, Iqfrz, PFFlag, vFlag, QFlag, PQFlag, PFlag,
  // converter interface
  Iqrmax, Iqrmin, Tg, vtmax, accel, QMIN, lvpnt0, lvpnt1, Brkpt, zerox, Lvpl1, Lvplsw, rrpwr, vPLL, kpPLL, kiPLL,
  wrefPLL,
  // derived in mode 3
  Qextini, Prefini, vref, vto, Peo, Qgeno, vconxo, vconyo, vcono, Qref, Plantpref, Freqref, Tmo, pfaref, vq1Left,
  vq4Right, vp1Left, vp4Right, BrkptRight, lvpnt0Left, lvpnt1Rght, IqrminF, IqrmaxF, vx0, vy0, PLLPhsAgl0, UPlim,
  DOWNlim,
  // type-3 turbine
  Twref, Kip, Kpp, Temax, Temin, p1, spd1, p2, spd2, p3, spd3, p4, spd4, Tflag, Kcc, Kiw, Kpw, ThetaMin, ThetaMax,
  Ttheta, Kic, Kpc, dThetaMin, dThetaMax, Ka, Thetao, p1Left, p4Rght, Pmo,
  // battery
  Paux, CapBat, SOCini, SOCmax, SOCmin,
  count
};
}  // namespace prm

// One signal of a model: its state, the residual slot that defines it and
// the discrete variable that selects the form of that residual (0: none).
// A row with slot 0 names a state that another signal defines.
struct SignalRow {
  sig::Id id;
  std::int32_t state, slot, z;
};

// A parameter of a model at its record position (the row's place in the
// model's list, from 1), with the name mode 1 declares.
struct ParamRow {
  prm::Id id;
  std::string_view name;
};

struct Layout {
  std::array<std::int32_t, sig::count> state{}, slot{}, zvar{};
  std::array<std::int32_t, prm::count> position{};
  std::vector<std::string_view> parameter_names;  // in record order

  Layout(std::initializer_list<ParamRow> params, std::initializer_list<SignalRow> signals);
};

// The arguments of one model call, read through a layout. Mode 3 also
// reads the name, for its messages.
struct Unit {
  const Layout& L;
  double* prm;
  double* x;
  std::int32_t* z;
  double vx, vy;
  double sbase;  // MVA of the bus's sub-network
  std::int32_t bus;

  // A signal, parameter or discrete variable the model lacks reads as a
  // spare NaN (0 for z), never as a neighbour's slot: a block that reaches
  // one by mistake shows in the residuals instead of corrupting them.
  double& s(sig::Id k) const { return L.state[k] != 0 ? x[L.state[k] - 1] : spare(); }
  double& p(prm::Id k) const { return L.position[k] != 0 ? prm[L.position[k] - 1] : spare(); }
  std::int32_t& d(sig::Id k) const { return L.zvar[k] != 0 ? z[L.zvar[k] - 1] : spare_z(); }
  bool has(sig::Id k) const { return L.state[k] != 0; }
  // Sub-network base over unit base: converts a current of the network to
  // the unit's per unit.
  double to_unit() const { return sbase / p(prm::SNOM); }

 private:
  static double& spare() {
    thread_local double v;
    v = std::numeric_limits<double>::quiet_NaN();
    return v;
  }
  static std::int32_t& spare_z() {
    thread_local std::int32_t v;
    v = 0;
    return v;
  }
};

// Mode 4 writes the residual of each signal into its slot.
struct Residuals {
  const Layout& L;
  double* f;
  void operator()(sig::Id k, double r) const {
    if (L.slot[k] != 0) f[L.slot[k] - 1] = r;
  }
};

// Modes 3 and 5 set the equation type of each signal's slot.
struct EquationTypes {
  const Layout& L;
  std::int32_t* EQTYP;
  double* EQTC;  // null in mode 5, which changes no time constant

  void differential(sig::Id k, double tc) const {
    if (L.slot[k] == 0) return;
    EQTYP[L.slot[k] - 1] = L.state[k];
    if (EQTC != nullptr) EQTC[L.slot[k] - 1] = tc;
  }
  void algebraic(sig::Id k) const {
    if (L.slot[k] != 0) EQTYP[L.slot[k] - 1] = 0;
  }
  // A slot that is differential only while its discrete variable is free;
  // its time constant is set either way, for when it is released.
  void free_while(sig::Id k, std::int32_t z, double tc) const {
    if (L.slot[k] == 0) return;
    if (EQTC != nullptr) EQTC[L.slot[k] - 1] = tc;
    EQTYP[L.slot[k] - 1] = z == 0 ? L.state[k] : 0;
  }
};

// An observable of a model: a signal, or a parameter (the set-points).
struct Observable {
  std::string_view name;
  int id;
  bool parameter;
};
// Modes 1, 2 and 6 of a model over its layout and observables.
void declare_parameters(const Layout& L, char* PRMNAME);
void declare_observables(std::span<const Observable> list, std::int32_t& NBOBS, char* OBSNAME);
void observe(const Unit& u, std::span<const Observable> list, double* obs);

// Who mode 3 runs for: the model's entry name and the unit's name, for the
// messages of its refusals.
struct Start {
  std::string_view tag, name;
};
// The refusal of the data of `who`'s unit, "Injector <name>: <what>", with
// the entry name as tag (error flag raised); false, for the caller to return.
bool refuse(const Start& who, std::string_view what);

// A model assembled from the blocks: its numbering and counts, its
// observables, and the parts of modes 3 and 4 that differ between models
// (mode 3 up to the discrete variables; mode 4's blocks).
struct ModelShape {
  const Layout& layout;
  std::int32_t nbx, nbz, nbdata, nbprm;
  std::span<const Observable> observables;
  std::string_view tag;  // the entry name, for messages
  bool (*start)(const Unit&, const Start&);
  void (*residuals)(const Unit&, const Residuals&);
};

// The one-routine entry of such a model: modes 1 to 6 (currents at 1, 2).
void run_model(const ModelShape& m, HOVRIN_INJ_MODEL_ARGS);
#define HOVRIN_INJ_MODEL_FORWARD                                                                                  \
  injector, name, mode, NBX, NBZ, NBDATA, NBPRM, prm, PRMNAME, NBOBS, OBSNAME, ixpos, iypos, EQTYP, EQTC, t, omega, \
      sbase, bus, vx, vy, ix, iy, x, z, f, obs, name_len, prmname_len, obsname_len

// Mode 3, in this order; each step returns false after a refusal, which it
// has reported (error flag raised).
bool start_terminal(const Unit& u, const Start& who);  // the derived parameters of the terminal point
void start_converter(const Unit& u);                   // converter interface and PLL
bool start_active_path(const Unit& u, const Start& who, double wg0);
void start_reactive_path(const Unit& u);
void start_plant(const Unit& u);
// The shaft at rest, the turbine torque being Peo/wo (refuses wo = 0 and
// Kshaft = 0).
bool start_shaft(const Unit& u, const Start& who);
// The type-3 turbine's torque controller entry: Pef, Prefo and Prefini at
// the electrical power, the operating-point speed wo from the power-speed
// curve (refuses a zero speed).
bool start_torque_entry(const Unit& u, const Start& who);
// After the power path: the torque controller's reference and integrator.
void start_torque(const Unit& u);
// The aerodynamics and the pitch controller at the operating point.
void start_pitch(const Unit& u);
// The battery's energy and state of charge (refuses a zero capacity).
bool start_battery(const Unit& u, const Start& who);
// The discrete variables and equation types of every block the unit has.
void start_discrete(const Unit& u, const EquationTypes& eq);

// Mode 4.
void plant_residuals(const Unit& u, const Residuals& F);
void reactive_residuals(const Unit& u, const Residuals& F);
void active_residuals(const Unit& u, const Residuals& F);
void converter_residuals(const Unit& u, const Residuals& F);
// The shaft driven by the turbine torque Tm, speeds measured from wo.
void shaft_residuals(const Unit& u, const Residuals& F, double Tm);
void turbine_residuals(const Unit& u, const Residuals& F);  // torque, pitch, aerodynamics
void battery_residuals(const Unit& u, const Residuals& F);

// Mode 5: every discrete variable of the unit's blocks.
void update_discrete(const Unit& u, const EquationTypes& eq);

// The parts of modes 3 and 5 of the type-3 turbine's controls and of the
// battery, called from start_discrete and update_discrete.
void turbine_discrete(const Unit& u, const EquationTypes& eq);
void turbine_update(const Unit& u, const EquationTypes& eq);
void battery_discrete(const Unit& u, const EquationTypes& eq);
void battery_update(const Unit& u, const EquationTypes& eq);

}  // namespace renewable
