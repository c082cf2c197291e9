// The sparse instances of one back end factorised by KLU.
//
// Both back ends of the sparse solver front keep their instances here, each
// in a table of its own: the KLU back end (klu_solver.cpp) and the default
// "ma41" back end (ma41_solver.cpp), for which a multifrontal solver with
// fixed work arrays is the usual choice and KLU stands in. What differs is
// what each writes: the routine names of its messages, the KLU back end's
// status line on standard output at every conversion, and the default
// back end's words after a status.
//
// At analysis the coordinate slice of an instance is reduced to its
// distinct positions (SPARSE_MATRIX_MOD) and laid out once in compressed
// columns with rows sorted in each column; a factorisation adds the current
// values into them through the entry map, in one pass over the entries.
//
// The numeric object lives as long as the analysis. A factorisation first
// refactorises it on the values (klu_refactor: the pivot order of the last
// full factorisation, no pivot search, no memory), and makes a full
// factorisation only when there is no numeric object yet (the first one
// after an analysis, so always after the structure changed), when the
// refactorisation fails, or when its pivots have gone bad; the caller sees
// one factorisation either way. Full factorisations draw their memory from
// the instance's pool (factor_memory.hpp).
//
// An operation on instance isub touches only record isub, so different
// instances may be driven from different threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "network/sparse_backends.hpp"

class KluRowSolver;

class KluInstances {
 public:
  // Routine names of the messages (ending in ": "), per operation.
  struct Names {
    std::string_view init, analyse, factor, solve, finalize;
  };
  struct Output {
    Names names;
    // One list-directed status line on standard output per conversion
    // (every analysis and factorisation).
    bool status_line = false;
    // A status reported with what it means ("singular matrix", ...).
    bool status_words = false;
  };

  explicit KluInstances(const Output& output);
  ~KluInstances();
  KluInstances(const KluInstances&) = delete;
  KluInstances& operator=(const KluInstances&) = delete;

  // The operations of the front, with its arguments; ierr is 0 or KLU's
  // status (-1 when an instance's handle cannot be had).
  void analyse(std::int32_t isub, std::int32_t& ierr);
  void factorise(std::int32_t isub, std::int32_t& ierr);
  void solve(std::int32_t isub, double* rhs, bool trans, std::int32_t& ierr, std::ptrdiff_t inc);
  void release(std::int32_t isub, std::int32_t& ierr);

  // J x = rhs by the calling team; every member calls it.
  void solve_in_team(std::int32_t isub, double* rhs, std::int32_t& ierr);
  // The factors of instance isub by rows, planned for `members`, or null
  // when the instance has no factors (or no memory for the rows).
  KluRowSolver* team_rows(std::int32_t isub, int members);

  sparse_backend::FactorCounts counts(std::int32_t isub) const;

 private:
  struct System;
  System* system_of(std::int32_t isub, std::string_view routine, std::int32_t& ierr);
  std::int32_t convert(System& s) const;
  void report(std::string_view routine, std::int32_t status) const;

  Output output_;
  std::unique_ptr<std::array<System, sparse_backend::max_instance + 1>> systems_;
  // Kept apart from the instance records, which a release clears.
  std::array<sparse_backend::FactorCounts, sparse_backend::max_instance + 1> counts_{};
  // The rows of a team's solve, chosen by member 0 for the whole team.
  KluRowSolver* team_plan_ = nullptr;
};
