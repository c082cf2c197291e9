// The one-routine exciter family: the frame every model shares, and the
// regulators, stabilisers and limiters the models are composed of.
//
// A model is a struct with its sizes, its name lists and the three mode
// routines init (mode 3), residuals (mode 4) and update (mode 5), plus
// observe (mode 6), the first three given by exc::Composed when the model is
// its blocks alone; its entry point hands the call to exc::run. A block is
// a struct holding its layout in the model: the position of its first
// parameter, of its states, equations and discrete variables, and of the
// signals it exchanges with the other blocks. Blocks read and write the
// model's slices only, so calls for different machines share nothing.
//
// Conventions of the family: time constants below blocks::tmin bypass their
// block; limiters and gates of the larger regulators switch with the margin
// blocks::margin, the small regulators (SEXS, ENTSOE_simp, SEXS_IEEEST)
// without; -9999 disables an optional gate input, 99999 stands for an
// absent limit or over-excitation signal.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>

#include "components/builtin_models.hpp"
#include "components/exciter_models.hpp"
#include "components/functions_in_models.hpp"
#include "components/model_blocks.hpp"

#define HOVRIN_EXC_MODEL_FORWARD                                                                                 \
  machine, name, mode, NBX, NBZ, NBDATA, NBPRM, prm, PRMNAME, NBOBS, OBSNAME, OUTPOS, EQTYP, EQTC, t, V, P, Q, \
      speed, ifd, vf0, x, z, f, obs, name_len, prmname_len, obsname_len

namespace exc {

using blocks::Vec1;
using Names = std::span<const std::string_view>;

constexpr double no_limit = 99999.0;   // absent upper limit, absent over-excitation signal
constexpr double disabled = -9999.0;  // gate input of an option not selected

// The views of one call in modes 3 to 6, in the model's own numbering.
struct Args {
  Vec1<double> p, x, f, C;   // parameters, states, residuals, EQTC
  Vec1<std::int32_t> z, T;   // discrete variables, EQTYP
  const double *V_, *P_, *Q_, *w_, *ifd_, *vf0_;
  std::string_view machine;  // the machine's name (modes 3 to 6)
  std::string_view model;    // the routine's entry name

  double V() const { return *V_; }
  double P() const { return *P_; }
  double Q() const { return *Q_; }
  double w() const { return *w_; }  // rotor speed
  double ifd() const { return *ifd_; }
  double vf0() const { return *vf0_; }

  // Mode 3: refuses a parameter the model divides by when it is zero, with
  // a message naming the machine; false after the refusal.
  bool nonzero(double value, std::string_view parameter) const;
  // Mode 3: refuses a derivative block K s / (1 + s T) with a gain and no
  // time constant.
  bool derivative_defined(double K, double T, std::string_view parameter) const {
    return K == 0.0 || nonzero(T, parameter);
  }
};

// 1.0 when the option value is k (within 1e-6), else 0.0.
inline double option(double value, double k) { return equal(&value, &k); }

inline double vcomp(const Args& a, double Kv, double Rc, double Xc) {
  const double V = a.V(), P = a.P(), Q = a.Q();
  return ::vcomp(&V, &P, &Q, &Kv, &Rc, &Xc);
}

// Exciter saturation SE(E) through (E1, S1) and (E2, S2), and the rectifier
// regulation of the exciter voltage VE at field current ifd.
inline double satur(double E, double E1, double S1, double E2, double S2) {
  return FUNCTIONS_IN_MODELS_mp_SATUR(E, E1, S1, E2, S2);
}
inline double vrectif(double ifd, double VE, double KC) { return FUNCTIONS_IN_MODELS_mp_VRECTIF(ifd, VE, KC); }

// Writes 10-character names one after the other into a name buffer.
class NameWriter {
 public:
  explicit NameWriter(char* buffer) : out_(buffer) {}
  NameWriter& operator()(std::string_view name);
  NameWriter& operator()(Names names) {
    for (std::string_view n : names) (*this)(n);
    return *this;
  }
  NameWriter& operator()(std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) (*this)(n);
    return *this;
  }

 private:
  char* out_;
};

// Writes observable values in order.
struct ObsWriter {
  double* out;
  ObsWriter& operator()(double v) {
    *out++ = v;
    return *this;
  }
};

struct Sizes {
  std::int32_t nbx, nbz, nbdata, nbprm, outpos, nbobs;
};

