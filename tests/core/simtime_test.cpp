// The shared rule of both engines for times reached up to rounding.
#include <gtest/gtest.h>

#include "core/simtime.hpp"

// A running sum of 1 ms steps ends a hair below 1.1 s; it still reaches
// 1.1 s, while a time one minimum step short does not.
TEST(SimTime, TimesReachedUpToRounding) {
  double t = 0.0;
  for (int i = 0; i < 1100; ++i) t += 0.001;
  ASSERT_NE(t, 1.1);
  EXPECT_TRUE(time_reached(t, 1.1));
  EXPECT_TRUE(time_reached(1.1, 1.1));
  EXPECT_TRUE(time_reached(1.2, 1.1));
  EXPECT_FALSE(time_reached(1.1 - 1e-6, 1.1));
  EXPECT_FALSE(time_reached(0.0, 1e-6));
  // Long runs: the tolerance grows with the time but stays far below a step.
  EXPECT_FALSE(time_reached(1000.0 - 1e-6, 1000.0));
  EXPECT_TRUE(time_reached(1000.0 - 1e-11, 1000.0));
}

// A step that ends on a disturbance time up to rounding lands on it exactly;
// any other step ends where its size takes it.
TEST(SimTime, StepsLandOnTheTimesTheyReach) {
  EXPECT_EQ(time_after_step(0.3, 1.1 - 0.3, 1.1), 1.1);
  EXPECT_EQ(time_after_step(1.099, 0.001, 1.1), 1.1);
  EXPECT_EQ(time_after_step(1.0, 0.01, 1.1), 1.0 + 0.01);
  EXPECT_EQ(time_after_step(1.099, 0.002, 1.1), 1.099 + 0.002);
}
