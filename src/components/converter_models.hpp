// The converter-interfaced injector models: wind turbines, battery, grid-
// following and grid-forming converters, inverter-based and photovoltaic
// generators, the load with random variability. The one-routine entry
// points are reached through the built-in injector list
// (components/modeling.cpp).
#pragma once

#include "components/basic_models.hpp"
#include "components/builtin_models.hpp"
#include "components/renewable_control.hpp"

extern "C" {
void INJ_WT4(HOVRIN_INJ_MODEL_ARGS);
void INJ_WT3(HOVRIN_INJ_MODEL_ARGS);
void INJ_BESS(HOVRIN_INJ_MODEL_ARGS);
void INJ_GFOL(HOVRIN_INJ_MODEL_ARGS);
void INJ_GFOR(HOVRIN_INJ_MODEL_ARGS);
void INJ_IBG(HOVRIN_INJ_MODEL_ARGS);
// The photovoltaic plant: no built-in list names it.
void INJ_PV(HOVRIN_INJ_MODEL_ARGS);
}

// The load with random variability, in the six-routine form; no dispatcher
// lists it (components/load_mod_var.hpp holds its random streams).
HOVRIN_SIX_ROUTINE_INJECTOR(LOAD_VAR);

namespace renewable {
// The numbering of each model assembled from the shared control blocks.
const Layout& wt4_layout();
const Layout& wt3_layout();
const Layout& bess_layout();
}  // namespace renewable
