// Governor tor_GAST: gas turbine whose fuel demand is the lower of a droop
// speed governor and an exhaust-temperature limit.
//
//   LR + (1 - speed)/R = vg --+
//                             LVS --> sel --[1/(1+sT1), VMIN..VMAX]--> valve --[1/(1+sT2)]--> Pt
//   AT + (AT - Tx) KT = vt ---+
//   Pt --[1/(1+sT3)]--> Tx ;   Pm = Pt - DTURB (speed - 1) ;   torque = Pm / speed
//
// States: 1 torque (output), 2 sel, 3 valve, 4 Pt, 5 Tx, 6 vt, 7 vg, 8 Pm.
// Discrete: 1 selected path (1 governor, 2 temperature), 2 valve limit.
// Parameters: R T1 T2 T3 AT KT VMAX VMIN DTURB, derived LR = Tm0.
#include "components/builtin_models.hpp"
#include "components/model_blocks.hpp"

namespace {

enum Prm { R = 1, T1, T2, T3, AT, KT, VMAX, VMIN, DTURB, LR };
enum State { Tm = 1, sel, valve, Pt, Tx, vt, vg, Pm };
enum Discrete { z_path = 1, z_valve };
enum Path { governor = 1, temperature = 2 };

}  // namespace

void TOR_GAST(HOVRIN_TOR_MODEL_ARGS) {
  const blocks::Vec1<double> p{prm}, X{x}, F{f}, C{EQTC};
  const blocks::Vec1<std::int32_t> T{EQTYP}, Z{z};
  switch (*mode) {
    case 1:
      *NBX = 8, *NBZ = 2, *NBDATA = 9, *NBPRM = 1, *OUTPOS = Tm;
      blocks::write_names(PRMNAME, {"R", "T1", "T2", "T3", "AT", "KT", "VMAX", "VMIN", "DTURB", "LR"});
      break;
    case 2:
      *NBOBS = 1;
      blocks::write_names(OBSNAME, {"Pm"});
      break;
    case 3: {
      const double tm0 = *Tm0;
      p(LR) = tm0;
      X(sel) = X(valve) = X(Pt) = X(Tx) = X(vg) = X(Pm) = tm0;
      X(vt) = p(AT) + (p(AT) - tm0) * p(KT);
      Z(z_path) = tm0 < X(vt) ? governor : temperature;
      Z(z_valve) = blocks::initial_limit(tm0, p(VMIN), p(VMAX));
      for (int i = 1; i <= 8; ++i) T(i) = 0;
      T(3) = blocks::nonwindup_eqtyp(Z(z_valve), valve), C(3) = p(T1);
      T(4) = Pt, C(4) = p(T2);
      T(7) = Tx, C(7) = p(T3);
      break;
    }
    case 4:
      F(1) = (X(vg) - p(LR)) * p(R) - 1.0 + *speed;
      F(2) = Z(z_path) == governor ? X(vg) - X(sel) : X(vt) - X(sel);
      F(3) = blocks::limited(Z(z_valve), X(valve), X(sel) - X(valve), p(VMIN), p(VMAX));
      F(4) = X(valve) - X(Pt);
      F(5) = (*speed - 1.0) * p(DTURB) + X(Pm) - X(Pt);
      F(6) = *speed * X(Tm) - X(Pm);
      F(7) = X(Pt) - X(Tx);
      F(8) = X(vt) - p(AT) - (p(AT) - X(Tx)) * p(KT);
      break;
    case 5:
      // Equal values keep the path in use.
      if (Z(z_path) == governor && X(vg) > X(vt)) Z(z_path) = temperature;
      else if (Z(z_path) == temperature && X(vg) < X(vt)) Z(z_path) = governor;
      blocks::update_nonwindup(Z(z_valve), X(valve), X(sel) - X(valve), p(VMIN), p(VMAX));
      T(3) = blocks::nonwindup_eqtyp(Z(z_valve), valve);
      break;
    case 6:
      obs[0] = X(Pm);
      break;
    default:
      break;
  }
}
