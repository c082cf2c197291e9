// Substitutions by rows on several threads against klu_solve itself: the
// same bits, for any team, after full factorisations and refactorisations;
// factors it cannot work by rows are left to klu_solve.
#include <gtest/gtest.h>

#include <klu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "core/thread_team.hpp"
#include "network/klu_row_solve.hpp"

namespace {

// A meshed network's matrix in compressed columns: a 2x2 block per bus and
// two off-diagonal blocks per branch, on a tree of feeders (bus k hangs on
// bus k / 3) with a few meshing branches, like a power network; non-symmetric
// values with heavy bus blocks.
struct Csc {
  std::int32_t n = 0;
  std::vector<std::int32_t> p, i;
  std::vector<double> x;
};

Csc network(std::int32_t nbus, std::int32_t meshes, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<std::int32_t> bus(0, nbus - 1);
  std::vector<std::pair<std::int32_t, std::int32_t>> branches;
  for (std::int32_t k = 1; k < nbus; ++k) branches.emplace_back(k / 3, k);
  for (std::int32_t m = 0; m < meshes; ++m) {
    const std::int32_t a = bus(rng), b = bus(rng);
    if (a != b) branches.emplace_back(a, b);
  }
  const std::int32_t n = 2 * nbus;
  std::vector<std::vector<std::pair<std::int32_t, double>>> cols(n);
  auto block = [&](std::int32_t r, std::int32_t c, double diag) {
    for (std::int32_t a = 0; a < 2; ++a)
      for (std::int32_t b = 0; b < 2; ++b) cols[2 * c + b].emplace_back(2 * r + a, u(rng) + (a == b ? diag : 0.0));
  };
  for (std::int32_t k = 0; k < nbus; ++k) block(k, k, 10.0);
  for (auto [a, b] : branches) {
    block(a, b, 0.0);
    block(b, a, 0.0);
  }
  Csc m;
  m.n = n;
  m.p.push_back(0);
  for (auto& c : cols) {
    std::sort(c.begin(), c.end());
    for (std::size_t e = 0; e < c.size(); ++e) {
      if (e > 0 && c[e].first == c[e - 1].first) {
        m.x.back() += c[e].second;
        continue;
      }
      m.i.push_back(c[e].first);
      m.x.push_back(c[e].second);
    }
    m.p.push_back(static_cast<std::int32_t>(m.i.size()));
  }
  return m;
}

struct Klu {
  klu_common common{};
  klu_symbolic* symbolic = nullptr;
  klu_numeric* numeric = nullptr;
  explicit Klu(Csc& a) {
    klu_defaults(&common);
    symbolic = klu_analyze(a.n, a.p.data(), a.i.data(), &common);
    numeric = klu_factor(a.p.data(), a.i.data(), a.x.data(), symbolic, &common);
  }
  ~Klu() {
    klu_free_numeric(&numeric, &common);
    klu_free_symbolic(&symbolic, &common);
  }
  std::vector<double> solve(std::vector<double> b) {
    klu_solve(symbolic, numeric, static_cast<std::int32_t>(b.size()), 1, b.data(), &common);
    return b;
  }
};

std::vector<double> random_vector(std::int32_t n, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (double& e : v) e = u(rng);
  return v;
}

}  // namespace

