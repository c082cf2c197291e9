// Entry points of the built-in one-routine exciters of the IEEE family
// (IEEE_models/), with the argument list of builtin_models.hpp. The
// association lists (modeling.cpp) offer some of them under their entry
// names; the others are complete routines that no list names.
#pragma once

#include "components/builtin_models.hpp"

extern "C" {
void EXC_SEXS(HOVRIN_EXC_MODEL_ARGS);
void EXC_ENTSOE_SIMP(HOVRIN_EXC_MODEL_ARGS);
void EXC_SEXS_IEEEST(HOVRIN_EXC_MODEL_ARGS);
void EXC_ST1A(HOVRIN_EXC_MODEL_ARGS);
void EXC_ST1A_IEEEST(HOVRIN_EXC_MODEL_ARGS);
void EXC_AC1A(HOVRIN_EXC_MODEL_ARGS);
void EXC_AC4A(HOVRIN_EXC_MODEL_ARGS);
void EXC_IEEET5(HOVRIN_EXC_MODEL_ARGS);
void EXC_EXZVSC(HOVRIN_EXC_MODEL_ARGS);
void EXC_EXZVSC_MAXEX2(HOVRIN_EXC_MODEL_ARGS);
void EXC_EXZVSC_PSS4B_MAXEX2(HOVRIN_EXC_MODEL_ARGS);
void EXC_ST1A_PSS4B(HOVRIN_EXC_MODEL_ARGS);

// Not in the lists.
void EXC_AC1A_OELZV(HOVRIN_EXC_MODEL_ARGS);
void EXC_AC8B(HOVRIN_EXC_MODEL_ARGS);
void EXC_DC3A(HOVRIN_EXC_MODEL_ARGS);
}
