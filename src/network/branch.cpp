#include "network/branch.hpp"

#include <cmath>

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
