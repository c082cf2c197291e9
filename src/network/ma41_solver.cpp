// The default ("ma41") back end of the sparse solver front, on UMFPACK.
//
// UMFPACK sizes its own storage, so the work-space estimates and the second
// analysis of a fixed-workspace multifrontal solver have no counterpart
// here. The coordinate slice is handed over unchanged at analysis; UMFPACK's
// triplet conversion sums repeated positions and returns, per coordinate
// entry, its place in the compressed columns, through which every
// factorisation refills the values in O(entries).
//
// UMFPACK has no refactorisation in place: every factorisation makes a new
// numeric object. Its memory comes from the instance's pool
// (factor_memory.hpp), which keeps the blocks of the last factors for the
// next ones.
#include <umfpack.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "core/reuse.hpp"
#include "network/factor_memory.hpp"
#include "network/net_jacob.hpp"
#include "network/sparse_backends.hpp"

using sparse_backend::report_status;

namespace {

struct Ma41System {
  std::int32_t N = 0;
  std::int32_t NZ = 0;  // coordinate entries of the instance
  std::int32_t LASTEL = 0;
  std::int32_t FIRSTEL = 1;
  std::array<double, UMFPACK_CONTROL> CNTL{};
  std::array<double, UMFPACK_INFO> RINFO{};
  std::vector<std::int32_t> Ap, Ai;  // compressed columns, 0-based
  std::vector<std::int32_t> Map;     // coordinate entry -> index in Ai/Ax
  std::vector<double> Ax;
  void* symbolic = nullptr;
  void* numeric = nullptr;
  FactorMemory memory;  // the blocks of the numeric factors
  // Solve work space, sized at analysis so that solves do not allocate.
  std::vector<double> b, x, W;
  std::vector<std::int32_t> Wi;

  Ma41System() = default;
  Ma41System(const Ma41System&) = delete;
  Ma41System& operator=(const Ma41System&) = delete;
  ~Ma41System() { release(); }

  void free_numeric() {
    const FactorMemory::Scope scope(&memory);
    if (numeric) umfpack_di_free_numeric(&numeric);
  }

  void release() {
    free_numeric();
    memory.release_unused();
    if (symbolic) umfpack_di_free_symbolic(&symbolic);
    Ap = {};
    Ai = {};
    Map = {};
    Ax = {};
    b = {};
    x = {};
    W = {};
    Wi = {};
  }
};

std::array<Ma41System, sparse_backend::max_instance + 1> MA41_SYSTEM;
std::array<sparse_backend::FactorCounts, sparse_backend::max_instance + 1> MA41_COUNTS;

std::string_view status_text(std::int32_t status) {
  switch (status) {
    case UMFPACK_WARNING_singular_matrix: return "singular matrix";
    case UMFPACK_ERROR_out_of_memory: return "out of memory";
    case UMFPACK_ERROR_invalid_Numeric_object: return "system not factorised";
    case UMFPACK_ERROR_invalid_Symbolic_object: return "system not analysed";
    case UMFPACK_ERROR_argument_missing: return "argument missing";
    case UMFPACK_ERROR_n_nonpositive: return "system of dimension zero";
    case UMFPACK_ERROR_invalid_matrix: return "coordinate outside the system's dimension";
    case UMFPACK_ERROR_different_pattern: return "pattern changed since the analysis";
    case UMFPACK_ERROR_internal_error: return "internal error";
    default: return "UMFPACK status";
  }
}

void report(std::string_view routine, std::int32_t status) { report_status(routine, status, status_text(status)); }

Ma41System* system_of(std::int32_t isub, std::string_view routine, std::int32_t& ierr) {
  if (isub >= 0 && isub <= sparse_backend::max_instance) return &MA41_SYSTEM[isub];
  ierr = UMFPACK_ERROR_argument_missing;
  report_status(routine, ierr, "no such network system");
  return nullptr;
}

}  // namespace

