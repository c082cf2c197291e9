/*
 * Dispatches the six modes of a two-port's one-routine model, kept in TWOPPTR by two-port number.
 * DEF_EQ_TWOP_MODEL must run first: it resolves the name with ASSOC_TWOP_PTR and, unlike the
 * governor dispatcher, has no six-routine fallback, so an unknown name is reported at once. Modes
 * 1 and 2 pass only the two end buses. Mode 1 also receives the positions of the four end currents
 * in the states, and modes 3, 5 and 6 point the routine's current arguments at those states.
 */
#include "components/twop_model.hpp"

#include "components/model_dispatch.hpp"

// Null until DEF_EQ_TWOP_MODEL finds a routine.
hovrin_twop_model TWOPPTR[mxtwopptr + 1] = {};

namespace {

constexpr ModelKind kind = ModelKind::TwoPort;

// One call of a one-routine two-port; t is 0 until a mode that uses it sets it.
struct TwopCall : ModelArgs {
  std::int32_t twoport;
  const fchar<20>& name;
  std::int32_t mode;
  TwopEnds ends;
  // Only mode 1 points these at the caller's TwopCurrentPos.
  std::int32_t* iy1pos = &scratch.i;
  std::int32_t* ix1pos = &scratch.i;
  std::int32_t* iy2pos = &scratch.i;
  std::int32_t* ix2pos = &scratch.i;
  double t = 0.0;
  // Only currents_at moves these off scratch, so in mode 4 the routine's current writes land in
  // scratch.
  double* ix1 = &scratch.r;
  double* iy1 = &scratch.r;
  double* ix2 = &scratch.r;
  double* iy2 = &scratch.r;

  TwopCall(std::int32_t u, const fchar<20>& n, std::int32_t md, const TwopEnds& e)
      : twoport(u), name(n), mode(md), ends(e) {}

  // In modes 1 and 2 only the buses count, and the speeds are nominal.
  void definition_ends() {
    // ends is copied before the reset, because the reset clears the buses too.
    const TwopEnds given = ends;
    ends = TwopEnds{};
    ends.bus1 = given.bus1;
    ends.bus2 = given.bus2;
  }

  void currents_at(const TwopCurrentPos& pos) {
    // The positions are 1-based. With the standard positions ix1 = 1, iy1 = 2, ix2 = 3, iy2 = 4,
    // this gives &x[0], &x[1], &x[2], &x[3]. x must already be set by slices.
    ix1 = &x[pos.ix1 - 1];
    iy1 = &x[pos.iy1 - 1];
    ix2 = &x[pos.ix2 - 1];
    iy2 = &x[pos.iy2 - 1];
  }

  void operator()(hovrin_twop_model fn) {
    fn(&twoport, name.c, &mode, NBX, NBZ, NBDATA, NBPRM, prm, PRMNAME, NBOBS, OBSNAME, iy1pos, ix1pos, iy2pos,
       ix2pos, EQTYP, EQTC, &t, &ends.omega1, &ends.omega2, &ends.sbase1, &ends.sbase2, &ends.bus1, &ends.bus2,
       &ends.vx1, &ends.vy1, &ends.vx2, &ends.vy2, ix1, iy1, ix2, iy2, x, z, f, obs, 20, 10, 10);
  }
};

hovrin_twop_model defined_model(std::int32_t twoport, const fchar<20>& model) {
  if (!unit_in_table(kind, twoport, mxtwopptr, model)) return nullptr;
  return TWOPPTR[twoport];
}

// Modes 3 to 6: the call with the ends' values and the slices; `outputs`
// points the mode's own arguments at the caller's data.
template <class Outputs>
void run_mode(std::int32_t mode, std::int32_t twoport, const fchar<20>& model, const fchar<20>& name, double t,
              const TwopEnds& ends, double* prm, double* x, std::int32_t* z, Outputs outputs) {
  const hovrin_twop_model fn = defined_model(twoport, model);
  if (fn == nullptr) return;
  TwopCall call(twoport, name, mode, ends);
  call.t = t;
  call.slices(prm, x, z);
  outputs(call);
  call(fn);
}

}  // namespace

