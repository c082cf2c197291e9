/*
 * Routes every exciter operation of a machine to its model. Mode 1 (DEF_EQ_EXC_MODEL) asks
 * ASSOC_EXCITER_PTR for a one-routine entry point and stores it in EXCPTR. Failing that, it looks
 * the name up in the six-routine list, and otherwise it reports the model missing. Modes 2 to 6
 * call the six-routine model directly when the machine's entry is null and its name is listed.
 * Otherwise they call the stored entry through ExcCall, with their mode number. EXCPTR is the only
 * state shared between calls, so mode 1 must run for a machine before any later mode.
 */
#include "components/exc_model.hpp"

#include <string_view>

#include "components/basic_models.hpp"
#include "components/model_dispatch.hpp"

// Zero-initialised, so a machine that never got an entry reads as null; index 0 is unused.
hovrin_exc_model EXCPTR[mxexcptr + 1] = {};

namespace {

// The six-routine exciters, in the order of comparison.
#define HOVRIN_SIX(MODEL, PART)                                                                              \
  SixRoutineExciter {                                                                                        \
    MODEL, DEF_EQ_EXC_##PART, DEF_OBS_EXC_##PART, INI_STAT_EXC_##PART, EVAL_F_EXC_##PART, UPD_Z_EXC_##PART,  \
        EVAL_OBS_EXC_##PART                                                                                  \
  }
// A record's model name is matched against the first field of each entry.
const SixRoutineExciter six_routine_list[] = {HOVRIN_SIX("CONSTANT", CONSTANT), HOVRIN_SIX("1ST_ORDER", 1STORDER),
                                              HOVRIN_SIX("GENERIC1", GENERIC1), HOVRIN_SIX("GENERIC2", GENERIC2)};
#undef HOVRIN_SIX

constexpr ModelKind kind = ModelKind::Exciter;

// One call of a one-routine exciter; t is 0 and the speed 1 until a mode
// that uses them sets them.
struct ExcCall : ModelArgs {
  std::int32_t machine;
  const fchar<20>& name;
  std::int32_t mode;
  // Points at a scratch slot so that every mode hands the model a valid pointer; mode 1 repoints
  // it at the caller's OUTPOS.
  std::int32_t* OUTPOS = &scratch.i;
  // vf0 is set only by mode 3; every other mode passes 0.
  double t = 0.0, V = 0.0, P = 0.0, Q = 0.0, speed = 1.0, ifd = 0.0, vf0 = 0.0;

  ExcCall(std::int32_t m, const fchar<20>& n, std::int32_t md) : machine(m), name(n), mode(md) {}

  void operator()(hovrin_exc_model fn) {
    fn(&machine, name.c, &mode, NBX, NBZ, NBDATA, NBPRM, prm, PRMNAME, NBOBS, OBSNAME, OUTPOS, EQTYP, EQTC, &t,
       &V, &P, &Q, &speed, &ifd, &vf0, x, z, f, obs, 20, 10, 10);
  }
};

// The model of a defined machine for modes 2 to 6: its entry point, or null
// after reporting a six-routine model; null without a report when the name
// is unknown (such a machine never passed mode 1).
hovrin_exc_model defined_model(std::int32_t machine, const fchar<20>& model) {
  // A failed table check yields null, which every caller treats as "do nothing".
  if (!unit_in_table(kind, machine, mxexcptr, model)) return nullptr;
  return EXCPTR[machine];
}

// The six-routine model of a defined machine whose entry is null.
const SixRoutineExciter* six_routine_of(std::int32_t machine, const fchar<20>& model) {
  // A non-null entry means a one-routine model, so null is returned here and run_mode handles that
  // machine instead.
  if (machine < 1 || machine > mxexcptr || EXCPTR[machine] != nullptr) return nullptr;
  return find_six_routine_exciter(model);
}

// What the machine gives its exciter in modes 3 to 6.
struct MachineValues {
  double t, V, P, Q, speed, ifd;
};

// Modes 3 to 6: the call with the machine's values and slices; `outputs`
// points the mode's own arguments at the caller's data.
template <class Outputs>
void run_mode(std::int32_t mode, std::int32_t machine, const fchar<20>& model, const fchar<20>& name,
              const MachineValues& v, double* prm, double* x, std::int32_t* z, Outputs outputs) {
  // Called only after six_routine_of has returned null, so a null entry here means no model was
  // ever found for this name.
  const hovrin_exc_model fn = defined_model(machine, model);
  if (fn == nullptr) return;
  ExcCall call(machine, name, mode);
  call.t = v.t, call.V = v.V, call.P = v.P, call.Q = v.Q, call.speed = v.speed, call.ifd = v.ifd;
  // The machine's slices are set before `outputs` runs, so the mode-specific pointers are added on
  // top of them and do not replace them.
  call.slices(prm, x, z);
  outputs(call);
  call(fn);
}

}  // namespace

