#include "components/tor_model.hpp"

#include <string_view>

#include "components/model_dispatch.hpp"

hovrin_tor_model TORPTR[mxtorptr + 1] = {};

namespace {

// The six-routine governors, in the order of comparison. None is part of this
// version: a record naming one is refused as not available.
constexpr std::string_view six_routine_governors[] = {"CONSTANT", "1ST_ORDER", "HYDRO_GENERIC1",
                                                      "THERMAL_GENERIC1"};

constexpr ModelKind kind = ModelKind::Torque;

// One call of a one-routine governor; t is 0 and the speed 1 until a mode
// that uses them sets them.
struct TorCall : ModelArgs {
  std::int32_t machine;
  const fchar<20>& name;
  std::int32_t mode;
  std::int32_t* OUTPOS = &scratch.i;
  double t = 0.0, P = 0.0, Tm0 = 0.0, speed = 1.0;

  TorCall(std::int32_t m, const fchar<20>& n, std::int32_t md) : machine(m), name(n), mode(md) {}

  void operator()(hovrin_tor_model fn) {
    fn(&machine, name.c, &mode, NBX, NBZ, NBDATA, NBPRM, prm, PRMNAME, NBOBS, OBSNAME, OUTPOS, EQTYP, EQTC, &t, &P,
       &Tm0, &speed, x, z, f, obs, 20, 10, 10);
  }
};

hovrin_tor_model defined_model(std::int32_t machine, const fchar<20>& model) {
  if (!unit_in_table(kind, machine, mxtorptr, model)) return nullptr;
  if (TORPTR[machine] == nullptr && in_name_list(model, six_routine_governors))
    report_model_not_available(kind, model);
  return TORPTR[machine];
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
  call.slices(prm, x, z);
  outputs(call);
  call(fn);
}

}  // namespace

void DEF_EQ_TOR_MODEL(std::int32_t machine, const fchar<20>& model, std::int32_t& NBX, std::int32_t& NBZ,
                      std::int32_t& NBDATA, std::int32_t& NBPRM, std::int32_t& OUTPOS,
                      std::vector<fchar<10>>& PRMNAME) {
  if (!unit_in_table(kind, machine, mxtorptr, model)) return;
  hovrin_tor_model& entry = TORPTR[machine];
  entry = nullptr;
  NBX = 0;
  ASSOC_TORQUE_PTR(model, entry);
  if (entry != nullptr) {
    NameBuffer names(prmname_capacity(kind));
    TorCall call(machine, model, 1);
    call.declare_into(NBX, NBZ, NBDATA, NBPRM, names.data());
    call.OUTPOS = &OUTPOS;
    call(entry);
    names.take(NBDATA + NBPRM, model, "parameter names", PRMNAME);
    return;
  }
  if (in_name_list(model, six_routine_governors)) report_model_not_available(kind, model);
  else report_model_not_found(kind, model);
}

void DEF_OBS_TOR_MODEL(std::int32_t machine, const fchar<20>& model, std::int32_t& NBOBS,
                       std::vector<fchar<10>>& OBSNAME) {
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
  run_mode(3, machine, model, name, 0.0, P, 1.0, prm, x, z, [&](TorCall& c) {
    c.Tm0 = Tm0;
    c.EQTYP = EQTYP, c.EQTC = EQTC;
  });
}

void EVAL_F_TOR_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double P,
                      double speed, double* prm, double* x, std::int32_t* z, double* f) {
  run_mode(4, machine, model, name, t, P, speed, prm, x, z, [&](TorCall& c) { c.f = f; });
}

void UPD_Z_TOR_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double P,
                     double speed, double* prm, double* x, std::int32_t* z, std::int32_t* EQTYP, double* EQTC) {
  run_mode(5, machine, model, name, t, P, speed, prm, x, z, [&](TorCall& c) { c.EQTYP = EQTYP, c.EQTC = EQTC; });
}

void EVAL_OBS_TOR_MODEL(std::int32_t machine, const fchar<20>& model, const fchar<20>& name, double t, double P,
                        double speed, double* prm, double* x, std::int32_t* z, double* obs) {
  run_mode(6, machine, model, name, t, P, speed, prm, x, z, [&](TorCall& c) { c.obs = obs; });
}
