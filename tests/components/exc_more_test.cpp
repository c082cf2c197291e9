// The remaining exciters of the family: exc_ST1A_PSS2B and exc_EXPIC1_PSS2B
// of the built-in list, and the routines no list names (the ST1A-, EXZVSC-,
// EXPIC1-, AC-, ST2A- and SEXS-based ones with PSS2B, PSS3B, PSS4B, STAB3,
// OELZV, MAXEX2 and the _LIM limiters). Their cases of the parametrised model
// test, and the behaviour of their stabilisers and limiters against values
// worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "builtin_model_cases.hpp"
#include "components/exciter_models.hpp"
#include "components/family_governors.hpp"
#include "core/settings.hpp"
#include "exciter_data.hpp"
#include "exciter_rig.hpp"
#include "support/log_capture.hpp"

using namespace builtin_cases;
using namespace exctest::data;
using exctest::ExciterRig;
using exctest::joined;
using exctest::listed;
using exctest::with;

namespace {

// speedinput TW1 TW2 T6 TW3 TW4 T7 KS2 KS3 T8 T9 KS1 T1 T2 T3 T4 T10 T11 VS1MIN VS1MAX VS2MIN VS2MAX VSTMIN VSTMAX
const std::vector<double> pss2b = {1, 2, 2, 0, 2, 0, 2, 0.1, 1, 0.5, 0.1, 10, 0.15, 0.03, 0.15, 0.03, 0, 0,
                                   0, 2, -2, 2, -0.1, 0.1};
// speedinput T1 KS1 TW1 T2 KS2 TW2, (gain form: KS), TW3, (B and gain forms: TW4), A1..A8 VSTMIN VSTMAX
const std::vector<double> pss3b_a = {1, 0.02, 1, 2, 0.02, 0.5, 2, 1, 2, 100, 5, 100, 2, 100, 5, 100, -0.1, 0.1};
const std::vector<double> pss3b_b = {1, 0.02, 1, 2, 0.02, 0.5, 2, 1, 1, 0.1, 0.01, 0.2, 0.02, 0.05, 0, 0.1, 0.003,
                                     -0.1, 0.1};
const std::vector<double> pss3b_gain = {3, 0.02, 1, 2, 0.02, 0.5, 2, 2, 1, 1, 0.1, 0.01, 0.2, 0.02, 0.05, 0, 0.1,
                                        0.003, -0.1, 0.1};
// Kvcomp Rc Xc TR VUEL KA TA VRMAX VRMIN KF TF KE EFDMAX EFDMIN TE KP KI KC
const std::vector<double> expic1 = {1, 0, 0, 0.02, -1, 5, 4, 1.5, -1, 0.01, 1, 1, 5, 0, 0.5, 4, 0, 0.2};
// Kv Rc Xc TR T1 T2 KA TC TB VAMAX VAMIN Te Kf Tf VRMAX VRMIN
const std::vector<double> retro = {1, 0, 0, 0.02, 0.2, 0.05, 100, 1, 10, 10, -10, 0.5, 0.02, 1, 6, -4};
// Kv Rc Xc TR KPR KIR KDR TDR KA TA VRMAX VRMIN TE VFEMAX KD KE VE1 SE1 VE2 SE2 VEMIN KC
const std::vector<double> ac8b = {1, 0, 0, 0.02, 80, 5, 10, 0.1, 1, 0.02, 35, 0, 0.8, 6, 1.1, 1, 6.5, 0.3, 9, 3, 0, 0.55};
// IFDN TOEL LOEL UOEL KOEL OELLI IGN TSCL LSCL USCL KSCL SCLLI
const std::vector<double> lim = {2.5, 0.5, 0, 1, -1, -0.5, 1, 0.5, 0, 1, -1, -0.5};
// TR VIMIN VIMAX VUEL TC TB TC1 TB1 KA TA VAMIN VAMAX VRMIN VRMAX KC KF TF KLR ILR
const std::vector<double> st1a_lim = {0.02, -0.5, 0.5, -9999, 1, 10, 0, 0, 200, 0.02, -5, 5, -4, 5, 0.05, 0.02, 1,
                                      4.5, 4};
// Kvcomp Rc Xc TR VUEL KA TA VRMAX VRMIN KF TF KE EFDMAX TE KP KI KC
const std::vector<double> st2a = {1, 0, 0, 0.02, -1, 120, 0.15, 1, 0, 0.05, 1, 1, 5, 0.5, 4.88, 8, 1.82};
// Tt TX1 KX TX2 VLIM TA TB KE TE EMIN EMAX IFDN TOEL LOEL UOEL KOEL OELLI
const std::vector<double> sexs_stab3 = {0.02, 0.5, 0.5, 2, 0.1, 1, 10, 100, 0.1, 0, 4, 2.5, 10, 0, 1, -1, -0.5};


// Proportional regulators whose field voltage falls by a gain times the rise
// of the terminal voltage.
template <int gain_index>
double proportional(const std::vector<double>& k, const OperatingPoint& op, double d) {
  return op.out0 - k[gain_index] * d;
}
double exzvsc_steady(const std::vector<double>& k, const OperatingPoint& op, double d) {
  return op.out0 - k[10] * (compensated(op.V + d, op, k[0], k[1], k[2]) - compensated(op.V, op, k[0], k[1], k[2]));
}
// AC1A_RETRO: vf = KA e - Kf vf in steady state.
double retro_steady(const std::vector<double>& k, const OperatingPoint& op, double d) {
  return op.out0 - k[6] * d / (1.0 + k[12]);
}
// ST2A: VR falls by KA times the voltage rise; the source |KP V + j KI I|
// moves with the voltage, and vf = VR VB / KE with VB its rectified value.
double st2a_steady(const std::vector<double>& k, const OperatingPoint& op, double d) {
  const double KA = k[5], KE = k[11], KP = k[14], KI = k[15], KC = k[16];
  const auto vb = [&](double V) {
    const std::complex<double> I = std::conj(std::complex<double>(op.P, op.Q) / V);
    const double VE = std::abs(KP * V + std::complex<double>(0.0, KI) * I);
    return VE - static_cast<double>(0.577f) * KC * op.ifd;  // the commutation drop, small here
  };
  const double VR0 = KE * op.out0 / vb(op.V);
  return (VR0 - KA * d) * vb(op.V + d) / KE;
}

std::vector<std::string> strings(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }
std::vector<std::string> all(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}
const std::vector<std::string> st1a_n = strings({"Kv", "Rc", "Xc", "TR", "UEL", "VIMIN", "VIMAX", "VUEL", "TC", "TB",
                                                 "TC1", "TB1", "KA", "TA", "VAMIN", "VAMAX", "VRMIN", "VRMAX", "KC",
                                                 "KF", "TF", "KLR", "ILR"});
const std::vector<std::string> pss2b_n =
    strings({"speedinput", "TW1", "TW2", "T6", "TW3", "TW4", "T7", "KS2", "KS3", "T8", "T9", "KS1", "T1", "T2", "T3",
             "T4", "T10", "T11", "VS1MIN", "VS1MAX", "VS2MIN", "VS2MAX", "VSTMIN", "VSTMAX"});
std::vector<std::string> oelzv_n(const char* suffix) {
  std::vector<std::string> n = {"IFDTH", "IFDPL"};
  for (const char* g : {"KI", "KP", "KD", "TD"}) n.push_back(std::string(g) + suffix);
  n.insert(n.end(), {"VOELMAX", "VOELMIN"});
  for (int k = 1; k <= 11; ++k) n.insert(n.end(), {"IFD" + std::to_string(k), "TIFD" + std::to_string(k)});
  n.push_back("Tm");
  return n;
}
const std::vector<std::string> ieeest_n = strings({"speedinput", "A1", "A2", "A3", "A4", "A5", "A6", "T1", "T2", "T3",
                                                   "T4", "T5", "T6", "KS", "LSMIN", "LSMAX", "KS4", "TW4"});
const std::vector<std::string> maxex2_n =
    strings({"IC", "IFDrated", "IFD1", "TIME1", "IFD2", "TIME2", "IFD3", "TIME3", "IFDDES", "KMX", "VLOW"});
const std::vector<std::string> maxex2_o = strings({"ifdmes", "timer", "ifdref", "ifderr", "VUEL", "VOEL"});
const std::vector<std::string> pss4b_n = strings(
    {"H",    "KL1",  "KL11", "TL1",  "TL2", "KL2",   "KL17",  "TL7", "TL8",  "KL",  "VLMax", "VLMin",
     "KI1",  "KI11", "TI1",  "TI2",  "KI2", "KI17",  "TI7",   "TI8", "KI",   "VIMax", "VIMin", "KH1",
     "KH11", "TH1",  "TH2",  "KH2",  "KH17", "TH7",  "TH8",   "KH",  "VHMax", "VHMin", "VSTMax", "VSTMin"});
const std::vector<std::string> pss4b_o =
    strings({"omega", "domega", "domegaL-I", "domegaH", "pss4B_4", "pss4B_5", "pss4B_6", "pss4B_7", "pss4B_8",
             "pss4B_9", "pss4B_10", "pss4B_11", "pss4B_12", "dvpssL", "dvpssI", "dvpssH", "vothsg"});
const std::vector<std::string> exzvsc_n = strings({"Kv", "Rc", "Xc", "UEL", "VUEL", "TR", "VMIN", "VMAX", "TA1",
                                                   "TA2", "KA", "TA", "VRMIN", "VRMAX", "KC", "KF", "TF", "TI",
                                                   "IFMIN", "IFMAX", "KMIN", "KMAX"});
const std::vector<std::string> exzvsc_o = strings(
    {"Vc1", "Vc", "VA", "V4", "V3", "V2", "deltaV", "Vlr", "Ifdb", "Iff", "vvmin", "vvmax", "VF", "Vsom", "vf", "p",
     "q", "v", "VREF"});
const std::vector<std::string> expic1_n = strings({"Kvcomp", "Rc", "Xc", "TR", "VUEL", "KA", "TA", "VRMAX", "VRMIN",
                                                   "KF", "TF", "KE", "EFDMAX", "EFDMIN", "TE", "KP", "KI", "KC"});
const std::vector<std::string> expic1_o = strings({"Vc", "dvlim", "VE", "VB", "VR", "inputint", "vf"});
const std::vector<std::string> ac1a_n = strings({"Kv", "Rc", "Xc", "TR", "KA", "TA", "TB", "TC", "VAMAX", "VAMIN",
                                                 "KE", "TE", "KF", "TF", "VRMAX", "VRMIN", "VE1", "SE1", "VE2", "SE2",
                                                 "KC", "KD", "VUEL"});
const std::vector<std::string> retro_n = strings({"Kv", "Rc", "Xc", "TR", "T1", "T2", "KA", "TC", "TB", "VAMAX",
                                                  "VAMIN", "Te", "Kf", "Tf", "VRMAX", "VRMIN"});
const std::vector<std::string> st1a_obs16 = strings(
    {"VA", "Vc1", "Vc", "V1", "V2", "V3", "V4", "V5", "V7", "vf", "p", "q", "v", "VLRlim", "deltaV", "VREF"});

// Cases whose start is off balance by design, with the equations concerned:
// every MAXEX2 starts its reference at the measurement (equation M4 until
// the first solution); the OELZV of EXZVSC_PSS4B_OELZV likewise; the _LIM
// limiter of AC8B_PSS3B_LIM starts its integrators 0.001 below their lower
// limits (their gains taken from the limits); that of SEXS_STAB3_LIM starts its integrator free on a negative
// excess; the AC1A_RETRO stabiliser starts its branch outputs at 0 under
// the speed input 1. None of these has a steady state under a held
// voltage step for the test to check.
const RegisterModelCases more_cases{
    {
        {"ST1A_PSS2B", "exc_ST1A_PSS2B", Kind::Exciter, joined(st1a, pss2b), full_load, proportional<12>},
        {"ST1A_PSS2B power input, static filter", "exc_ST1A_PSS2B", Kind::Exciter,
         joined(st1a, with(pss2b, {{1, 2}, {11, 0}, {19, -2}})), light_load, proportional<12>},
        {"EXPIC1_PSS2B", "exc_EXPIC1_PSS2B", Kind::Exciter, joined(expic1, pss2b), full_load, nullptr},
        {"EXPIC1_PSS2B static exciter", "exc_EXPIC1_PSS2B", Kind::Exciter, joined(with(expic1, {{15, 0}}), pss2b),
         light_load, nullptr},
        {"EXPIC1", "EXC_EXPIC1", Kind::Exciter, expic1, full_load, nullptr, true, EXC_EXPIC1},
        {"EXPIC1 without source gains", "EXC_EXPIC1", Kind::Exciter, with(expic1, {{16, 0}, {5, 0}}), light_load,
         nullptr, true, EXC_EXPIC1},
        {"ST1A_PSS3B", "EXC_ST1A_PSS3B", Kind::Exciter, joined(st1a, pss3b_gain), full_load, proportional<12>, true,
         EXC_ST1A_PSS3B},
        {"ST1A_IEEEST_MAXEX2", "EXC_ST1A_IEEEST_MAXEX2", Kind::Exciter, joined(joined(st1a, ieeest), maxex2),
         full_load, nullptr, true, EXC_ST1A_IEEEST_MAXEX2, {42}},
        {"ST1A_PSS4B_OELZV", "EXC_ST1A_PSS4B_OELZV", Kind::Exciter,
         joined(joined(with(st1a, {{20, 0}}), pss4b), oelzv), full_load, proportional<12>, true,
         EXC_ST1A_PSS4B_OELZV},
        {"ST1A_OELZV", "EXC_ST1A_OELZV", Kind::Exciter, joined(st1a, oelzv), full_load, proportional<12>, true,
         EXC_ST1A_OELZV},
        {"ST1A_PSS2B_OELZV", "EXC_ST1A_PSS2B_OELZV", Kind::Exciter, joined(joined(st1a, pss2b), oelzv), light_load,
         proportional<12>, true, EXC_ST1A_PSS2B_OELZV},
        {"ST1A_PSS3B_OELZV", "EXC_ST1A_PSS3B_OELZV", Kind::Exciter, joined(joined(st1a, pss3b_b), oelzv), full_load,
         proportional<12>, true, EXC_ST1A_PSS3B_OELZV},
        {"ST1A_PSS2B_MAXEX2", "EXC_ST1A_PSS2B_MAXEX2", Kind::Exciter, joined(joined(st1a, pss2b), maxex2), full_load,
         nullptr, true, EXC_ST1A_PSS2B_MAXEX2, {52}},
        {"ST1A_LIM", "EXC_ST1A_LIM", Kind::Exciter, joined(st1a_lim, lim), full_load, proportional<8>, true,
         EXC_ST1A_LIM},
        {"EXZVSC_PSS4B", "EXC_EXZVSC_PSS4B", Kind::Exciter, joined(exzvsc, pss4b), full_load, exzvsc_steady, true,
         EXC_EXZVSC_PSS4B},
        {"EXZVSC_PSS4B_OELZV", "EXC_EXZVSC_PSS4B_OELZV", Kind::Exciter,
         joined(joined(exzvsc, pss4b), with(oelzv, {{7, 0}, {8, -1}})), full_load, nullptr, true,
         EXC_EXZVSC_PSS4B_OELZV, {51}},
        {"EXPIC1_PSS2B_MAXEX2", "EXC_EXPIC1_PSS2B_MAXEX2", Kind::Exciter, joined(joined(expic1, pss2b), maxex2),
         full_load, nullptr, true, EXC_EXPIC1_PSS2B_MAXEX2, {46}},
        {"ST1A_PSS4B_MAXEX2", "EXC_ST1A_PSS4B_MAXEX2", Kind::Exciter, joined(joined(st1a, pss4b), maxex2),
         full_load, nullptr, true, EXC_ST1A_PSS4B_MAXEX2, {53}},
        {"AC1A_MAXEX2", "EXC_AC1A_MAXEX2", Kind::Exciter, joined(ac1a, maxex2), full_load, nullptr, true,
         EXC_AC1A_MAXEX2, {18}},
        {"AC1A_RETRO_PSS4B", "EXC_AC1A_RETRO_PSS4B", Kind::Exciter, joined(retro, pss4b), full_load, retro_steady,
         true, EXC_AC1A_RETRO_PSS4B},
        {"AC1A_RETRO", "EXC_AC1A_RETRO", Kind::Exciter, joined(retro, pss4b), full_load, nullptr, true,
         EXC_AC1A_RETRO, {23, 25, 29, 31}},
        {"AC8B_PSS3B_LIM", "EXC_AC8B_PSS3B_LIM", Kind::Exciter, joined(joined(ac8b, pss3b_a), lim), full_load,
         nullptr, true, EXC_AC8B_PSS3B_LIM, {36, 37, 40, 41}},
        {"ST2A", "EXC_ST2A", Kind::Exciter, st2a, full_load, st2a_steady, true, EXC_ST2A},
        {"ST2A exciter without lag", "EXC_ST2A", Kind::Exciter, with(st2a, {{14, 0}}), light_load, nullptr, true,
         EXC_ST2A},
        {"SEXS_STAB3_LIM", "EXC_SEXS_STAB3_LIM", Kind::Exciter, sexs_stab3, full_load, nullptr, true,
         EXC_SEXS_STAB3_LIM, {12}},
    },
    {
        {"exc_ST1A_PSS2B", Kind::Exciter, 48, 9, 47, 1, 1, all({st1a_n, pss2b_n, {"VREF"}}),
         strings({"VA", "vf", "vothsg", "VREF"})},
        {"exc_EXPIC1_PSS2B", Kind::Exciter, 42, 6, 42, 4, 1,
         all({expic1_n, pss2b_n, {"VEinit", "VBinit", "Kgain", "VREF"}}), all({expic1_o, {"vothsg"}})},
        {"EXC_EXPIC1", Kind::Exciter, 13, 3, 18, 4, 1, all({expic1_n, {"VEinit", "VBinit", "Kgain", "VREF"}}),
         all({expic1_o, {"VREF"}})},
        {"EXC_ST1A_PSS3B", Kind::Exciter, 39, 8, 43, 1, 1,
         all({st1a_n, {"speedinput", "T1", "KS1", "TW1", "T2", "KS2", "TW2", "KS", "TW3", "TW4", "A1", "A2", "A3",
                       "A4", "A5", "A6", "A7", "A8", "VSTMIN", "VSTMAX", "VREF"}}),
         strings({"VA", "vf", "vothsg", "VOEL", "VSI1", "pss3B_1", "pss3B_2", "VSI2", "pss3B_3", "pss3B_4", "pss3B_5",
                  "pss3B_6", "pss3B_7", "pss3B_8"})},
        {"EXC_ST1A_IEEEST_MAXEX2", Kind::Exciter, 44, 10, 52, 3, 1,
         all({st1a_n, ieeest_n, maxex2_n, {"VREF", "IFDTH", "IFDPL"}}),
         all({st1a_obs16, {"VSI1", "VSI3", "VSI4_0", "VSI4", "VS1", "VS2", "VS3", "VS4", "VS5", "VS6", "vothsg"},
              maxex2_o})},
        {"EXC_ST1A_PSS4B_OELZV", Kind::Exciter, 61, 15, 90, 1, 1, all({st1a_n, pss4b_n, oelzv_n("oel"), {"VREF"}}),
         all({{"VA", "Vc1", "Vc", "V1", "V2", "V3", "V4", "vf", "p", "q", "v", "VREF"}, pss4b_o,
              {"dvpssL", "dvpssI", "dvpssH", "vothsg", "ifdmes", "ifdref", "VOEL"}})},
        {"EXC_ST1A_OELZV", Kind::Exciter, 31, 11, 54, 1, 1, all({st1a_n, oelzv_n(""), {"VREF"}}),
         strings({"VA", "vf", "ifdmes", "timer", "ifdref", "VOEL"})},
        {"EXC_ST1A_PSS2B_OELZV", Kind::Exciter, 60, 14, 78, 1, 1, all({st1a_n, pss2b_n, oelzv_n(""), {"VREF"}}),
         strings({"VA", "vf", "vothsg", "ifdmes", "ifdref", "VOEL"})},
        {"EXC_ST1A_PSS3B_OELZV", Kind::Exciter, 49, 12, 73, 1, 1,
         all({st1a_n, {"speedinput", "T1", "KS1", "TW1", "T2", "KS2", "TW2", "TW3", "TW4", "A1", "A2", "A3", "A4",
                       "A5", "A6", "A7", "A8", "VSTMIN", "VSTMAX"}, oelzv_n(""), {"VREF"}}),
         strings({"VA", "vf", "vothsg", "ifdmes", "ifdref", "VOEL"})},
        {"EXC_ST1A_PSS2B_MAXEX2", Kind::Exciter, 54, 12, 58, 3, 1, all({st1a_n, pss2b_n, maxex2_n,
                                                                         {"VREF", "IFDTH", "IFDPL"}}),
         all({{"VA", "vf", "vothsg"}, maxex2_o})},
        {"EXC_ST1A_LIM", Kind::Exciter, 29, 10, 31, 1, 1,
         strings({"TR", "VIMIN", "VIMAX", "VUEL", "TC", "TB", "TC1", "TB1", "KA", "TA", "VAMIN", "VAMAX", "VRMIN",
                  "VRMAX", "KC", "KF", "TF", "KLR", "ILR", "IFDN", "TOEL", "LLOEL", "ULOEL", "KOEL", "OELLI", "IGN",
                  "TSCL", "LLSCL", "ULSCL", "KSCL", "SCLLI", "Vo"}),
         strings({"v8", "vf", "v1", "v12", "v13", "v15", "v16", "v17", "v19", "ist"})},
        {"EXC_EXZVSC_PSS4B", Kind::Exciter, 48, 8, 58, 1, 1, all({exzvsc_n, pss4b_n, {"VREF"}}),
         all({exzvsc_o, pss4b_o, {"VOEL"}})},
        {"EXC_EXZVSC_PSS4B_OELZV", Kind::Exciter, 58, 12, 89, 1, 1, all({exzvsc_n, pss4b_n, oelzv_n("oel"), {"VREF"}}),
         all({exzvsc_o, std::vector<std::string>(pss4b_o.begin(), pss4b_o.end() - 1),
              {"deltavpss4", "ifdmes", "timer", "ifdref", "ifderr", "xder", "xpropint", "xtot", "VUEL", "VOEL"}})},
        {"EXC_EXPIC1_PSS2B_MAXEX2", Kind::Exciter, 48, 9, 53, 6, 1,
         all({expic1_n, pss2b_n, maxex2_n, {"VEinit", "VBinit", "Kgain", "VREF", "IFDTH", "IFDPL"}}),
         all({expic1_o, {"VREF", "vothsg"}, maxex2_o})},
        {"EXC_ST1A_PSS4B_MAXEX2", Kind::Exciter, 55, 13, 70, 3, 1,
         all({st1a_n, pss4b_n, maxex2_n, {"VREF", "IFDTH", "IFDPL"}}),
         all({st1a_obs16, pss4b_o, {"dvpssL", "dvpssI", "dvpssH", "vothsg"}, maxex2_o})},
        {"EXC_AC1A_MAXEX2", Kind::Exciter, 20, 7, 34, 5, 1, all({ac1a_n, maxex2_n, {"VE0", "VFE0", "VREF", "IFDTH",
                                                                                   "IFDPL"}}),
         strings({"Vc1", "Vc", "VRminusVFE", "VR", "V4", "V2", "V1", "deltaV", "VE", "VFE", "VF", "vf", "ifdmes",
                  "ifdref", "VREF", "VOEL"})},
        {"EXC_AC1A_RETRO_PSS4B", Kind::Exciter, 42, 6, 52, 1, 1, all({retro_n, pss4b_n, {"VREF"}}),
         strings({"vf", "vampli", "Vscomp", "va", "dvpssL", "dvpssI", "dvpssH", "deltavpss4"})},
        {"EXC_AC1A_RETRO", Kind::Exciter, 41, 6, 52, 1, 1, all({retro_n, pss4b_n, {"VREF"}}),
         strings({"vf", "vampli", "Vscomp", "va", "dvpssL", "dvpssI", "dvpssH", "deltavpss4"})},
        {"EXC_AC8B_PSS3B_LIM", Kind::Exciter, 42, 8, 52, 3, 1,
         strings({"Kv",  "Rc",  "Xc",  "TR",  "KPR", "KIR", "KDR",    "TDR", "KA",  "TA",  "VRMAX", "VRMIN", "TE",
                  "VFEMAX", "KD", "KE", "VE1", "SE1", "VE2", "SE2", "VEMIN", "KC", "speedinput", "T1", "KS1", "TW1",
                  "T2",  "KS2", "TW2", "TW3", "A1",  "A2",  "A3",     "A4",  "A5",  "A6",  "A7",    "A8",    "VSTMIN",
                  "VSTMAX", "IFDN", "TOEL", "LOEL", "UOEL", "KOEL", "OELLI", "IGN", "TSCL", "LSCL", "USCL", "KSCL",
                  "SCLLI", "VREF", "VE0", "VFE0"}),
         strings({"xpid", "VR", "VE", "vf", "uplim", "deltavpss3", "deltavoel", "deltavscl"})},
        {"EXC_ST2A", Kind::Exciter, 11, 3, 17, 3, 1,
         strings({"Kvcomp", "Rc", "Xc", "TR", "VUEL", "KA", "TA", "VRMAX", "VRMIN", "KF", "TF", "KE", "EFDMAX", "TE",
                  "KP", "KI", "KC", "VEinit", "VBinit", "VREF"}),
         strings({"dvlim", "VE", "VB", "VR", "inputint", "vf", "VREF"})},
        {"EXC_SEXS_STAB3_LIM", Kind::Exciter, 14, 5, 17, 2, 1,
         strings({"Tt", "TX1", "KX", "TX2", "VLIM", "TA", "TB", "KE", "TE", "EMIN", "EMAX", "IFDN", "TOEL", "LOEL",
                  "UOEL", "KOEL", "OELLI", "Vo", "ad_deltavo"}),
         strings({"deltavstab", "vf"})},
    }};

}  // namespace