TEST(KluRowSolver, SameBitsAsKluSolveOnAnyThreadCount) {
  std::mt19937 rng(17);
  Csc a = network(3000, 40, rng);
  Klu klu(a);
  ASSERT_NE(klu.numeric, nullptr);
  KluRowSolver rows;
  ASSERT_TRUE(rows.take_structure(klu.symbolic, klu.numeric, &klu.common));

  for (int round = 0; round < 3; ++round) {
    if (round > 0) {
      // New values on the same pattern: a refactorisation (round 1) or a
      // full factorisation that may pivot differently (round 2).
      std::uniform_real_distribution<double> u(-1.0, 1.0);
      for (double& x : a.x) x += 0.3 * u(rng);
      if (round == 1) {
        ASSERT_TRUE(klu_refactor(a.p.data(), a.i.data(), a.x.data(), klu.symbolic, klu.numeric, &klu.common));
        ASSERT_TRUE(rows.take_values(klu.symbolic, klu.numeric, &klu.common));
      } else {
        klu_free_numeric(&klu.numeric, &klu.common);
        klu.numeric = klu_factor(a.p.data(), a.i.data(), a.x.data(), klu.symbolic, &klu.common);
        ASSERT_TRUE(rows.take_structure(klu.symbolic, klu.numeric, &klu.common));
      }
    }
    const std::vector<double> b = random_vector(a.n, rng);
    const std::vector<double> expected = klu.solve(b);
    // Each round's new values arrive while the rows are cut for 8 threads:
    // they are solved so at once, then in the natural order, then cut
    // again.
    for (const int threads : {8, 1, 2, 3, 8, 1, 8}) {
      std::vector<double> x = b;
      rows.plan(threads);
      team::region(threads, [&] { rows.solve_in_team(x.data()); });
      EXPECT_EQ(x, expected) << "round " << round << ", " << threads << " threads";
      if (threads > 1) {
        EXPECT_EQ(rows.parts(), threads) << "the rows were not shared out";
        // The phases one by one with b negated, b left alone by the
        // backward half: every component's solution is then taken by its
        // index, and the rows read show the largest |b|.
        std::vector<double> kept = b, negated = b;
        double largest = 0.0;
        for (double& e : negated) {
          largest = std::max(largest, std::abs(e));
          e = -e;
        }
        std::vector<KluRowSolver::RhsSeen> seen(static_cast<std::size_t>(threads) + 1, KluRowSolver::RhsSeen{-1.0});
        team::region(threads, [&] {
          const int me = team::me();
          rows.forward_part(me, kept.data(), &seen[static_cast<std::size_t>(me)]);
          team::barrier();
          rows.top_heads(me, kept.data(), true);
          if (me == 0) {
            rows.top_forward(&seen[static_cast<std::size_t>(threads)]);
            rows.top_backward(nullptr);
          }
          team::barrier();
          rows.backward_part(me, nullptr);
        });
        EXPECT_EQ(kept, b) << "b was written";
        std::vector<double> by_component(expected.size());
        for (std::size_t r = 0; r < by_component.size(); ++r) by_component[r] = rows.solution_of(static_cast<std::int32_t>(r));
        EXPECT_EQ(by_component, klu.solve(negated)) << "round " << round << ", " << threads << " threads";
        double read = -1.0;
        for (const auto& s : seen) {
          read = std::max(read, s.largest);
          EXPECT_FALSE(s.nan);
        }
        EXPECT_EQ(read, largest);
      }
    }
  }
}

TEST(KluRowSolver, FactorsOfSeveralBlocksAreLeftToKlu) {
  // Two independent networks in one matrix: block triangular form finds
  // two diagonal blocks.
  std::mt19937 rng(3);
  Csc one = network(50, 3, rng), two = network(40, 3, rng);
  Csc a;
  a.n = one.n + two.n;
  a.p = one.p;
  a.i = one.i;
  a.x = one.x;
  for (std::int32_t c = 0; c < two.n; ++c) {
    for (std::int32_t e = two.p[c]; e < two.p[c + 1]; ++e) {
      a.i.push_back(two.i[e] + one.n);
      a.x.push_back(two.x[e]);
    }
    a.p.push_back(static_cast<std::int32_t>(a.i.size()));
  }
  Klu klu(a);
  ASSERT_NE(klu.numeric, nullptr);
  ASSERT_GT(klu.symbolic->nblocks, 1);
  KluRowSolver rows;
  EXPECT_FALSE(rows.take_structure(klu.symbolic, klu.numeric, &klu.common));
  EXPECT_FALSE(rows.ready());
}
