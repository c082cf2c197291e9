// KLU back end of the sparse solver front: the instances of KLU_SYSTEM,
// factorised by KLU (klu_instances.hpp). Every analysis and factorisation
// writes the conversion's status line on standard output, and a failure
// is reported under the KLU routine that returned it, with its status.
#include "network/klu_instances.hpp"
#include "network/sparse_backends.hpp"

namespace {

KluInstances KLU_SYSTEM({.names = {.init = "KLU_init: ",
                                   .analyse = "KLU_analyze: ",
                                   .factor = "KLU_factor: ",
                                   .solve = "KLU_solve: ",
                                   .finalize = "KLU_finalize: "},
                         .status_line = true,
                         .status_words = false});

}  // namespace

void KLU_MOD_mp_ANA_JACOB(const std::int32_t& isub, std::int32_t& ierr) { KLU_SYSTEM.analyse(isub, ierr); }

void KLU_MOD_mp_FAC_JACOB(const std::int32_t& isub, std::int32_t& ierr) { KLU_SYSTEM.factorise(isub, ierr); }

void KLU_MOD_mp_SUBS_RHS(const std::int32_t& isub, double* rhs, bool trans, std::int32_t& ierr, std::ptrdiff_t inc) {
  KLU_SYSTEM.solve(isub, rhs, trans, ierr, inc);
}

void KLU_MOD_mp_FINALIZE(const std::int32_t& isub, std::int32_t& ierr) { KLU_SYSTEM.release(isub, ierr); }

void KLU_MOD_subs_rhs_team(const std::int32_t& isub, double* rhs, std::int32_t& ierr) {
  KLU_SYSTEM.solve_in_team(isub, rhs, ierr);
}

KluRowSolver* KLU_MOD_team_rows(std::int32_t isub, int members) { return KLU_SYSTEM.team_rows(isub, members); }

sparse_backend::FactorCounts KLU_MOD_factor_counts(std::int32_t isub) { return KLU_SYSTEM.counts(isub); }
