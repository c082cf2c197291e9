// KLU factorisation of the sparse instances of a back end (klu_instances.hpp).
#include "network/klu_instances.hpp"

#include <klu.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/reuse.hpp"
#include "core/thread_team.hpp"
#include "network/factor_memory.hpp"
#include "network/klu_row_solve.hpp"
#include "network/net_jacob.hpp"
#include "network/sparse_solvers.hpp"

namespace {

// When the kept pivot order is given up. KLU's own pivot search accepts a
// diagonal pivot down to a thousandth of the largest entry of its column,
// so even fresh factors may grow by that much; the kept order stays while
// it is about as good as the fresh choice it came from:
// - the reciprocal pivot growth (klu_rgrowth: per column, the largest entry
//   of the scaled matrix over the largest of U) stays above a hundredth of
//   its value at the last full factorisation: the kept pivots lose at most
//   two more digits than fresh ones did;
// - the crude reciprocal condition estimate (klu_rcond: smallest over
//   largest pivot) stays above a thousandth of its value then.
// Between refreshes the values move with the step size (the component
// blocks scale with 1/h, by up to hmax/hmin, 20 with the default steps) and
// with the operating point (rotor angles turn the machines' blocks); such
// moves nearly always stay inside both margins, while a pivot that has
// become nearly zero falls many decades below them. Crossing either margin
// costs one full factorisation, which picks new pivots and resets both
// yardsticks.
// The condition estimate costs a pass over the pivots, the growth a pass
// over the matrix and U (as much as a third of a refactorisation), so the
// growth is computed only once the estimate has fallen below a tenth of its
// yardstick: on the large networks every refactorisation whose growth
// crossed its margin had its estimate below 1/500 of its own, and the
// growth never fell more than some 15 times faster than the estimate.
constexpr double growth_margin = 1e-2;
constexpr double rcond_margin = 1e-3;
constexpr double growth_watch = 1e-1;

// The KLU objects of one instance; symbolic and numeric are null until made.
// The numeric object's memory comes from `memory`, which outlives it.
struct KluHandle {
  klu_common common{};
  klu_symbolic* symbolic = nullptr;
  klu_numeric* numeric = nullptr;
  FactorMemory memory;
  double rgrowth_full = 0.0, rcond_full = 0.0;  // of the last full factorisation
  // The factors by rows, for solves on several threads; taken from the
  // numeric object at the first such solve after a factorisation.
  KluRowSolver rows;
  bool rows_pattern_stale = true, rows_values_stale = true;

