// The floating-point exceptions of the decomposed engine's parallel regions
// are gathered from every thread, not only from the one that runs the loop.
#include <gtest/gtest.h>

#include <omp.h>

#include <cfenv>

#include "decomposed/engine_support.hpp"

TEST(FpExceptions, RaisedOnAWorkerThreadReachTheTimeLoop) {
  decomp::take_fp_exceptions();
  EXPECT_FALSE(decomp::take_fp_exceptions());
  bool worker_ran = false;
#pragma omp parallel num_threads(4)
  {
    if (omp_get_thread_num() == omp_get_num_threads() - 1 && omp_get_thread_num() != 0) {
      std::feraiseexcept(FE_INVALID);  // as 0/0 would, on this thread only
      worker_ran = true;
    }
    decomp::gather_fp_exceptions();
  }
  if (!worker_ran) GTEST_SKIP() << "the run-time gave the region a single thread";
  EXPECT_EQ(std::fetestexcept(FE_INVALID), 0);  // the calling thread's own flags are clean
  EXPECT_TRUE(decomp::take_fp_exceptions());
  EXPECT_FALSE(decomp::take_fp_exceptions());
}
