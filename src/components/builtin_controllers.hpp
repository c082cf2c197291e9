// The built-in six-routine discrete controllers: one routine per operation,
// named after the model word (DEF_EQ_DCTL_LTC, UPD_W_DCTL_LTC, ...), reached
// by the controller dispatchers (components/dctl_model.cpp) through the word
// of the DCTL record.
//
// w is the controller's slice of WDCTL, element 0 being working variable 1;
// name buffers hold 10-character names end to end, blanked by the caller.
// A routine takes the current time from SIMTIME_mp_T_H(3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/ftypes.hpp"

#define HOVRIN_MODELS_TYPES_ONLY
#include "hovrin_models.h"
#undef HOVRIN_MODELS_TYPES_ONLY

namespace dctl {
class Equipment;
}

struct SixRoutineController {
  std::string_view model;  // the word of the record
  // Checks the record's fields (those after the controller's name), fills w
  // (zeroed on entry), sets NBW and names some slots in WNAME.
  void (*def_eq)(std::int32_t no, const fchar<20>& name, std::span<const fchar<20>> fields, double* w,
                 std::int32_t& NBW, char* WNAME);
  void (*def_obs)(std::int32_t no, std::int32_t& NBOBS, char* OBSNAME);  // null: no observables
  void (*ini_stat)(std::int32_t no, double* w);
  void (*upd_w)(std::int32_t no, double* w);
  void (*eval_obs)(std::int32_t no, double t, const double* w, double* obs);  // null: no observables
  // What the update shares with other controllers (dctl::Equipment), from
  // the controller's NBW working variables.
  void (*equipment)(const double* w, std::int32_t NBW, dctl::Equipment& e);
};

// Declares the routines of controller WORD that every controller has.
#define HOVRIN_SIX_ROUTINE_CONTROLLER(WORD)                                                                     \
  void DEF_EQ_DCTL_##WORD(std::int32_t no, const fchar<20>& name, std::span<const fchar<20>> fields, double* w, \
                          std::int32_t& NBW, char* WNAME);                                                     \
  void INI_STAT_DCTL_##WORD(std::int32_t no, double* w);                                                       \
  void UPD_W_DCTL_##WORD(std::int32_t no, double* w);                                                          \
  void EQUIPMENT_DCTL_##WORD(const double* w, std::int32_t NBW, dctl::Equipment& e)

// ... and the two of a controller with observables.
#define HOVRIN_CONTROLLER_OBSERVABLES(WORD)                                     \
  void DEF_OBS_DCTL_##WORD(std::int32_t no, std::int32_t& NBOBS, char* OBSNAME); \
  void EVAL_OBS_DCTL_##WORD(std::int32_t no, double t, const double* w, double* obs)

// Tap changers and phase shifter.
HOVRIN_SIX_ROUTINE_CONTROLLER(LTC);
HOVRIN_SIX_ROUTINE_CONTROLLER(LTC2);
HOVRIN_CONTROLLER_OBSERVABLES(LTC2);
HOVRIN_SIX_ROUTINE_CONTROLLER(LTCINV);
HOVRIN_SIX_ROUTINE_CONTROLLER(OLTC2);
HOVRIN_SIX_ROUTINE_CONTROLLER(PST);

// Protections, shunt switching, load shedding, fault ride-through. LOSPROT
// has its routines but no place in the dispatchers' lists.
HOVRIN_SIX_ROUTINE_CONTROLLER(UVPROT);
HOVRIN_SIX_ROUTINE_CONTROLLER(LOSPROT);
HOVRIN_SIX_ROUTINE_CONTROLLER(VELK);
HOVRIN_SIX_ROUTINE_CONTROLLER(UVLS);
HOVRIN_SIX_ROUTINE_CONTROLLER(FRT);
HOVRIN_CONTROLLER_OBSERVABLES(FRT);

// Monitors of the whole run: voltage variability, real-time pacing, voltage
// and speed bounds.
HOVRIN_SIX_ROUTINE_CONTROLLER(VOLT_VAR);
HOVRIN_CONTROLLER_OBSERVABLES(VOLT_VAR);
HOVRIN_SIX_ROUTINE_CONTROLLER(RT);
HOVRIN_CONTROLLER_OBSERVABLES(RT);
HOVRIN_SIX_ROUTINE_CONTROLLER(SIM_MINMAXVOLT);
HOVRIN_CONTROLLER_OBSERVABLES(SIM_MINMAXVOLT);
HOVRIN_SIX_ROUTINE_CONTROLLER(SIM_MINMAXSPEED);
HOVRIN_CONTROLLER_OBSERVABLES(SIM_MINMAXSPEED);

// Limiter and tap control of a line-commutated HVDC link; like LOSPROT it
// has no place in the dispatchers' lists.
HOVRIN_SIX_ROUTINE_CONTROLLER(HVDC_LIM);
HOVRIN_CONTROLLER_OBSERVABLES(HVDC_LIM);

// The one-routine branch overload protection, entry dctl_line_prot of the
// built-in controller list.
extern "C" void DCTL_LINE_PROT(const std::int32_t* controller, const char* model, const std::int32_t* mode,
                               const char* name, const char* fields, double* w, const std::int32_t* nfields,
                               std::int32_t* NBW, char* WNAME, std::int32_t* NBOBS, char* OBSNAME, const double* t,
                               double* obs, std::size_t model_len, std::size_t name_len, std::size_t fields_len,
                               std::size_t wname_len, std::size_t obsname_len);

void EQUIPMENT_DCTL_LINE_PROT(const double* w, std::int32_t NBW, dctl::Equipment& e);

// The words the dispatchers know, in the order of comparison; a word whose
// routines this version lacks has a null def_eq. The second list holds the
// words with observables.
std::span<const SixRoutineController> six_routine_controllers();
std::span<const std::string_view> six_routine_controllers_with_observables();

// The controller of that word, null when the word is not in the list.
const SixRoutineController* find_six_routine_controller(const fchar<20>& model);
