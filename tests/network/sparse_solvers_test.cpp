// The sparse solver front over its two back ends, and the coordinate maps.
//
// Matrices are written straight into the NET_JACOB coordinate list; every
// solution is checked against the matrix rebuilt densely here from the same
// coordinates (repeated positions summed), not against the solvers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <complex>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/settings.hpp"
#include "core/thread_team.hpp"
#include "network/bus.hpp"
#include "network/net_jacob.hpp"
#include "network/net_topo.hpp"
#include "network/sparse_backends.hpp"
#include "network/sparse_solvers.hpp"
#include "support/log_capture.hpp"

using testsupport::LogCapture;

namespace {

struct Entry {
  std::int32_t row, col;
  double val;
};

// One network system: its bus count (dimension 2 per bus) and coordinates.
struct System {
  std::int32_t nbus = 0;
  std::vector<Entry> entries;
  std::int32_t dim() const { return 2 * nbus; }
};

// The coordinates of a meshed network: a 2x2 block per bus, and per branch
// the two off-diagonal blocks, as the Jacobian structure lays them out. A
// ring plus random chords (about 1.5 branches per bus), one branch doubled
// and one looping on its bus, so positions repeat. Values are random and
// non-symmetric, with bus blocks heavy enough to keep the matrix regular.
System network_system(std::int32_t nbus, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<std::int32_t> bus(1, nbus);
  std::vector<std::pair<std::int32_t, std::int32_t>> branches;
  for (std::int32_t k = 1; k <= nbus; ++k) branches.emplace_back(k, k % nbus + 1);
  for (std::int32_t k = 0; k < nbus / 2; ++k) branches.emplace_back(bus(rng), bus(rng));
  branches.push_back(branches.front());
  branches.emplace_back(1, 1);
  System s;
  s.nbus = nbus;
  auto block = [&](std::int32_t a, std::int32_t e, double diag) {
    for (std::int32_t i = 0; i < 2; ++i)
      for (std::int32_t j = 0; j < 2; ++j)
        s.entries.push_back({2 * a - 1 + i, 2 * e - 1 + j, u(rng) + (i == j ? diag : 0.0)});
  };
  for (std::int32_t k = 1; k <= nbus; ++k) block(k, k, 12.0);
  for (auto [a, e] : branches) {
    block(a, e, 0.0);
    block(e, a, 0.0);
  }
  return s;
}

// The decomposed-scheme layout of `systems` as instances 0, 1, ...
void install(const std::vector<System>& systems) {
  SCHEME.assign("DE");
  NET_TOPO_mp_NBSUBNET = static_cast<std::int32_t>(systems.size()) - 1;
  std::int32_t e = 1, b = 1;
  for (std::size_t s = 0; s < systems.size(); ++s) {
    SUBNETPTR[s] = b;
    JAC_PTR[s] = e;
    b += systems[s].nbus;
    for (const Entry& x : systems[s].entries) {
      JAC_IROW[e] = x.row;
      JAC_ICOL[e] = x.col;
      JAC_VAL[e] = x.val;
      ++e;
    }
  }
  SUBNETPTR[systems.size()] = b;
  JAC_PTR[systems.size()] = e;
  NBNZNET = NBNZEL = e - 1;
}

// New values for instance s, positions unchanged.
void set_values(System& sys, std::int32_t s, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (std::size_t k = 0; k < sys.entries.size(); ++k) {
    Entry& x = sys.entries[k];
    x.val = u(rng) + (x.row == x.col ? 8.0 : 0.0);
    JAC_VAL[JAC_PTR[s] + static_cast<std::int32_t>(k)] = x.val;
  }
}

// Largest |(J or J^T) x - b| relative to the largest |b|, J rebuilt densely.
double residual(const System& sys, const std::vector<double>& x, const std::vector<double>& b, bool trans) {
  const std::int32_t n = sys.dim();
  std::vector<double> J(static_cast<std::size_t>(n) * n, 0.0);
  for (const Entry& e : sys.entries) J[(e.row - 1) * n + (e.col - 1)] += e.val;
  double worst = 0.0, scale = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    double r = -b[i];
    for (std::int32_t j = 0; j < n; ++j) r += (trans ? J[j * n + i] : J[i * n + j]) * x[j];
    worst = std::max(worst, std::fabs(r));
    scale = std::max(scale, std::fabs(b[i]));
  }
  return worst / scale;
}

