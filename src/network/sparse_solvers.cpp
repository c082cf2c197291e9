/*
 * Routes each sparse-solver operation on an instance to the KLU or MA41 back end named by
 * SPARSE_SOLVER, and merges repeated (row, column) entries of a coordinate list into distinct
 * positions. instance_slice gives the order N and the entry range of an instance, and
 * report_status stops the run with a formatted flag. CALC_MAP builds the map once; DFILL_MATRIX or
 * ZFILL_MATRIX then sums per-entry values through it.
 */
#include "network/sparse_solvers.hpp"

#include <algorithm>
#include <string>

#include "core/fformat.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "network/bus.hpp"
#include "network/net_jacob.hpp"
#include "network/net_topo.hpp"
#include "network/sparse_backends.hpp"

namespace sparse_backend {

// In the integrated scheme only instance 0 exists, with two rows per bus plus the integrated
// states over entries 1 .. NBNZEL; otherwise instance isub has two rows per bus of its range and
// the entries JAC_PTR[isub] .. JAC_PTR[isub+1]-1. With SUBNETPTR[1] = 1 and SUBNETPTR[2] = 11,
// instance 1 has 10 buses and N = 20.
bool instance_slice(std::int32_t isub, Slice& s) {
  if (SCHEME == "IN") {
    if (isub != 0) return false;
    s.N = 2 * NBBUS + integrated_state_count();
    s.FIRSTEL = 1;
    s.LASTEL = NBNZEL;
  } else {
    if (isub < 0 || isub > NET_TOPO_mp_NBSUBNET || isub > max_instance) return false;
    s.N = 2 * (SUBNETPTR[isub + 1] - SUBNETPTR[isub]);
    s.FIRSTEL = JAC_PTR[isub];
    s.LASTEL = JAC_PTR[isub + 1] - 1;
  }
  // False when N is negative, the range starts below 1, ends past MXNZEL or gives a negative
  // count.
  return s.N >= 0 && s.FIRSTEL >= 1 && s.LASTEL <= MXNZEL && s.count() >= 0;
}

// The status is written in three characters, the detail is added in parentheses when not empty,
// and write_msg_and_stop receives the text.
void report_status(std::string_view routine, std::int32_t status, std::string_view detail) {
  std::string text = "Returned an error with flag=" + ff::I(status, 3);
  if (!detail.empty()) text.append(" (").append(detail).append(")");
  write_msg_and_stop(routine, text);
}

}  // namespace sparse_backend

namespace {

enum class Backend { ma41, klu };

// Any word other than "ma41" and "KLU" selects MA41 and is replaced by
// "ma41". The word is rewritten at most once, by the first front call
// (the sequential analysis at start-up), and only read afterwards.
Backend choose_backend() {
  if (SPARSE_SOLVER == "ma41") return Backend::ma41;
  if (SPARSE_SOLVER == "KLU") return Backend::klu;
  SPARSE_SOLVER.assign("ma41");
  return Backend::ma41;
}

}  // namespace

// Like the other front calls, forwards its arguments unchanged to the same-named routine of the
// back end choose_backend picks.
void SPARSE_SOLVERS_mp_ANA_JACOB(const std::int32_t& isub, std::int32_t& ierr) {
  if (choose_backend() == Backend::klu)
    KLU_MOD_mp_ANA_JACOB(isub, ierr);
  else
    MA41_MOD_mp_ANA_JACOB(isub, ierr);
}

void SPARSE_SOLVERS_mp_FAC_JACOB(const std::int32_t& isub, std::int32_t& ierr) {
  if (choose_backend() == Backend::klu)
    KLU_MOD_mp_FAC_JACOB(isub, ierr);
  else
    MA41_MOD_mp_FAC_JACOB(isub, ierr);
}

// The logical is passed on as a bool, nonzero meaning the transposed solve.
void SPARSE_SOLVERS_mp_SUBS_RHS(const std::int32_t& isub, double* rhs, const logical& trans, std::int32_t& ierr,
                                std::ptrdiff_t inc) {
  if (choose_backend() == Backend::klu)
    KLU_MOD_mp_SUBS_RHS(isub, rhs, trans != 0, ierr, inc);
  else
    MA41_MOD_mp_SUBS_RHS(isub, rhs, trans != 0, ierr, inc);
}

void SPARSE_SOLVERS_subs_rhs_team(const std::int32_t& isub, double* rhs, std::int32_t& ierr) {
  if (choose_backend() == Backend::klu)
    KLU_MOD_subs_rhs_team(isub, rhs, ierr);
  else
    MA41_MOD_subs_rhs_team(isub, rhs, ierr);
}

