// The six-routine governors of the IEEE family (custom_models/tor_gov*.cpp):
// GOVCLASM, GASTURBM, GOVHYDR and GOVNUC. The governor dispatcher's list does
// not name them, so no record reaches them; they are complete models of the
// six-routine interface, gathered here in their own list.
#pragma once

#include <span>

#include "components/basic_models.hpp"

HOVRIN_SIX_ROUTINE_GOVERNOR(GOVCLASM);
HOVRIN_SIX_ROUTINE_GOVERNOR(GASTURBM);
HOVRIN_SIX_ROUTINE_GOVERNOR(GOVHYDR);
HOVRIN_SIX_ROUTINE_GOVERNOR(GOVNUC);

#define HOVRIN_FAMILY_SIX(MODEL)                                                                                  \
  SixRoutineGovernor {                                                                                          \
    #MODEL, DEF_EQ_TOR_##MODEL, DEF_OBS_TOR_##MODEL, INI_STAT_TOR_##MODEL, EVAL_F_TOR_##MODEL, UPD_Z_TOR_##MODEL, \
        EVAL_OBS_TOR_##MODEL                                                                                    \
  }
inline const SixRoutineGovernor family_governor_list[] = {HOVRIN_FAMILY_SIX(GOVCLASM), HOVRIN_FAMILY_SIX(GASTURBM),
                                                          HOVRIN_FAMILY_SIX(GOVHYDR), HOVRIN_FAMILY_SIX(GOVNUC)};
#undef HOVRIN_FAMILY_SIX

inline std::span<const SixRoutineGovernor> family_governors() { return family_governor_list; }
