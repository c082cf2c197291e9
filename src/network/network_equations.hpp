// The network equations of one network system: their Jacobian values
// (COMP_NET_JACOB) and their current mismatch (COMP_NET_MISM), built on the
// same branch model, the same case rules and the same 2x2 block convention.
//
// For bus q, row 2q-1 is the imaginary and row 2q the real part of the
// current leaving the bus into branches, shunts, loads and its fault, minus
// the current its equipment injects; columns are VX, VY. An admittance g + jb
// is the block (b, g; g, -b). A bus is solidly faulted when YFAULT >=
// MAXFAULT (its equation becomes V = 0) and dead when its island is 0 (its
// Jacobian block is the identity).
//
// Calls for different systems may run at once: each writes only its own
// slice of JAC_VAL or F and its own part of SUBNETCPL, and reads tables no
// one writes meanwhile. Both keep the admittances of the branches inside
// their system between calls (kept_branch_admittances), so the Jacobian and
// the mismatch of one system are not computed at the same time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/settings.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"

// Values of the entries of system isub (0 .. NBSUBNET) laid out by
// STRUC_NET_JACOB, and the coupling blocks of its connection branches.
void COMP_NET_JACOB(const std::int32_t& isub);

// The current mismatch of the buses of system isub into F (1-based by bus
// rows: F[2q-1] imaginary, F[2q] real, pu on the bus's base; only the
// entries of isub are written). x holds the component states (1-based) and
// adx[u] the first position in x of unit u: machines, then injectors, then
// two-ports. With $NET_FREQ_UPD the admittances follow the island speeds.
void COMP_NET_MISM(const std::int32_t& isub, double* F, const double* x, const std::int32_t* adx);

// The current mismatch bus by bus: for each bus the very sums COMP_NET_MISM
// forms for it, term by term in the same order, so that the buses of a
// system evaluated one at a time, in any order and on any threads, get
// exactly the values COMP_NET_MISM gives them. The decomposed engine
// evaluates a large system this way on all its threads.
//
// The term lists follow the systems' lists of branches, connections,
// shunts, units and loads and the buses of the injections and two-ports;
// build() makes them again after any of these changed (an injection moved
// by an event). Before the buses are evaluated, the admittances of the
// systems' inner branches are taken once per branch (refresh_inner for
// every i below inner_count(), each by one thread), as COMP_NET_MISM
// takes them; the evaluations of both ends of a branch then read them.
class BusMismatch {
 public:
  void build();
  std::int32_t inner_count() const { return static_cast<std::int32_t>(inner_.size()); }
  void refresh_inner(std::int32_t i);
  // F[2q-1] and F[2q] of bus q, with x and adx as for COMP_NET_MISM.
  void evaluate(std::int32_t q, double* F, const double* x, const std::int32_t* adx) const;
  // The buses cut into `parts` runs of about equal work (a bus weighs its
  // terms and one more), for the members of a team to evaluate one run
  // each: balance() by one thread before the team starts (it keeps the cut
  // until the count or the terms change), then run(p) gives part p's
  // first and last bus, or false when the cut is for another count.
  void balance(int parts);
  bool run(int part, int parts, std::int32_t& first, std::int32_t& last) const;

  enum class Kind : std::int8_t { origin, extremity, shunt, injection, twop_origin, twop_extremity, load };
  struct Term {
    Kind kind;
    std::int32_t index;  // branch, shunt, unit, two-port or load
    double factor;       // a connection branch seen from its sub-network: the ratio of the bases
    std::int32_t inner;  // a branch inside its system: its place among the inner branches; else -1
    std::int32_t other;  // a branch's term: the bus at the branch's other end (one load less per term)
  };

 private:
  std::vector<std::int32_t> first_;  // by bus, 1 .. NBBUS + 1: its first term
  std::vector<Term> terms_;
  std::vector<std::int32_t> inner_;           // the inner branches of every system
  std::vector<BranchAdmittances> inner_y_;  // their admittances at the last refresh
  std::vector<std::int32_t> inner_place_;   // by branch: its place among them, or -1
  std::vector<std::int32_t> cut_;           // part p: buses cut_[p] .. cut_[p + 1] - 1
  int cut_parts_ = 0;
};

namespace neteq {

inline bool solidly_faulted(std::int32_t q) { return YFAULT[q] >= MAXFAULT; }
inline bool fault_admittance(std::int32_t q) { return YFAULT[q] > 0.0 && YFAULT[q] < MAXFAULT; }
inline bool closed(std::int32_t breaker) { return breaker == 1; }
inline bool is_link(std::int32_t k) { return BRANCH_mp_BRATYPE[k] == "link"; }

}  // namespace neteq
