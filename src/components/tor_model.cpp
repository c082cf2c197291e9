/*
 * Dispatches the six modes of a machine's governor ("torque") model: 1 defines states and
 * parameters, 2 observables, 3 initialises, 4 gives residuals, 5 updates discrete variables, 6
 * evaluates observables. DEF_EQ_TOR_MODEL must come first for a machine: it sets TORPTR[machine]
 * through ASSOC_TORQUE_PTR, or leaves it null when the name matches an entry of the six-routine
 * list. Every later entry first takes the six-routine path, which applies when the machine is in
 * range and its entry is null, and otherwise calls the stored routine through TorCall. TorCall
 * packs the long argument list, and arguments a mode does not use point at scratch storage.
 */
#include "components/tor_model.hpp"

#include <string_view>

#include "components/basic_models.hpp"
#include "components/model_dispatch.hpp"

// DEF_EQ_TOR_MODEL resets an entry before it looks the model up, so a redefinition leaves no stale
// routine.
hovrin_tor_model TORPTR[mxtorptr + 1] = {};

namespace {

// The six-routine governors, in the order of comparison.
#define HOVRIN_SIX(MODEL, PART)                                                                              \
  SixRoutineGovernor {                                                                                       \
    MODEL, DEF_EQ_TOR_##PART, DEF_OBS_TOR_##PART, INI_STAT_TOR_##PART, EVAL_F_TOR_##PART, UPD_Z_TOR_##PART,  \
        EVAL_OBS_TOR_##PART                                                                                  \
  }
// The macro pastes PART into the routine names, so "1ST_ORDER" uses the routines ending in
// 1STORDER.
const SixRoutineGovernor six_routine_list[] = {
    HOVRIN_SIX("CONSTANT", CONSTANT), HOVRIN_SIX("1ST_ORDER", 1STORDER),
    HOVRIN_SIX("HYDRO_GENERIC1", HYDRO_GENERIC1), HOVRIN_SIX("THERMAL_GENERIC1", THERMAL_GENERIC1)};
#undef HOVRIN_SIX

// Passed to the shared table checks, capacities and not-found report.
constexpr ModelKind kind = ModelKind::Torque;

// One call of a one-routine governor; t is 0 and the speed 1 until a mode
// that uses them sets them.
struct TorCall : ModelArgs {
  std::int32_t machine;
  const fchar<20>& name;
  std::int32_t mode;
  // Only DEF_EQ_TOR_MODEL points this at the caller's output position; in the other modes the
  // routine writes into scratch.
  std::int32_t* OUTPOS = &scratch.i;
  double t = 0.0, P = 0.0, Tm0 = 0.0, speed = 1.0;

  TorCall(std::int32_t m, const fchar<20>& n, std::int32_t md) : machine(m), name(n), mode(md) {}

  // Every argument is passed by address, so the routine can write counts, names and outputs back.
  void operator()(hovrin_tor_model fn) {
    fn(&machine, name.c, &mode, NBX, NBZ, NBDATA, NBPRM, prm, PRMNAME, NBOBS, OBSNAME, OUTPOS, EQTYP, EQTC, &t, &P,
       &Tm0, &speed, x, z, f, obs, 20, 10, 10);
  }
};

// Null when the machine fails the table check or its entry is null, so callers make no call in
// either case.
hovrin_tor_model defined_model(std::int32_t machine, const fchar<20>& model) {
  if (!unit_in_table(kind, machine, mxtorptr, model)) return nullptr;
  return TORPTR[machine];
}

// The six-routine model of a defined machine whose entry is null.
const SixRoutineGovernor* six_routine_of(std::int32_t machine, const fchar<20>& model) {
  // The explicit range check keeps the TORPTR index valid. A non-null entry means a one-routine
  // model was found, and it is used even if the name also appears in the six-routine list.
  if (machine < 1 || machine > mxtorptr || TORPTR[machine] != nullptr) return nullptr;
  return find_six_routine_governor(model);
}

// Modes 3 to 6: the call with the machine's values and slices; `outputs`
// points the mode's own arguments at the caller's data.
template <class Outputs>
void run_mode(std::int32_t mode, std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t,
              double P, double speed, double* prm, double* x, std::int32_t* z, Outputs outputs) {
  const hovrin_tor_model fn = defined_model(machine, model);
  if (fn == nullptr) return;
  TorCall call(machine, name, mode);
  call.t = t, call.P = P, call.speed = speed;
  // The slices are set before `outputs`, so a mode's own pointers are added afterwards and the
  // routine sees both.
  call.slices(prm, x, z);
  outputs(call);
  call(fn);
}

}  // namespace

