// KLU back end of the sparse solver front.
//
// At analysis the coordinate slice of the instance is reduced to its distinct
// positions (SPARSE_MATRIX_MOD) and laid out once in compressed columns with
// rows sorted in each column; CSCPOS remembers where each distinct position
// went. A factorisation then sums the current values through the map and
// scatters them into AX, in O(entries), before KLU's numeric factorisation.
#include <klu.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "network/net_jacob.hpp"
#include "network/sparse_backends.hpp"
#include "network/sparse_solvers.hpp"

using sparse_backend::report_status;

namespace {

// The KLU objects of one instance; symbolic and numeric are null until made.
struct KluHandle {
  klu_common common{};
  klu_symbolic* symbolic = nullptr;
  klu_numeric* numeric = nullptr;

  KluHandle() = default;
  KluHandle(const KluHandle&) = delete;
  KluHandle& operator=(const KluHandle&) = delete;
  ~KluHandle() {
    if (numeric) klu_free_numeric(&numeric, &common);
    if (symbolic) klu_free_symbolic(&symbolic, &common);
  }
};

struct KluSystem {
  std::int32_t N = 0;
  std::int32_t NRHS = 1;
  std::int32_t NNZ = 0;  // coordinate entries, then distinct positions once mapped
  std::int32_t LASTEL = 0;
  std::int32_t FIRSTEL = 1;
  std::vector<double> AX;           // values, compressed-column order
  std::vector<std::int32_t> AP;     // column starts, 0-based, AP[N] = NNZ
  std::vector<std::int32_t> AI;     // rows, 0-based, increasing in each column
  std::vector<std::int32_t> IROWU, ICOLU, MAP;
  std::vector<double> VALU;         // value of each distinct position
  std::vector<std::int32_t> CSCPOS; // distinct position -> index in AI/AX
  std::vector<double> work;         // contiguous copy of a strided right-hand side
  bool FIRST = false;
  std::unique_ptr<KluHandle> handle;
};

std::array<KluSystem, sparse_backend::max_instance + 1> KLU_SYSTEM;

// Ends the program after the map of an instance could not be made: only an
// instance without coordinate entries gets here, and no factorisation could
// follow.
[[noreturn]] void stop_conversion(std::string_view what, std::int32_t flag) {
  fio::write_line(fio::STDOUT_UNIT, ff::list_str(what) + ff::list_int(flag));
  fio::flush(fio::STDOUT_UNIT);
  std::exit(EXIT_FAILURE);
}

// Compressed columns of the distinct positions of `s`; false when a position
// lies outside 1..N. A counting sort by row, then a stable placement by
// column, so rows come out increasing within each column.
bool build_columns(KluSystem& s) {
  const std::int32_t n = s.N, u = s.NNZ;
  for (std::int32_t p = 0; p < u; ++p)
    if (s.IROWU[p] < 1 || s.IROWU[p] > n || s.ICOLU[p] < 1 || s.ICOLU[p] > n) return false;
  std::vector<std::int32_t> rowstart(n + 1, 0), byrow(u);
  for (std::int32_t p = 0; p < u; ++p) ++rowstart[s.IROWU[p]];
  for (std::int32_t r = 1; r <= n; ++r) rowstart[r] += rowstart[r - 1];
  for (std::int32_t p = u - 1; p >= 0; --p) byrow[--rowstart[s.IROWU[p]]] = p;
  s.AP.assign(n + 1, 0);
  for (std::int32_t p = 0; p < u; ++p) ++s.AP[s.ICOLU[p]];
  for (std::int32_t c = 1; c <= n; ++c) s.AP[c] += s.AP[c - 1];
  std::vector<std::int32_t> next(s.AP.begin(), s.AP.end() - 1);
  for (const std::int32_t p : byrow) {
    const std::int32_t k = next[s.ICOLU[p] - 1]++;
    s.AI[k] = s.IROWU[p] - 1;
    s.CSCPOS[p] = k;
  }
  return true;
}

// KLU_MOD_mp_COOTOCSR: brings AX up to date with the instance's values (at
// analysis, builds the map and the compressed structure with zero values).
// Writes its status line on standard output and returns it: 0, or 1 when a
// coordinate lies outside the instance's dimension.
std::int32_t cootocsr(KluSystem& s) {
  const std::span<const std::int32_t> irow(&JAC_IROW[s.FIRSTEL], static_cast<std::size_t>(s.NNZ));
  std::int32_t flag = 0, info = 0;
  if (s.FIRST) {
    SPARSE_MATRIX_MOD_mp_CALC_MAP(s.MAP, irow, {&JAC_ICOL[s.FIRSTEL], irow.size()}, s.IROWU, s.ICOLU, flag);
    if (flag != 0) stop_conversion("Error return from calc_map with flag = ", flag);
    s.NNZ = static_cast<std::int32_t>(s.IROWU.size());
    s.AX.assign(s.NNZ, 0.0);
    s.AI.assign(s.NNZ, 0);
    s.VALU.assign(s.NNZ, 0.0);
    s.CSCPOS.assign(s.NNZ, 0);
    s.FIRST = false;
    if (!build_columns(s)) info = 1;
  } else {
    SPARSE_MATRIX_MOD_mp_DFILL_MATRIX(s.MAP, {&JAC_VAL[s.FIRSTEL], s.MAP.size()}, s.VALU, flag);
    if (flag != 0) stop_conversion("Error return from fill_matrix with flag = ", flag);
    for (std::int32_t p = 0; p < s.NNZ; ++p) s.AX[s.CSCPOS[p]] = s.VALU[p];
  }
  fio::write_line(fio::STDOUT_UNIT, ff::list_int(info));
  return info;
}

// Glue on the handle table.

std::int32_t KLU_init(KluSystem& s) {
  s.handle.reset(new (std::nothrow) KluHandle);
  if (!s.handle) return -1;
  klu_defaults(&s.handle->common);
  return 0;
}

std::int32_t KLU_analyze(KluSystem& s) {
  KluHandle& h = *s.handle;
  if (!h.symbolic) h.symbolic = klu_analyze(s.N, s.AP.data(), s.AI.data(), &h.common);
  return h.common.status;
}

std::int32_t KLU_factor(KluSystem& s) {
  KluHandle& h = *s.handle;
  if (h.numeric) klu_free_numeric(&h.numeric, &h.common);
  h.numeric = klu_factor(s.AP.data(), s.AI.data(), s.AX.data(), h.symbolic, &h.common);
  return h.common.status;
}

std::int32_t KLU_solve(KluSystem& s, double* b, bool trans) {
  KluHandle& h = *s.handle;
  if (trans)
    klu_tsolve(h.symbolic, h.numeric, s.N, s.NRHS, b, &h.common);
  else
    klu_solve(h.symbolic, h.numeric, s.N, s.NRHS, b, &h.common);
  return h.common.status;
}

// Instance record of isub, or null (with the failure reported) when isub is
// outside the table.
KluSystem* system_of(std::int32_t isub, std::string_view routine, std::int32_t& ierr) {
  if (isub >= 0 && isub <= sparse_backend::max_instance) return &KLU_SYSTEM[isub];
  ierr = KLU_INVALID;
  report_status(routine, ierr, "no such network system");
  return nullptr;
}

}  // namespace

