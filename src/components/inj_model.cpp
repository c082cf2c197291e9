/*
 * Routes injector calls for modes 1 to 6 to one of two kinds of model. A one-routine model is
 * found through INJPTR; a six-routine model is one of the entries of six_routine_list, found by
 * model name. Mode 1 (DEF_EQ_INJ_MODEL) sets the injector's INJPTR entry through ASSOC_INJ_PTR.
 * The later modes read that entry: a non-null one is called through InjCall with the mode number,
 * and a null one sends the call to the six-routine model of that name. So mode 1 must run for an
 * injector before any other mode. InjCall packs the long argument list and points the outputs a
 * mode does not use at scratch storage.
 */
#include "components/inj_model.hpp"

#include <string_view>

#include "components/basic_models.hpp"
#include "components/model_dispatch.hpp"

// A null entry means the injector has no one-routine model.
hovrin_inj_model INJPTR[mxinjptr + 1] = {};

namespace {

// The six-routine injectors, in the order of comparison.
#define HOVRIN_SIX(NAME)                                                                                      \
  SixRoutineInjector {                                                                                        \
    #NAME, DEF_EQ_INJ_##NAME, DEF_OBS_INJ_##NAME, INI_STAT_INJ_##NAME, EVAL_F_INJ_##NAME, UPD_Z_INJ_##NAME, \
        EVAL_OBS_INJ_##NAME                                                                                   \
  }
// Each entry is named by its macro argument, turned into a string.
const SixRoutineInjector six_routine_list[] = {HOVRIN_SIX(INDMACH1), HOVRIN_SIX(LOAD),   HOVRIN_SIX(SVC_ZV_GENERIC1),
                                               HOVRIN_SIX(INDMACH2), HOVRIN_SIX(RESTLD), HOVRIN_SIX(THEVEQ)};
#undef HOVRIN_SIX

// This kind is passed to the shared helpers, which pick the injector tables and messages with it.
constexpr ModelKind kind = ModelKind::Injector;

// One call of a one-routine injector; t is 0 and omega 1 until a mode that
// uses them sets them.
struct InjCall : ModelArgs {
  std::int32_t injector;
  const fchar<20>& name;
  std::int32_t mode;
  // The position and current outputs point at scratch until a mode sets them, so the model always
  // gets valid pointers.
  std::int32_t* ixpos = &scratch.i;
  std::int32_t* iypos = &scratch.i;
  // sbase stays 0 in modes 1 and 2, which are not given network values.
  double t = 0.0, omega = 1.0, sbase = 0.0;
  std::int32_t bus = 0;
  double vx = 0.0, vy = 0.0;
  double* ix = &scratch.r;
  double* iy = &scratch.r;

  InjCall(std::int32_t u, const fchar<20>& n, std::int32_t md, std::int32_t b)
      : injector(u), name(n), mode(md), bus(b) {}

  // The trailing 20, 10 and 10 pass the character lengths of the name and of each parameter and
  // observable name.
  void operator()(hovrin_inj_model fn) {
    fn(&injector, name.c, &mode, NBX, NBZ, NBDATA, NBPRM, prm, PRMNAME, NBOBS, OBSNAME, ixpos, iypos, EQTYP, EQTC,
       &t, &omega, &sbase, &bus, &vx, &vy, ix, iy, x, z, f, obs, 20, 10, 10);
  }
};

// The one-routine model of a defined injector for modes 2 to 6, null for a
// six-routine model or an unknown name (such an injector never passed mode 1).
hovrin_inj_model defined_model(std::int32_t injector, const fchar<20>& model) {
  if (!unit_in_table(kind, injector, mxinjptr, model)) return nullptr;
  return INJPTR[injector];
}

// The six-routine model of a defined injector whose entry is null.
const SixRoutineInjector* six_routine_of(std::int32_t injector, const fchar<20>& model) {
  // The range is checked before INJPTR is indexed. A non-null entry means a one-routine model, so
  // no six-routine lookup is made.
  if (injector < 1 || injector > mxinjptr || INJPTR[injector] != nullptr) return nullptr;
  return find_six_routine_injector(model);
}

// What the network gives an injector in modes 3 to 6.
struct NetworkValues {
  // The field order t, vx, vy, omega, sbase is the order the brace lists below follow.
  double t, vx, vy, omega, sbase;
};

// Modes 3 to 6: the call with the network's values and the slices;
// `outputs` points the mode's own arguments at the caller's data.
template <class Outputs>
void run_mode(std::int32_t mode, std::int32_t injector, const fchar<20>& model, const fchar<20>& name,
              std::int32_t bus, const NetworkValues& v, double* prm, double* x, std::int32_t* z, Outputs outputs) {
  const hovrin_inj_model fn = defined_model(injector, model);
  if (fn == nullptr) return;
  InjCall call(injector, name, mode, bus);
  // The network values and slices are set before `outputs` runs, and the model is called last.
  call.t = v.t, call.vx = v.vx, call.vy = v.vy, call.omega = v.omega, call.sbase = v.sbase;
  call.slices(prm, x, z);
  outputs(call);
  call(fn);
}

}  // namespace

void EXISTS_INJ_MODEL(const fchar<20>& model, logical& exists) {
  // Only six-routine models count, so the name of a one-routine model gives 0.
  exists = find_six_routine_injector(model) != nullptr ? 1 : 0;
}

