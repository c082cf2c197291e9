#include "network/branch.hpp"

#include <bit>
#include <cmath>

#include "core/reuse.hpp"

extern "C" {
fchar<20> BRANCH_mp_BRANAME[mxbra + 1];
fchar<4> BRANCH_mp_BRATYPE[mxbra + 1];
std::int32_t BRANCH_mp_ORIGIN[mxbra + 1];
std::int32_t BRANCH_mp_EXTREM[mxbra + 1];
std::int32_t BRANCH_mp_BRABR_ORIG[mxbra + 1];
std::int32_t BRANCH_mp_BRABR_EXTR[mxbra + 1];
double BRANCH_mp_MAGN[mxbra + 1];
}

std::int32_t NBBRA = 0;
double GSER_OE[mxbra + 1];
double BSER_OE[mxbra + 1];
double GSER_EO[mxbra + 1];
double BSER_EO[mxbra + 1];
double BSH_ORIG[mxbra + 1];
double BSH_EXTR[mxbra + 1];
double GSH_ORIG[mxbra + 1];
double GSH_EXTR[mxbra + 1];
double BRAPHASE[mxbra + 1];
double BRARATING[mxbra + 1];
fchar<1> SYNCMODE[mxbra + 1];
std::int32_t BRATWOP[mxbra + 1];

BranchFlows branch_flows(std::int32_t k, double vo, double tho, double ve, double the) {
  const double u = ve / BRANCH_mp_MAGN[k];
  const double delta = tho - the + BRAPHASE[k];
  const double c = std::cos(delta);
  const double s = std::sin(delta);
  const double goe = GSER_OE[k], boe = BSER_OE[k];
  const double geo = GSER_EO[k], beo = BSER_EO[k];
  BranchFlows f;
  f.po = vo * (goe * vo - u * (goe * c + boe * s));
  f.qo = vo * (u * (boe * c - goe * s) - (boe + BSH_ORIG[k]) * vo);
  f.pe = u * (geo * u - vo * (geo * c - beo * s));
  f.qe = u * (vo * (beo * c + geo * s) - (beo + BSH_EXTR[k]) * u);
  return f;
}

BranchParams branch_params(std::int32_t k) {
  return {GSER_OE[k], BSER_OE[k], GSER_EO[k], BSER_EO[k], BSH_ORIG[k], BSH_EXTR[k],
          BRANCH_mp_MAGN[k], BRAPHASE[k], BRANCH_mp_BRATYPE[k] == "nrtp"};
}

BranchAdmittances branch_admittances(const BranchParams& p) {
  BranchAdmittances y;
  const double c = std::cos(p.phi), s = std::sin(p.phi);
  const double n2 = p.n * p.n;
  y.closed_orig = {p.goe, p.boe + p.bo};
  y.closed_extr = {p.geo / n2, (p.beo + p.be) / n2};
  // (g + jb) e^{-jφ} / n seen from the origin; e^{+jφ} from the extremity.
  y.ar = (p.goe * c + p.boe * s) / p.n;
  y.ai = (p.boe * c - p.goe * s) / p.n;
  if (p.nrtp || p.phi != 0.0) {
    y.er = (p.geo * c - p.beo * s) / p.n;
    y.ei = (p.beo * c + p.geo * s) / p.n;
  } else {
    y.er = y.ar;
    y.ei = y.ai;
  }
  // The series admittance in series with the shunt of the open end, plus the
  // shunt of the closed end. Seen from the extremity everything at the inner
  // node, its own shunt be included, passes the ratio and is divided by n².
  // Without a shunt at the open end the series branch carries nothing (and
  // a branch without series admittance must not give 0/0).
  y.open_extr = {0.0, p.bo};
  if (p.be != 0.0) {
    const double d1 = (p.boe + p.be) * (p.boe + p.be) + p.goe * p.goe;
    y.open_extr = {p.goe * p.be * p.be / d1, p.be * (p.boe * (p.boe + p.be) + p.goe * p.goe) / d1 + p.bo};
  }
  y.open_orig = {0.0, p.be / n2};
  if (p.bo != 0.0) {
    const double d2 = (p.beo + p.bo) * (p.beo + p.bo) + p.geo * p.geo;
    y.open_orig = {p.geo * p.bo * p.bo / (d2 * n2), (p.bo * (p.beo * (p.beo + p.bo) + p.geo * p.geo) / d2 + p.be) / n2};
  }
  return y;
}

namespace {

// One table entry: the parameters the admittances were computed from.
// Constant-initialised, so that the table costs nothing before it is used.
struct KeptAdmittances {
  BranchParams from{};
  BranchAdmittances y{};
  bool filled = false;
};
constinit KeptAdmittances KEPT_ADMITTANCES[mxbra + 1];

// Equal bit patterns: a parameter that changed sign of zero or became
// another NaN counts as changed, so the kept result is always the one the
// formula gives for the current values.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
bool same(const BranchParams& a, const BranchParams& b) {
  return same(a.goe, b.goe) && same(a.boe, b.boe) && same(a.geo, b.geo) && same(a.beo, b.beo) && same(a.bo, b.bo) &&
         same(a.be, b.be) && same(a.n, b.n) && same(a.phi, b.phi) && a.nrtp == b.nrtp;
}

}  // namespace

BranchAdmittances kept_branch_admittances(std::int32_t k) {
  if (!REUSE.branch_admittances) return branch_admittances(branch_params(k));
  KeptAdmittances& kept = KEPT_ADMITTANCES[k];
  const BranchParams p = branch_params(k);
  if (!kept.filled || !same(p, kept.from)) {
    kept.from = p;
    kept.y = branch_admittances(p);
    kept.filled = true;
  }
  return kept.y;
}