void DEF_EQ_TOR_MODEL(std::int32_t machine, const fchar<20>& model, std::int32_t& NBX, std::int32_t& NBZ,
                      std::int32_t& NBDATA, std::int32_t& NBPRM, std::int32_t& OUTPOS,
                      std::vector<fchar<10>>& PRMNAME) {
  // A machine outside the table returns with every output untouched.
  if (!unit_in_table(kind, machine, mxtorptr, model)) return;
  hovrin_tor_model& entry = TORPTR[machine];
  entry = nullptr;
  // NBX is zeroed here, so it stays 0 when no model matches.
  NBX = 0;
  ASSOC_TORQUE_PTR(model, entry);
  if (entry != nullptr) {
    NameBuffer names(prmname_capacity(kind));
    TorCall call(machine, model, 1);
    // Mode 1 writes the counts and the names; call.OUTPOS is then redirected so the output
    // position reaches the caller.
    call.declare_into(NBX, NBZ, NBDATA, NBPRM, names.data());
    call.OUTPOS = &OUTPOS;
    call(entry);
    // NBDATA + NBPRM names are taken, so the data names come before the parameter names.
    names.take(NBDATA + NBPRM, model, "parameter names", PRMNAME);
    return;
  }
  if (const SixRoutineGovernor* six = find_six_routine_governor(model)) {
    NameBuffer names(prmname_capacity(kind));
    six->def_eq(NBX, NBZ, NBDATA, NBPRM, OUTPOS, names.data());
    names.take(NBDATA + NBPRM, model, "parameter names", PRMNAME);
    return;
  }
  // Reached when neither table knows the name; NBX stays 0.
  report_model_not_found(kind, model);
}

void DEF_OBS_TOR_MODEL(std::int32_t machine, const fchar<20>& model, std::int32_t& NBOBS,
                       std::vector<fchar<10>>& OBSNAME) {
  // For a six-routine machine TORPTR is null, so this check must come before defined_model, which
  // would return null.
  if (const SixRoutineGovernor* six = six_routine_of(machine, model)) {
    NameBuffer names(obsname_capacity);
    six->def_obs(NBOBS, names.data());
    names.take(NBOBS, model, "observable names", OBSNAME);
    return;
  }
  const hovrin_tor_model fn = defined_model(machine, model);
  if (fn == nullptr) return;
  NameBuffer names(obsname_capacity);
  TorCall call(machine, model, 2);
  call.observables_into(NBOBS, names.data());
  call(fn);
  names.take(NBOBS, model, "observable names", OBSNAME);
}

void INI_STAT_TOR_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double P, double Tm0,
                        double* prm, std::int32_t* EQTYP, double* EQTC, double* x, std::int32_t* z) {
  if (const SixRoutineGovernor* six = six_routine_of(machine, model))
    return six->ini_stat(name, P, Tm0, prm, EQTYP, x, z);
  // Initialisation runs at t = 0 and speed 1, and only this mode passes Tm0.
  run_mode(3, machine, model, name, 0.0, P, 1.0, prm, x, z, [&](TorCall& c) {
    c.Tm0 = Tm0;
    c.EQTYP = EQTYP, c.EQTC = EQTC;
  });
}

void EVAL_F_TOR_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double P,
                      double speed, double* prm, double* x, std::int32_t* z, double* f) {
  if (const SixRoutineGovernor* six = six_routine_of(machine, model))
    return six->eval_f(name, t, P, speed, prm, x, z, f);
  run_mode(4, machine, model, name, t, P, speed, prm, x, z, [&](TorCall& c) { c.f = f; });
}

void UPD_Z_TOR_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double P,
                     double speed, double* prm, double* x, std::int32_t* z, std::int32_t* EQTYP, double* EQTC) {
  if (const SixRoutineGovernor* six = six_routine_of(machine, model))
    return six->upd_z(name, t, P, speed, prm, x, z, EQTYP);
  run_mode(5, machine, model, name, t, P, speed, prm, x, z, [&](TorCall& c) { c.EQTYP = EQTYP, c.EQTC = EQTC; });
}

void EVAL_OBS_TOR_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double P,
                        double speed, double* prm, double* x, std::int32_t* z, double* obs) {
  if (const SixRoutineGovernor* six = six_routine_of(machine, model))
    return six->eval_obs(name, t, P, speed, prm, x, z, obs);
  run_mode(6, machine, model, name, t, P, speed, prm, x, z, [&](TorCall& c) { c.obs = obs; });
}

std::span<const SixRoutineGovernor> six_routine_governors() { return six_routine_list; }

const SixRoutineGovernor* find_six_routine_governor(const fchar<20>& model) {
  return find_by_model(six_routine_list, model);
}
