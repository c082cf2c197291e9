// The default ("ma41") back end of the sparse solver front.
//
// A multifrontal solver with work arrays sized by its own analysis is the
// usual choice here; any sparse direct solver that analyses, factorises and
// solves the coordinate list of an instance does the same, and KLU serves:
// the instances of MA41_SYSTEM are factorised as the KLU back end's are
// (klu_instances.hpp), with their own table. KLU sizes its own storage, so
// there are no work-space estimates and no second analysis; a
// factorisation refactorises on the kept pivot order whenever that order
// stays sound, which on the network systems costs a fraction of a fresh
// factorisation.
//
// The back end writes nothing on standard output; a failure is reported
// under the back end's own routine names with KLU's status (0 success,
// negative an error, positive a warning that the engines also treat as a
// failure) and what that status means.
#include "network/klu_instances.hpp"
#include "network/sparse_backends.hpp"

namespace {

KluInstances MA41_SYSTEM({.names = {.init = "MA41_analysis: ",
                                    .analyse = "MA41_analysis: ",
                                    .factor = "MA41_factorization: ",
                                    .solve = "MA41_solution: ",
                                    .finalize = "MA41_finalize: "},
                          .status_line = false,
                          .status_words = true});

}  // namespace

void MA41_MOD_mp_ANA_JACOB(const std::int32_t& isub, std::int32_t& ierr) { MA41_SYSTEM.analyse(isub, ierr); }

void MA41_MOD_mp_FAC_JACOB(const std::int32_t& isub, std::int32_t& ierr) { MA41_SYSTEM.factorise(isub, ierr); }

void MA41_MOD_mp_SUBS_RHS(const std::int32_t& isub, double* rhs, bool trans, std::int32_t& ierr, std::ptrdiff_t inc) {
  MA41_SYSTEM.solve(isub, rhs, trans, ierr, inc);
}

void MA41_MOD_mp_FINALIZE(const std::int32_t& isub, std::int32_t& ierr) { MA41_SYSTEM.release(isub, ierr); }

void MA41_MOD_subs_rhs_team(const std::int32_t& isub, double* rhs, std::int32_t& ierr) {
  MA41_SYSTEM.solve_in_team(isub, rhs, ierr);
}

KluRowSolver* MA41_MOD_team_rows(std::int32_t isub, int members) { return MA41_SYSTEM.team_rows(isub, members); }

sparse_backend::FactorCounts MA41_MOD_factor_counts(std::int32_t isub) { return MA41_SYSTEM.counts(isub); }
