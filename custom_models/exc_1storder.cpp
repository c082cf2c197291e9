// Exciter 1ST_ORDER (six-routine form): a first-order regulator with
// non-windup limits on the field voltage.
//
//   V0 - V --[K / (1 + sT), vfmin..vfmax]--> vf
//
// State: 1 vf (output). Discrete: 1 vf at a limit (-1 lower, 1 upper).
// Parameters: K T vfmin vfmax, derived V0 (reference voltage). Needs non-zero
// K and T.
#include "components/basic_models.hpp"
#include "components/model_blocks.hpp"

namespace {
enum Prm { K = 1, T, vfmin, vfmax, V0 };
enum State { vf = 1 };
enum Discrete { z_vf = 1 };

// Rate of the free regulator.
double rate(const blocks::Vec1<const double>& p, double V, double x) { return (p(K) * (p(V0) - V) - x) / p(T); }
}  // namespace

void DEF_EQ_EXC_1STORDER(std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                         std::int32_t& OUTPOS, char* PRMNAME) {
  NBX = 1, NBZ = 1, NBDATA = 4, NBPRM = 1, OUTPOS = vf;
  blocks::write_names(PRMNAME + 10 * (V0 - 1), {"V0"});
}

void DEF_OBS_EXC_1STORDER(std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 1;
  blocks::write_names(OBSNAME, {"state"});
}

void INI_STAT_EXC_1STORDER(std::int32_t, const fchar<20>&, double V, double, double, double, double vf0, double* prm,
                           std::int32_t* EQTYP, double* x, std::int32_t* z) {
  const blocks::Vec1<double> p{prm};
  // A start beyond a limit is held there; the reference follows the held value.
  if (vf0 >= p(vfmax)) x[0] = p(vfmax), z[0] = 1, EQTYP[0] = 0;
  else if (vf0 <= p(vfmin)) x[0] = p(vfmin), z[0] = -1, EQTYP[0] = 0;
  else x[0] = vf0, z[0] = 0, EQTYP[0] = vf;
  p(V0) = x[0] / p(K) + V;
}

void EVAL_F_EXC_1STORDER(std::int32_t, const fchar<20>&, double, double V, double, double, double, double,
                         const double* prm, const double* x, const std::int32_t* z, double* f) {
  const blocks::Vec1<const double> p{prm};
  f[0] = blocks::limited(z[z_vf - 1], x[0], rate(p, V, x[0]), p(vfmin), p(vfmax));
}

void UPD_Z_EXC_1STORDER(std::int32_t, const fchar<20>&, double, double V, double, double, double, double,
                        double* prm, const double* x, std::int32_t* z, std::int32_t* EQTYP) {
  const blocks::Vec1<const double> p{prm};
  blocks::update_nonwindup(z[0], x[0], rate(p, V, x[0]), p(vfmin), p(vfmax));
  EQTYP[0] = blocks::nonwindup_eqtyp(z[0], vf);
}

void EVAL_OBS_EXC_1STORDER(std::int32_t, const fchar<20>&, double, double, double, double, double, double,
                           const double*, const double* x, const std::int32_t*, double* obs) {
  obs[0] = x[0];
}