void MA41_MOD_mp_ANA_JACOB(const std::int32_t& isub, std::int32_t& ierr) {
  constexpr std::string_view routine = "UMFPACK_symbolic: ";
  ierr = 0;
  Ma41System* sp = system_of(isub, routine, ierr);
  if (!sp) return;
  Ma41System& s = *sp;
  s.release();
  umfpack_di_defaults(s.CNTL.data());
  // One plain solve per call, as a multifrontal solver's defaults give: the
  // Newton iterations that use the solutions correct their own errors, and
  // refinement steps would triple the cost of every solve.
  s.CNTL[UMFPACK_IRSTEP] = 0;
  sparse_backend::Slice slice;
  if (!sparse_backend::instance_slice(isub, slice)) {
    ierr = UMFPACK_ERROR_argument_missing;
    report_status(routine, ierr, "no coordinate slice for this network system");
    return;
  }
  s.N = slice.N;
  s.NZ = slice.count();
  s.FIRSTEL = slice.FIRSTEL;
  s.LASTEL = slice.LASTEL;
  if (s.N < 1) {
    ierr = UMFPACK_ERROR_n_nonpositive;
    report(routine, ierr);
    return;
  }

  // UMFPACK counts rows and columns from 0.
  std::vector<std::int32_t> ti(s.NZ), tj(s.NZ);
  for (std::int32_t e = 0; e < s.NZ; ++e) {
    ti[e] = JAC_IROW[s.FIRSTEL + e] - 1;
    tj[e] = JAC_ICOL[s.FIRSTEL + e] - 1;
  }
  s.Ap.assign(s.N + 1, 0);
  s.Ai.assign(std::max(s.NZ, 1), 0);
  s.Map.assign(s.NZ, 0);
  ierr = umfpack_di_triplet_to_col(s.N, s.N, s.NZ, ti.data(), tj.data(), nullptr, s.Ap.data(), s.Ai.data(), nullptr,
                                   s.Map.data());
  if (ierr != UMFPACK_OK) {
    report(routine, ierr);
    return;
  }
  s.Ai.resize(s.Ap[s.N]);
  s.Ax.assign(s.Ai.size(), 0.0);
  ierr = umfpack_di_symbolic(s.N, s.N, s.Ap.data(), s.Ai.data(), nullptr, &s.symbolic, s.CNTL.data(), s.RINFO.data());
  if (ierr != UMFPACK_OK) {
    report(routine, ierr);
    return;
  }
  s.b.assign(s.N, 0.0);
  s.x.assign(s.N, 0.0);
  s.W.assign(5 * static_cast<std::size_t>(s.N), 0.0);
  s.Wi.assign(s.N, 0);
}

void MA41_MOD_mp_FAC_JACOB(const std::int32_t& isub, std::int32_t& ierr) {
  constexpr std::string_view routine = "UMFPACK_numeric: ";
  ierr = 0;
  Ma41System* sp = system_of(isub, routine, ierr);
  if (!sp) return;
  Ma41System& s = *sp;
  if (!s.symbolic) {
    ierr = UMFPACK_ERROR_invalid_Symbolic_object;
    report(routine, ierr);
    return;
  }
  std::fill(s.Ax.begin(), s.Ax.end(), 0.0);
  for (std::int32_t e = 0; e < s.NZ; ++e) s.Ax[s.Map[e]] += JAC_VAL[s.FIRSTEL + e];
  s.free_numeric();
  ++MA41_COUNTS[isub].full;
  {
    const FactorMemory::Scope scope(REUSE.kept_factors ? &s.memory : nullptr);
    ierr = umfpack_di_numeric(s.Ap.data(), s.Ai.data(), s.Ax.data(), s.symbolic, &s.numeric, s.CNTL.data(),
                              s.RINFO.data());
  }
  if (REUSE.kept_factors) s.memory.end_factorisation();
  // A determinant out of floating-point range says nothing about the
  // factors; a singular matrix is a failure even though UMFPACK calls it a
  // warning, and its factors are dropped so that no solve can use them.
  if (ierr == UMFPACK_WARNING_determinant_underflow || ierr == UMFPACK_WARNING_determinant_overflow) ierr = 0;
  if (ierr != UMFPACK_OK) {
    s.free_numeric();
    report(routine, ierr);
  }
}

void MA41_MOD_mp_SUBS_RHS(const std::int32_t& isub, double* rhs, bool trans, std::int32_t& ierr,
                          std::ptrdiff_t inc) {
  constexpr std::string_view routine = "UMFPACK_solve: ";
  ierr = 0;
  Ma41System* sp = system_of(isub, routine, ierr);
  if (!sp) return;
  Ma41System& s = *sp;
  if (!s.numeric) {
    ierr = UMFPACK_ERROR_invalid_Numeric_object;
    report(routine, ierr);
    return;
  }
  if (rhs == nullptr || inc == 0) {
    ierr = UMFPACK_ERROR_argument_missing;
    report_status(routine, ierr, "no right-hand side");
    return;
  }
  // UMFPACK does not solve in place: the right-hand side is always copied.
  sparse_backend::gather(rhs, inc, s.b);
  double* const x = inc == 1 ? rhs : s.x.data();
  ierr = umfpack_di_wsolve(trans ? UMFPACK_At : UMFPACK_A, s.Ap.data(), s.Ai.data(), s.Ax.data(), x, s.b.data(),
                           s.numeric, s.CNTL.data(), s.RINFO.data(), s.Wi.data(), s.W.data());
  if (inc != 1) sparse_backend::scatter(s.x, rhs, inc);
  if (ierr != UMFPACK_OK) report(routine, ierr);
}

void MA41_MOD_mp_FINALIZE(const std::int32_t& isub, std::int32_t& ierr) {
  ierr = 0;
  Ma41System* sp = system_of(isub, "UMFPACK_finalize: ", ierr);
  if (sp) sp->release();
}

sparse_backend::FactorCounts MA41_MOD_factor_counts(std::int32_t isub) {
  return isub >= 0 && isub <= sparse_backend::max_instance ? MA41_COUNTS[isub] : sparse_backend::FactorCounts{};
}
