// What the sparse solver front shares with its two back ends (KLU in
// klu_solver.cpp and the default, MA41's place, in ma41_solver.cpp; both
// factorise with KLU, klu_instances.hpp).
//
// Each back end keeps a fixed table of per-instance records, indexed 0 ..
// max_instance; an operation on instance isub touches only record isub, so
// different instances may be driven from different threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sparse_backend {

constexpr std::int32_t max_instance = 500;

// Dimension and coordinate entries (1-based, inclusive; LASTEL = FIRSTEL - 1
// when empty) of one instance, taken from the scheme in force.
struct Slice {
  std::int32_t N = 0;
  std::int32_t FIRSTEL = 1;
  std::int32_t LASTEL = 0;
  std::int32_t count() const { return LASTEL - FIRSTEL + 1; }
};

// False when isub is not an instance of the scheme in force or its slice
// lies outside the coordinate list.
bool instance_slice(std::int32_t isub, Slice& s);

// write_msg_and_stop under `routine` with "Returned an error with flag=" and
// the status (I3), followed by " (detail)" when a detail is given.
void report_status(std::string_view routine, std::int32_t status, std::string_view detail = {});

// Factorisations of one instance since the program started, by kind: full
// ones (with a pivot search, in new factors), refactorisations on the kept
// pivot order, and the refactorisations given up for a full one (each of
// those is also counted as full). One call of the front's FAC_JACOB is one
// factorisation whatever its kind.
struct FactorCounts {
  std::int64_t full = 0;
  std::int64_t refactorisations = 0;
  std::int64_t fallbacks = 0;
};
// The counts of instance isub in the back end in force.
FactorCounts factor_counts(std::int32_t isub);

// The N values of a strided right-hand side to and from a contiguous vector.
inline void gather(const double* rhs, std::ptrdiff_t inc, std::vector<double>& v) {
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = rhs[static_cast<std::ptrdiff_t>(k) * inc];
}
inline void scatter(const std::vector<double>& v, double* rhs, std::ptrdiff_t inc) {
  for (std::size_t k = 0; k < v.size(); ++k) rhs[static_cast<std::ptrdiff_t>(k) * inc] = v[k];
}

}  // namespace sparse_backend

// The back ends, with the arguments of the front operations.
void KLU_MOD_mp_ANA_JACOB(const std::int32_t& isub, std::int32_t& ierr);
void KLU_MOD_mp_FAC_JACOB(const std::int32_t& isub, std::int32_t& ierr);
void KLU_MOD_mp_SUBS_RHS(const std::int32_t& isub, double* rhs, bool trans, std::int32_t& ierr, std::ptrdiff_t inc);
void KLU_MOD_mp_FINALIZE(const std::int32_t& isub, std::int32_t& ierr);
void KLU_MOD_subs_rhs_team(const std::int32_t& isub, double* rhs, std::int32_t& ierr);
class KluRowSolver;
KluRowSolver* KLU_MOD_team_rows(std::int32_t isub, int members);
sparse_backend::FactorCounts KLU_MOD_factor_counts(std::int32_t isub);

void MA41_MOD_mp_ANA_JACOB(const std::int32_t& isub, std::int32_t& ierr);
void MA41_MOD_mp_FAC_JACOB(const std::int32_t& isub, std::int32_t& ierr);
void MA41_MOD_mp_SUBS_RHS(const std::int32_t& isub, double* rhs, bool trans, std::int32_t& ierr, std::ptrdiff_t inc);
void MA41_MOD_mp_FINALIZE(const std::int32_t& isub, std::int32_t& ierr);
void MA41_MOD_subs_rhs_team(const std::int32_t& isub, double* rhs, std::int32_t& ierr);
KluRowSolver* MA41_MOD_team_rows(std::int32_t isub, int members);
sparse_backend::FactorCounts MA41_MOD_factor_counts(std::int32_t isub);