KluRowSolver* SPARSE_SOLVERS_team_rows(const std::int32_t& isub, int members) {
  return choose_backend() == Backend::klu ? KLU_MOD_team_rows(isub, members) : MA41_MOD_team_rows(isub, members);
}

// Reads the word directly rather than through choose_backend, so it never rewrites it; any word
// but KLU gives MA41.
sparse_backend::FactorCounts sparse_backend::factor_counts(std::int32_t isub) {
  return SPARSE_SOLVER == "KLU" ? KLU_MOD_factor_counts(isub) : MA41_MOD_factor_counts(isub);
}

void SPARSE_SOLVERS_mp_FINALIZE_SPARSE_SOLVER(const std::int32_t& isub, std::int32_t& ierr) {
  if (choose_backend() == Backend::klu)
    KLU_MOD_mp_FINALIZE(isub, ierr);
  else
    MA41_MOD_mp_FINALIZE(isub, ierr);
}

// ---------------------------------------------------------------------------
// Coordinate maps.

namespace {

// Open-addressing table from a (row, column) pair to its distinct position,
// so the map costs O(n) expected instead of a pairwise scan.
std::uint64_t mix(std::uint64_t k) {
  // Alternating xor-shifts and multiplications let every key bit reach the low bits the mask
  // keeps.
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

template <typename T>
void fill_through_map(std::span<const std::int32_t> MAP, std::span<const T> vals, std::span<T> out,
                      std::int32_t& ierr) {
  // Set first so every early return reports failure with out untouched.
  ierr = 1;
  if (MAP.empty() || vals.size() != MAP.size() || out.empty()) return;
  const auto [lo, hi] = std::minmax_element(MAP.begin(), MAP.end());
  // A position outside out would be written out of bounds.
  if (*lo < 1 || static_cast<std::size_t>(*hi) > out.size()) return;
  ierr = 0;
  // Positions no entry maps to stay zero. With MAP {1, 2, 1} and vals {a, b, c}, out becomes {a +
  // c, b}.
  std::fill(out.begin(), out.end(), T{});
  for (std::size_t e = 0; e < MAP.size(); ++e) out[MAP[e] - 1] += vals[e];
}

}  // namespace

void SPARSE_MATRIX_MOD_mp_CALC_MAP(std::vector<std::int32_t>& MAP, std::span<const std::int32_t> irow,
                                   std::span<const std::int32_t> icol, std::vector<std::int32_t>& IROWU,
                                   std::vector<std::int32_t>& ICOLU, std::int32_t& ierr) {
  const std::size_t n = irow.size();
  if (icol.size() != n || n < 1) {
    ierr = 1;
    return;
  }
  ierr = 0;
  // cap is the smallest power of two, at least 2, not below 2n, so the table stays at most half
  // full and probing always ends; for n = 3 cap goes 2, 4, 8 and mask is 7.
  std::size_t cap = 2;
  while (cap < 2 * n) cap <<= 1;
  const std::size_t mask = cap - 1;
  std::vector<std::int32_t> table(cap, 0);  // 0 empty, else a 1-based distinct position
  MAP.assign(n, 0);
  IROWU.clear();
  ICOLU.clear();
  for (std::size_t e = 0; e < n; ++e) {
    const std::int32_t r = irow[e], c = icol[e];
    // Row in the high 32 bits and column in the low ones form one key, so distinct pairs never
    // share a key; collisions then move to the next slot.
    std::size_t h = mix((std::uint64_t{static_cast<std::uint32_t>(r)} << 32) | static_cast<std::uint32_t>(c)) & mask;
    while (table[h] != 0 && !(IROWU[table[h] - 1] == r && ICOLU[table[h] - 1] == c)) h = (h + 1) & mask;
    // Only a first occurrence is appended, which keeps distinct positions in input order.
    if (table[h] == 0) {
      IROWU.push_back(r);
      ICOLU.push_back(c);
      table[h] = static_cast<std::int32_t>(IROWU.size());
    }
    // With irow {1, 2, 1} and icol {1, 1, 1}, IROWU becomes {1, 2}, ICOLU {1, 1} and MAP {1, 2,
    // 1}.
    MAP[e] = table[h];
  }
  IROWU.shrink_to_fit();
  ICOLU.shrink_to_fit();
}

void SPARSE_MATRIX_MOD_mp_DFILL_MATRIX(std::span<const std::int32_t> MAP, std::span<const double> vals,
                                       std::span<double> out, std::int32_t& ierr) {
  fill_through_map(MAP, vals, out, ierr);
}

void SPARSE_MATRIX_MOD_mp_ZFILL_MATRIX(std::span<const std::int32_t> MAP, std::span<const std::complex<double>> vals,
                                       std::span<std::complex<double>> out, std::int32_t& ierr) {
  fill_through_map(MAP, vals, out, ierr);
}
