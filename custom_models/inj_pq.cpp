// Injector inj_PQ: constant powers injected through a first-order lag of
// the currents toward their references.
//
//   refs  ixr + j iyr = (P0 - j Q0) / conj(V) with |V|^2 >= 0.01,  Tout di/dt = iref - i
//
// States: 1 ix, 2 iy, 3 ixr, 4 iyr, 5 P, 6 Q, 7 V. No discrete variables.
// Parameters: data Tout (s); derived P0, Q0, V0 (injected, system base).
#include <algorithm>
#include <cmath>

#include "components/builtin_models.hpp"
#include "components/model_blocks.hpp"

namespace {
enum Prm { Tout = 1, P0, Q0, V0 };
enum State { Ix = 1, Iy, Ixr, Iyr, P, Q, Vm };
}  // namespace

void INJ_PQ(HOVRIN_INJ_MODEL_ARGS) {
  const blocks::Vec1<double> p{prm}, X{x}, F{f};
  switch (*mode) {
    case 1:
      *NBX = 7, *NBZ = 0, *NBDATA = 1, *NBPRM = 3, *ixpos = Ix, *iypos = Iy;
      blocks::write_names(PRMNAME, {"Tout", "P0", "Q0", "V0"});
      break;
    case 2:
      *NBOBS = 2;
      blocks::write_names(OBSNAME, {"P", "Q"});
      break;
    case 3:
      X(Ixr) = *ix, X(Iyr) = *iy;
      X(P) = p(P0) = blocks::injected_p(*vx, *vy, *ix, *iy);
      X(Q) = p(Q0) = blocks::injected_q(*vx, *vy, *ix, *iy);
      X(Vm) = p(V0) = std::hypot(*vx, *vy);
      for (int k = 0; k < 7; ++k) EQTYP[k] = 0;
      EQTYP[1] = Ix, EQTYP[2] = Iy;
      EQTC[1] = EQTC[2] = p(Tout);
      break;
    case 4: {
      const double W = std::max(X(Vm) * X(Vm), 0.01);
      F(1) = std::hypot(*vx, *vy) - X(Vm);
      F(2) = X(Ixr) - X(Ix);
      F(3) = X(Iyr) - X(Iy);
      F(4) = (*vx * p(P0) + *vy * p(Q0)) / W - X(Ixr);
      F(5) = (*vy * p(P0) - *vx * p(Q0)) / W - X(Iyr);
      F(6) = X(P) - *vx * X(Ix) - *vy * X(Iy);
      F(7) = X(Q) - *vy * X(Ix) + *vx * X(Iy);
      break;
    }
    case 6:
      obs[0] = X(P), obs[1] = X(Q);
      break;
    default:
      break;
  }
}