// The frame of every model (see the file comment); M provides `sizes`,
// `entry`, parameter_names, observable_names, init, residuals, update and
// observe. Mode 3 sets every EQTYP to 0 before init, so init writes only
// the differential equations.
template <class M>
void run(HOVRIN_EXC_MODEL_ARGS) {
  constexpr Sizes s = M::sizes;
  switch (*mode) {
    case 1: {
      *NBX = s.nbx, *NBZ = s.nbz, *NBDATA = s.nbdata, *NBPRM = s.nbprm, *OUTPOS = s.outpos;
      NameWriter w(PRMNAME);
      M::parameter_names(w);
      return;
    }
    case 2: {
      *NBOBS = s.nbobs;
      NameWriter w(OBSNAME);
      M::observable_names(w);
      return;
    }
    case 3:
    case 4:
    case 5:
    case 6:
      break;
    default:
      return;
  }
  Args a{{prm}, {x}, {f}, {EQTC}, {z}, {EQTYP}, V, P, Q, speed, ifd, vf0, std::string_view(name, name_len), M::entry};
  switch (*mode) {
    case 3:
      for (std::int32_t i = 1; i <= s.nbx; ++i) a.T(i) = 0;
      M::init(a);
      return;
    case 4:
      M::residuals(a);
      return;
    case 5:
      M::update(a);
      return;
    default:
      M::observe(a, ObsWriter{obs});
      return;
  }
}

// Differential equation e of state k with time constant Tc.
inline void differential(Args& a, std::int32_t e, std::int32_t k, double Tc) {
  a.T(e) = k;
  a.C(e) = Tc;
}

// --- Inverse-time timers of the over-excitation limiters ----------------------
//
// A limiter's timer z (-1 reset, 0 running, 1 timed out): reset when the
// measurement m falls below the pickup; started when it reaches it (>=,
// no margin), and tested for time-out in the same call; timed out when the
// elapsed time T exceeds, strictly, what `allowed`(m) allows (none at or
// below the lowest level: it never times out there). Returns the equation
// type of the timer's equation: the timer state k while running or frozen.
template <class Allowance>
std::int32_t update_timer(std::int32_t& z, double m, double pickup, double T, std::int32_t k, Allowance allowed) {
  if (z != -1 && m < pickup) {
    z = -1;
  } else if (m >= pickup) {
    if (z == -1) z = 0;
    if (z == 0) {
      const std::optional<double> limit = allowed(m);
      if (limit && T > *limit) z = 1;
    }
  }
  return z == -1 ? 0 : k;
}

// The reference switch (-1 pickup level, 1 thermal level) follows the
// time-out flag of the last solution; the flag is 0 or 1, so the switch
// latches on the thermal level for the rest of the run.
inline void update_reference(std::int32_t& z, double flag) {
  if (z == -1 && flag > 0.5) z = 1;
  else if (z == 1 && flag < -0.5) z = -1;
}

// --- Held signals -----------------------------------------------------------

// An algebraic state k held at `value` by equation e.
struct Held {
  std::int32_t state, eq;
  double value;
  bool init(Args& a) const {
    a.x(state) = value;
    return true;
  }
  void residuals(Args& a) const { a.f(eq) = a.x(state) - value; }
  void update(Args&) const {}
};

// --- Models made of blocks only ------------------------------------------------
//
// M::parts lists the blocks in the order they initialise (a limiter whose
// signal a regulator's gate reads before the regulator); initialisation
// stops at a block that refuses its data. Each block writes only its own
// equations and discrete variables, so residuals and updates take any order.
template <class M>
struct Composed {
  static void init(Args& a) {
    std::apply([&](const auto&... b) { (b.init(a) && ...); }, M::parts);
  }
  static void residuals(Args& a) {
    std::apply([&](const auto&... b) { (b.residuals(a), ...); }, M::parts);
  }
  static void update(Args& a) {
    std::apply([&](const auto&... b) { (b.update(a), ...); }, M::parts);
  }
};

// --- ST1A regulator -----------------------------------------------------------
//
//  Vc1 = vcomp --[1/(1+sTR)]--> Vc;  deltaV = VREF - Vc - VF + VS + U1 VUEL (+ VOEL without the gate)
//  deltaV --[VIMIN..VIMAX]--> V1 --[HV gate, VUEL at 2]--> V2 --[(1+sTC)/(1+sTB)]--> V3
//    --[(1+sTC1)/(1+sTB1)]--> V4 --[KA/(1+sTA), VAMIN..VAMAX non-windup]--> VA
//  VA - clamp(KLR (ifd - ILR), 0, 99999) = V5 --[HV gate, VUEL at 3]--> V7
//    (--[LV gate with VOEL]-->)  --[VRMIN V .. VRMAX V - KC ifd]--> vf
//  rate feedback VF from the output limiter's input: (KF/TF) s/(1+sTF) (derivative
//  form) or KF sTF/(1+sTF) (gain form).
//
// States x1 vf, x2 Vc1, x3 Vc, x4 deltaV, x5 V1, x6 V2, x7 V3, x8 V4, x9 VA,
// x10 KLR (ifd - ILR), x11 VLRlim, x12 V5, x13 V7; with the low-value gate x14
// its output, x15 upper and x16 lower output limit, x17 VF; without it x14
// upper, x15 lower limit, x16 VF. Lag states `lag`, lag + 1, lag + 2 (the two
// lead-lags, the rate feedback). Parameters 1 to 23: Kv Rc Xc TR UEL VIMIN
// VIMAX VUEL TC TB TC1 TB1 KA TA VAMIN VAMAX VRMIN VRMAX KC KF TF KLR ILR.
// Equations from `eq` (20 with the gate, 19 without), discrete variables 1
// to 7 (6 without the gate: no low-value gate).
struct St1a {
  enum class Feedback { Derivative, Gain };
  bool lv_gate;       // low-value gate with VOEL before the output limiter
  std::int32_t lag;   // first lag state
  std::int32_t vs;    // stabiliser output (0: none)
  std::int32_t voel;  // over-excitation signal: into the gate, else at the summing point (0: none)
  std::int32_t eq;    // first equation
  std::int32_t vref;  // parameter holding VREF
  Feedback feedback;

