/*
 * Runs the controller modes 1, 2, 3, 5 and 6 through either a one-routine model found by
 * ASSOC_DCTL_PTR or a built-in six-routine controller chosen by its word. Definition resolves the
 * routine and caches it per controller in DCTLPTR or DCTLSIX, and the later modes read those
 * caches. A one-routine call goes through DctlCall, which points each argument that its mode
 * leaves unused at scratch storage. controller_equipment reports what each controller touches, for
 * the grouping of the parallel pass.
 */
#include "components/dctl_model.hpp"

#include <string_view>

#include "components/builtin_controllers.hpp"
#include "components/dctl.hpp"
#include "components/dctl_common.hpp"
#include "components/model_dispatch.hpp"
#include "core/messages.hpp"

hovrin_dctl_model DCTLPTR[mxdctlptr + 1] = {};

namespace {

// Controllers without observables get null observable routines in their entries.
#define HOVRIN_SIX(WORD) \
  {#WORD, DEF_EQ_DCTL_##WORD, nullptr, INI_STAT_DCTL_##WORD, UPD_W_DCTL_##WORD, nullptr, EQUIPMENT_DCTL_##WORD}
#define HOVRIN_SIX_OBS(WORD)                                                                  \
  {#WORD, DEF_EQ_DCTL_##WORD, DEF_OBS_DCTL_##WORD, INI_STAT_DCTL_##WORD, UPD_W_DCTL_##WORD, \
   EVAL_OBS_DCTL_##WORD, EQUIPMENT_DCTL_##WORD}

// The six-routine controllers in the order of comparison.
const SixRoutineController six_routine_list[] = {
    HOVRIN_SIX(PST),
    HOVRIN_SIX(LTC),
    HOVRIN_SIX_OBS(LTC2),
    HOVRIN_SIX(OLTC2),
    HOVRIN_SIX(LTCINV),
    HOVRIN_SIX(VELK),
    HOVRIN_SIX(UVLS),
    HOVRIN_SIX_OBS(RT),
    HOVRIN_SIX(UVPROT),
    HOVRIN_SIX_OBS(FRT),
    HOVRIN_SIX_OBS(VOLT_VAR),
    HOVRIN_SIX_OBS(SIM_MINMAXVOLT),
    HOVRIN_SIX_OBS(SIM_MINMAXSPEED),
};
#undef HOVRIN_SIX
#undef HOVRIN_SIX_OBS

// The words whose controllers have observables.
constexpr std::string_view with_observables[] = {"RT", "FRT", "VOLT_VAR", "SIM_MINMAXVOLT", "SIM_MINMAXSPEED", "LTC2"};

constexpr ModelKind kind = ModelKind::Controller;
constexpr std::int32_t wname_capacity = 100;

// Each pointer argument starts on scratch storage, so a model gets a valid address for every
// argument; each mode overrides only what it passes.
struct DctlCall {
  ScratchArgs scratch;
  fchar<20> scratch_field = make_fchar<20>("");
  std::int32_t controller;
  const fchar<20>& model;
  std::int32_t mode;
  const char* name = scratch_field.c;
  const char* fields = scratch_field.c;
  double* w = scratch.rarr;
  std::int32_t nfields = 0;
  std::int32_t* NBW = &scratch.i;
  char* WNAME = scratch.name.c;
  std::int32_t* NBOBS = &scratch.i;
  char* OBSNAME = scratch.name.c;
  double t = 0.0;
  double* obs = scratch.rarr;

  DctlCall(std::int32_t u, const fchar<20>& m, std::int32_t md) : controller(u), model(m), mode(md) {}

  // The trailing values are the widths of the character arguments: 20 for names and fields, 10 for
  // working variable and observable names.
  void operator()(hovrin_dctl_model fn) {
    fn(&controller, model.c, &mode, name, fields, w, &nfields, NBW, WNAME, NBOBS, OBSNAME, &t, obs, 20, 20, 20, 10,
       10);
  }
};

// What runs a controller in modes 2 to 6: its one-routine model, else the
// six-routine controller of its word. The word's entry is kept per
// controller at definition, so an update looks nothing up.
const SixRoutineController* DCTLSIX[mxdctlptr + 1] = {};

struct Routines {
  hovrin_dctl_model one = nullptr;
  const SixRoutineController* six = nullptr;
};

// The cached entry is used only while the controller's word still equals it; otherwise the list is
// searched by word again.
const SixRoutineController* six_routine_of(std::int32_t controller, const fchar<20>& model) {
  const SixRoutineController* cached = DCTLSIX[controller];
  if (cached != nullptr && model == cached->model) return cached;
  return find_six_routine_controller(model);
}

// `observables`: modes 2 and 6, which only the words with observables
// answer. A miss is a warning with `miss_line`.
Routines routines_of(std::int32_t controller, const fchar<20>& model, bool observables, std::string_view miss_line) {
  if (!unit_in_table(kind, controller, mxdctlptr, model)) return {};
  // A one-routine model answers every mode, including those for observables.
  if (DCTLPTR[controller] != nullptr) return {DCTLPTR[controller], nullptr};
  const SixRoutineController* six = six_routine_of(controller, model);
  // In modes 2 and 6 a controller without observables counts as a miss, so a warning is written
  // instead of calling a null routine.
  if (six != nullptr && observables && !in_name_list(model, with_observables)) six = nullptr;
  if (six == nullptr) {
    write_msg_warning(model.trim(), "");
    write_log_line(miss_line);
    return {};
  }
  return {nullptr, six};
}

}  // namespace

std::span<const SixRoutineController> six_routine_controllers() { return six_routine_list; }
std::span<const std::string_view> six_routine_controllers_with_observables() { return with_observables; }

const SixRoutineController* find_six_routine_controller(const fchar<20>& model) {
  return find_by_model(six_routine_list, model);
}

void DEF_EQ_DCTL_MODEL(std::int32_t controller, const fchar<20>& model, const fchar<20>& name,
                       std::span<const fchar<20>> fields, std::vector<double>& w, std::int32_t& NBW,
                       std::vector<fchar<10>>& WNAME) {
  if (!unit_in_table(kind, controller, mxdctlptr, model)) return;
  hovrin_dctl_model& entry = DCTLPTR[controller];
  // Both caches are cleared first, so a word that resolves to nothing leaves no routine from an
  // earlier definition of this controller.
  entry = nullptr;
  DCTLSIX[controller] = nullptr;
  ASSOC_DCTL_PTR(model, entry);
  // A model found by ASSOC_DCTL_PTR takes precedence over a built-in of the same word.
  const SixRoutineController* six = entry == nullptr ? find_six_routine_controller(model) : nullptr;
  if (entry == nullptr && six == nullptr) return report_model_not_found(kind, model);
  // Every record starts from a cleared work array: a definition that leaves
  // a slot alone must not inherit the previous record's value.
  NameBuffer names(wname_capacity);
  std::vector<double> work(wname_capacity, 0.0);
  if (six != nullptr) {
    DCTLSIX[controller] = six;
    six->def_eq(controller, name, fields, work.data(), NBW, names.data());
  } else {
    DctlCall call(controller, model, 1);
    call.name = name.c;
    if (!fields.empty()) call.fields = fields.front().c;
    call.nfields = static_cast<std::int32_t>(fields.size());
    call.w = work.data();
    call.NBW = &NBW;
    call.WNAME = names.data();
    call(entry);
  }
  if (!names.take(NBW, model, "working variables", WNAME)) return;
  // When take returns false, w is left unchanged; otherwise w keeps only the first NBW cleared
  // slots.
  w.assign(work.begin(), work.begin() + NBW);
}

void DEF_OBS_DCTL_MODEL(std::int32_t controller, const fchar<20>& model, std::int32_t& NBOBS,
                        std::vector<fchar<10>>& OBSNAME) {
  const Routines r = routines_of(controller, model, true, "DCTL model not found in definition of observables");
  if (r.one == nullptr && r.six == nullptr) return;
  NameBuffer names(obsname_capacity);
  if (r.six != nullptr) {
    r.six->def_obs(controller, NBOBS, names.data());
  } else {
    DctlCall call(controller, model, 2);
    call.NBOBS = &NBOBS;
    call.OBSNAME = names.data();
    call(r.one);
  }
  names.take(NBOBS, model, "observable names", OBSNAME);
}

void INI_STAT_DCTL_MODEL(std::int32_t controller, const fchar<20>& model, double* w) {
  const Routines r = routines_of(controller, model, false, "DCTL model not found in initialization");
  // routines_of returns at most one routine, so the order of these tests does not matter.
  if (r.six != nullptr) return r.six->ini_stat(controller, w);
  if (r.one == nullptr) return;
  DctlCall call(controller, model, 3);
  call.w = w;
  call(r.one);
}

void UPD_W_DCTL_MODEL(std::int32_t controller, const fchar<20>& model, double t, double* w) {
  const Routines r = routines_of(controller, model, false, "DCTL model not found in update");
  // The six-routine update takes no time; t reaches only one-routine models.
  if (r.six != nullptr) return r.six->upd_w(controller, w);
  if (r.one == nullptr) return;
  DctlCall call(controller, model, 5);
  call.t = t;
  call.w = w;
  call(r.one);
}

void EVAL_OBS_DCTL_MODEL(std::int32_t controller, const fchar<20>& model, double t, double* w, double* obs) {
  const Routines r = routines_of(controller, model, true, "DCTL model not found in evaluation of observables");
  if (r.six != nullptr) return r.six->eval_obs(controller, t, w, obs);
  if (r.one == nullptr) return;
  DctlCall call(controller, model, 6);
  call.t = t;
  call.w = w;
  call.obs = obs;
  call(r.one);
}

void controller_equipment(std::int32_t controller, dctl::Equipment& e) {
  // The slice runs from ADWDCTL(i) up to the next controller's start, so the last controller also
  // needs its end entry.
  const double* w = &WDCTL[ADWDCTL[controller]];
  const std::int32_t NBW = ADWDCTL[controller + 1] - ADWDCTL[controller];
  const hovrin_dctl_model one = DCTLPTR[controller];
  // The line protection, though reached as a one-routine model, states its own equipment.
  if (one == DCTL_LINE_PROT) return EQUIPMENT_DCTL_LINE_PROT(w, NBW, e);
  // A model of a library: its code is not ours to read.
  if (one != nullptr) return e.anything();
  const SixRoutineController* six = six_routine_of(controller, DCTLMODEL[controller]);
  // A word that resolves to nothing also counts as touching anything, which puts all controllers
  // in one group.
  if (six == nullptr) return e.anything();
  six->equipment(w, NBW, e);
}
