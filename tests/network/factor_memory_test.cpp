// The memory pool of the sparse factors: SuiteSparse's allocations inside a
// scope come from the pool and go back to it, so repeated factorisations of
// one structure stop asking the system for memory; blocks the pool did not
// make go back to the system as before; idle blocks are eventually freed.
#include <gtest/gtest.h>

#include <SuiteSparse_config.h>
#include <klu.h>

#include <cmath>
#include <vector>

#include "network/factor_memory.hpp"

namespace {

// The tridiagonal matrix (-1, 4, -1) of order n in compressed columns.
struct Tridiagonal {
  std::int32_t n;
  std::vector<std::int32_t> ap, ai;
  std::vector<double> ax;

  explicit Tridiagonal(std::int32_t order) : n(order) {
    for (std::int32_t j = 0; j < n; ++j) {
      ap.push_back(static_cast<std::int32_t>(ai.size()));
      for (std::int32_t i = std::max(0, j - 1); i <= std::min(n - 1, j + 1); ++i) {
        ai.push_back(i);
        ax.push_back(i == j ? 4.0 : -1.0);
      }
    }
    ap.push_back(static_cast<std::int32_t>(ai.size()));
  }
};

}  // namespace

TEST(FactorMemory, RepeatedFactorisationsReuseTheirBlocks) {
  Tridiagonal a(200);
  klu_common common;
  klu_defaults(&common);
  klu_symbolic* symbolic = klu_analyze(a.n, a.ap.data(), a.ai.data(), &common);
  ASSERT_NE(symbolic, nullptr);
  FactorMemory pool;
  klu_numeric* numeric = nullptr;
  std::int64_t after_first = -1;
  for (int k = 1; k <= 6; ++k) {
    for (double& v : a.ax) v *= 1.01;  // new values, same structure
    {
      const FactorMemory::Scope scope(&pool);
      if (numeric) klu_free_numeric(&numeric, &common);
      numeric = klu_factor(a.ap.data(), a.ai.data(), a.ax.data(), symbolic, &common);
      ASSERT_NE(numeric, nullptr);
    }
    pool.end_factorisation();
    if (k == 1) after_first = pool.system_allocations();
    EXPECT_EQ(pool.system_allocations(), after_first) << "factorisation " << k;

    // The factors are right: A x = A·1 gives x = 1.
    std::vector<double> x(a.n, 0.0);
    for (std::int32_t j = 0; j < a.n; ++j)
      for (std::int32_t p = a.ap[j]; p < a.ap[j + 1]; ++p) x[a.ai[p]] += a.ax[p];
    ASSERT_EQ(klu_solve(symbolic, numeric, a.n, 1, x.data(), &common), 1);
    for (double v : x) EXPECT_NEAR(v, 1.0, 1e-13);
  }
  EXPECT_GT(after_first, 0);
  {
    const FactorMemory::Scope scope(&pool);
    klu_free_numeric(&numeric, &common);
  }
  pool.release_unused();
  EXPECT_EQ(pool.blocks(), 0u);
  klu_free_symbolic(&symbolic, &common);
}

TEST(FactorMemory, ForeignBlocksResizingAndIdleBlocks) {
  FactorMemory pool;
  // Made outside any scope, released inside one: back to the system.
  void* foreign = SuiteSparse_malloc(100, sizeof(double));
  ASSERT_NE(foreign, nullptr);
  {
    const FactorMemory::Scope scope(&pool);
    SuiteSparse_free(foreign);
  }
  EXPECT_EQ(pool.blocks(), 0u);
  EXPECT_EQ(pool.system_allocations(), 0);

  {
    const FactorMemory::Scope scope(&pool);
    auto* p = static_cast<double*>(SuiteSparse_malloc(10, sizeof(double)));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; ++i) p[i] = i;
    int ok = 0;
    auto* q = static_cast<double*>(SuiteSparse_realloc(1000, 10, sizeof(double), p, &ok));
    ASSERT_EQ(ok, 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(q[i], i);  // the content moved with the block
    SuiteSparse_free(q);
    const std::int64_t made = pool.system_allocations();
    // A smaller request, zeroed, from a block the pool holds.
    auto* r = static_cast<double*>(SuiteSparse_calloc(500, sizeof(double)));
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(r[i], 0.0);
    EXPECT_EQ(pool.system_allocations(), made);
    SuiteSparse_free(r);
  }
  EXPECT_EQ(pool.blocks(), 2u);
  // Blocks no factorisation takes any more are freed after a while.
  for (int k = 0; k < 20; ++k) pool.end_factorisation();
  EXPECT_EQ(pool.blocks(), 0u);
}
