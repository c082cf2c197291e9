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

namespace neteq {

inline bool solidly_faulted(std::int32_t q) { return YFAULT[q] >= MAXFAULT; }
inline bool fault_admittance(std::int32_t q) { return YFAULT[q] > 0.0 && YFAULT[q] < MAXFAULT; }
inline bool closed(std::int32_t breaker) { return breaker == 1; }
inline bool is_link(std::int32_t k) { return BRANCH_mp_BRATYPE[k] == "link"; }

}  // namespace neteq
