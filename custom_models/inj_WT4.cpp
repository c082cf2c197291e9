// Injector inj_WT4: a type-4 (full-converter) wind turbine. The plant
// controller sets the references of the electrical control, which commands
// the converter's currents; the turbine torque stays at its operating-point
// value Tmo and drives a two-mass shaft whose generator speed wg scales the
// power order when PFlag = 1.
//
//   V, I -> [plant controller] -- Qext --> [reactive path] -- Iqcmd --+
//                              -- Pref --> [power path]    -- Ipcmd --+-> [converter, PLL] -> ix, iy
//                                              ^ wg                   |
//   Tmo -> [turbine rotor Ht] -- shaft (Kshaft, Dshaft) -- [generator rotor Hg] <- Te = Pe/wg
//
// 164 states (ix 1, iy 2), 55 discrete variables, 103 data values and 28
// derived parameters, 27 observables, numbered as the table below gives:
// each signal's state, the residual slot that defines it and the discrete
// variable switching that residual. The blocks themselves are in
// components/renewable_control.cpp.

#include "components/converter_models.hpp"

namespace {

using namespace renewable;
using namespace renewable::sig;

// The parameters in record order, then each signal as {signal, state,
// residual slot, discrete variable}. The plant controller's output Prefo is
// the electrical control's input Pref itself (state 71).
#define P(n) ParamRow { prm::n, #n }
const Layout layout{
    {
    P(SNOM), P(Rc), P(Xc), P(vcompFlag), P(Kc), P(Tfltr), P(RefFlag), P(dbd), P(emax), P(emin), P(Kp), P(Ki),
    P(Qmax), P(Qmin), P(Tft), P(Tfv), P(vfrz), P(Tp), P(fdbd1), P(fdbd2), P(Ddn), P(Dup), P(femax), P(femin), P(kpg),
    P(kig), P(Pmax), P(Pmin), P(Tlag), P(FreqFlag), P(Tmesf), P(QextFlag), P(Ht), P(Hg), P(wo), P(Dshaft), P(Kshaft),
    P(vdip), P(vup), P(Trv), P(vref0), P(vref1), P(dbd1), P(dbd2), P(kqv), P(Iqh1), P(Iql1), P(qmax), P(qmin),
    P(vmax), P(vmin), P(kqp), P(kqi), P(kvp), P(kvi), P(Tiq), P(vq1), P(Iq1), P(vq2), P(Iq2), P(vq3), P(Iq3), P(vq4),
    P(Iq4), P(vp1), P(Ip1), P(vp2), P(Ip2), P(vp3), P(Ip3), P(vp4), P(Ip4), P(dPmax), P(dPmin), P(pmax), P(pmin),
    P(Tpord), P(Imax), P(Thld), P(Thld2), P(Iqfrz), P(PFFlag), P(vFlag), P(QFlag), P(PQFlag), P(PFlag), P(Iqrmax),
    P(Iqrmin), P(Tg), P(vtmax), P(accel), P(QMIN), P(lvpnt0), P(lvpnt1), P(Brkpt), P(zerox), P(Lvpl1), P(Lvplsw),
    P(rrpwr), P(vPLL), P(kpPLL), P(kiPLL), P(wrefPLL), P(Qextini), P(Prefini), P(vref), P(vto), P(Peo), P(Qgeno),
    P(vconxo), P(vconyo), P(vcono), P(Qref), P(Plantpref), P(Freqref), P(Tmo), P(pfaref), P(vq1Left), P(vq4Right),
    P(vp1Left), P(vp4Right), P(BrkptRight), P(lvpnt0Left), P(lvpnt1Rght), P(IqrminF), P(IqrmaxF), P(vx0), P(vy0),
    P(PLLPhsAgl0), P(UPlim), P(DOWNlim),
    },
    {
    {ix, 1, 163, 0}, {iy, 2, 164, 0}, {one, 3, 1, 0}, {zero, 4, 2, 0}, {vt, 5, 3, 0}, {Pe, 6, 4, 0}, {Qgen, 7, 5, 0},
    {Iqf, 8, 144, 0}, {Ipf, 9, 153, 0}, {vtf, 10, 143, 0}, {QhvLim, 11, 142, 48}, {Qhv, 12, 141, 0},
    {Ihv, 13, 137, 0}, {IhvLim, 14, 138, 46}, {IhvAct, 15, 140, 47}, {Qiq, 16, 136, 0}, {Iq, 17, 135, 45},
    {Iqcmd, 18, 119, 37}, {LvacmGain, 19, 152, 54}, {Ip, 20, 151, 53}, {dIp, 21, 149, 0}, {dIpLim, 22, 150, 52},
    {Ipcmd, 23, 130, 43}, {LvplLim, 24, 147, 50}, {LvplswFlag, 25, 131, 0}, {x59, 26, 148, 51}, {big, 27, 133, 0},
    {nbig, 28, 132, 0}, {LvplChar, 29, 145, 49}, {BrkptMargin, 30, 146, 0}, {vtmaxMargin, 31, 139, 0},
    {vPLLMargin, 32, 154, 0}, {PLLGate, 33, 155, 55}, {vxf, 34, 156, 0}, {vyf, 35, 157, 0}, {vqPLL, 36, 158, 0},
    {wPLL, 37, 160, 0}, {dPLLPhsAgl, 38, 161, 0}, {PLLPhsAgl, 39, 162, 0}, {dwt, 40, 54, 0}, {dwg, 41, 57, 0},
    {dwtg, 42, 58, 0}, {Tdamp, 43, 59, 0}, {wg, 44, 62, 0}, {Tshaft, 45, 61, 0}, {Tacct, 46, 53, 0}, {Te, 47, 55, 0},
    {Taccg, 48, 56, 0}, {Twist, 49, 60, 0}, {vtrv, 50, 89, 0}, {IqmaxP, 51, 76, 0}, {ImaxSig, 52, 73, 0},
    {IqmaxI, 53, 77, 20}, {IpmaxQ, 54, 80, 0}, {IpmaxI, 55, 81, 22}, {Vdl1, 56, 120, 38}, {Vdl2, 57, 121, 39},
    {Iqmax, 58, 78, 21}, {Iqmin, 59, 79, 0}, {IpmaxV, 60, 82, 23}, {Ipmax, 61, 86, 0}, {Ipmin, 62, 88, 0},
    {IpcmdRaw, 63, 129, 0}, {vtrvLim, 64, 113, 35}, {Pord, 65, 128, 42}, {PordIn, 66, 126, 41}, {x24, 67, 125, 0},
    {x45, 68, 124, 0}, {dPref, 69, 122, 0}, {dPrefLim, 70, 123, 40}, {Prefo, 71, 52, 15}, {Pref, 71, 0, 0},
    {dPord, 72, 127, 0}, {IqSum, 73, 118, 0}, {vErr0, 74, 90, 0}, {vErrDb, 75, 91, 26}, {IqinjRaw, 76, 92, 0},
    {IqinjLim, 77, 93, 27}, {Iqinj, 78, 97, 28}, {IqCtrl, 79, 117, 36}, {x38, 80, 112, 0}, {x52, 81, 111, 34},
    {x37, 82, 110, 0}, {x36, 83, 109, 0}, {x35, 84, 108, 33}, {x34, 85, 107, 32}, {x33, 86, 105, 0},
    {x51, 87, 104, 31}, {x32, 88, 103, 0}, {x31, 89, 102, 0}, {x30, 90, 101, 30}, {x29, 91, 100, 29},
    {x25, 92, 106, 0}, {x39, 93, 114, 0}, {x40, 94, 115, 0}, {x41, 95, 116, 0}, {Qpf, 96, 99, 0}, {Pef, 97, 98, 0},
    {Qext, 98, 35, 8}, {Vdip, 99, 67, 0}, {vdipMargin, 100, 63, 0}, {vupMargin, 101, 64, 0}, {VdipLow, 102, 65, 16},
    {VdipHigh, 103, 66, 17}, {PFFlagSig, 104, 68, 0}, {vFlagSig, 105, 69, 0}, {QFlagSig, 106, 70, 0},
    {PQFlagSig, 107, 71, 0}, {PFlagSig, 108, 72, 0}, {ThldRate, 109, 95, 0}, {Thld2Rate, 110, 84, 0},
    {ThldTimer, 111, 94, 0}, {Thld2Timer, 112, 83, 0}, {IpmaxTrack, 113, 85, 24}, {IqinjMode, 114, 96, 0},
    {IpmaxRate, 115, 87, 25}, {vdroop, 116, 14, 0}, {vreg, 117, 16, 1}, {vregf, 118, 17, 0}, {vErr, 119, 18, 0},
    {Qbranchf, 120, 19, 0}, {QErr, 121, 20, 0}, {PCErr, 122, 22, 2}, {PCErrDb, 123, 23, 3}, {PCErrLim, 124, 24, 4},
    {PCRate, 125, 27, 0}, {PCInt, 126, 28, 6}, {PCPI, 127, 29, 0}, {PCPILim, 128, 30, 7}, {PCOut, 129, 32, 0},
    {QextConst, 130, 34, 0}, {Pbranchf, 131, 36, 0}, {Freq, 132, 13, 0}, {fErr, 133, 37, 0}, {fErrDb, 134, 38, 9},
    {PdnRaw, 135, 39, 0}, {PupRaw, 136, 40, 0}, {Pdn, 137, 41, 10}, {Pup, 138, 42, 11}, {Pdroop, 139, 43, 0},
    {PErr, 140, 44, 0}, {PErrLim, 141, 45, 12}, {PPI, 142, 47, 0}, {PPILim, 143, 48, 14}, {Plag, 144, 49, 0},
    {PrefConst, 145, 51, 0}, {vconx, 146, 6, 0}, {vcony, 147, 7, 0}, {vcon, 148, 8, 0}, {Qbranch, 149, 9, 0},
    {Pbranch, 150, 10, 0}, {vcompFlagSig, 151, 15, 0}, {RefFlagSig, 152, 21, 0}, {FreqFlagSig, 153, 50, 0},
    {QextFlagSig, 154, 33, 0}, {vfrzMargin, 155, 25, 0}, {PCGate, 156, 26, 5}, {IpcmdP, 157, 74, 18},
    {IqcmdQ, 158, 75, 19}, {vxm, 159, 11, 0}, {vym, 160, 12, 0}, {PCLag, 161, 31, 0}, {PInt, 162, 46, 13},
    {dIqLim, 163, 134, 44}, {PLLInt, 164, 159, 0},
    }};
#undef P

constexpr Observable observables[] = {
    {"Qgen", Qgen, false},   {"Pe", Pe, false},         {"vt", vt, false},
    {"Qext", Qext, false},   {"Pref", Pref, false},     {"Freq", Freq, false},
    {"vcon", vcon, false},   {"vref", prm::vref, true}, {"Qbranch", Qbranch, false},
    {"Qref", prm::Qref, true}, {"Pbranch", Pbranch, false}, {"Plantpref", prm::Plantpref, true},
    {"Tmo", prm::Tmo, true}, {"Te", Te, false},         {"wg", wg, false},
    {"Iqinj", Iqinj, false}, {"Iqcmd", Iqcmd, false},   {"Ipcmd", Ipcmd, false},
    {"Iqmax", Iqmax, false}, {"Iqmin", Iqmin, false},   {"Ipmax", Ipmax, false},
    {"Iqf", Iqf, false},     {"Ipf", Ipf, false},       {"Iq", Iq, false},
    {"Ip", Ip, false},       {"x59", x59, false},       {"pfaref", prm::pfaref, true},
};

bool start(const Unit& u, const Start& who) {
  if (!start_terminal(u, who)) return false;
  start_converter(u);
  if (!start_shaft(u, who)) return false;
  u.p(prm::Tmo) = u.s(Tshaft);
  if (!start_active_path(u, who, u.p(prm::wo))) return false;
  start_reactive_path(u);
  start_plant(u);
  return true;
}

void residuals(const Unit& u, const Residuals& F) {
  plant_residuals(u, F);
  shaft_residuals(u, F, u.p(prm::Tmo));
  reactive_residuals(u, F);
  active_residuals(u, F);
  converter_residuals(u, F);
}

const ModelShape shape{layout, 164, 55, 103, 28, observables, "inj_WT4", start, residuals};
}  // namespace

const Layout& renewable::wt4_layout() { return layout; }

void INJ_WT4(HOVRIN_INJ_MODEL_ARGS) { run_model(shape, HOVRIN_INJ_MODEL_FORWARD); }