namespace {

const SixRoutineGovernor* family_governor(std::string_view model) {
  for (const SixRoutineGovernor& g : family_governors())
    if (g.model == model) return &g;
  return nullptr;
}

// p1 .. p22 (droop, dead band, ... as in the model's header)
const std::vector<double> govclasm = {0.05, 0.001, 1, 0.1, 0.1, -0.1, 0, 0, 1.5, 0.3, 5,   2,
                                      1.0,  0.0,   0.2, 1, 0.5, 0,   0.2, 1.5, 0.3, 0.05};
const std::vector<double> gasturbm = {0.1, 0.05, 0.5, 0.5, 1, 0.1, 0, 1.5, 0.05, 0.2, 0.3, 0.1, 0.2, 1.3, -0.3};
const std::vector<double> govhydr = {0.05, 0.5, 0.2, 0.3, 0.1, 0.1, 0.5, 2};
const std::vector<double> govnuc = {0.05, 0.001, 1, 0.1, 0.1, 1, 0.2, 0.1, -0.1, 0, 0, 0.3, 5, 2};

// A governor's operating point on a machine with stator resistance: the
// electrical power P falls short of the initial torque Tm0 by the stator
// loss, so a model that starts from P instead of Tm0 starts off balance.
OperatingPoint turbine(double tm0) { return {1.0, tm0 - 0.005, 0.0, 0.0, tm0}; }

// The governors all act through integrators (reference, gate or valve): no
// steady state under a held speed step for the test to check.
const RegisterModelCases family_governor_cases{
    {
        {"GOVCLASM", "GOVCLASM", Kind::Governor, govclasm, turbine(0.7), nullptr, true, nullptr, {},
         family_governor("GOVCLASM")},
        {"GOVCLASM setpoint above its range", "GOVCLASM", Kind::Governor, govclasm, turbine(1.1), nullptr, true,
         nullptr, {}, family_governor("GOVCLASM")},
        {"GOVCLASM flow factor below 1", "GOVCLASM", Kind::Governor, with(govclasm, {{9, 3}, {12, 0.5}}),
         turbine(0.4), nullptr, true, nullptr, {}, family_governor("GOVCLASM")},
        {"GASTURBM", "GASTURBM", Kind::Governor, gasturbm, turbine(0.7), nullptr, true, nullptr, {},
         family_governor("GASTURBM")},
        {"GASTURBM light load", "GASTURBM", Kind::Governor, with(gasturbm, {{3, 1}}), turbine(0.2), nullptr, true,
         nullptr, {}, family_governor("GASTURBM")},
        {"GOVHYDR", "GOVHYDR", Kind::Governor, govhydr, turbine(0.7), nullptr, true, nullptr, {},
         family_governor("GOVHYDR")},
        {"GOVHYDR full gate", "GOVHYDR", Kind::Governor, govhydr, turbine(1.0), nullptr, true, nullptr, {},
         family_governor("GOVHYDR")},
        {"GOVNUC", "GOVNUC", Kind::Governor, govnuc, turbine(0.7), nullptr, true, nullptr, {},
         family_governor("GOVNUC")},
        {"GOVNUC flow factor below 1", "GOVNUC", Kind::Governor, govnuc, turbine(0.3), nullptr, true, nullptr, {},
         family_governor("GOVNUC")},
    },
    {
        {"GOVCLASM", Kind::Governor, 6, 10, 22, 1, 6, names_at(23, {{23, "P0"}}), {"x2", "b3", "b4"}},
        {"GASTURBM", Kind::Governor, 10, 4, 15, 1, 10, names_at(16, {{16, "SETPOINT"}}), {"g2", "x4", "g1"}},
        {"GOVHYDR", Kind::Governor, 4, 4, 8, 1, 4, names_at(9, {{9, "P0"}}), {}},
        {"GOVNUC", Kind::Governor, 4, 8, 14, 1, 4, names_at(15, {{15, "P0"}}), {"TM"}},
    }};

}  // namespace

