// Injector LOAD_VAR (six-routine form): the restorative load of LOAD whose
// drawn current is multiplied by a random factor rf, redrawn at most every
// half second of simulated time (mean 1, standard deviation 0.01).
//
//   drawn current rf (Gp + j Bq)(vx + j vy),  Gp = P0 (1 + kpf dw) xp,  Bq = -Q0 (1 + kqf dw) xq
//   T dxp/dt = PV(V) (1 + kpf dw) / A - xp (V / V0)^2   (xq alike with the b terms and B)
//
// dw is the centre-of-inertia speed of the bus's island minus 1.
// States: 1 iy, 2 ix (injected, the negative of the drawn current), 3 xp,
// 4 xq. Discrete: 1, 2 the limits of xp, xq.
// Parameters: data kpf, a1, al1, a2, al2, al3, kqf, b1, be1, b2, be2, be3;
// derived a3, b3, P0 (active power DRAWN over V0^2), Q0 (reactive power
// INJECTED over V0^2: the opposite sign of LOAD's Q0, so lowering it raises
// the reactive consumption), A, B, V0, xpmin, xpmax, xqmin, xqmax, rf, and
// the time of the last draw. Only P0, Q0 and V0 are named.
//
// No record reaches this model: the injector dispatchers do not list it.
#include <cmath>
#include <string>

#include "components/converter_models.hpp"
#include "components/load_mod_var.hpp"
#include "components/polynomial_load.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"

std::uint64_t LOAD_VAR_DRAWS[mxinj + 1] = {};

namespace {

using namespace polyload;
enum Draw { rf = xqmax + 1, tdraw };

constexpr double draw_period = 0.5;  // s
constexpr double sigma = 0.01;

// The SplitMix64 finaliser: a bijection of 64-bit words that spreads every
// input bit over the whole output.
std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Word j of draw k of the stream of injector inj: the stream starts at a
// point of the 2^64 Weyl sequence chosen by the injector's index.
std::uint64_t word(std::int32_t inj, std::uint64_t k, std::uint64_t j) {
  constexpr std::uint64_t gamma = 0x9e3779b97f4a7c15ULL;
  return mix(mix(static_cast<std::uint64_t>(inj)) + (2 * k + j + 1) * gamma);
}

// A uniform number in (0, 1].
double uniform(std::uint64_t w) { return (static_cast<double>(w >> 11) + 1.0) * 0x1.0p-53; }

double island_deviation(std::int32_t bus) { return omegacoi(ISLAND_mp_ISL[bus]) - 1.0; }

}  // namespace

void LOAD_MOD_VAR_mp_INIT_RND_STREAM(const std::int32_t* inj) {
  if (*inj >= 1 && *inj <= mxinj) LOAD_VAR_DRAWS[*inj] = 0;
}

void LOAD_MOD_VAR_mp_RANDOMIZE(double* r, const double* mean, const double* sd, const std::int32_t* inj) {
  if (*inj < 1 || *inj > mxinj) {
    *r = *mean;
    return;
  }
  const std::uint64_t k = LOAD_VAR_DRAWS[*inj]++;
  const double radius = std::sqrt(-2.0 * std::log(uniform(word(*inj, k, 0))));
  *r = *mean + *sd * radius * std::cos(2.0 * SETTINGS_mp_PI * uniform(word(*inj, k, 1)));
}

void DEF_EQ_INJ_LOAD_VAR(std::int32_t injector, std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA,
                         std::int32_t& NBPRM, char* PRMNAME, std::int32_t& iypos, std::int32_t& ixpos) {
  NBX = 4, NBZ = 2, NBDATA = 12, NBPRM = 13;
  fchar<10>* names = reinterpret_cast<fchar<10>*>(PRMNAME);
  names[P0 - 1].assign("P0");
  names[Q0 - 1].assign("Q0");
  names[V0 - 1].assign("V0");
  iypos = iy, ixpos = ix;
  LOAD_MOD_VAR_mp_INIT_RND_STREAM(&injector);
}

void DEF_OBS_INJ_LOAD_VAR(std::int32_t, std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 4;
  blocks::write_names(OBSNAME, {"P", "Q", "xp", "xq"});
}

void INI_STAT_INJ_LOAD_VAR(std::int32_t, const fchar<20>& name, double vx, double vy, double, double* prm,
                           std::int32_t* EQTYP, double* x, std::int32_t* z, double) {
  const blocks::Vec1<double> p{prm}, s{x};
  const double v2 = vx * vx + vy * vy;
  p(a3) = 1.0 - p(a1) - p(a2);
  p(b3) = 1.0 - p(b1) - p(b2);
  // At zero voltage no current flows: nothing to take the admittance from.
  p(P0) = v2 == 0.0 ? 0.0 : -blocks::injected_p(vx, vy, s(ix), s(iy)) / v2;
  p(Q0) = v2 == 0.0 ? 0.0 : blocks::injected_q(vx, vy, s(ix), s(iy)) / v2;
  if (!start(prm, std::sqrt(v2), EQTYP, x, z)) {
    write_msg_and_stop("ini_stat_inj_load",
                       "denominator in model of load " + std::string(name.trim()) + " is almost zero");
    return;
  }
  p(rf) = 1.0;
  p(tdraw) = 0.0;
}

void EVAL_F_INJ_LOAD_VAR(std::int32_t, const fchar<20>&, double, std::int32_t bus, double vx, double vy, double,
                         const double* prm, const double* x, const std::int32_t* z, double* f, double) {
  const P1 p{prm}, s{x};
  const double dw = island_deviation(bus);
  const double Gp = p(P0) * (1.0 + p(kp) * dw) * s(xp);
  const double Bq = p(Q0) * (1.0 + p(kq) * dw) * s(xq);
  f[0] = s(iy) + p(rf) * (vx * Bq + vy * Gp);
  f[1] = s(ix) + p(rf) * (vx * Gp - vy * Bq);
  multiplier_residuals(p, x, z, std::hypot(vx, vy), dw, T_LOAD_REST, f);
}

void UPD_Z_INJ_LOAD_VAR(std::int32_t injector, const fchar<20>&, double t, double vx, double vy, double omega,
                        double* prm, const double* x, std::int32_t* z, std::int32_t* EQTYP, double) {
  const blocks::Vec1<double> p{prm};
  update_multipliers(P1{prm}, x, z, EQTYP, std::hypot(vx, vy), omega - 1.0);
  if (t > p(tdraw) + draw_period) {
    double n = 0.0;
    const double mean = 0.0;
    LOAD_MOD_VAR_mp_RANDOMIZE(&n, &mean, &sigma, &injector);
    p(tdraw) = t;
    p(rf) = 1.0 + n;
  }
}

void EVAL_OBS_INJ_LOAD_VAR(std::int32_t, const fchar<20>&, double, double vx, double vy, double, const double*,
                           const double* x, const std::int32_t*, double* obs, double) {
  blocks::restorative_load_observables(vx, vy, x, obs);
}
