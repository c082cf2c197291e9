// Governor tor_DEGOV1: diesel engine with an electric control box, an
// actuator with throttle limits, an engine dead time and droop taken from
// the electrical power (SWM = 1) or from the throttle (SWM = 0).
//
//   1 - speed + REF - R V6 = V2 --[(1+sT3)/(1+sT1+s^2 T1 T2)]--> V3
//   V3 --[K (1+sT4)/(1+sT6)]--> V4a --[1/(1+sT5)]--> rate --[1/s, TMIN..TMAX]--> V4 (throttle)
//   V4 --[dead time TD, Pade]--> torque ;   P --[1/(1+sTE)]--> V5
//   V6 = V5 (SWM = 1) or V4 (SWM = 0) ;   Pm = speed torque
//
// States: 1 torque (output), 2 rate, 3 V4a, 4 V3, 5 V2, 6 V4, 7 V5, 8 V6,
// 9 Pm, 10 SWM - 0.5, 11 and 12 control-box states, 13 actuator lead-lag
// state, 14 and 15 dead-time states. Discrete: 1 throttle limit, 2 droop
// source (1 electrical power, 2 throttle).
// Parameters: SWM T1 T2 T3 K T4 T5 T6 TMIN TMAX TD R TE, derived V60, REF.
#include "components/builtin_models.hpp"
#include "components/model_blocks.hpp"

namespace {

enum Prm { SWM = 1, T1, T2, T3, K, T4, T5, T6, TMIN, TMAX, TD, R, TE, V60, REF };
enum State { Tm = 1, rate, V4a, V3, V2, V4, V5, V6, Pm, swm, cb1, cb2, s_act, dt1, dt2 };
enum Discrete { z_thr = 1, z_droop };
enum Droop { electrical = 1, throttle = 2 };

using blocks::tmin;

// Coefficient of the second-order dead-time approximation, in single precision
// as the model has always used it: D = 0.0833 TD^2.
constexpr double pade2 = static_cast<double>(0.0833f);

enum class Form { second_order, first_order, none };

Form control_box_form(double t1, double t2) {
  if (t1 * t2 >= tmin) return Form::second_order;
  return t1 >= tmin ? Form::first_order : Form::none;
}

Form dead_time_form(double td) {
  if (pade2 * td * td >= tmin) return Form::second_order;
  return 0.5 * td >= tmin ? Form::first_order : Form::none;
}

}  // namespace

