// Module BRANCH: every branch of the network (lines, switches, transformers,
// non-reciprocal two-ports and two-port links), all in one model.
//
// Branch model: the origin bus o feeds an inner node k through the series
// admittance g + jb (the _OE pair for the quantities of the origin end, the
// _EO pair for those of the extremity end); BSH_ORIG is a shunt at o and
// BSH_EXTR one at k; an ideal transformer joins k to the extremity bus e, so
// that k has the magnitude Ve / MAGN and the angle θe − BRAPHASE.
// Parameters are per unit on the branch base: the base of the network
// system of both ends, or SBASE for a branch between two systems.
#pragma once

#include <cstdint>

#include "core/ftypes.hpp"

constexpr std::int32_t mxbra = 40000;

extern "C" {
extern fchar<20> BRANCH_mp_BRANAME[mxbra + 1];
extern fchar<4> BRANCH_mp_BRATYPE[mxbra + 1];  // "line", "swit", "trfo", "nrtp" or "link"
extern std::int32_t BRANCH_mp_ORIGIN[mxbra + 1];
extern std::int32_t BRANCH_mp_EXTREM[mxbra + 1];
extern std::int32_t BRANCH_mp_BRABR_ORIG[mxbra + 1];  // breaker, 1 closed, 0 open
extern std::int32_t BRANCH_mp_BRABR_EXTR[mxbra + 1];
extern double BRANCH_mp_MAGN[mxbra + 1];  // off-nominal ratio at the extremity
}

extern std::int32_t NBBRA;
extern double GSER_OE[mxbra + 1];
extern double BSER_OE[mxbra + 1];
extern double GSER_EO[mxbra + 1];
extern double BSER_EO[mxbra + 1];
extern double BSH_ORIG[mxbra + 1];
extern double BSH_EXTR[mxbra + 1];  // on the inner side of the ratio
extern double GSH_ORIG[mxbra + 1];  // set by NRTP records only; no network equation uses them
extern double GSH_EXTR[mxbra + 1];
extern double BRAPHASE[mxbra + 1];   // radians
extern double BRARATING[mxbra + 1];  // pu of the branch base
extern fchar<1> SYNCMODE[mxbra + 1];
extern std::int32_t BRATWOP[mxbra + 1];  // two-port joined by a "link" branch, else 0

// Powers leaving the two end buses into branch k with both breakers closed,
// at the voltages (vo, tho) of the origin and (ve, the) of the extremity.
struct BranchFlows {
  double po, qo, pe, qe;
};
BranchFlows branch_flows(std::int32_t k, double vo, double tho, double ve, double the);

// An admittance g + jb, pu.
struct Admittance {
  double g = 0.0, b = 0.0;
};

// The quantities of the branch model of one branch: the series pairs of the
// two ends, the shunts at the origin and at the inner node, the ratio and
// the phase shift.
struct BranchParams {
  double goe, boe, geo, beo, bo, be, n, phi;
  bool nrtp;  // a non-reciprocal branch keeps its own extremity pair
};
BranchParams branch_params(std::int32_t k);

// Everything the network equations need of a branch, in its own per unit.
// The current leaving the origin with both breakers closed is
// closed_orig·Vo − (ar + j ai)·Ve, the one leaving the extremity
// closed_extr·Ve − (er + j ei)·Vo. With one breaker open the branch is a
// shunt at the closed end: open_extr at the origin (the extremity is open),
// open_orig at the extremity (the origin is open).
struct BranchAdmittances {
  Admittance closed_orig, closed_extr;
  double ar, ai, er, ei;
  Admittance open_extr, open_orig;
};
BranchAdmittances branch_admittances(const BranchParams& p);

// branch_admittances(branch_params(k)), computed again only when one of the
// branch's parameters differs from the call that filled its table entry,
// whoever changed it (an event, a ramp, a controller, a model library
// writing the ratio): an unchanged branch costs a comparison instead of
// the trigonometry and divisions. The result is bit for bit the one of the
// direct call. The entry of k is written by the call, so calls for one
// branch must not overlap in time; calls for different branches may.
BranchAdmittances kept_branch_admittances(std::int32_t k);