void DEF_EQ_INJ_MODEL(std::int32_t injector, const fchar<20>& model, std::int32_t bus, std::int32_t& NBX,
                      std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                      std::vector<fchar<10>>& PRMNAME, InjCurrentPos& pos) {
  // An injector that is not in the table gets nothing set, not even NBX.
  if (!unit_in_table(kind, injector, mxinjptr, model)) return;
  hovrin_inj_model& entry = INJPTR[injector];
  // The entry is cleared before ASSOC_INJ_PTR is called, so that a pointer left by an earlier
  // reading cannot survive a model it no longer finds.
  entry = nullptr;
  ASSOC_INJ_PTR(model, entry);
  if (entry != nullptr) {
    NameBuffer names(prmname_capacity(kind));
    InjCall call(injector, model, 1, bus);
    call.declare_into(NBX, NBZ, NBDATA, NBPRM, names.data());
    call.ixpos = &pos.ix;
    call.iypos = &pos.iy;
    call(entry);
    // The first NBDATA+NBPRM names are copied out of the buffer.
    names.take(NBDATA + NBPRM, model, "parameter names", PRMNAME);
    return;
  }
  // NBX is set to 0 first, so a model found in neither list leaves no states behind.
  NBX = 0;
  if (const SixRoutineInjector* six = find_six_routine_injector(model)) {
    NameBuffer names(prmname_capacity(kind));
    six->def_eq(injector, NBX, NBZ, NBDATA, NBPRM, names.data(), pos.iy, pos.ix);
    names.take(NBDATA + NBPRM, model, "parameter names", PRMNAME);
    return;
  }
  report_model_not_found(kind, model);
}

void DEF_OBS_INJ_MODEL(std::int32_t injector, const fchar<20>& model, std::int32_t bus, std::int32_t& NBOBS,
                       std::vector<fchar<10>>& OBSNAME) {
  // Mode 2 of a one-routine model goes through InjCall with mode 2.
  if (const SixRoutineInjector* six = six_routine_of(injector, model)) {
    NameBuffer names(obsname_capacity);
    six->def_obs(injector, NBOBS, names.data());
    names.take(NBOBS, model, "observable names", OBSNAME);
    return;
  }
  const hovrin_inj_model fn = defined_model(injector, model);
  if (fn == nullptr) return;
  NameBuffer names(obsname_capacity);
  InjCall call(injector, model, 2, bus);
  call.observables_into(NBOBS, names.data());
  call(fn);
  names.take(NBOBS, model, "observable names", OBSNAME);
}

// One-routine models start at the nominal speed, whatever the island's.
void INI_STAT_INJ_MODEL(std::int32_t injector, const fchar<20>& model, const fchar<20>& name, std::int32_t bus,
                        InjCurrentPos pos, double vx, double vy, double* prm, std::int32_t* EQTYP, double* EQTC,
                        double* x, std::int32_t* z, double sbase) {
  // Both kinds start at unit speed. The six-routine form is given 1.0 too.
  if (const SixRoutineInjector* six = six_routine_of(injector, model))
    return six->ini_stat(injector, name, vx, vy, 1.0, prm, EQTYP, x, z, sbase);
  run_mode(3, injector, model, name, bus, {0.0, vx, vy, 1.0, sbase}, prm, x, z, [&](InjCall& c) {
    c.EQTYP = EQTYP, c.EQTC = EQTC;
    // The 1-based positions point the model's current outputs into x. For example, pos.ix = 2
    // writes into x[1].
    c.ix = &x[pos.ix - 1];
    c.iy = &x[pos.iy - 1];
  });
}

void EVAL_F_INJ_MODEL(std::int32_t injector, const fchar<20>& model, const fchar<20>& name, double t,
                      std::int32_t bus, double vx, double vy, double omega, double* prm, double* x, std::int32_t* z,
                      double* f, double sbase) {
  if (const SixRoutineInjector* six = six_routine_of(injector, model))
    return six->eval_f(injector, name, t, bus, vx, vy, omega, prm, x, z, f, sbase);
  run_mode(4, injector, model, name, bus, {t, vx, vy, omega, sbase}, prm, x, z, [&](InjCall& c) { c.f = f; });
}

void UPD_Z_INJ_MODEL(std::int32_t injector, const fchar<20>& model, const fchar<20>& name, double t,
                     std::int32_t bus, double vx, double vy, double omega, double* prm, double* x, std::int32_t* z,
                     std::int32_t* EQTYP, double* EQTC, double sbase) {
  if (const SixRoutineInjector* six = six_routine_of(injector, model))
    return six->upd_z(injector, name, t, vx, vy, omega, prm, x, z, EQTYP, sbase);
  // The six-routine form gets EQTYP but not EQTC.
  run_mode(5, injector, model, name, bus, {t, vx, vy, omega, sbase}, prm, x, z,
           [&](InjCall& c) { c.EQTYP = EQTYP, c.EQTC = EQTC; });
}

void EVAL_OBS_INJ_MODEL(std::int32_t injector, const fchar<20>& model, const fchar<20>& name, double t,
                        std::int32_t bus, double vx, double vy, double omega, double* prm, double* x,
                        std::int32_t* z, double* obs, double sbase) {
  if (const SixRoutineInjector* six = six_routine_of(injector, model))
    return six->eval_obs(injector, name, t, vx, vy, omega, prm, x, z, obs, sbase);
  run_mode(6, injector, model, name, bus, {t, vx, vy, omega, sbase}, prm, x, z, [&](InjCall& c) { c.obs = obs; });
}

// A span over the list, for code that walks all six-routine models.
std::span<const SixRoutineInjector> six_routine_injectors() { return six_routine_list; }

const SixRoutineInjector* find_six_routine_injector(const fchar<20>& model) {
  // Searches six_routine_list by model name; callers treat a null result as not found.
  return find_by_model(six_routine_list, model);
}