void TOR_DEGOV1(HOVRIN_TOR_MODEL_ARGS) {
  const blocks::Vec1<double> p{prm}, X{x}, F{f}, C{EQTC};
  const blocks::Vec1<std::int32_t> T{EQTYP}, Z{z};
  switch (*mode) {
    case 1:
      *NBX = 15, *NBZ = 2, *NBDATA = 13, *NBPRM = 2, *OUTPOS = Tm;
      blocks::write_names(PRMNAME, {"SWM", "T1", "T2", "T3", "K", "T4", "T5", "T6", "TMIN", "TMAX", "TD", "R", "TE",
                                    "V60", "REF"});
      break;
    case 2:
      *NBOBS = 7;
      blocks::write_names(OBSNAME, {"V2", "V3", "V4a", "V4", "V5", "V6", "Pm"});
      break;
    case 3: {
      const double tm0 = *Tm0;
      p(V60) = (1.0 - p(SWM)) * tm0 + p(SWM) * *P;
      X(V6) = p(V60);
      X(V5) = *P;
      p(REF) = p(R) * p(V60);
      X(rate) = X(V4a) = X(V3) = X(V2) = 0.0;
      X(V4) = X(Pm) = tm0;
      X(swm) = p(SWM) - 0.5;
      X(cb1) = X(cb2) = X(s_act) = 0.0;
      for (int i = 1; i <= 15; ++i) T(i) = 0;
      switch (control_box_form(p(T1), p(T2))) {
        case Form::second_order: T(2) = cb1, T(3) = cb2, C(3) = p(T1) * p(T2); break;
        case Form::first_order: T(2) = cb1, C(2) = p(T1); break;
        case Form::none: break;
      }
      T(5) = s_act, C(5) = p(T6);
      T(7) = rate, C(7) = p(T5);
      Z(z_thr) = blocks::initial_limit(tm0, p(TMIN), p(TMAX));
      T(8) = blocks::nonwindup_eqtyp(Z(z_thr), V4), C(8) = 1.0;
      T(9) = V5, C(9) = p(TE);
      Z(z_droop) = p(SWM) - 0.5 >= 0.0 ? electrical : throttle;
      const double D = pade2 * p(TD) * p(TD);
      switch (dead_time_form(p(TD))) {
        case Form::second_order: X(dt1) = D * tm0, T(12) = dt1, T(13) = dt2, C(13) = D; break;
        case Form::first_order: X(dt1) = tm0, T(12) = dt1, C(12) = 0.5 * p(TD); break;
        case Form::none: X(dt1) = 0.0; break;
      }
      X(dt2) = 0.0;
      break;
    }
    case 4: {
      F(1) = X(V2) - 1.0 - p(REF) + p(R) * X(V6) + *speed;
      switch (control_box_form(p(T1), p(T2))) {
        case Form::second_order:
          // T1 T2 cb2' = T1 (T2 V2 - cb2) - cb1 with cb1' = cb2, so that
          // V3 = (cb1 + T3 cb2) / (T1 T2) has unit gain in steady state.
          F(2) = X(cb2);
          F(3) = (p(T2) * X(V2) - X(cb2)) * p(T1) - X(cb1);
          F(4) = X(cb1) + p(T3) * X(cb2) - p(T1) * p(T2) * X(V3);
          break;
        case Form::first_order:
          F(2) = X(V2) - X(cb1);
          F(3) = X(cb2);
          F(4) = blocks::lead_lag(X(V2), X(cb1), X(V3), p(T3), p(T1));
          break;
        case Form::none:
          F(2) = X(cb1);
          F(3) = X(cb2);
          F(4) = X(V2) - X(V3);
          break;
      }
      F(5) = X(V3) - X(s_act);
      F(6) = p(T6) < tmin ? p(K) * X(V3) - X(V4a) : blocks::lead_lag(X(V3), X(s_act), X(V4a), p(T4), p(T6), p(K));
      F(7) = X(V4a) - X(rate);
      F(8) = blocks::limited(Z(z_thr), X(V4), X(rate), p(TMIN), p(TMAX));
      F(9) = *P - X(V5);
      F(10) = 0.5 - p(SWM) + X(swm);
      F(11) = Z(z_droop) == electrical ? X(V6) - X(V5) : X(V6) - X(V4);
      const double D = pade2 * p(TD) * p(TD);
      switch (dead_time_form(p(TD))) {
        case Form::second_order:
          // dt1 = D V4 / (1 + s TD/2 + s^2 D) and dt2 = dt1'; the torque is the
          // second-order Pade delay of the throttle, V4 - (TD/D) dt2, here
          // multiplied through by D.
          F(12) = X(dt2);
          F(13) = (pade2 * p(TD) * X(V4) - 0.5 * X(dt2)) * p(TD) - X(dt1);
          F(14) = D * (X(V4) - X(Tm)) - p(TD) * X(dt2);
          break;
        case Form::first_order:
          F(12) = X(V4) - X(dt1);
          F(13) = X(dt2);
          F(14) = p(TD) * (X(dt1) - 0.5 * X(V4) - 0.5 * X(Tm));
          break;
        case Form::none:
          F(12) = X(dt1);
          F(13) = X(dt2);
          F(14) = X(V4) - X(Tm);
          break;
      }
      F(15) = X(Pm) - *speed * X(Tm);
      break;
    }
    case 5:
      blocks::update_nonwindup(Z(z_thr), X(V4), X(rate), p(TMIN), p(TMAX));
      T(8) = blocks::nonwindup_eqtyp(Z(z_thr), V4);
      if (Z(z_droop) == electrical && X(swm) < 0.0) Z(z_droop) = throttle;
      else if (Z(z_droop) == throttle && X(swm) >= 0.0) Z(z_droop) = electrical;
      break;
    case 6:
      obs[0] = X(V2), obs[1] = X(V3), obs[2] = X(V4a), obs[3] = X(V4), obs[4] = X(V5), obs[5] = X(V6),
      obs[6] = X(Pm);
      break;
    default:
      break;
  }
}
