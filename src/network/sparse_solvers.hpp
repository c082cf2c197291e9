// The sparse solver front (module SPARSE_SOLVERS) and the coordinate maps
// (module SPARSE_MATRIX_MOD).
//
// An instance isub (0 .. 500) is one network system: in the decomposed
// scheme the transmission network 0 and the sub-networks 1 .. NBSUBNET, in
// the integrated scheme the whole system as instance 0. Its matrix J is the
// sum, per (row, column), of the values of its slice of the NET_JACOB
// coordinate list; repeated positions add up.
//
// Calling order per instance: ANA_JACOB once, then rounds of one FAC_JACOB
// followed by any number of SUBS_RHS, and FINALIZE_SPARSE_SOLVER at the end.
// Calls on different instances may run in different threads at once. Every
// operation returns the back end's status in ierr, 0 on success; a failure
// is also reported through write_msg_and_stop by the back end.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/ftypes.hpp"

// Symbolic analysis of the positions of instance isub.
void SPARSE_SOLVERS_mp_ANA_JACOB(const std::int32_t& isub, std::int32_t& ierr);
// Numeric factorisation with the current values of the instance's entries.
void SPARSE_SOLVERS_mp_FAC_JACOB(const std::int32_t& isub, std::int32_t& ierr);
// Solves in place J x = rhs (trans false) or J^T x = rhs (trans true). rhs
// holds the N values rhs[0], rhs[inc], ..., rhs[(N-1)*inc].
void SPARSE_SOLVERS_mp_SUBS_RHS(const std::int32_t& isub, double* rhs, const logical& trans, std::int32_t& ierr,
                                std::ptrdiff_t inc = 1);
// SUBS_RHS without transpose on a contiguous rhs, called by every thread
// of a team (or by a lone thread outside one): the substitutions are shared
// out over the team where the factors allow it (KLU factors of one
// diagonal block, worked by rows along their elimination tree), and done by
// one thread otherwise. The same bits as SUBS_RHS whatever the team. ierr is
// shared by the team and written by one thread; every thread returns after
// the whole solve.
void SPARSE_SOLVERS_subs_rhs_team(const std::int32_t& isub, double* rhs, std::int32_t& ierr);
// For a team that runs the phases of the row solve itself (see
// network/klu_row_solve.hpp): the factors of the instance laid out by rows
// and cut for `members` members, called by one thread outside the team's
// job; nullptr when the back end or the factors do not allow it (or there
// are none: SUBS_RHS then solves, or reports why not).
class KluRowSolver;
KluRowSolver* SPARSE_SOLVERS_team_rows(const std::int32_t& isub, int members);
// Releases the factors and working storage of the instance.
void SPARSE_SOLVERS_mp_FINALIZE_SPARSE_SOLVER(const std::int32_t& isub, std::int32_t& ierr);

// Distinct positions of a coordinate list, in order of first occurrence, in
// IROWU/ICOLU, and MAP[e] = the 1-based distinct position of entry e.
// ierr = 1 when the lists differ in length or are empty; nothing is changed then.
void SPARSE_MATRIX_MOD_mp_CALC_MAP(std::vector<std::int32_t>& MAP, std::span<const std::int32_t> irow,
                                   std::span<const std::int32_t> icol, std::vector<std::int32_t>& IROWU,
                                   std::vector<std::int32_t>& ICOLU, std::int32_t& ierr);
// out[p-1] = sum of vals[e] over the entries with MAP[e] = p. ierr = 1 when
// vals and MAP differ in length, either is empty, out is empty or shorter
// than the largest map value; out is unchanged then.
void SPARSE_MATRIX_MOD_mp_DFILL_MATRIX(std::span<const std::int32_t> MAP, std::span<const double> vals,
                                       std::span<double> out, std::int32_t& ierr);
void SPARSE_MATRIX_MOD_mp_ZFILL_MATRIX(std::span<const std::int32_t> MAP, std::span<const std::complex<double>> vals,
                                       std::span<std::complex<double>> out, std::int32_t& ierr);