  static constexpr std::string_view names[] = {"Kv",  "Rc",    "Xc",    "TR",    "UEL", "VIMIN", "VIMAX", "VUEL",
                                               "TC",  "TB",    "TC1",   "TB1",   "KA",  "TA",    "VAMIN", "VAMAX",
                                               "VRMIN", "VRMAX", "KC", "KF", "TF",  "KLR",   "ILR"};
  // Initialises the regulator; the VOEL state must already hold its initial
  // value. False after a refusal.
  bool init(Args& a) const;
  void residuals(Args& a) const;
  void update(Args& a) const;
};

// --- SEXS regulator -------------------------------------------------------------
//
//  Vo - V + inputs = e --[(1+sTA)/(1+sTB)]--> u --[KE/(1+sTE), EMIN..EMAX non-windup]--> vf
//
// Parameters from p0: TA TB KE TE EMIN EMAX; `vo` the derived reference.
// States vf (x1), e, u and the lead-lag's lag state; equations from `eq`:
// e, the TB lag, u, vf; one discrete variable. The inputs (stabiliser,
// over-excitation signal) add to the error. No switching margin.
struct Sexs {
  std::int32_t p0, e, u, lag, eq, z, vo;
  std::int32_t in1 = 0, in2 = 0;  // states added at the summing point (0: none)

  static constexpr std::string_view names[] = {"TA", "TB", "KE", "TE", "EMIN", "EMAX"};
  bool init(Args& a) const;
  void residuals(Args& a) const;
  void update(Args& a) const;
};

// --- IEEEST stabiliser --------------------------------------------------------------
//
//  VSI1 = [si=1](w - 1), VSI3 = [si=3] P, VSI4 = [si=4] KS4 s/(1+sTW4) w
//  VS1 = VSI1 + VSI3 + VSI4 --[1/(1+A1 s+A2 s^2)]--> VS2 --[(1+A5 s+A6 s^2)/(1+A3 s+A4 s^2)]--> VS3
//    --[(1+sT1)/(1+sT2)]--> VS4 --[(1+sT3)/(1+sT4)]--> VS5 --[KS T5 s/(1+sT6)]--> VS6 --[LSMIN..LSMAX]--> VS
//
// Parameters from p0: speedinput A1..A6 T1..T6 KS, the two output limits
// (LSMIN LSMAX in the ST1A models, LSMAX LSMIN in SEXS_IEEEST), KS4 TW4.
// Signals from `sig`: VSI1 VSI3 VSI4_0 VSI4 VS1 VS2 VS3 VS4 VS5 VS6 VS; lag
// states from `dyn`: TW4 washout, w1 w2, w3 w4, T2, T4, T6 lags. Nineteen
// equations from `eq`; one discrete variable (the output limiter).
struct Ieeest {
  std::int32_t p0;
  bool min_first;  // limits in the order LSMIN, LSMAX
  double margin;
  std::int32_t sig, dyn, eq, z;

  std::int32_t output() const { return sig + 10; }
  bool init(Args& a) const;
  void residuals(Args& a) const;
  void update(Args& a) const;
};