std::vector<double> random_rhs(std::int32_t n, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(n);
  for (double& v : b) v = u(rng);
  return b;
}

std::vector<double> solve(std::int32_t isub, const std::vector<double>& b, bool trans) {
  std::vector<double> x = b;
  std::int32_t ierr = -99;
  const logical t = trans ? 1 : 0;
  SPARSE_SOLVERS_mp_SUBS_RHS(isub, x.data(), t, ierr);
  EXPECT_EQ(ierr, 0);
  return x;
}

std::int32_t analyse(std::int32_t isub) {
  std::int32_t ierr = -99;
  SPARSE_SOLVERS_mp_ANA_JACOB(isub, ierr);
  return ierr;
}

std::int32_t factorise(std::int32_t isub) {
  std::int32_t ierr = -99;
  SPARSE_SOLVERS_mp_FAC_JACOB(isub, ierr);
  return ierr;
}

std::int32_t release(std::int32_t isub) {
  std::int32_t ierr = -99;
  SPARSE_SOLVERS_mp_FINALIZE_SPARSE_SOLVER(isub, ierr);
  return ierr;
}

// J = [[4, 1], [2, 3]] with its (1,1) entry given in two parts.
// J x = (1, 2) gives x = (0.1, 0.6); J^T x = (1, 2) gives x = (-0.1, 0.7).
System hand_two_by_two() {
  System s;
  s.nbus = 1;
  s.entries = {{1, 1, 3.0}, {1, 2, 1.0}, {2, 1, 2.0}, {2, 2, 3.0}, {1, 1, 1.0}};
  return s;
}

// Saves and restores the globals the tests overwrite, and captures the log.
class SparseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_scheme_ = SCHEME;
    saved_solver_ = SPARSE_SOLVER;
    saved_nbbus_ = NBBUS;
    saved_nbsubnet_ = NET_TOPO_mp_NBSUBNET;
    std::copy(std::begin(SUBNETPTR), std::end(SUBNETPTR), saved_subnetptr_.begin());
  }
  void TearDown() override {
    for (std::int32_t s = 0; s <= 20; ++s) release(s);
    SCHEME = saved_scheme_;
    SPARSE_SOLVER = saved_solver_;
    NBBUS = saved_nbbus_;
    NET_TOPO_mp_NBSUBNET = saved_nbsubnet_;
    std::copy(saved_subnetptr_.begin(), saved_subnetptr_.end(), std::begin(SUBNETPTR));
  }

  LogCapture log_;

 private:
  fchar<2> saved_scheme_;
  fchar<4> saved_solver_;
  std::int32_t saved_nbbus_ = 0, saved_nbsubnet_ = 0;
  std::array<std::int32_t, mxsubnet + 2> saved_subnetptr_{};
};

// Every case runs once per back end.
class SparseSolvers : public SparseFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    SparseFixture::SetUp();
    SPARSE_SOLVER.assign(GetParam());
  }
  bool klu() const { return std::string(GetParam()) == "KLU"; }
};