  KluHandle() = default;
  KluHandle(const KluHandle&) = delete;
  KluHandle& operator=(const KluHandle&) = delete;
  ~KluHandle() {
    free_numeric();
    if (symbolic) klu_free_symbolic(&symbolic, &common);
  }
  void free_numeric() {
    const FactorMemory::Scope scope(&memory);
    if (numeric) klu_free_numeric(&numeric, &common);
  }
};

struct KluSystem {
  std::int32_t N = 0;
  std::int32_t NRHS = 1;
  std::int32_t NNZ = 0;  // coordinate entries, then distinct positions once mapped
  std::int32_t LASTEL = 0;
  std::int32_t FIRSTEL = 1;
  std::vector<double> AX;        // values, compressed-column order
  std::vector<std::int32_t> AP;  // column starts, 0-based, AP[N] = NNZ
  std::vector<std::int32_t> AI;  // rows, 0-based, increasing in each column
  std::vector<std::int32_t> IROWU, ICOLU, MAP;
  std::vector<std::int32_t> CSCPOS;    // distinct position -> index in AI/AX
  std::vector<std::int32_t> ENTRYPOS;  // coordinate entry -> index in AX
  std::vector<double> work;            // contiguous copy of a strided right-hand side
  bool FIRST = false;
  std::unique_ptr<KluHandle> handle;
};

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

// The conversion (KLU_MOD_mp_COOTOCSR): brings AX up to date with the
// instance's values (at analysis, builds the map and the compressed
// structure with zero values). Returns 0, or 1 when the instance has no
// coordinate entry or one lies outside its dimension; with `status_line`,
// writes that status on standard output. Repeated positions are summed in
// entry order, as the distinct-position map sums them.
std::int32_t cootocsr(KluSystem& s, bool status_line) {
  std::int32_t info = 0;
  if (s.FIRST) {
    const std::span<const std::int32_t> irow(&JAC_IROW[s.FIRSTEL], static_cast<std::size_t>(std::max(s.NNZ, 0)));
    std::int32_t flag = 0;
    SPARSE_MATRIX_MOD_mp_CALC_MAP(s.MAP, irow, {&JAC_ICOL[s.FIRSTEL], irow.size()}, s.IROWU, s.ICOLU, flag);
    if (flag != 0) {
      // Only an instance without coordinate entries gets here; the front
      // reports the failure (this library never ends the process).
      if (status_line)
        fio::write_line(fio::STDOUT_UNIT, ff::list_str("Error return from calc_map with flag = ") + ff::list_int(flag));
      return 1;
    }
    s.NNZ = static_cast<std::int32_t>(s.IROWU.size());
    s.AX.assign(s.NNZ, 0.0);
    s.AI.assign(s.NNZ, 0);
    s.CSCPOS.assign(s.NNZ, 0);
    s.FIRST = false;
    if (build_columns(s)) {
      s.ENTRYPOS.resize(s.MAP.size());
      for (std::size_t e = 0; e < s.MAP.size(); ++e) s.ENTRYPOS[e] = s.CSCPOS[s.MAP[e] - 1];
    } else {
      info = 1;
    }
  } else {
    const double* vals = &JAC_VAL[s.FIRSTEL];
    std::fill(s.AX.begin(), s.AX.end(), 0.0);
    for (std::size_t e = 0; e < s.ENTRYPOS.size(); ++e) s.AX[s.ENTRYPOS[e]] += vals[e];
  }
  if (status_line) fio::write_line(fio::STDOUT_UNIT, ff::list_int(info));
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

// A full factorisation with KLU's pivot search, in new numeric factors.
std::int32_t KLU_factor(KluSystem& s) {
  KluHandle& h = *s.handle;
  h.free_numeric();
  h.rows_pattern_stale = true;
  const bool keep = REUSE.kept_factors;
  {
    const FactorMemory::Scope scope(keep ? &h.memory : nullptr);
    h.numeric = klu_factor(s.AP.data(), s.AI.data(), s.AX.data(), h.symbolic, &h.common);
  }
  const std::int32_t status = h.common.status;
  if (!keep) return status;
  h.memory.end_factorisation();
  if (status != KLU_OK) return status;
  // The yardsticks of the refactorisations to come; without them (a failed
  // estimate) every refactorisation is judged bad.
  constexpr double none = std::numeric_limits<double>::infinity();
  h.rgrowth_full =
      klu_rgrowth(s.AP.data(), s.AI.data(), s.AX.data(), h.symbolic, h.numeric, &h.common) ? h.common.rgrowth : none;
  h.rcond_full = klu_rcond(h.symbolic, h.numeric, &h.common) ? h.common.rcond : none;
  h.common.status = KLU_OK;
  return status;
}

// The kept numeric object refactorised on the current values with its own
// pivot order; false when that failed or the order has gone bad (the
// factors are then not to be used).
bool KLU_refactor(KluSystem& s) {
  KluHandle& h = *s.handle;
  h.rows_values_stale = true;
  if (!klu_refactor(s.AP.data(), s.AI.data(), s.AX.data(), h.symbolic, h.numeric, &h.common)) return false;
  if (!klu_rcond(h.symbolic, h.numeric, &h.common)) return false;
  if (!(h.common.rcond >= rcond_margin * h.rcond_full)) return false;
  if (h.common.rcond >= growth_watch * h.rcond_full) return true;
  if (!klu_rgrowth(s.AP.data(), s.AI.data(), s.AX.data(), h.symbolic, h.numeric, &h.common)) return false;
  return h.common.rgrowth >= growth_margin * h.rgrowth_full;
}

std::int32_t KLU_solve(KluSystem& s, double* b, bool trans) {
  KluHandle& h = *s.handle;
  if (trans)
    klu_tsolve(h.symbolic, h.numeric, s.N, s.NRHS, b, &h.common);
  else
    klu_solve(h.symbolic, h.numeric, s.N, s.NRHS, b, &h.common);
  return h.common.status;
}

std::string_view status_words(std::int32_t status) {
  switch (status) {
    case KLU_SINGULAR:
      return "singular matrix";
    case KLU_OUT_OF_MEMORY:
      return "out of memory";
    case KLU_INVALID:
      return "invalid arguments";
    case KLU_TOO_LARGE:
      return "system too large";
    case -1:
      return "no memory for the instance";
    default:
      return {};
  }
}

}  // namespace

struct KluInstances::System : KluSystem {};

KluInstances::KluInstances(const Output& output)
    : output_(output), systems_(std::make_unique<std::array<System, sparse_backend::max_instance + 1>>()) {}

KluInstances::~KluInstances() = default;

void KluInstances::report(std::string_view routine, std::int32_t status) const {
  sparse_backend::report_status(routine, status, output_.status_words ? status_words(status) : std::string_view{});
}

// Instance record of isub, or null (with the failure reported) when isub is
// outside the table.
KluInstances::System* KluInstances::system_of(std::int32_t isub, std::string_view routine, std::int32_t& ierr) {
  if (isub >= 0 && isub <= sparse_backend::max_instance) return &(*systems_)[isub];
  ierr = KLU_INVALID;
  sparse_backend::report_status(routine, ierr, "no such network system");
  return nullptr;
}

std::int32_t KluInstances::convert(System& s) const { return cootocsr(s, output_.status_line); }

void KluInstances::analyse(std::int32_t isub, std::int32_t& ierr) {
  const Names& names = output_.names;
  ierr = 0;
  System* sp = system_of(isub, names.analyse, ierr);
  if (!sp) return;
  System& s = *sp;
  sparse_backend::Slice slice;
  if (!sparse_backend::instance_slice(isub, slice)) {
    ierr = KLU_INVALID;
    sparse_backend::report_status(names.analyse, ierr, "no coordinate slice for this network system");
    return;
  }
  s.N = slice.N;
  s.NNZ = slice.count();
  s.FIRSTEL = slice.FIRSTEL;
  s.LASTEL = slice.LASTEL;
  s.FIRST = true;
  s.NRHS = 1;
  s.handle.reset();
  if (convert(s) != 0) {
    ierr = KLU_INVALID;
    sparse_backend::report_status(
        names.analyse, ierr,
        s.FIRST ? "no coordinate entry in this network system" : "coordinate outside the system's dimension");
    return;
  }
  s.work.assign(s.N, 0.0);
  ierr = KLU_init(s);
  if (ierr != 0) {
    report(names.init, ierr);
    return;
  }
  ierr = KLU_analyze(s);
  if (ierr != 0) report(names.analyse, ierr);
}

void KluInstances::factorise(std::int32_t isub, std::int32_t& ierr) {
  const std::string_view routine = output_.names.factor;
  ierr = 0;
  System* sp = system_of(isub, routine, ierr);
  if (!sp) return;
  System& s = *sp;
  if (!s.handle || !s.handle->symbolic) {
    ierr = KLU_INVALID;
    sparse_backend::report_status(routine, ierr, "system not analysed");
    return;
  }
  convert(s);
  sparse_backend::FactorCounts& counts = counts_[isub];
  if (REUSE.kept_factors && s.handle->numeric) {
    if (KLU_refactor(s)) {
      ++counts.refactorisations;
      return;
    }
    ++counts.fallbacks;
  }
  ++counts.full;
  ierr = KLU_factor(s);
  if (ierr != 0) report(routine, ierr);
}

void KluInstances::solve(std::int32_t isub, double* rhs, bool trans, std::int32_t& ierr, std::ptrdiff_t inc) {
  const std::string_view routine = output_.names.solve;
  ierr = 0;
  System* sp = system_of(isub, routine, ierr);
  if (!sp) return;
  System& s = *sp;
  if (!s.handle || !s.handle->numeric || rhs == nullptr || inc == 0) {
    ierr = KLU_INVALID;
    sparse_backend::report_status(routine, ierr,
                                  s.handle && s.handle->numeric ? "no right-hand side" : "system not factorised");
    return;
  }
  if (inc == 1) {
    ierr = KLU_solve(s, rhs, trans);
  } else {
    sparse_backend::gather(rhs, inc, s.work);
    ierr = KLU_solve(s, s.work.data(), trans);
    sparse_backend::scatter(s.work, rhs, inc);
  }
  if (ierr != 0) report(routine, ierr);
}

KluRowSolver* KluInstances::team_rows(std::int32_t isub, int members) {
  if (isub < 0 || isub > sparse_backend::max_instance) return nullptr;
  System& sys = (*systems_)[isub];
  KluHandle* h = sys.handle && sys.handle->numeric ? sys.handle.get() : nullptr;
  if (!h) return nullptr;
  // Laying the rows out needs memory; without it klu_solve serves (no
  // exception may leave a team's job).
  try {
    if (h->rows_pattern_stale) {
      h->rows.take_structure(h->symbolic, h->numeric, &h->common);
      h->rows_pattern_stale = h->rows_values_stale = false;
    } else if (h->rows_values_stale) {
      h->rows.take_values(h->symbolic, h->numeric, &h->common);
      h->rows_values_stale = false;
    }
    if (!h->rows.ready()) return nullptr;
    h->rows.plan(members);
    return &h->rows;
  } catch (const std::bad_alloc&) {
    h->rows = KluRowSolver();
    h->rows_pattern_stale = h->rows_values_stale = false;
    return nullptr;
  }
}

// Everything but the substitutions themselves runs on one thread (the
// meeting after it then lets the team into them with the same plan).
void KluInstances::solve_in_team(std::int32_t isub, double* rhs, std::int32_t& ierr) {
  team::master_then_meet([&] {
    ierr = 0;
    team_plan_ = rhs ? team_rows(isub, team::size()) : nullptr;
    if (!team_plan_) solve(isub, rhs, false, ierr, 1);
  });
  if (team_plan_) team_plan_->solve_in_team(rhs);
}

void KluInstances::release(std::int32_t isub, std::int32_t& ierr) {
  ierr = 0;
  System* sp = system_of(isub, output_.names.finalize, ierr);
  if (!sp) return;
  // Everything goes, the symbolic analysis included: a released instance
  // holds nothing, and a new analysis starts from a new handle anyway.
  *sp = System{};
}

sparse_backend::FactorCounts KluInstances::counts(std::int32_t isub) const {
  return isub >= 0 && isub <= sparse_backend::max_instance ? counts_[isub] : sparse_backend::FactorCounts{};
}
