// The floating-point exceptions of the decomposed engine's parallel regions
// are gathered from every thread, not only from the one that runs the loop.
#include <gtest/gtest.h>

#include <cfenv>

#include "core/thread_team.hpp"
#include "decomposed/engine_support.hpp"

TEST(FpExceptions, RaisedOnAWorkerThreadReachTheTimeLoop) {
  decomp::take_fp_exceptions();
  EXPECT_FALSE(decomp::take_fp_exceptions());
  bool worker_ran = false;
  team::region(4, [&] {
    if (team::me() == team::size() - 1 && team::me() != 0) {
      std::feraiseexcept(FE_INVALID);  // as 0/0 would, on this thread only
      worker_ran = true;
    }
    decomp::gather_fp_exceptions();
  });
  ASSERT_TRUE(worker_ran);
  EXPECT_EQ(std::fetestexcept(FE_INVALID), 0);  // the calling thread's own flags are clean
  EXPECT_TRUE(decomp::take_fp_exceptions());
  EXPECT_FALSE(decomp::take_fp_exceptions());
}