// --- AC1A regulator -----------------------------------------------------------
//
//  Vc1 = vcomp --[1/(1+sTR)]--> Vc;  deltaV = VREF - Vc - VF (+ VOEL without the gate)
//  deltaV --[(1+sTC)/(1+sTB)]--> V1 --[KA/(1+sTA), VAMIN..VAMAX non-windup]--> V2
//    --[HV gate with VUEL]--> V4 (--[LV gate with VOEL]-->) --[VRMIN..VRMAX]--> VR
//  TE dVE/dt = VR - VFE (VE in [0, 9999]);  VFE = KD ifd + (KE + SE(VE)) VE;  vf = VRECTIF(ifd, VE, KC)
//  VF = (KF/TF) s/(1+sTF) VFE
//
// States x1 vf, x2 Vc1, x3 Vc, x4 VR - VFE, x5 VR; with the low-value gate
// x6 its output, then x7 V4, x8 V2, x9 V1, x10 deltaV, x11 VE, x12 VFE, x13
// VF; without it the same from x6 V4 to x12 VF. Lag states `lag` (lead-lag)
// and `wash` (rate feedback). Parameters 1 to 23: Kv Rc Xc TR KA TA TB TC
// VAMAX VAMIN KE TE KF TF VRMAX VRMIN VE1 SE1 VE2 SE2 KC KD VUEL; `derived`
// the first of VE0, VFE0, VREF. Equations from 1 (15 with the gate, 14
// without), discrete variables 1 to 5 (4 without the gate).
struct Ac1a {
  bool lv_gate;
  bool gate_start_margin;  // the gate starts on V4 when VFE0 - VOEL < margin, else when VFE0 < VOEL
  std::int32_t lag, wash;
  std::int32_t voel;      // VOEL state (the gate input, or added at the summing point); 0: parameter voel_prm
  std::int32_t voel_prm;  // parameter holding the gate's constant VOEL
  std::int32_t derived;

  static constexpr std::string_view names[] = {"Kv",    "Rc",  "Xc", "TR", "KA", "TA",    "TB",    "TC",
                                               "VAMAX", "VAMIN", "KE", "TE", "KF", "TF",  "VRMAX", "VRMIN",
                                               "VE1",   "SE1", "VE2", "SE2", "KC", "KD",  "VUEL"};
  bool init(Args& a) const;
  void residuals(Args& a) const;
  void update(Args& a) const;
};

// --- OELZV over-excitation limiter ------------------------------------------------
//
//  ifd --[1/(1+sTm)]--> ifdmes;  err = ifdref - ifdmes, ifdref = IFDPL, or IFDTH for good once the
//  inverse-time allowance of the characteristic (IFD1, TIFD1) .. (IFD11, TIFD11) has run out
//  sum = KD s/(1+sTD) err + KP err + KI/s err (integral non-windup) --[VOELMIN..VOELMAX]--> VOEL
//
// Parameters from p0: IFDTH IFDPL KI KP KD TD VOELMAX VOELMIN IFD1 TIFD1 ..
// IFD11 TIFD11 Tm. States from `sig`: ifdmes, flag (1 once expired), ifdref,
// err, D, PI, sum, VOEL; from `dyn`: the timer, the TD lag, the integral.
// Eleven equations from `eq`: ifdmes, flag, timer, ifdref, err, TD lag, D,
// integral, PI, sum, VOEL. Discrete from `z`: timer (-1 reset, 0 counting,
// 1 expired), reference (-1 IFDPL, 1 IFDTH), integral limit, output limit.
// The regulator's low-value gate takes VOEL (resting at VOELMAX); in the
// summing-point form the integral lies in [-0.95, 0] and VOEL rests at 0.
struct Oelzv {
  std::int32_t p0, sig, dyn, eq, z;
  bool summing_point;

  static constexpr std::string_view names[] = {
      "IFDTH", "IFDPL", "KI",    "KP",     "KD",    "TD",     "VOELMAX", "VOELMIN", "IFD1",   "TIFD1", "IFD2",
      "TIFD2", "IFD3",  "TIFD3", "IFD4",   "TIFD4", "IFD5",   "TIFD5",   "IFD6",    "TIFD6",  "IFD7",  "TIFD7",
      "IFD8",  "TIFD8", "IFD9",  "TIFD9",  "IFD10", "TIFD10", "IFD11",   "TIFD11",  "Tm"};
  // The same parameters where the limiter's gains carry the suffix "oel".
  static constexpr std::string_view oel_names[] = {
      "IFDTH", "IFDPL", "KIoel", "KPoel",  "KDoel", "TDoel",  "VOELMAX", "VOELMIN", "IFD1",   "TIFD1", "IFD2",
      "TIFD2", "IFD3",  "TIFD3", "IFD4",   "TIFD4", "IFD5",   "TIFD5",   "IFD6",    "TIFD6",  "IFD7",  "TIFD7",
      "IFD8",  "TIFD8", "IFD9",  "TIFD9",  "IFD10", "TIFD10", "IFD11",   "TIFD11",  "Tm"};
  std::int32_t output() const { return sig + 7; }
  bool init(Args& a) const;
  void residuals(Args& a) const;
  void update(Args& a) const;
  // The time the characteristic allows at the measured current m; none
  // when m is not above IFD1 (the timer then never expires).
  std::optional<double> allowance(const Args& a, double m) const;
};

