// Injector LOAD (six-routine form): a load with polynomial voltage
// characteristics toward which its admittance restores.
//
//   drawn current (G - jB) V,  G = P0 (1 + kp (w - 1)) xp,  B = Q0 (1 + kq (w - 1)) xq
//   PV(v) = a1 v^al1 + a2 v^al2 + a3 v^al3,  a3 = 1 - a1 - a2   (QV alike)
//   T dxp/dt = PV(V) (1 + kp (w - 1)) / PV(V0) - xp (V / V0)^2,  T = $T_LOAD_REST
//
// States: 1 iy, 2 ix, 3 xp, 4 xq. Discrete: 1, 2 the limit of xp, xq.
// Parameters: data kp, a1, al1, a2, al2, al3, kq, b1, be1, b2, be2, be3;
// derived a3, b3, P0, Q0, PV0, QV0, V0, then the limits of xp and of xq.
#include <cmath>
#include <string>

#include "components/basic_models.hpp"
#include "components/model_blocks.hpp"
#include "components/polynomial_load.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"

using namespace polyload;

void DEF_EQ_INJ_LOAD(std::int32_t, std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                     char* PRMNAME, std::int32_t& iypos, std::int32_t& ixpos) {
  NBX = 4, NBZ = 2, NBDATA = 12, NBPRM = 11;
  fchar<10>* names = reinterpret_cast<fchar<10>*>(PRMNAME);
  names[P0 - 1].assign("P0");
  names[Q0 - 1].assign("Q0");
  names[V0 - 1].assign("V0");
  iypos = iy, ixpos = ix;
}

void DEF_OBS_INJ_LOAD(std::int32_t, std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 4;
  blocks::write_names(OBSNAME, {"P", "Q", "xp", "xq"});
}

void INI_STAT_INJ_LOAD(std::int32_t, const fchar<20>& name, double vx, double vy, double, double* prm,
                       std::int32_t* EQTYP, double* x, std::int32_t* z, double) {
  const blocks::Vec1<double> p{prm}, s{x};
  const double v2 = vx * vx + vy * vy;
  p(a3) = 1.0 - p(a1) - p(a2);
  p(b3) = 1.0 - p(b1) - p(b2);
  p(P0) = -blocks::injected_p(vx, vy, s(ix), s(iy)) / v2;
  p(Q0) = -blocks::injected_q(vx, vy, s(ix), s(iy)) / v2;
  if (!start(prm, std::sqrt(v2), EQTYP, x, z))
    write_msg_and_stop("ini_stat_inj_load", "denominator in model of load " + std::string(name.trim()) + " is almost zero");
}

void EVAL_F_INJ_LOAD(std::int32_t, const fchar<20>&, double, std::int32_t, double vx, double vy, double omega,
                     const double* prm, const double* x, const std::int32_t* z, double* f, double) {
  const P1 p{prm}, s{x};
  const double G = p(P0) * (1.0 + p(kp) * (omega - 1.0)) * s(xp);
  const double B = p(Q0) * (1.0 + p(kq) * (omega - 1.0)) * s(xq);
  blocks::admittance_load_currents(x, G, B, vx, vy, f);
  multiplier_residuals(p, x, z, std::hypot(vx, vy), omega - 1.0, T_LOAD_REST, f);
}

void UPD_Z_INJ_LOAD(std::int32_t, const fchar<20>&, double, double vx, double vy, double omega, double* prm,
                    const double* x, std::int32_t* z, std::int32_t* EQTYP, double) {
  update_multipliers(P1{prm}, x, z, EQTYP, std::hypot(vx, vy), omega - 1.0);
}

void EVAL_OBS_INJ_LOAD(std::int32_t, const fchar<20>&, double, double vx, double vy, double, const double*,
                       const double* x, const std::int32_t*, double* obs, double) {
  blocks::restorative_load_observables(vx, vy, x, obs);
}