void KLU_MOD_mp_ANA_JACOB(const std::int32_t& isub, std::int32_t& ierr) {
  ierr = 0;
  KluSystem* sp = system_of(isub, "KLU_analyze: ", ierr);
  if (!sp) return;
  KluSystem& s = *sp;
  sparse_backend::Slice slice;
  if (!sparse_backend::instance_slice(isub, slice)) {
    ierr = KLU_INVALID;
    report_status("KLU_analyze: ", ierr, "no coordinate slice for this network system");
    return;
  }
  s.N = slice.N;
  s.NNZ = slice.count();
  s.FIRSTEL = slice.FIRSTEL;
  s.LASTEL = slice.LASTEL;
  s.FIRST = true;
  s.NRHS = 1;
  s.handle.reset();
  if (cootocsr(s) != 0) {
    ierr = KLU_INVALID;
    report_status("KLU_analyze: ", ierr, "coordinate outside the system's dimension");
    return;
  }
  s.work.assign(s.N, 0.0);
  ierr = KLU_init(s);
  if (ierr != 0) {
    report_status("KLU_init: ", ierr);
    return;
  }
  ierr = KLU_analyze(s);
  if (ierr != 0) report_status("KLU_analyze: ", ierr);
}

void KLU_MOD_mp_FAC_JACOB(const std::int32_t& isub, std::int32_t& ierr) {
  ierr = 0;
  KluSystem* sp = system_of(isub, "KLU_factor: ", ierr);
  if (!sp) return;
  KluSystem& s = *sp;
  if (!s.handle || !s.handle->symbolic) {
    ierr = KLU_INVALID;
    report_status("KLU_factor: ", ierr, "system not analysed");
    return;
  }
  cootocsr(s);
  ierr = KLU_factor(s);
  if (ierr != 0) report_status("KLU_factor: ", ierr);
}

void KLU_MOD_mp_SUBS_RHS(const std::int32_t& isub, double* rhs, bool trans, std::int32_t& ierr, std::ptrdiff_t inc) {
  ierr = 0;
  KluSystem* sp = system_of(isub, "KLU_solve: ", ierr);
  if (!sp) return;
  KluSystem& s = *sp;
  if (!s.handle || !s.handle->numeric || rhs == nullptr || inc == 0) {
    ierr = KLU_INVALID;
    report_status("KLU_solve: ", ierr, s.handle && s.handle->numeric ? "no right-hand side" : "system not factorised");
    return;
  }
  if (inc == 1) {
    ierr = KLU_solve(s, rhs, trans);
  } else {
    sparse_backend::gather(rhs, inc, s.work);
    ierr = KLU_solve(s, s.work.data(), trans);
    sparse_backend::scatter(s.work, rhs, inc);
  }
  if (ierr != 0) report_status("KLU_solve: ", ierr);
}

void KLU_MOD_mp_FINALIZE(const std::int32_t& isub, std::int32_t& ierr) {
  ierr = 0;
  KluSystem* sp = system_of(isub, "KLU_finalize: ", ierr);
  if (!sp) return;
  // Everything goes, the symbolic analysis included: a released instance
  // holds nothing, and a new analysis starts from a new handle anyway.
  *sp = KluSystem{};
}