// --- EXZVSC regulator ---------------------------------------------------------
//
//  Vc1 = vcomp --[1/(1+sTR)]--> Vc;  deltaV = VREF - Vc - VF + VS + [UEL=1](VUEL + VOEL)
//  deltaV --[VMIN..VMAX]--> V2 --[KA/(1+sTA)]--> V3 --[(1+sTA1)/(1+sTA2)]--> V4 --[vvmin..vvmax]--> VA
//  ifd --[1/(1+sTI)]--> Iff --[KMIN (Iff - IFMIN) below IFMIN, KMAX (Iff - IFMAX) above IFMAX]--> Ifdb
//    --[1/(1+sTA)]--> Vlr;  Vsom = VA - KA Vlr --[vvmin..vvmax]--> vf
//  vvmin = VRMIN Vc1 - KC ifd, vvmax = VRMAX Vc1 - KC ifd;  VF = (KF/TF) s/(1+sTF) vf
//
// States x1 vf, x2 Vc1, x3 Vc, x4 VA, x5 V4, x6 V3, x7 V2, x8 deltaV, x9 Vlr,
// x10 Ifdb, x11 Iff, x12 vvmin, x13 vvmax, x14 VF, x15 Vsom; lag states `lag`
// (lead-lag) and lag + 1 (rate feedback). Parameters 1 to 22: Kv Rc Xc UEL
// VUEL TR VMIN VMAX TA1 TA2 KA TA VRMIN VRMAX KC KF TF TI IFMIN IFMAX KMIN KMAX.
// Seventeen equations from `eq`; discrete variables 1 to 4 (error limit, VA
// limit, field-current band, vf limit).
struct Exzvsc {
  std::int32_t lag, eq, vref;
  std::int32_t vs;    // stabiliser output at the summing point (0: none)
  std::int32_t voel;  // over-excitation signal, with VUEL under UEL = 1 (0: none)

  static constexpr std::string_view names[] = {"Kv",  "Rc",  "Xc",    "UEL",   "VUEL", "TR", "VMIN", "VMAX",
                                               "TA1", "TA2", "KA",    "TA",    "VRMIN", "VRMAX", "KC", "KF",
                                               "TF",  "TI",  "IFMIN", "IFMAX", "KMIN", "KMAX"};
  // Observables of the regulator's states 2 to 15, in state order.
  static constexpr std::string_view observables[] = {"Vc1",  "Vc",   "VA",  "V4",    "V3",    "V2", "deltaV",
                                                     "Vlr",  "Ifdb", "Iff", "vvmin", "vvmax", "VF", "Vsom"};
  static void observe(Args& a, ObsWriter& o) {
    for (std::int32_t k = 2; k <= 15; ++k) o(a.x(k));
  }
  bool init(Args& a) const;
  void residuals(Args& a) const;
  void update(Args& a) const;
};

// --- PSS4B stabiliser -----------------------------------------------------------
//
//  domega = w - 1 --[(1 - 0.001759 s)/(1 + 0.017823 s)]--> domegaL-I
//  P --[s/(1+s)]--> y1 --[s/(1+s)]--> y2 --[1/(1+0.0125 s)]--> y3 --[-1/(1+2H s)]--> domegaH
//  band b (L, I from domegaL-I; H from domegaH): Kb1 (Kb11 + s Tb1)/(1 + s Tb2) - Kb2 (Kb17 + s Tb7)/(1 + s Tb8),
//    times Kb, limited; the sum of the three bands limited to [VSTMin, VSTMax] is vothsg
//
// Parameters from p0: H, then for each band K1 K11 T1 T2 K2 K17 T7 T8 K
// VMax VMin (L, I, H), then VSTMax VSTMin. Named states from `sig`: domega,
// domegaL-I, y1, y2, y3, domegaH, for each band its two branches, its output
// before and after its limiter, then the band sum and vothsg. Internal states
// from `dyn`: the speed transducer's lag, a state held at 0, the two power
// washouts' lags, the branches' lags (L1 L2 I1 I2 H1 H2). Thirty equations
// from `eq`; discrete variables from `z`: the band limiters L, I, H, the
// output limiter. A branch multiplies out its numerator constant, so no gain
// divides.
struct Pss4b {
  std::int32_t p0, sig, dyn, eq, z;

