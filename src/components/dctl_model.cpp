#include "components/dctl_model.hpp"

#include <string_view>

#include "components/model_dispatch.hpp"
#include "core/messages.hpp"

hovrin_dctl_model DCTLPTR[mxdctlptr + 1] = {};

namespace {

// The six-routine controllers, in the order of comparison: all of them have
// definition, initialisation and update routines, the second list also
// observables. None is part of this version: a record naming one is refused
// as not available.
constexpr std::string_view six_routine_controllers[] = {
    "PST", "LTC", "LTC2", "OLTC2", "LTCINV", "VELK", "UVLS", "RT", "UVPROT", "FRT", "VOLT_VAR",
    "SIM_MINMAXVOLT", "SIM_MINMAXSPEED"};
constexpr std::string_view six_routine_controllers_obs[] = {"RT",          "FRT",           "VOLT_VAR",
                                                            "SIM_MINMAXVOLT", "SIM_MINMAXSPEED", "LTC2"};

constexpr ModelKind kind = ModelKind::Controller;
constexpr std::int32_t wname_capacity = 100;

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

  void operator()(hovrin_dctl_model fn) {
    fn(&controller, model.c, &mode, name, fields, w, &nfields, NBW, WNAME, NBOBS, OBSNAME, &t, obs, 20, 20, 20, 10,
       10);
  }
};

// The controller's model for modes 2 to 6, or null after the warning of a
// miss (a six-routine name of `list` is refused as not available instead).
hovrin_dctl_model defined_model(std::int32_t controller, const fchar<20>& model,
                                std::span<const std::string_view> list, std::string_view miss_line) {
  if (!unit_in_table(kind, controller, mxdctlptr, model)) return nullptr;
  if (DCTLPTR[controller] != nullptr) return DCTLPTR[controller];
  if (in_name_list(model, list)) {
    report_model_not_available(kind, model);
  } else {
    write_msg_warning(model.trim(), "");
    write_log_line(miss_line);
  }
  return nullptr;
}

}  // namespace

void DEF_EQ_DCTL_MODEL(std::int32_t controller, const fchar<20>& model, const fchar<20>& name,
                       std::span<const fchar<20>> fields, std::vector<double>& w, std::int32_t& NBW,
                       std::vector<fchar<10>>& WNAME) {
  if (!unit_in_table(kind, controller, mxdctlptr, model)) return;
  hovrin_dctl_model& entry = DCTLPTR[controller];
  entry = nullptr;
  ASSOC_DCTL_PTR(model, entry);
  if (entry == nullptr) {
    if (in_name_list(model, six_routine_controllers)) report_model_not_available(kind, model);
    else report_model_not_found(kind, model);
    return;
  }
  NameBuffer names(wname_capacity);
  std::vector<double> work(wname_capacity, 0.0);
  DctlCall call(controller, model, 1);
  call.name = name.c;
  if (!fields.empty()) call.fields = fields.front().c;
  call.nfields = static_cast<std::int32_t>(fields.size());
  call.w = work.data();
  call.NBW = &NBW;
  call.WNAME = names.data();
  call(entry);
  if (!names.take(NBW, model, "working variables", WNAME)) return;
  w.assign(work.begin(), work.begin() + NBW);
}

void DEF_OBS_DCTL_MODEL(std::int32_t controller, const fchar<20>& model, std::int32_t& NBOBS,
                        std::vector<fchar<10>>& OBSNAME) {
  const hovrin_dctl_model fn = defined_model(controller, model, six_routine_controllers_obs,
                                             "DCTL model not found in definition of observables");
  if (fn == nullptr) return;
  NameBuffer names(obsname_capacity);
  DctlCall call(controller, model, 2);
  call.NBOBS = &NBOBS;
  call.OBSNAME = names.data();
  call(fn);
  names.take(NBOBS, model, "observable names", OBSNAME);
}

void INI_STAT_DCTL_MODEL(std::int32_t controller, const fchar<20>& model, double* w) {
  const hovrin_dctl_model fn =
      defined_model(controller, model, six_routine_controllers, "DCTL model not found in initialization");
  if (fn == nullptr) return;
  DctlCall call(controller, model, 3);
  call.w = w;
  call(fn);
}

void UPD_W_DCTL_MODEL(std::int32_t controller, const fchar<20>& model, double t, double* w) {
  const hovrin_dctl_model fn =
      defined_model(controller, model, six_routine_controllers, "DCTL model not found in update");
  if (fn == nullptr) return;
  DctlCall call(controller, model, 5);
  call.t = t;
  call.w = w;
  call(fn);
}

void EVAL_OBS_DCTL_MODEL(std::int32_t controller, const fchar<20>& model, double t, double* w, double* obs) {
  const hovrin_dctl_model fn = defined_model(controller, model, six_routine_controllers_obs,
                                             "DCTL model not found in evaluation of observables");
  if (fn == nullptr) return;
  DctlCall call(controller, model, 6);
  call.t = t;
  call.w = w;
  call.obs = obs;
  call(fn);
}
