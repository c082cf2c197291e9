// The converter-interfaced injector models: wind turbines, battery, grid-
// following and grid-forming converters, inverter-based and photovoltaic
// generators, the load with random variability. The one-routine entry
// points are reached through the built-in injector list
// (components/modeling.cpp).
#pragma once

#include "components/builtin_models.hpp"
#include "components/renewable_control.hpp"

extern "C" {
void INJ_WT4(HOVRIN_INJ_MODEL_ARGS);
}

namespace renewable {
// The numbering of each model assembled from the shared control blocks.
const Layout& wt4_layout();
}  // namespace renewable