  static constexpr std::string_view names[] = {
      "H",     "KL1",   "KL11",  "TL1", "TL2",   "KL2",   "KL17",  "TL7", "TL8",   "KL",    "VLMax", "VLMin",
      "KI1",   "KI11",  "TI1",   "TI2", "KI2",   "KI17",  "TI7",   "TI8", "KI",    "VIMax", "VIMin", "KH1",
      "KH11",  "TH1",   "TH2",   "KH2", "KH17",  "TH7",   "TH8",   "KH",  "VHMax", "VHMin", "VSTMax", "VSTMin"};
  std::int32_t output() const { return sig + 19; }
  // Observables: the speed, its three signals, the nine branch and band
  // states before the limiters, the three limited bands and vothsg.
  static constexpr std::string_view observables[] = {
      "omega",    "domega",   "domegaL-I", "domegaH",  "pss4B_4", "pss4B_5", "pss4B_6", "pss4B_7", "pss4B_8",
      "pss4B_9",  "pss4B_10", "pss4B_11",  "pss4B_12", "dvpssL",  "dvpssI",  "dvpssH",  "vothsg"};
  void observe(Args& a, ObsWriter& o) const;
  bool init(Args& a) const;
  void residuals(Args& a) const;
  void update(Args& a) const;
};

// --- MAXEX2 over-excitation limiter ----------------------------------------------------
//
//  ifdmes = ifd ([IC=1]) or vf ([IC=0]);  ifdref = 99, or IFDDES for good once the measurement has
//  stayed above IFD1 longer than the characteristic (IFD1, TIME1) (IFD2, TIME2) (IFD3, TIME3) allows
//  VOEL = KMX/s (ifdref - ifdmes) in [VLOW, 0]; with 1/KMX below the bypass threshold VOEL equals the
//  error, limited.
//
// Parameters from p0: IC IFDrated IFD1 TIME1 IFD2 TIME2 IFD3 TIME3 IFDDES
// KMX VLOW; `derived` the first of IFDTH (= IFDDES), IFDPL (= 99). States
// from `sig`: ifdmes, ifdref, flag, ifderr, VOEL; `timer` the seconds above
// the pickup. Six equations from `eq`: ifdmes, flag, timer, ifdref,
// ifderr, VOEL; discrete from `z`: timer (-1 reset, 0 running, 1 timed
// out), reference (-1 IFDPL, 1 IFDTH), output limit. The reference starts
// at the measurement, so the integrator starts at rest; the first solution
// takes it to IFDPL.
struct Maxex2 {
  std::int32_t p0, sig, timer, eq, z, derived;

  static constexpr std::string_view names[] = {"IC",    "IFDrated", "IFD1", "TIME1", "IFD2", "TIME2",
                                               "IFD3",  "TIME3",    "IFDDES", "KMX", "VLOW"};
  std::int32_t output() const { return sig + 4; }
  // Observables: ifdmes, the time-out flag, ifdref, ifderr, the regulator's
  // VUEL (parameter `vuel`) and VOEL.
  static constexpr std::string_view observables[] = {"ifdmes", "timer", "ifdref", "ifderr", "VUEL", "VOEL"};
  void observe(Args& a, ObsWriter& o, std::int32_t vuel) const {
    o(a.x(sig))(a.x(sig + 2))(a.x(sig + 1))(a.x(sig + 3))(a.p(vuel))(a.x(sig + 4));
  }
  bool init(Args& a) const;
  void residuals(Args& a) const;
  void update(Args& a) const;
  // The time-out at the measurement m; none at or below IFD1.
  std::optional<double> allowance(const Args& a, double m) const;
};

// --- PSS2B stabiliser ---------------------------------------------------------
//
//  u1 = [si=1] w + [si=2] P --[VS1MIN..VS1MAX]--> --[s TW1/(1+s TW1)]--> a1 --[s TW2/(1+s TW2)]--> a2
//    --[1/(1+s T6)]--> a3
//  u2 = [si=1] P + [si=2] w --[VS2MIN..VS2MAX]--> --[TW3 washout]--> b1 --[TW4 washout]--> b2
//    --[KS2/(1+s T7)]--> b3
//  c0 = a3 + KS3 b3 --[(1+s T8)/(1+s T9)]--> c1 --[1/(1+s T9)]^4--> c5;  d0 = c5 - b3
//    --[KS1 (1+s T1)/(1+s T2)]--> d1 --[(1+s T3)/(1+s T4)]--> d2 --[(1+s T10)/(1+s T11)]--> d3
//    --[VSTMIN..VSTMAX]--> VST
//
// The speed enters as itself (1 at rest), its level removed by the washouts.
// Parameters from p0: speedinput TW1 TW2 T6 TW3 TW4 T7 KS2 KS3 T8 T9 KS1 T1 T2
// T3 T4 T10 T11 VS1MIN VS1MAX VS2MIN VS2MAX VSTMIN VSTMAX. Signals from `sig`:
// u1 u1L a1 a2 a3 u2 u2L b1 b2 b3 c0 c1 c2 c3 c4 c5 d0 d1 d2 d3 VST; lag
// states from `dyn`: the four washouts', then those of c1, d1, d2, d3.
// Twenty-nine equations from `eq`; discrete from `z`: input-1, input-2 and
// output limiters (margin).
struct Pss2b {
  std::int32_t p0, sig, dyn, eq, z;

