// Injector inj_WT3: a type-3 wind turbine. The type-4 structure (plant
// controller, electrical control, converter interface with PLL, two-mass
// shaft) with a turbine control between the plant controller and the
// electrical control: a torque controller turns the plant's power output
// Prefo into the electrical control's reference Pref and sets the speed
// reference; a pitch controller sets the blade angle, which the
// aerodynamic law turns into mechanical power at the turbine speed.
//
//   [plant] -- Prefo --> [torque controller] -- Pref --> [power path] -- Ipcmd --+
//                          |  wref                                              +-> [converter, PLL] -> ix, iy
//   [pitch] <-- wt, Pord --+--> theta -> Pm = Pmo - Ka theta (theta - Thetao) -> Tm = Pm/wt -> shaft -> wg, wt
//
// 189 states (ix 1, iy 2), 65 discrete variables, 128 data values and 31
// derived parameters (wo among them, from the power-speed curve), 30
// observables. The blocks are in components/renewable_control.cpp and
// components/renewable_turbine.cpp.

#include "components/converter_models.hpp"

namespace {

using namespace renewable;
using namespace renewable::sig;

// The parameters in record order, then each signal as {signal, state,
// residual slot, discrete variable}. The plant controller's output Prefo
// (state 41) feeds the torque controller, whose output Pref (state 71) is
// the electrical control's reference.
#define P(n) ParamRow { prm::n, #n }
// Each signal row holds the state index, its residual slot and its discrete variable, where 0
// means the signal has none.
const Layout layout{
    {
    P(SNOM), P(Rc), P(Xc), P(vcompFlag), P(Kc), P(Tfltr), P(RefFlag), P(dbd), P(emax), P(emin), P(Kp), P(Ki),
    P(Qmax), P(Qmin), P(Tft), P(Tfv), P(vfrz), P(Tp), P(fdbd1), P(fdbd2), P(Ddn), P(Dup), P(femax), P(femin), P(kpg),
    P(kig), P(Pmax), P(Pmin), P(Tlag), P(FreqFlag), P(Tmesf), P(QextFlag), P(Twref), P(Kip), P(Kpp), P(Temax),
    P(Temin), P(p1), P(spd1), P(p2), P(spd2), P(p3), P(spd3), P(p4), P(spd4), P(Tflag), P(Kcc), P(Kiw), P(Kpw),
    P(ThetaMin), P(ThetaMax), P(Ttheta), P(Kic), P(Kpc), P(dThetaMin), P(dThetaMax), P(Ka), P(Thetao), P(Ht), P(Hg),
    P(Dshaft), P(Kshaft), P(vdip), P(vup), P(Trv), P(vref0), P(vref1), P(dbd1), P(dbd2), P(kqv), P(Iqh1), P(Iql1),
    P(qmax), P(qmin), P(vmax), P(vmin), P(kqp), P(kqi), P(kvp), P(kvi), P(Tiq), P(vq1), P(Iq1), P(vq2), P(Iq2),
    P(vq3), P(Iq3), P(vq4), P(Iq4), P(vp1), P(Ip1), P(vp2), P(Ip2), P(vp3), P(Ip3), P(vp4), P(Ip4), P(dPmax),
    P(dPmin), P(pmax), P(pmin), P(Tpord), P(Imax), P(Thld), P(Thld2), P(Iqfrz), P(PFFlag), P(vFlag), P(QFlag),
    P(PQFlag), P(PFlag), P(Iqrmax), P(Iqrmin), P(Tg), P(vtmax), P(accel), P(QMIN), P(lvpnt0), P(lvpnt1), P(Brkpt),
    P(zerox), P(Lvpl1), P(Lvplsw), P(rrpwr), P(vPLL), P(kpPLL), P(kiPLL), P(wrefPLL), P(Qextini), P(Prefini),
    P(vref), P(wo), P(vto), P(Peo), P(Qgeno), P(vconxo), P(vconyo), P(vcono), P(Qref), P(Plantpref), P(Freqref),
    P(p1Left), P(p4Rght), P(Pmo), P(pfaref), P(vq1Left), P(vq4Right), P(vp1Left), P(vp4Right), P(BrkptRight),
    P(lvpnt0Left), P(lvpnt1Rght), P(IqrminF), P(IqrmaxF), P(vx0), P(vy0), P(PLLPhsAgl0), P(UPlim), P(DOWNlim),
    },
    {
    {ix, 1, 188, 0}, {iy, 2, 189, 0}, {one, 3, 1, 0}, {zero, 4, 2, 0}, {vt, 5, 3, 0}, {Pe, 6, 4, 0}, {Qgen, 7, 5, 0},
    {Iqf, 8, 169, 0}, {Ipf, 9, 178, 0}, {vtf, 10, 168, 0}, {QhvLim, 11, 167, 58}, {Qhv, 12, 166, 0},
    {Ihv, 13, 162, 0}, {IhvLim, 14, 163, 56}, {IhvAct, 15, 165, 57}, {Qiq, 16, 161, 0}, {Iq, 17, 160, 55},
    {Iqcmd, 18, 144, 47}, {LvacmGain, 19, 177, 64}, {Ip, 20, 176, 63}, {dIp, 21, 174, 0}, {dIpLim, 22, 175, 62},
    {Ipcmd, 23, 155, 53}, {LvplLim, 24, 172, 60}, {LvplswFlag, 25, 156, 0}, {x59, 26, 173, 61}, {big, 27, 158, 0},
    {nbig, 28, 157, 0}, {LvplChar, 29, 170, 59}, {BrkptMargin, 30, 171, 0}, {vtmaxMargin, 31, 164, 0},
    {vPLLMargin, 32, 179, 0}, {PLLGate, 33, 180, 65}, {vxf, 34, 181, 0}, {vyf, 35, 182, 0}, {vqPLL, 36, 183, 0},
    {wPLL, 37, 185, 0}, {dPLLPhsAgl, 38, 186, 0}, {PLLPhsAgl, 39, 187, 0}, {Pef, 40, 53, 0}, {Prefo, 41, 52, 15},
    {SpdCurve, 42, 54, 16}, {wref, 43, 55, 0}, {wg, 44, 88, 0}, {TqPErr, 45, 56, 0}, {TqSpdErr, 46, 57, 0},
    {TqIn, 47, 59, 17}, {TqRate, 48, 60, 0}, {TflagSig, 49, 58, 0}, {vtrv, 50, 115, 0}, {IqmaxP, 51, 102, 0},
    {ImaxSig, 52, 99, 0}, {IqmaxI, 53, 103, 30}, {IpmaxQ, 54, 106, 0}, {IpmaxI, 55, 107, 32}, {Vdl1, 56, 145, 48},
    {Vdl2, 57, 146, 49}, {Iqmax, 58, 104, 31}, {Iqmin, 59, 105, 0}, {IpmaxV, 60, 108, 33}, {Ipmax, 61, 112, 0},
    {Ipmin, 62, 114, 0}, {IpcmdRaw, 63, 154, 0}, {vtrvLim, 64, 138, 45}, {Pord, 65, 153, 52}, {PordIn, 66, 151, 51},
    {x24, 67, 150, 0}, {x45, 68, 149, 0}, {dPref, 69, 147, 0}, {dPrefLim, 70, 148, 50}, {Pref, 71, 63, 19},
    {TqPI, 72, 62, 0}, {TqInt, 73, 61, 18}, {dPord, 74, 152, 0}, {IqSum, 75, 143, 0}, {vErr0, 76, 116, 0},
    {vErrDb, 77, 117, 36}, {IqinjRaw, 78, 118, 0}, {IqinjLim, 79, 119, 37}, {Iqinj, 80, 123, 38},
    {IqCtrl, 81, 142, 46}, {x38, 82, 137, 0}, {x52, 83, 136, 44}, {x37, 84, 135, 0}, {x36, 85, 134, 0},
    {x35, 86, 133, 43}, {x34, 87, 132, 42}, {x33, 88, 130, 0}, {x51, 89, 129, 41}, {x32, 90, 128, 0},
    {x31, 91, 127, 0}, {x30, 92, 126, 40}, {x29, 93, 125, 39}, {x25, 94, 131, 0}, {x39, 95, 139, 0},
    {x40, 96, 140, 0}, {x41, 97, 141, 0}, {Qpf, 98, 124, 0}, {Qext, 99, 35, 8}, {Vdip, 100, 93, 0},
    {vdipMargin, 101, 89, 0}, {vupMargin, 102, 90, 0}, {VdipLow, 103, 91, 26}, {VdipHigh, 104, 92, 27},
    {PFFlagSig, 105, 94, 0}, {vFlagSig, 106, 95, 0}, {QFlagSig, 107, 96, 0}, {PQFlagSig, 108, 97, 0},
    {PFlagSig, 109, 98, 0}, {ThldRate, 110, 121, 0}, {Thld2Rate, 111, 110, 0}, {ThldTimer, 112, 120, 0},
    {Thld2Timer, 113, 109, 0}, {IpmaxTrack, 114, 111, 34}, {IqinjMode, 115, 122, 0}, {IpmaxRate, 116, 113, 35},
    {vdroop, 117, 14, 0}, {vreg, 118, 16, 1}, {vregf, 119, 17, 0}, {vErr, 120, 18, 0}, {Qbranchf, 121, 19, 0},
    {QErr, 122, 20, 0}, {PCErr, 123, 22, 2}, {PCErrDb, 124, 23, 3}, {PCErrLim, 125, 24, 4}, {PCRate, 126, 27, 0},
    {PCInt, 127, 28, 6}, {PCPI, 128, 29, 0}, {PCPILim, 129, 30, 7}, {PCOut, 130, 32, 0}, {QextConst, 131, 34, 0},
    {Pbranchf, 132, 36, 0}, {Freq, 133, 13, 0}, {fErr, 134, 37, 0}, {fErrDb, 135, 38, 9}, {PdnRaw, 136, 39, 0},
    {PupRaw, 137, 40, 0}, {Pdn, 138, 41, 10}, {Pup, 139, 42, 11}, {Pdroop, 140, 43, 0}, {PErr, 141, 44, 0},
    {PErrLim, 142, 45, 12}, {PPI, 143, 47, 0}, {PPILim, 144, 48, 14}, {Plag, 145, 49, 0}, {PrefConst, 146, 51, 0},
    {vconx, 147, 6, 0}, {vcony, 148, 7, 0}, {vcon, 149, 8, 0}, {Qbranch, 150, 9, 0}, {Pbranch, 151, 10, 0},
    {vcompFlagSig, 152, 15, 0}, {RefFlagSig, 153, 21, 0}, {FreqFlagSig, 154, 50, 0}, {QextFlagSig, 155, 33, 0},
    {vfrzMargin, 156, 25, 0}, {PCGate, 157, 26, 5}, {Theta, 158, 74, 25}, {PitchTerm, 159, 75, 0}, {Pm, 160, 76, 0},
    {dwt, 161, 79, 0}, {dwg, 162, 82, 0}, {dwtg, 163, 83, 0}, {Tdamp, 164, 84, 0}, {wt, 165, 87, 0},
    {Tm, 166, 77, 0}, {Tshaft, 167, 86, 0}, {Tacct, 168, 78, 0}, {Te, 169, 80, 0}, {Taccg, 170, 81, 0},
    {Twist, 171, 85, 0}, {ThetaCmd, 172, 72, 0}, {SpdPILim, 173, 70, 22}, {CompPILim, 174, 71, 23},
    {SpdPI, 175, 67, 0}, {CompPI, 176, 69, 0}, {SpdErr, 177, 65, 0}, {PordErr, 178, 64, 0}, {IpcmdP, 179, 100, 28},
    {IqcmdQ, 180, 101, 29}, {vxm, 181, 11, 0}, {vym, 182, 12, 0}, {PCLag, 183, 31, 0}, {PInt, 184, 46, 13},
    {SpdInt, 185, 66, 20}, {CompInt, 186, 68, 21}, {ThetaRate, 187, 73, 24}, {dIqLim, 188, 159, 54},
    {PLLInt, 189, 184, 0},
    }};
#undef P

// The flag marks entries that read a parameter (prm::) instead of a state; there are 30 entries,
// matching shape.
constexpr Observable observables[] = {
    {"Qgen", Qgen, false},     {"Pe", Pe, false},          {"vt", vt, false},
    {"Qext", Qext, false},     {"Prefo", Prefo, false},    {"Freq", Freq, false},
    {"vcon", vcon, false},     {"vref", prm::vref, true},  {"Qbranch", Qbranch, false},
    {"Qref", prm::Qref, true}, {"Pbranch", Pbranch, false}, {"Plantpref", prm::Plantpref, true},
    {"wg", wg, false},         {"wt", wt, false},          {"wref", wref, false},
    {"Pref", Pref, false},     {"Pord", Pord, false},      {"Theta", Theta, false},
    {"Pm", Pm, false},         {"Te", Te, false},          {"Tm", Tm, false},
    {"Iqinj", Iqinj, false},   {"Iqcmd", Iqcmd, false},    {"Ipcmd", Ipcmd, false},
    {"Iqmax", Iqmax, false},   {"Iqmin", Iqmin, false},    {"Ipmax", Ipmax, false},
    {"Iqf", Iqf, false},       {"Ipf", Ipf, false},        {"x59", x59, false},
};

// The stages run in a fixed order and stop at the first one that returns false. The active path
// starts from the derived speed wo, and the torque, reactive, plant, shaft and pitch stages follow
// it.
bool start(const Unit& u, const Start& who) {
  if (!start_terminal(u, who)) return false;
  // These points sit 1 beyond the ends p1 and p4 of the power-speed curve.
  u.p(prm::p1Left) = u.p(prm::p1) - 1.0;
  u.p(prm::p4Rght) = u.p(prm::p4) + 1.0;
  start_converter(u);
  if (!start_torque_entry(u, who)) return false;
  if (!start_active_path(u, who, u.p(prm::wo))) return false;
  start_torque(u);
  start_reactive_path(u);
  start_plant(u);
  if (!start_shaft(u, who)) return false;
  start_pitch(u);
  return true;
}

// The shaft residuals take the mechanical torque state Tm as their input torque.
void residuals(const Unit& u, const Residuals& F) {
  plant_residuals(u, F);
  turbine_residuals(u, F);
  shaft_residuals(u, F, u.s(Tm));
  reactive_residuals(u, F);
  active_residuals(u, F);
  converter_residuals(u, F);
}

// The counts must match the layout: 189 states, 65 discrete variables, 128 data values and 31
// derived parameters.
const ModelShape shape{layout, 189, 65, 128, 31, observables, "inj_WT3", start, residuals};
}  // namespace

// This gives other modules access to the same layout table.
const Layout& renewable::wt3_layout() { return layout; }

// The simulator arguments are forwarded to the shared driver together with this shape.
void INJ_WT3(HOVRIN_INJ_MODEL_ARGS) { run_model(shape, HOVRIN_INJ_MODEL_FORWARD); }