void DEF_EQ_EXC_MODEL(std::int32_t machine, const fchar<20>& model, std::int32_t& NBX, std::int32_t& NBZ,
                      std::int32_t& NBDATA, std::int32_t& NBPRM, std::int32_t& OUTPOS,
                      std::vector<fchar<10>>& PRMNAME) {
  // Clearing the entry before association keeps a redefined machine from reusing an older model's
  // pointer. A failed association leaves it null, which later modes read as "six-routine or none".
  if (!unit_in_table(kind, machine, mxexcptr, model)) return;
  hovrin_exc_model& entry = EXCPTR[machine];
  entry = nullptr;
  ASSOC_EXCITER_PTR(model, entry);
  if (entry != nullptr) {
    NameBuffer names(prmname_capacity(kind));
    // No machine name is passed in mode 1, so the model name fills the name slot.
    ExcCall call(machine, model, 1);
    call.declare_into(NBX, NBZ, NBDATA, NBPRM, names.data());
    call.OUTPOS = &OUTPOS;
    call(entry);
    // Copies the NBDATA + NBPRM names the model wrote into PRMNAME.
    names.take(NBDATA + NBPRM, model, "parameter names", PRMNAME);
    return;
  }
  // Only NBX is cleared before the six-routine definition; the other counts are left to def_eq.
  NBX = 0;
  if (const SixRoutineExciter* six = find_six_routine_exciter(model)) {
    NameBuffer names(prmname_capacity(kind));
    six->def_eq(NBX, NBZ, NBDATA, NBPRM, OUTPOS, names.data());
    names.take(NBDATA + NBPRM, model, "parameter names", PRMNAME);
    return;
  }
  // The entry stays null, and later modes find no six-routine match, so this machine is skipped
  // from then on.
  report_model_not_found(kind, model);
}

void DEF_OBS_EXC_MODEL(std::int32_t machine, const fchar<20>& model, std::int32_t& NBOBS,
                       std::vector<fchar<10>>& OBSNAME) {
  // Checked first, because defined_model would return this machine's null entry and the call would
  // be lost.
  if (const SixRoutineExciter* six = six_routine_of(machine, model)) {
    NameBuffer names(obsname_capacity);
    six->def_obs(NBOBS, names.data());
    names.take(NBOBS, model, "observable names", OBSNAME);
    return;
  }
  const hovrin_exc_model fn = defined_model(machine, model);
  if (fn == nullptr) return;
  NameBuffer names(obsname_capacity);
  ExcCall call(machine, model, 2);
  call.observables_into(NBOBS, names.data());
  call(fn);
  names.take(NBOBS, model, "observable names", OBSNAME);
}

void INI_STAT_EXC_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double V, double P,
                        double Q, double ifd, double vf0, double* prm, std::int32_t* EQTYP, double* EQTC, double* x,
                        std::int32_t* z) {
  if (const SixRoutineExciter* six = six_routine_of(machine, model))
    return six->ini_stat(machine, name, V, P, Q, ifd, vf0, prm, EQTYP, x, z);
  // Initialisation runs at t = 0 with speed 1, as this mode has no time or speed of its own.
  run_mode(3, machine, model, name, {0.0, V, P, Q, 1.0, ifd}, prm, x, z, [&](ExcCall& c) {
    c.vf0 = vf0;
    c.EQTYP = EQTYP, c.EQTC = EQTC;
  });
}

void EVAL_F_EXC_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double V,
                      double P, double Q, double speed, double ifd, double* prm, double* x, std::int32_t* z,
                      double* f) {
  if (const SixRoutineExciter* six = six_routine_of(machine, model))
    return six->eval_f(machine, name, t, V, P, Q, speed, ifd, prm, x, z, f);
  run_mode(4, machine, model, name, {t, V, P, Q, speed, ifd}, prm, x, z, [&](ExcCall& c) { c.f = f; });
}

void UPD_Z_EXC_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double V,
                     double P, double Q, double speed, double ifd, double* prm, double* x, std::int32_t* z,
                     std::int32_t* EQTYP, double* EQTC) {
  if (const SixRoutineExciter* six = six_routine_of(machine, model))
    return six->upd_z(machine, name, t, V, P, Q, speed, ifd, prm, x, z, EQTYP);
  run_mode(5, machine, model, name, {t, V, P, Q, speed, ifd}, prm, x, z,
           [&](ExcCall& c) { c.EQTYP = EQTYP, c.EQTC = EQTC; });
}

void EVAL_OBS_EXC_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double V,
                        double P, double Q, double speed, double ifd, double* prm, double* x, std::int32_t* z,
                        double* obs) {
  if (const SixRoutineExciter* six = six_routine_of(machine, model))
    return six->eval_obs(machine, name, t, V, P, Q, speed, ifd, prm, x, z, obs);
  run_mode(6, machine, model, name, {t, V, P, Q, speed, ifd}, prm, x, z, [&](ExcCall& c) { c.obs = obs; });
}

std::span<const SixRoutineExciter> six_routine_exciters() { return six_routine_list; }

// Returns null when no six-routine exciter has this model name.
const SixRoutineExciter* find_six_routine_exciter(const fchar<20>& model) {
  return find_by_model(six_routine_list, model);
}