  static constexpr std::string_view names[] = {"speedinput", "TW1", "TW2",    "T6",     "TW3",    "TW4",
                                               "T7",         "KS2", "KS3",    "T8",     "T9",     "KS1",
                                               "T1",         "T2",  "T3",     "T4",     "T10",    "T11",
                                               "VS1MIN",     "VS1MAX", "VS2MIN", "VS2MAX", "VSTMIN", "VSTMAX"};
  std::int32_t output() const { return sig + 20; }
  bool init(Args& a) const;
  void residuals(Args& a) const;
  void update(Args& a) const;
};

// --- PSS3B stabiliser --------------------------------------------------------------
//
//  in1, in2 --[1/(1+s T1)], [1/(1+s T2)]--> m1, m2 --[washouts with gains KS1, KS2]--> y1, y2
//  sum = y1 + y2 --[third washout]--> y3 --[filter A1..A4]--> f1 --[filter A5..A8]--> f2
//    --[VSTMIN..VSTMAX]--> VST
//
// Three forms, by the model that carries it:
//  - A (AC8B_PSS3B_LIM): in1/in2 are P/w (speedinput 2) or w/P (1); washouts
//    KS TW s/(1+s TW) (a small TW removes the branch); third washout TW3 s/(1+s TW3);
//    filters (A2/A4)(s^2 + A1 s + A4)/(s^2 + A3 s + A4), reduced through 1/A4 and A3/A4.
//  - B (ST1A_PSS3B_OELZV): inputs and washouts as A; third washout (TW3/TW4) s/(1+s TW4);
//    filters (1 + A1 s + A2 s^2)/(1 + A3 s + A4 s^2).
//  - Gain (ST1A_PSS3B): channel 1 the power (speedinput 3), channel 2 the speed (4);
//    washouts KS sTW/(1+s TW); third block KS TW3 s/(1+s TW4); filters as B.
// Parameters from p0: speedinput T1 KS1 TW1 T2 KS2 TW2, (Gain: KS) TW3, (B,
// Gain: TW4), A1..A8 VSTMIN VSTMAX. Signals from `sig`: in1 m1 y1 in2 m2 y2
// sum y3 f1 f2 VST; lag states from `dyn`: l1 l2 l3 w1 w2 w3 w4. Eighteen
// equations from `eq`; one discrete variable (the output limit, margin).
struct Pss3b {
  enum class Form { A, B, Gain };
  Form form;
  std::int32_t p0, sig, dyn, eq, z;

  std::int32_t output() const { return sig + 10; }
  bool init(Args& a) const;
  void residuals(Args& a) const;
  void update(Args& a) const;
};

// --- EXPIC1 regulator ---------------------------------------------------------------
//
//  Vc1 = vcomp --[1/(1+sTR)]--> Vc;  err = VREF - Vc - VF + VS + VOEL --[HV gate with VUEL]--> dvlim
//    --[KA (1 + s TA)/s]--> --[VRMIN..VRMAX]--> VR;  VE = |KP V + j KI I|, VB = VRECTIF(ifd, VE, KC)
//    (1 without a source);  TE dvf/dt = VR VB - KE vf, vf in [EFDMIN, EFDMAX];  VF = (KF/TF) s/(1+sTF) vf
//
// States x1 vf, x2 Vc1, x3 Vc, x4 VE, x5 VB, x6 VR VB - KE vf, x7 VR, x8 VR
// before its limits, x9 dvlim, x10 err, x11 VF; `lag` the integrator, lag + 1
// the rate feedback's lag state. Parameters 1 to 18: Kvcomp Rc Xc TR VUEL KA TA
// VRMAX VRMIN KF TF KE EFDMAX EFDMIN TE KP KI KC; `derived` the first of
// VEinit VBinit Kgain VREF. Equations 1 to 13; discrete 1 to 3 (gate, VR
// limit, field-voltage limit). The integral action makes VREF the measured
// voltage itself.
struct Expic1 {
  std::int32_t lag, vs, voel, derived;

  static constexpr std::string_view names[] = {"Kvcomp", "Rc", "Xc", "TR", "VUEL",   "KA",     "TA", "VRMAX", "VRMIN",
                                               "KF",     "TF", "KE", "EFDMAX", "EFDMIN", "TE", "KP",    "KI",    "KC"};
  static constexpr std::string_view observables[] = {"Vc", "dvlim", "VE", "VB", "VR", "inputint", "vf"};
  static void observe(Args& a, ObsWriter& o) {
    o(a.x(3))(a.x(9))(a.x(4))(a.x(5))(a.x(7))(a.x(6))(a.x(1));
  }
  bool init(Args& a) const;
  void residuals(Args& a) const;
  void update(Args& a) const;
};

