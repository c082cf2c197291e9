// Governor tor_HYGOV: hydro turbine with a PI governor with droop, a rate-
// and position-limited gate servo and a non-elastic water column.
//
//   (1 - speed) - R (gd - Po) = err --[1/(1+sTf)]--> e
//   gate speed demand = e/(r Tr) --[+-VELM]--> v --[1/s, Gmin..Gmax]--> xi
//   demand = xi + e/r --[Gmin..Gmax]--> gd --[1/(1+sTg)]--> g
//   water column: dh = 1 - (q/g)^2, Tw dq/dt = dh
//   torque = (At (q - Qnl) (1 - dh) + Dturb (speed - 1) g) / speed
//
// States: 1 torque (output), 2 q, 3 dh, 4 g, 5 gd, 6 demand, 7 xi, 8 v,
// 9 gate speed demand, 10 e, 11 err, 12 Pm. Discrete: 1 gate speed limit,
// 2 integrator limit, 3 demand limit.
// Parameters: R r Tr Tf Tg VELM Gmax Gmin Tw At Dturb Qnl, derived Po.
#include "components/builtin_models.hpp"
#include "components/model_blocks.hpp"

namespace {

enum Prm { R = 1, r, Tr, Tf, Tg, VELM, Gmax, Gmin, Tw, At, Dturb, Qnl, Po };
enum State { Tm = 1, q, dh, g, gd, demand, xi, v, vdem, e, err, Pm };
enum Discrete { z_v = 1, z_xi, z_gd };

}  // namespace

void TOR_HYGOV(HOVRIN_TOR_MODEL_ARGS) {
  const blocks::Vec1<double> p{prm}, X{x}, F{f}, C{EQTC};
  const blocks::Vec1<std::int32_t> T{EQTYP}, Z{z};
  switch (*mode) {
    case 1:
      *NBX = 12, *NBZ = 3, *NBDATA = 12, *NBPRM = 1, *OUTPOS = Tm;
      blocks::write_names(PRMNAME,
                          {"R", "r", "Tr", "Tf", "Tg", "VELM", "Gmax", "Gmin", "Tw", "At", "Dturb", "Qnl", "Po"});
      break;
    case 2:
      *NBOBS = 4;
      blocks::write_names(OBSNAME, {"Pm", "Q", "dH", "g"});
      break;
    case 3:
      // Initialised from the machine's initial torque Tm0: the gate that
      // lets the flow giving Tm0 through the turbine at nominal head and
      // speed. The electrical power P falls short of Tm0 by the stator
      // losses, so a start from P would leave the torque off balance.
      p(Po) = *Tm0 / p(At) + p(Qnl);
      X(q) = X(g) = X(gd) = X(demand) = X(xi) = p(Po);
      X(dh) = 0.0;
      X(v) = X(vdem) = X(e) = X(err) = 0.0;
      X(Pm) = *Tm0;
      for (int i = 1; i <= 12; ++i) T(i) = 0;
      T(2) = e, C(2) = p(Tf);
      Z(z_v) = p(VELM) < 0.0 ? 1 : 0;
      Z(z_xi) = blocks::initial_limit(X(xi), p(Gmin), p(Gmax));
      T(5) = blocks::nonwindup_eqtyp(Z(z_xi), xi), C(5) = 1.0;
      Z(z_gd) = blocks::initial_limit(X(demand), p(Gmin), p(Gmax));
      T(8) = g, C(8) = p(Tg);
      if (p(Tw) >= blocks::tmin) T(10) = q, C(10) = p(Tw);
      break;
    case 4: {
      const double w = *speed;
      F(1) = (1.0 - w) - p(R) * (X(gd) - p(Po)) - X(err);
      F(2) = X(err) - X(e);
      F(3) = X(e) / (p(Tr) * p(r)) - X(vdem);
      F(4) = blocks::limited(Z(z_v), X(v), X(v) - X(vdem), -p(VELM), p(VELM));
      F(5) = blocks::limited(Z(z_xi), X(xi), X(v), p(Gmin), p(Gmax));
      F(6) = X(e) / p(r) - X(demand) + X(xi);
      F(7) = blocks::limited(Z(z_gd), X(gd), X(gd) - X(demand), p(Gmin), p(Gmax));
      F(8) = X(gd) - X(g);
      const double ratio = X(q) / X(g);
      F(9) = 1.0 - ratio * ratio - X(dh);
      // Without water inertia the column equation Tw dq/dt = dh leaves dh = 0.
      F(10) = X(dh);
      F(11) = p(At) * (X(q) - p(Qnl)) * (1.0 - X(dh)) - p(Dturb) * (1.0 - w) * X(g) - w * X(Tm);
      F(12) = w * X(Tm) - X(Pm);
      break;
    }
    case 5:
      blocks::update_limiter(Z(z_v), X(vdem), -p(VELM), p(VELM));
      blocks::update_nonwindup(Z(z_xi), X(xi), X(v), p(Gmin), p(Gmax));
      T(5) = blocks::nonwindup_eqtyp(Z(z_xi), xi);
      blocks::update_limiter(Z(z_gd), X(demand), p(Gmin), p(Gmax));
      break;
    case 6:
      obs[0] = X(Pm), obs[1] = X(q), obs[2] = X(dh), obs[3] = X(g);
      break;
    default:
      break;
  }
}
