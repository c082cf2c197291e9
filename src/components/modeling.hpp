// Module MODELING: model libraries loaded at run time, and the association of
// a unit's model name with a one-routine model, from a library or built in.
//
// A name resolves in this order: the loaded libraries in slot order, then the
// kind's built-in list below; a library can thus replace any built-in model.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/ftypes.hpp"

#define HOVRIN_MODELS_TYPES_ONLY
#include "hovrin_models.h"
#undef HOVRIN_MODELS_TYPES_ONLY

constexpr std::int32_t mxKALMIRMDLfileno = 5;

// Library slots, 1-based. Slot 1 is kept for the library of `$BASE_MDL`, so
// a load without a slot number goes to NBMDL + 1. NBMDL never decreases: a
// released slot stays counted, searched and empty.
extern std::int32_t NBMDL;
extern fchar<256> MDLFILE[mxKALMIRMDLfileno + 1];  // name as given to the loader, blank when free
extern void* MDLHANDLE[mxKALMIRMDLfileno + 1];      // null when free or when the load failed

// Loads the library `file` into `slot` (1 to 5), or into the next slot when
// none is given. A bare name not found in the working folder is looked for
// in the folder LIBS beside the running executable. Failures are warnings.
void MODELING_mp_LOAD_MDL(std::string_view file, std::optional<std::int32_t> slot = std::nullopt);
// Releases the library loaded from the path `file` (the whole path given to
// the load, however long); nothing happens when none was. No unit keeps an
// entry point into code the release unmapped (the library's, and that of
// the libraries it needs that nothing else holds): such units answer as a
// model without observables until the next start associates their models
// again.
void MODELING_mp_UNLOAD_MDL(std::string_view file);

// Set `pointer` to the model `model` names (with or without the kind prefix),
// or leave it unchanged when neither a library nor the built-in list has it.
void ASSOC_EXCITER_PTR(const fchar<20>& model, hovrin_exc_model& pointer);
void ASSOC_TORQUE_PTR(const fchar<20>& model, hovrin_tor_model& pointer);
void ASSOC_INJ_PTR(const fchar<20>& model, hovrin_inj_model& pointer);
void ASSOC_TWOP_PTR(const fchar<20>& model, hovrin_twop_model& pointer);
void ASSOC_DCTL_PTR(const fchar<20>& model, hovrin_dctl_model& pointer);

// The built-in one-routine models of a kind, in the order of comparison.
template <class Fn>
struct BuiltinModel {
  std::string_view entry;  // entry name, prefix included
  Fn routine;
};
std::span<const BuiltinModel<hovrin_exc_model>> builtin_exciters();
std::span<const BuiltinModel<hovrin_tor_model>> builtin_governors();
std::span<const BuiltinModel<hovrin_inj_model>> builtin_injectors();
std::span<const BuiltinModel<hovrin_twop_model>> builtin_twoports();
std::span<const BuiltinModel<hovrin_dctl_model>> builtin_controllers();