// --- Field-current and stator-current limiter of the _LIM models -----------------------
//
//  e = ifd - 1.05 IFDN --[min with 0.35 IFDN]--> g --[1/(s T), LO..UO]--> s --[KOEL]--> k --[OELLI..0]--> VOEL
//  es = |S| / V - 1.025 IGN --[1/(s TS), LS..US]--> ss --[KSCL]--> ks --[SCLLI..0]--> VSCL
//
// Three forms: ST1A_LIM (the cap and the stator current as states, the
// integrators' parameters their gains 1/T, margin, integrators starting at
// their lower limits), AC8B_PSS3B_LIM (no cap or current state, gains 1/T,
// margin, integrators starting 0.001 below their lower limits), SEXS_STAB3_LIM
// (no cap, over-excitation part only, time constant T, no margin, integrator
// starting free unless LO > UO). Parameters from p0: IFDN TOEL LOEL UOEL KOEL
// OELLI, then IGN TSCL LSCL USCL KSCL SCLLI. States from `sig` in equation
// order: e, (cap), g, s, k, VOEL, then (it), es, ss, ks, VSCL. Discrete from
// `z`: gate, integrator, VOEL limit, then stator integrator and VSCL limit.
struct Lim {
  enum class Form { St1aLim, Ac8b, Sexs };
  Form form;
  std::int32_t p0, sig, eq, z;

  std::int32_t voel() const { return sig + (form == Form::St1aLim ? 5 : 4); }
  std::int32_t vscl() const { return voel() + (form == Form::St1aLim ? 5 : 4); }
  bool stator() const { return form != Form::Sexs; }
  bool init(Args& a) const;
  void residuals(Args& a) const;
  void update(Args& a) const;
};

// --- AC1A_RETRO regulator -------------------------------------------------------------
//
//  Vc1 = vcomp --[1/(1+sTR)]--> Vc;  VST --[(1+sT1)/(1+sT2)]--> Vscomp;  e = VREF + Vscomp - Vc
//  e --[KA (1+sTC)/(1+sTB)]--> vampli;  va = vampli - x5 --[VAMIN..VAMAX]--> --[1/(1+sTe)]--> x2
//    --[VRMIN..VRMAX]--> vf;  Tf dx5/dt = Kf vf - x5
//
// States x1 vf, x2 exciter lag, x3 limited amplifier, x4 va, x5 feedback,
// x6 vampli, x7 error, x8 Vscomp, x9 Vc1, x10 Vc; `t2lag` and `tblag` the
// lead-lags' lag states; `vst` the stabiliser output. Parameters 1 to 16: Kv
// Rc Xc TR T1 T2 KA TC TB VAMAX VAMIN Te Kf Tf VRMAX VRMIN; `vref`.
// Equations 1 to 12; discrete 1 and 2 (amplifier and output limits, margin).
struct Ac1aRetro {
  std::int32_t t2lag, tblag, vst, vref;

  static constexpr std::string_view names[] = {"Kv", "Rc",    "Xc",    "TR", "T1", "T2", "KA",    "TC",
                                               "TB", "VAMAX", "VAMIN", "Te", "Kf", "Tf", "VRMAX", "VRMIN"};
  bool init(Args& a) const;
  void residuals(Args& a) const;
  void update(Args& a) const;
};

// --- Rotating exciter of the AC8B models ---------------------------------------------
//
//  T dVE/dt = VR - VFE, VE in [VEMIN, (VFEMAX - KD ifd)/(KE + SE(VE))];  VFE = (KE + SE(VE)) VE + KD ifd
//  vf = VRECTIF(ifd, VE, KC)
//
// States x1 vf, x5 VE, x6 VFE, x7 and x8 the upper and lower limits of VE,
// x9 VR - VFE, x10 VR (set by the regulator). Six equations from `eq`: VR -
// VFE, the exciter, VFE, vf, the upper and lower limit; one discrete
// variable `z` (VE limits, margin). T is the record's TE, or its inverse
// where the record gives the integrator's gain.
struct RotatingExciter {
  std::int32_t eq, z;
  std::int32_t TE, VFEMAX, KD, KE, VE1, VEMIN, KC;  // parameter positions; SE1 VE2 SE2 follow VE1
  bool gain;

  double T(const Args& a) const { return gain ? 1.0 / a.p(TE) : a.p(TE); }
  double field_gain(const Args& a, double ve) const {
    return a.p(KE) + satur(ve, a.p(VE1), a.p(VE1 + 1), a.p(VE1 + 2), a.p(VE1 + 3));
  }
  // Sets VE, VFE, VR - VFE and the limits for the field voltage x1 at the
  // present field current, and returns VE0 and VFE0; false after a refusal.
  bool init(Args& a, double& ve0, double& vfe0) const;
  void residuals(Args& a) const;
  void update(Args& a) const;
};

}  // namespace exc