// PSS2B takes the speed itself (1 at rest) as its input 1: a limit below 1
// pins the limited input at the start (z at the upper limit), the raw input
// kept as its value, so the limiter's equation starts off balance by the
// difference; the washouts then return the output to 0.
TEST(Pss2bStabiliser, SpeedInputBelowItsLimitStartsPinned) {
  ExciterRig r(listed("exc_ST1A_PSS2B"));
  r.init(joined(st1a, with(pss2b, {{20, 0.1}})), 1.0, 0.8, 0.3, 2.0, 2.0);
  EXPECT_EQ(r.z[6], 1);
  EXPECT_EQ(r.x[16], 1.0);
  EXPECT_EQ(r.x[17], 1.0);
  EXPECT_NEAR(r.residuals()[20], 1.0 - 0.1, 1e-15);  // the limited input's equation
  ASSERT_TRUE(r.step(0.01));
  EXPECT_NEAR(r.x[17], 0.1, 1e-12);
  ASSERT_TRUE(r.run(30.0, 0.05));
  EXPECT_NEAR(r.observable("vothsg"), 0.0, 1e-4);  // from its limit 0.1, the washouts of 2 s
}

// EXPIC1: the exciter's input starts at its own equation's value (0 for an
// integrating exciter), so the start is steady whether the exciter
// integrates or TE is 0; starting it at (KE + [TE = 0]) vf0 instead would
// leave the exciter equation off balance by KE vf0.
TEST(Expic1Regulator, StartsSteady) {
  for (double TE : {0.5, 0.0}) {
    ExciterRig r(EXC_EXPIC1);
    r.init(with(expic1, {{15, TE}}), 1.02, 0.8, 0.3, 2.0, 2.0);
    EXPECT_LT(comptest::max_abs(r.residuals()), 1e-12) << TE;
    EXPECT_NEAR(r.observable("inputint"), TE == 0.0 ? 2.0 : 0.0, 1e-12) << TE;
    ASSERT_TRUE(r.run(2.0, 0.01));
    EXPECT_NEAR(r.out(), 2.0, 1e-9) << TE;
  }
}