void DEF_EQ_TWOP_MODEL(std::int32_t twoport, const fchar<20>& model, const TwopEnds& ends, std::int32_t& NBX,
                       std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
                       std::vector<fchar<10>>& PRMNAME, TwopCurrentPos& pos) {
  if (!unit_in_table(kind, twoport, mxtwopptr, model)) return;
  hovrin_twop_model& entry = TWOPPTR[twoport];
  // The entry is reset first, so a name that is no longer found leaves no old routine behind.
  entry = nullptr;
  ASSOC_TWOP_PTR(model, entry);
  if (entry == nullptr) {
    // NBX is cleared only here, when no routine is found.
    NBX = 0;
    report_model_not_found(kind, model);
    return;
  }
  NameBuffer names(prmname_capacity(kind));
  TwopCall call(twoport, model, 1, ends);
  call.definition_ends();
  call.declare_into(NBX, NBZ, NBDATA, NBPRM, names.data());
  // The routine writes the four current positions straight into pos, which later modes pass back.
  call.iy1pos = &pos.iy1;
  call.ix1pos = &pos.ix1;
  call.iy2pos = &pos.iy2;
  call.ix2pos = &pos.ix2;
  call(entry);
  names.take(NBDATA + NBPRM, model, "parameter names", PRMNAME);
}

void DEF_OBS_TWOP_MODEL(std::int32_t twoport, const fchar<20>& model, const TwopEnds& ends, std::int32_t& NBOBS,
                        std::vector<fchar<10>>& OBSNAME) {
  const hovrin_twop_model fn = defined_model(twoport, model);
  if (fn == nullptr) return;
  NameBuffer names(obsname_capacity);
  TwopCall call(twoport, model, 2, ends);
  call.definition_ends();
  call.observables_into(NBOBS, names.data());
  call(fn);
  names.take(NBOBS, model, "observable names", OBSNAME);
}

void INI_STAT_TWOP_MODEL(std::int32_t twoport, const fchar<20>& model, const fchar<20>& name, const TwopEnds& ends,
                         TwopCurrentPos pos, double* prm, std::int32_t* EQTYP, double* EQTC, double* x,
                         std::int32_t* z) {
  // Initialisation runs at t = 0, and the currents are placed at the states that mode 1 reported.
  run_mode(3, twoport, model, name, 0.0, ends, prm, x, z, [&](TwopCall& c) {
    c.EQTYP = EQTYP, c.EQTC = EQTC;
    c.currents_at(pos);
  });
}

void EVAL_F_TWOP_MODEL(std::int32_t twoport, const fchar<20>& model, const fchar<20>& name, double t,
                       const TwopEnds& ends, double* prm, double* x, std::int32_t* z, double* f) {
  // Residuals get no current pointers, only f.
  run_mode(4, twoport, model, name, t, ends, prm, x, z, [&](TwopCall& c) { c.f = f; });
}

void UPD_Z_TWOP_MODEL(std::int32_t twoport, const fchar<20>& model, const fchar<20>& name, double t,
                      const TwopEnds& ends, TwopCurrentPos pos, double* prm, double* x, std::int32_t* z,
                      std::int32_t* EQTYP, double* EQTC) {
  run_mode(5, twoport, model, name, t, ends, prm, x, z, [&](TwopCall& c) {
    c.EQTYP = EQTYP, c.EQTC = EQTC;
    c.currents_at(pos);
  });
}

void EVAL_OBS_TWOP_MODEL(std::int32_t twoport, const fchar<20>& model, const fchar<20>& name, double t,
                         const TwopEnds& ends, TwopCurrentPos pos, double* prm, double* x, std::int32_t* z,
                         double* obs) {
  run_mode(6, twoport, model, name, t, ends, prm, x, z, [&](TwopCall& c) {
    c.obs = obs;
    c.currents_at(pos);
  });
}
