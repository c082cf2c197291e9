#include "components/exc_model.hpp"

#include <string_view>

#include "components/model_dispatch.hpp"

hovrin_exc_model EXCPTR[mxexcptr + 1] = {};

namespace {

// The six-routine exciters, in the order of comparison. None is part of this
// version: a record naming one is refused as not available.
constexpr std::string_view six_routine_exciters[] = {"CONSTANT", "1ST_ORDER", "GENERIC1", "GENERIC2"};

constexpr ModelKind kind = ModelKind::Exciter;

// One call of a one-routine exciter; t is 0 and the speed 1 until a mode
// that uses them sets them.
struct ExcCall : ModelArgs {
  std::int32_t machine;
  const fchar<20>& name;
  std::int32_t mode;
  std::int32_t* OUTPOS = &scratch.i;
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
  if (!unit_in_table(kind, machine, mxexcptr, model)) return nullptr;
  if (EXCPTR[machine] == nullptr && in_name_list(model, six_routine_exciters))
    report_model_not_available(kind, model);
  return EXCPTR[machine];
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
  const hovrin_exc_model fn = defined_model(machine, model);
  if (fn == nullptr) return;
  ExcCall call(machine, name, mode);
  call.t = v.t, call.V = v.V, call.P = v.P, call.Q = v.Q, call.speed = v.speed, call.ifd = v.ifd;
  call.slices(prm, x, z);
  outputs(call);
  call(fn);
}

}  // namespace

void DEF_EQ_EXC_MODEL(std::int32_t machine, const fchar<20>& model, std::int32_t& NBX, std::int32_t& NBZ,
                      std::int32_t& NBDATA, std::int32_t& NBPRM, std::int32_t& OUTPOS,
                      std::vector<fchar<10>>& PRMNAME) {
  if (!unit_in_table(kind, machine, mxexcptr, model)) return;
  hovrin_exc_model& entry = EXCPTR[machine];
  entry = nullptr;
  ASSOC_EXCITER_PTR(model, entry);
  if (entry != nullptr) {
    NameBuffer names(prmname_capacity(kind));
    ExcCall call(machine, model, 1);
    call.declare_into(NBX, NBZ, NBDATA, NBPRM, names.data());
    call.OUTPOS = &OUTPOS;
    call(entry);
    names.take(NBDATA + NBPRM, model, "parameter names", PRMNAME);
    return;
  }
  NBX = 0;
  if (in_name_list(model, six_routine_exciters)) report_model_not_available(kind, model);
  else report_model_not_found(kind, model);
}

void DEF_OBS_EXC_MODEL(std::int32_t machine, const fchar<20>& model, std::int32_t& NBOBS,
                       std::vector<fchar<10>>& OBSNAME) {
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
  run_mode(3, machine, model, name, {0.0, V, P, Q, 1.0, ifd}, prm, x, z, [&](ExcCall& c) {
    c.vf0 = vf0;
    c.EQTYP = EQTYP, c.EQTC = EQTC;
  });
}

void EVAL_F_EXC_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double V,
                      double P, double Q, double speed, double ifd, double* prm, double* x, std::int32_t* z,
                      double* f) {
  run_mode(4, machine, model, name, {t, V, P, Q, speed, ifd}, prm, x, z, [&](ExcCall& c) { c.f = f; });
}

void UPD_Z_EXC_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double V,
                     double P, double Q, double speed, double ifd, double* prm, double* x, std::int32_t* z,
                     std::int32_t* EQTYP, double* EQTC) {
  run_mode(5, machine, model, name, {t, V, P, Q, speed, ifd}, prm, x, z,
           [&](ExcCall& c) { c.EQTYP = EQTYP, c.EQTC = EQTC; });
}

void EVAL_OBS_EXC_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double V,
                        double P, double Q, double speed, double ifd, double* prm, double* x, std::int32_t* z,
                        double* obs) {
  run_mode(6, machine, model, name, {t, V, P, Q, speed, ifd}, prm, x, z, [&](ExcCall& c) { c.obs = obs; });
}
