// Injector inj_BESS: a battery energy storage behind a grid-following
// converter. The control structure of the type-4 turbine without its
// mechanical part, speed multiplication, reactive-current hold after a dip,
// hold of Ipmax after a dip and voltage-reference offset, plus the battery:
// the delivered energy integrated into a state of charge whose limits
// remove the discharging or the charging current limit, and an offset Paux
// on the active-current command. The active current is positive
// discharging; the unit charges down to -Ipmax.
//
//   [plant] -- Qext, Pref --> [electrical control] -- Iqcmd, Ipcmd --> [converter, PLL] -> ix, iy
//   Pe -> energy -> SOC -> full: Ipmin = 0 | empty: Ipmax = 0
//
// 152 states (ix 1, iy 2), 54 discrete variables, 98 data values and 27
// derived parameters, 25 observables. The blocks are in
// components/renewable_control.cpp and components/renewable_battery.cpp.

#include "components/converter_models.hpp"

namespace {

using namespace renewable;
using namespace renewable::sig;

// The parameters in record order, then each signal as {signal, state,
// residual slot, discrete variable}. The plant controller's output Prefo is
// the electrical control's reference Pref itself (state 69).
#define P(n) ParamRow { prm::n, #n }
const Layout layout{
    {
    P(SNOM), P(Rc), P(Xc), P(vcompFlag), P(Kc), P(Tfltr), P(RefFlag), P(dbd), P(emax), P(emin), P(Kp), P(Ki),
    P(Qmax), P(Qmin), P(Tft), P(Tfv), P(vfrz), P(Tp), P(fdbd1), P(fdbd2), P(Ddn), P(Dup), P(femax), P(femin), P(kpg),
    P(kig), P(Pmax), P(Pmin), P(Tlag), P(FreqFlag), P(Tmesf), P(QextFlag), P(vdip), P(vup), P(Trv), P(vref0),
    P(dbd1), P(dbd2), P(kqv), P(Iqh1), P(Iql1), P(qmax), P(qmin), P(vmax), P(vmin), P(kqp), P(kqi), P(kvp), P(kvi),
    P(Tiq), P(vq1), P(Iq1), P(vq2), P(Iq2), P(vq3), P(Iq3), P(vq4), P(Iq4), P(vp1), P(Ip1), P(vp2), P(Ip2), P(vp3),
    P(Ip3), P(vp4), P(Ip4), P(Paux), P(CapBat), P(SOCini), P(SOCmax), P(SOCmin), P(dPmax), P(dPmin), P(pmax),
    P(pmin), P(Tpord), P(Imax), P(PFFlag), P(vFlag), P(QFlag), P(PQFlag), P(Iqrmax), P(Iqrmin), P(Tg), P(vtmax),
    P(accel), P(QMIN), P(lvpnt0), P(lvpnt1), P(Brkpt), P(zerox), P(Lvpl1), P(Lvplsw), P(rrpwr), P(vPLL), P(kpPLL),
    P(kiPLL), P(wrefPLL), P(Qextini), P(Prefini), P(vref), P(vto), P(Peo), P(Qgeno), P(vconxo), P(vconyo), P(vcono),
    P(Qref), P(Plantpref), P(Freqref), P(pfaref), P(vq1Left), P(vq4Right), P(vp1Left), P(vp4Right), P(BrkptRight),
    P(lvpnt0Left), P(lvpnt1Rght), P(IqrminF), P(IqrmaxF), P(vx0), P(vy0), P(PLLPhsAgl0), P(UPlim), P(DOWNlim),
    },
    {
    {ix, 1, 151, 0}, {iy, 2, 152, 0}, {one, 3, 1, 0}, {zero, 4, 2, 0}, {vt, 5, 3, 0}, {Pe, 6, 4, 0}, {Qgen, 7, 5, 0},
    {Iqf, 8, 132, 0}, {Ipf, 9, 141, 0}, {vtf, 10, 131, 0}, {QhvLim, 11, 130, 47}, {Qhv, 12, 129, 0},
    {Ihv, 13, 125, 0}, {IhvLim, 14, 126, 45}, {IhvAct, 15, 128, 46}, {Qiq, 16, 124, 0}, {Iq, 17, 123, 44},
    {Iqcmd, 18, 108, 37}, {LvacmGain, 19, 140, 53}, {Ip, 20, 139, 52}, {dIp, 21, 137, 0}, {dIpLim, 22, 138, 51},
    {Ipcmd, 23, 118, 42}, {LvplLim, 24, 135, 49}, {LvplswFlag, 25, 119, 0}, {x59, 26, 136, 50}, {big, 27, 121, 0},
    {nbig, 28, 120, 0}, {LvplChar, 29, 133, 48}, {BrkptMargin, 30, 134, 0}, {vtmaxMargin, 31, 127, 0},
    {vPLLMargin, 32, 142, 0}, {PLLGate, 33, 143, 54}, {vxf, 34, 144, 0}, {vyf, 35, 145, 0}, {vqPLL, 36, 146, 0},
    {wPLL, 37, 148, 0}, {dPLLPhsAgl, 38, 149, 0}, {PLLPhsAgl, 39, 150, 0}, {PeBat, 40, 62, 0}, {PkW, 41, 63, 0},
    {EkWh, 42, 64, 0}, {SOCraw, 43, 65, 0}, {SOC, 44, 66, 18}, {FullMargin, 45, 67, 0}, {FullFlag, 46, 68, 19},
    {EmptyMargin, 47, 69, 0}, {EmptyFlag, 48, 70, 20}, {vtrv, 49, 83, 0}, {IqmaxP, 50, 74, 0}, {ImaxSig, 51, 71, 0},
    {IqmaxI, 52, 75, 23}, {IpmaxQ, 53, 78, 0}, {IpmaxI, 54, 79, 25}, {Vdl1, 55, 109, 38}, {Vdl2, 56, 110, 39},
    {Iqmax, 57, 76, 24}, {Iqmin, 58, 77, 0}, {IpmaxV, 59, 80, 26}, {Ipmax, 60, 81, 0}, {Ipmin, 61, 82, 0},
    {IpcmdAux, 62, 117, 0}, {IpcmdRaw, 63, 116, 0}, {vtrvLim, 64, 102, 35}, {Pord, 65, 115, 41}, {x45, 66, 113, 0},
    {dPref, 67, 111, 0}, {dPrefLim, 68, 112, 40}, {Prefo, 69, 52, 15}, {Pref, 69, 0, 0}, {dPord, 70, 114, 0},
    {IqSum, 71, 107, 0}, {vErr0, 72, 84, 0}, {vErrDb, 73, 85, 27}, {IqinjRaw, 74, 86, 0}, {IqinjLim, 75, 87, 28},
    {IqCtrl, 76, 106, 36}, {x38, 77, 101, 0}, {x52, 78, 100, 34}, {x37, 79, 99, 0}, {x36, 80, 98, 0},
    {x35, 81, 97, 33}, {x34, 82, 96, 32}, {x33, 83, 95, 0}, {x51, 84, 94, 31}, {x32, 85, 93, 0}, {x31, 86, 92, 0},
    {x30, 87, 91, 30}, {x29, 88, 90, 29}, {x39, 89, 103, 0}, {x40, 90, 104, 0}, {x41, 91, 105, 0}, {Qpf, 92, 89, 0},
    {Pef, 93, 88, 0}, {Qext, 94, 35, 8}, {Vdip, 95, 57, 0}, {vdipMargin, 96, 53, 0}, {vupMargin, 97, 54, 0},
    {VdipLow, 98, 55, 16}, {VdipHigh, 99, 56, 17}, {PFFlagSig, 100, 58, 0}, {vFlagSig, 101, 59, 0},
    {QFlagSig, 102, 60, 0}, {PQFlagSig, 103, 61, 0}, {vdroop, 104, 14, 0}, {vreg, 105, 16, 1}, {vregf, 106, 17, 0},
    {vErr, 107, 18, 0}, {Qbranchf, 108, 19, 0}, {QErr, 109, 20, 0}, {PCErr, 110, 22, 2}, {PCErrDb, 111, 23, 3},
    {PCErrLim, 112, 24, 4}, {PCRate, 113, 27, 0}, {PCInt, 114, 28, 6}, {PCPI, 115, 29, 0}, {PCPILim, 116, 30, 7},
    {PCOut, 117, 32, 0}, {QextConst, 118, 34, 0}, {Pbranchf, 119, 36, 0}, {Freq, 120, 13, 0}, {fErr, 121, 37, 0},
    {fErrDb, 122, 38, 9}, {PdnRaw, 123, 39, 0}, {PupRaw, 124, 40, 0}, {Pdn, 125, 41, 10}, {Pup, 126, 42, 11},
    {Pdroop, 127, 43, 0}, {PErr, 128, 44, 0}, {PErrLim, 129, 45, 12}, {PPI, 130, 47, 0}, {PPILim, 131, 48, 14},
    {Plag, 132, 49, 0}, {PrefConst, 133, 51, 0}, {vconx, 134, 6, 0}, {vcony, 135, 7, 0}, {vcon, 136, 8, 0},
    {Qbranch, 137, 9, 0}, {Pbranch, 138, 10, 0}, {vcompFlagSig, 139, 15, 0}, {RefFlagSig, 140, 21, 0},
    {FreqFlagSig, 141, 50, 0}, {QextFlagSig, 142, 33, 0}, {vfrzMargin, 143, 25, 0}, {PCGate, 144, 26, 5},
    {IpcmdP, 145, 72, 21}, {IqcmdQ, 146, 73, 22}, {vxm, 147, 11, 0}, {vym, 148, 12, 0}, {PCLag, 149, 31, 0},
    {PInt, 150, 46, 13}, {dIqLim, 151, 122, 43}, {PLLInt, 152, 147, 0},
    }};
#undef P

constexpr Observable observables[] = {
    {"Qgen", Qgen, false},     {"Pe", Pe, false},          {"vt", vt, false},
    {"Qext", Qext, false},     {"Pref", Pref, false},      {"Freq", Freq, false},
    {"vcon", vcon, false},     {"vref", prm::vref, true},  {"Qbranch", Qbranch, false},
    {"Qref", prm::Qref, true}, {"Pbranch", Pbranch, false}, {"Plantpref", prm::Plantpref, true},
    {"Iqinj", IqinjLim, false}, {"Iqcmd", Iqcmd, false},   {"Ipcmd", Ipcmd, false},
    {"Iqmax", Iqmax, false},   {"Iqmin", Iqmin, false},    {"Ipmax", Ipmax, false},
    {"Ipmin", Ipmin, false},   {"Iqf", Iqf, false},        {"Ipf", Ipf, false},
    {"Iq", Iq, false},         {"Ip", Ip, false},          {"SOC", SOC, false},
    {"pfaref", prm::pfaref, true},
};

bool start(const Unit& u, const Start& who) {
  if (!start_terminal(u, who)) return false;
  start_converter(u);
  if (!start_battery(u, who)) return false;
  if (!start_active_path(u, who, 1.0)) return false;
  start_reactive_path(u);
  start_plant(u);
  return true;
}

void residuals(const Unit& u, const Residuals& F) {
  plant_residuals(u, F);
  battery_residuals(u, F);
  reactive_residuals(u, F);
  active_residuals(u, F);
  converter_residuals(u, F);
}

const ModelShape shape{layout, 152, 54, 98, 27, observables, "inj_BESS", start, residuals};
}  // namespace

const Layout& renewable::bess_layout() { return layout; }

void INJ_BESS(HOVRIN_INJ_MODEL_ARGS) { run_model(shape, HOVRIN_INJ_MODEL_FORWARD); }