// STAB3 with zero time constants: a power step dP gives at once the
// algebraic output -(KX/TX2) dP of its derivative block, clamped at -VLIM,
// which then decays with TX2.
TEST(Stab3Stabiliser, PowerStepWithoutLags) {
  const double KX = 0.5, TX2 = 2.0;
  for (double dP : {0.1, 1.0}) {
    ExciterRig r(EXC_SEXS_STAB3_LIM);
    r.init(with(sexs_stab3, {{1, 0}, {2, 0}}), 1.0, 0.8, 0.3, 2.0, 2.0);
    r.P += dP;
    ASSERT_TRUE(r.step(1e-8));
    const double d = -(KX / TX2) * dP, VLIM = sexs_stab3[4];
    EXPECT_NEAR(r.x[3], d, 1e-6 * std::abs(d)) << dP;
    EXPECT_NEAR(r.observable("deltavstab"), std::max(d, -VLIM), 1e-6 * std::abs(d)) << dP;
    EXPECT_EQ(r.z[0], d < -VLIM ? -1 : 0) << dP;
  }
}

// The _LIM limiter of ST1A_LIM: a stator current below 1.025 IGN keeps its
// integrator at its lower limit; a field current above 1.05 IFDN lets the
// over-excitation integrator rise at the gain TOEL per second on the
// excess, capped at 0.35 IFDN, and VOEL falls as KOEL times it.
TEST(LimLimiter, OverExcitationIntegratesTheCappedExcess) {
  ExciterRig r(EXC_ST1A_LIM);
  r.init(joined(st1a_lim, lim), 1.0, 0.8, 0.3, 2.0, 2.0);
  EXPECT_EQ(r.z[8], -1);  // the stator-current integrator at LLSCL
  const double IFDN = 2.5, TOEL = 0.5, KOEL = -1.0, h = 0.01;
  for (double ifd : {2.7, 4.0}) {
    ExciterRig q(EXC_ST1A_LIM);
    q.init(joined(st1a_lim, lim), 1.0, 0.8, 0.3, 2.0, 2.0);
    q.ifd = ifd;
    const double excess = std::min(ifd - static_cast<double>(1.05f) * IFDN, static_cast<double>(0.35f) * IFDN);
    ASSERT_TRUE(q.run(0.5, h));
    EXPECT_EQ(q.z[6], 0) << ifd;
    EXPECT_NEAR(q.x[18], TOEL * excess * 0.5, 1e-9) << ifd;  // the integrator, started at LLOEL = 0
    EXPECT_NEAR(q.observable("v15"), KOEL * TOEL * excess * 0.5, 1e-9) << ifd;
  }
}