INSTANTIATE_TEST_SUITE_P(SparseBackends, SparseSolvers, ::testing::Values("KLU", "ma41"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

TEST(SparseMatrixMod, MapsRepeatedPositionsAndSumsThem) {
  // (2,1) three times, (1,1) twice; first occurrences give the order.
  const std::vector<std::int32_t> irow{2, 1, 2, 3, 1, 2}, icol{1, 1, 1, 3, 1, 1};
  std::vector<std::int32_t> map, rowu, colu;
  std::int32_t ierr = -1;
  SPARSE_MATRIX_MOD_mp_CALC_MAP(map, irow, icol, rowu, colu, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(rowu, (std::vector<std::int32_t>{2, 1, 3}));
  EXPECT_EQ(colu, (std::vector<std::int32_t>{1, 1, 3}));
  EXPECT_EQ(map, (std::vector<std::int32_t>{1, 2, 1, 3, 2, 1}));

  const std::vector<double> vals{1.0, 10.0, 100.0, 5.0, 20.0, 1000.0};
  std::vector<double> out{-7.0, -7.0, -7.0, -7.0};  // longer than needed is fine
  SPARSE_MATRIX_MOD_mp_DFILL_MATRIX(map, vals, out, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(out, (std::vector<double>{1101.0, 30.0, 5.0, 0.0}));

  using C = std::complex<double>;
  const std::vector<C> zvals{{1, 1}, {0, 2}, {3, 0}, {0, 0}, {1, -1}, {0, 5}};
  std::vector<C> zout(3);
  SPARSE_MATRIX_MOD_mp_ZFILL_MATRIX(map, zvals, zout, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(zout, (std::vector<C>{{4, 6}, {1, 1}, {0, 0}}));
}

TEST(SparseMatrixMod, LargeListAgreesWithOrderedMap) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int32_t> idx(1, 300);
  std::vector<std::int32_t> irow(20000), icol(20000);
  for (std::size_t e = 0; e < irow.size(); ++e) irow[e] = idx(rng), icol[e] = idx(rng);
  std::vector<std::int32_t> map, rowu, colu;
  std::int32_t ierr = -1;
  SPARSE_MATRIX_MOD_mp_CALC_MAP(map, irow, icol, rowu, colu, ierr);
  ASSERT_EQ(ierr, 0);
  std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> first;
  std::vector<std::int32_t> expect_map;
  for (std::size_t e = 0; e < irow.size(); ++e) {
    auto [it, added] = first.emplace(std::pair{irow[e], icol[e]}, static_cast<std::int32_t>(first.size()) + 1);
    expect_map.push_back(it->second);
  }
  EXPECT_EQ(map, expect_map);
  ASSERT_EQ(rowu.size(), first.size());
  for (const auto& [pos, p] : first) {
    EXPECT_EQ(rowu[p - 1], pos.first);
    EXPECT_EQ(colu[p - 1], pos.second);
  }
}

TEST(SparseMatrixMod, BadListsLeaveEverythingUntouched) {
  const std::vector<std::int32_t> sentinel{42};
  struct MapCase {
    std::vector<std::int32_t> irow, icol;
  };
  for (const MapCase& c : {MapCase{{1, 2}, {1}}, MapCase{{}, {}}}) {
    std::vector<std::int32_t> map = sentinel, rowu = sentinel, colu = sentinel;
    std::int32_t ierr = 0;
    SPARSE_MATRIX_MOD_mp_CALC_MAP(map, c.irow, c.icol, rowu, colu, ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(map, sentinel);
    EXPECT_EQ(rowu, sentinel);
    EXPECT_EQ(colu, sentinel);
  }

  struct FillCase {
    const char* what;
    std::vector<std::int32_t> map;
    std::vector<double> vals;
    std::size_t out_len;
  };
  const FillCase fills[] = {
      {"out shorter than the largest map value", {1, 3, 2}, {1, 2, 3}, 2},
      {"vals and map of different lengths", {1, 2}, {1, 2, 3}, 2},
      {"empty lists", {}, {}, 2},
      {"empty out", {1}, {1}, 0},
      {"map value below 1", {0, 1}, {1, 2}, 2},
  };
  for (const FillCase& c : fills) {
    std::vector<double> out(c.out_len, -3.0);
    std::int32_t ierr = 0;
    SPARSE_MATRIX_MOD_mp_DFILL_MATRIX(c.map, c.vals, out, ierr);
    EXPECT_EQ(ierr, 1) << c.what;
    EXPECT_EQ(out, std::vector<double>(c.out_len, -3.0)) << c.what;
  }
}

TEST_P(SparseSolvers, HandCheckedTwoByTwoBothDirectionsAndStrided) {
  install({hand_two_by_two()});
  ASSERT_EQ(analyse(0), 0);
  ASSERT_EQ(factorise(0), 0);
  const std::vector<double> b{1.0, 2.0};
  struct Case {
    bool trans;
    double x1, x2;
  };
  // Alternating directions: a solve is not affected by the previous one.
  for (const Case& c : {Case{false, 0.1, 0.6}, Case{true, -0.1, 0.7}, Case{false, 0.1, 0.6}}) {
    const std::vector<double> x = solve(0, b, c.trans);
    EXPECT_NEAR(x[0], c.x1, 1e-14) << c.trans;
    EXPECT_NEAR(x[1], c.x2, 1e-14) << c.trans;

    // Every second element of a larger array; the others stay as they were.
    std::vector<double> v{1.0, -5.0, 2.0, -6.0};
    std::int32_t ierr = -99;
    const logical t = c.trans;
    SPARSE_SOLVERS_mp_SUBS_RHS(0, v.data(), t, ierr, 2);
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(v[0], c.x1, 1e-14);
    EXPECT_NEAR(v[2], c.x2, 1e-14);
    EXPECT_EQ(v[1], -5.0);
    EXPECT_EQ(v[3], -6.0);
  }
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
}

TEST_P(SparseSolvers, NetworkSystemsSolvedAndRefactorised) {
  std::mt19937 rng(11);
  std::vector<System> systems{network_system(40, rng), network_system(7, rng), network_system(25, rng)};
  install(systems);
  for (std::int32_t s = 0; s < 3; ++s) ASSERT_EQ(analyse(s), 0);
  for (int round = 0; round < 2; ++round) {
    // The second round must use only the new values.
    if (round == 1)
      for (std::int32_t s = 0; s < 3; ++s) set_values(systems[s], s, rng);
    for (std::int32_t s = 0; s < 3; ++s) {
      ASSERT_EQ(factorise(s), 0);
      const std::vector<double> b = random_rhs(systems[s].dim(), rng);
      for (bool trans : {false, true})
        EXPECT_LT(residual(systems[s], solve(s, b, trans), b, trans), 1e-12) << s << trans << round;
    }
  }
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
}

TEST_P(SparseSolvers, IntegratedSchemeSolvesTheWholeList) {
  std::mt19937 rng(5);
  const System sys = network_system(6, rng);
  install({sys});
  SCHEME.assign("IN");
  NBBUS = 6;
  const std::int32_t saved_machines = SYNC_mp_NBSYNC, saved_injectors = UDIM_mp_NBINJ, saved_twoports = NBTWOP;
  SYNC_mp_NBSYNC = UDIM_mp_NBINJ = NBTWOP = 0;  // the whole system is the six buses
  JAC_PTR[1] = 3;  // the integrated scheme ignores the network slices
  ASSERT_EQ(analyse(0), 0);
  ASSERT_EQ(factorise(0), 0);
  const std::vector<double> b = random_rhs(sys.dim(), rng);
  EXPECT_LT(residual(sys, solve(0, b, false), b, false), 1e-12);
  EXPECT_LT(residual(sys, solve(0, b, true), b, true), 1e-12);
  SYNC_mp_NBSYNC = saved_machines;
  UDIM_mp_NBINJ = saved_injectors;
  NBTWOP = saved_twoports;
}

TEST_P(SparseSolvers, SingularFactorisationIsAnError) {
  System sys = hand_two_by_two();
  for (Entry& e : sys.entries)
    if (e.row == 2) e.val = 0.0;  // the row keeps its positions, all zero
  install({sys});
  ASSERT_EQ(analyse(0), 0);
  EXPECT_EQ(factorise(0), 1);
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  // The routine names end in ": " and the message head adds its own; the
  // default back end says what the status means.
  const std::string message = klu() ? "STOP CALL FROM KLU_factor:: \nReturned an error with flag=  1\n"
                                    : "STOP CALL FROM MA41_factorization:: \nReturned an error with flag=  1 "
                                      "(singular matrix)\n";
  EXPECT_NE(log_.text().find(message), std::string::npos) << log_.text();

  // No solve with the failed factors.
  std::vector<double> x{1.0, 2.0};
  std::int32_t ierr = 0;
  SPARSE_SOLVERS_mp_SUBS_RHS(0, x.data(), 0, ierr);
  EXPECT_NE(ierr, 0);
}

// A back end refactorises on the pivot order of its last full
// factorisation. When a value that order pivots on nearly vanishes, the
// refactorisation is given up for a full one, inside the same front call:
// the caller sees one factorisation, and the solution is right. A singular
// matrix after good factors is still reported as singular, and later
// values factorise again.
TEST_P(SparseSolvers, KeptPivotOrderGivesWayWhenItsPivotNearlyVanishes) {
  System sys = hand_two_by_two();
  install({sys});
  ASSERT_EQ(analyse(0), 0);
  const std::vector<double> b{1.0, 2.0};
  auto set = [&sys](double a11_first, double a11_second, double a21) {
    sys.entries[0].val = a11_first, sys.entries[4].val = a11_second, sys.entries[2].val = a21;
    for (std::size_t k = 0; k < sys.entries.size(); ++k)
      JAC_VAL[JAC_PTR[0] + static_cast<std::int32_t>(k)] = sys.entries[k].val;
  };
  struct Step {
    const char* what;
    double a11_first, a11_second, a21;  // the (1,1) entry comes in two parts
    std::int32_t status;
    sparse_backend::FactorCounts added;  // full, refactorisations, fallbacks
  };
  const Step steps[] = {
      {"first factorisation: full", 3.0, 1.0, 2.0, 0, {1, 0, 0}},
      {"moderate change: kept order", 3.3, 1.1, 2.5, 0, {0, 1, 0}},
      {"pivot (1,1) nearly zero: full again", 1e-14, 0.0, 2.0, 0, {1, 0, 1}},
      {"back to the first values: kept (new) order", 3.0, 1.0, 2.0, 0, {0, 1, 0}},
      {"singular: the full factorisation reports it", 0.0, 0.0, 0.0, 1, {1, 0, 1}},
      {"regular again: full, no factors were kept", 3.0, 1.0, 2.0, 0, {1, 0, 0}},
  };
  for (const Step& st : steps) {
    LogCapture log;
    set(st.a11_first, st.a11_second, st.a21);
    if (st.status == 1)  // row 2 keeps its positions, all zero
      for (std::size_t k = 0; k < sys.entries.size(); ++k)
        if (sys.entries[k].row == 2) JAC_VAL[JAC_PTR[0] + static_cast<std::int32_t>(k)] = sys.entries[k].val = 0.0;
    const sparse_backend::FactorCounts before = sparse_backend::factor_counts(0);
    EXPECT_EQ(factorise(0), st.status) << st.what;
    const sparse_backend::FactorCounts after = sparse_backend::factor_counts(0);
    EXPECT_EQ(after.full - before.full, st.added.full) << st.what;
    EXPECT_EQ(after.refactorisations - before.refactorisations, st.added.refactorisations) << st.what;
    EXPECT_EQ(after.fallbacks - before.fallbacks, st.added.fallbacks) << st.what;
    if (st.status != 0) {
      EXPECT_NE(log.text().find(klu() ? "KLU_factor:: \nReturned an error with flag=  1"
                                      : "MA41_factorization:: \nReturned an error with flag=  1"),
                std::string::npos)
          << log.text();
      SETTINGS_mp_ERROR_FLAG = false;
      SETTINGS_mp_END_SIMUL = false;
      sys.entries[3].val = 3.0;  // row 2 back for the next step
      continue;
    }
    for (bool trans : {false, true})
      EXPECT_LT(residual(sys, solve(0, b, trans), b, trans), 1e-14) << st.what << " trans " << trans;
  }
  // A new analysis (after the structure changed) starts without factors:
  // its first factorisation is a full one.
  ASSERT_EQ(analyse(0), 0);
  const sparse_backend::FactorCounts before = sparse_backend::factor_counts(0);
  ASSERT_EQ(factorise(0), 0);
  const sparse_backend::FactorCounts after = sparse_backend::factor_counts(0);
  EXPECT_EQ(after.full - before.full, 1);
  EXPECT_EQ(after.refactorisations, before.refactorisations);
}

// The growth check is consulted once the condition estimate has fallen
// below a tenth of its yardstick: values whose estimate stays within the
// thousandth but whose pivot growth falls far below its hundredth are given
// up for a full factorisation.
TEST_P(SparseSolvers, PivotGrowthIsWatchedOnceTheEstimateFalls) {
  // A full 3 x 3 block (given by columns) and a fourth, independent unknown:
  // a system of two buses.
  auto system = [](const std::array<double, 9>& by_column) {
    System sys;
    sys.nbus = 2;
    for (std::int32_t c = 0; c < 3; ++c)
      for (std::int32_t r = 0; r < 3; ++r) sys.entries.push_back({r + 1, c + 1, by_column[3 * c + r]});
    sys.entries.push_back({4, 4, 1.0});
    return sys;
  };
  install({system({4, 1, 1, 1, 4, 1, 1, 1, 4})});
  ASSERT_EQ(analyse(0), 0);
  ASSERT_EQ(factorise(0), 0);
  // On the kept order: the estimate at 0.8 % of its yardstick, the growth
  // at 0.3 % of its own.
  const System grown = system({-0.0241, -126, -30.8, -0.00646, -0.00383, 0.0105, 7.59, -1.38, -0.274});
  for (std::size_t k = 0; k < grown.entries.size(); ++k)
    JAC_VAL[JAC_PTR[0] + static_cast<std::int32_t>(k)] = grown.entries[k].val;
  const sparse_backend::FactorCounts before = sparse_backend::factor_counts(0);
  ASSERT_EQ(factorise(0), 0);
  const sparse_backend::FactorCounts after = sparse_backend::factor_counts(0);
  EXPECT_EQ(after.fallbacks - before.fallbacks, 1);
  EXPECT_EQ(after.full - before.full, 1);
  const std::vector<double> b{1.0, -2.0, 0.5, 1.0};
  EXPECT_LT(residual(grown, solve(0, b, false), b, false), 1e-11);
}

TEST_P(SparseSolvers, AnalysisFailuresAreErrors) {
  struct Case {
    const char* what;
    std::int32_t isub;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {"coordinate beyond the dimension", 0, {{1, 1, 1.0}, {3, 1, 1.0}, {2, 2, 1.0}}},
      {"instance beyond the sub-networks", 1, {{1, 1, 1.0}, {2, 2, 1.0}}},
  };
  {
    // The distinct-position map of an instance without entries cannot be
    // made: the analysis fails as an error, and the process goes on.
    LogCapture log;
    install({System{1, {}}});
    EXPECT_NE(analyse(0), 0);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
    EXPECT_NE(log.text().find("no coordinate entry"), std::string::npos) << log.text();
  }
  for (const Case& c : cases) {
    LogCapture log;
    System sys;
    sys.nbus = 1;
    sys.entries = c.entries;
    install({sys});
    EXPECT_NE(analyse(c.isub), 0) << c.what;
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.what;
    EXPECT_NE(log.text().find("Returned an error with flag="), std::string::npos) << c.what << log.text();
  }
}

TEST_P(SparseSolvers, ReleaseIsIdempotentAndEndsTheInstance) {
  EXPECT_EQ(release(7), 0);  // never analysed
  install({hand_two_by_two()});
  ASSERT_EQ(analyse(0), 0);
  ASSERT_EQ(factorise(0), 0);
  EXPECT_EQ(release(0), 0);
  EXPECT_EQ(release(0), 0);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_NE(factorise(0), 0);  // a released instance needs a new analysis
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
}

TEST_P(SparseSolvers, InstancesFromSeveralThreadsMatchSequentialRuns) {
  constexpr std::int32_t count = 12, rounds = 3;
  std::mt19937 rng(3);
  std::vector<System> systems;
  for (std::int32_t s = 0; s < count; ++s) systems.push_back(network_system(20 + 7 * s, rng));
  install(systems);
  for (std::int32_t s = 0; s < count; ++s) ASSERT_EQ(analyse(s), 0);
  std::vector<std::vector<double>> rhs;
  for (const System& sys : systems) rhs.push_back(random_rhs(sys.dim(), rng));

  using Answers = std::vector<std::vector<double>>;
  auto run = [&](std::int32_t s, Answers& out) {
    std::int32_t ierr = 0, e2 = 0, e3 = 0;
    SPARSE_SOLVERS_mp_FAC_JACOB(s, ierr);
    std::vector<double> x = rhs[s], y = rhs[s];
    SPARSE_SOLVERS_mp_SUBS_RHS(s, x.data(), 0, e2);
    SPARSE_SOLVERS_mp_SUBS_RHS(s, y.data(), 1, e3);
    x.insert(x.end(), y.begin(), y.end());
    x.push_back(ierr + e2 + e3);
    out[s] = std::move(x);
  };
  for (std::int32_t r = 0; r < rounds; ++r) {
    for (std::int32_t s = 0; s < count; ++s) set_values(systems[s], s, rng);
    Answers sequential(count), parallel(count);
    for (std::int32_t s = 0; s < count; ++s) run(s, sequential);
#pragma omp parallel for num_threads(4) schedule(dynamic, 1)
    for (std::int32_t s = 0; s < count; ++s) run(s, parallel);
    for (std::int32_t s = 0; s < count; ++s) {
      EXPECT_EQ(sequential[s].back(), 0.0);
      EXPECT_EQ(parallel[s], sequential[s]) << "instance " << s << " round " << r;
    }
  }
}

// The front's solve by a team gives the bits of its plain solve, through
// full factorisations, refactorisations and a fallback.
TEST_P(SparseSolvers, SolveByATeamGivesTheBitsOfThePlainSolve) {
  std::mt19937 rng(29);
  std::vector<System> systems{network_system(400, rng)};
  install(systems);
  ASSERT_EQ(analyse(0), 0);
  for (int round = 0; round < 4; ++round) {
    if (round > 0) set_values(systems[0], 0, rng);
    if (round == 3) JAC_VAL[JAC_PTR[0]] = 1e-300;  // the kept first pivot nearly vanishes
    ASSERT_EQ(factorise(0), 0) << round;
    const std::vector<double> b = random_rhs(systems[0].dim(), rng);
    const std::vector<double> expected = solve(0, b, false);
    for (const int threads : {1, 2, 4}) {
      std::vector<double> x = b;
      std::int32_t ierr = -99;
      team::region(threads, [&] { SPARSE_SOLVERS_subs_rhs_team(0, x.data(), ierr); });
      EXPECT_EQ(ierr, 0);
      EXPECT_EQ(x, expected) << "round " << round << ", " << threads << " threads";
    }
  }
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
}

TEST_F(SparseFixture, BothBackendsGiveTheSameSolutions) {
  std::mt19937 rng(2024);
  std::vector<System> systems{network_system(300, rng), network_system(12, rng)};
  install(systems);
  std::vector<std::vector<double>> rhs{random_rhs(systems[0].dim(), rng), random_rhs(systems[1].dim(), rng)};
  std::map<std::string, std::vector<std::vector<double>>> answers;
  for (const char* backend : {"KLU", "ma41"}) {
    SPARSE_SOLVER.assign(backend);
    for (std::int32_t s = 0; s < 2; ++s) {
      ASSERT_EQ(analyse(s), 0);
      ASSERT_EQ(factorise(s), 0);
      for (bool trans : {false, true}) answers[backend].push_back(solve(s, rhs[s], trans));
      release(s);
    }
  }
  for (std::size_t k = 0; k < answers["KLU"].size(); ++k) {
    const auto &a = answers["KLU"][k], &b = answers["ma41"][k];
    double scale = 0.0;
    for (double v : a) scale = std::max(scale, std::fabs(v));
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_LE(std::fabs(a[i] - b[i]), 1e-12 * scale) << k << " " << i;
  }
}

TEST_F(SparseFixture, SettingWordSelectsTheBackend) {
  struct Case {
    const char* word;
    const char* served_by;  // tag of the factorisation failure
    const char* after;
  };
  const Case cases[] = {
      {"KLU", "KLU_factor:", "KLU"},           {"ma41", "MA41_factorization:", "ma41"},
      {"PARD", "MA41_factorization:", "ma41"}, {"klu", "MA41_factorization:", "ma41"},
      {"Ma41", "MA41_factorization:", "ma41"},
  };
  System singular = hand_two_by_two();
  for (Entry& e : singular.entries) e.val = 0.0;
  for (const Case& c : cases) {
    LogCapture log;
    install({singular});
    SPARSE_SOLVER.assign(c.word);
    EXPECT_EQ(analyse(0), 0) << c.word;
    EXPECT_EQ(std::string(SPARSE_SOLVER.view()), fpad(c.after, 4)) << c.word;
    EXPECT_NE(factorise(0), 0);
    EXPECT_NE(log.text().find(std::string("FROM ") + c.served_by), std::string::npos) << c.word << log.text();
    release(0);
  }
}

// KLU writes one status line per conversion; the default back end nothing.
TEST_P(SparseSolvers, StatusLinesOnStandardOutput) {
  install({hand_two_by_two()});
  ::testing::internal::CaptureStdout();
  analyse(0);
  factorise(0);
  factorise(0);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), klu() ? "           0\n           0\n           0\n" : "");
}