// The governors: GOVNUC with p14 P exactly 1 starts on the middle branch
// (x3 = 1/p14); GOVHYDR refuses an initial power its turbine cannot deliver,
// instead of taking the square root of a negative number.
TEST(FamilyGovernors, StartingPoints) {
  const SixRoutineGovernor* nuc = family_governor("GOVNUC");
  std::vector<double> prm = govnuc;
  prm.push_back(0.0);
  std::vector<double> x(4), f(4);
  std::vector<std::int32_t> z(8), eqtyp(4);
  const fchar<20> name = make_fchar<20>("G1");
  nuc->ini_stat(name, 0.5, 0.5, prm.data(), eqtyp.data(), x.data(), z.data());
  EXPECT_EQ(z[6], 0);
  EXPECT_EQ(x[2], 0.5);
  nuc->eval_f(name, 0.0, 0.5, 1.0, prm.data(), x.data(), z.data(), f.data());
  EXPECT_LT(comptest::max_abs(f), 1e-15);

  const SixRoutineGovernor* hydr = family_governor("GOVHYDR");
  testsupport::LogCapture log;
  prm = govhydr;
  prm.push_back(0.0);
  hydr->ini_stat(name, 1.5, 1.5, prm.data(), eqtyp.data(), x.data(), z.data());
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_NE(log.text().find("Initial power 1.500000 of machine G1 exceeds the most the GOVHYDR turbine delivers"),
            std::string::npos)
      << log.text();
}
