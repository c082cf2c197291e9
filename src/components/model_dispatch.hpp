// Pieces shared by the five model dispatchers (exc_model, tor_model,
// inj_model, twop_model, dctl_model).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/ftypes.hpp"

enum class ModelKind { Exciter, Torque, Injector, TwoPort, Controller };

// Capacities of the name buffers handed to a model in modes 1 and 2.
constexpr std::int32_t prmname_capacity(ModelKind kind) {
  switch (kind) {
    case ModelKind::Injector: return 200;
    case ModelKind::TwoPort: return 80;
    default: return 100;
  }
}
constexpr std::int32_t obsname_capacity = 100;

// Locations a mode does not use: the model receives one of these and must
// neither read nor write it. One set per call, so concurrent calls share none.
struct ScratchArgs {
  std::int32_t i = 0;
  double r = 0.0;
  std::int32_t iarr[1] = {0};
  double rarr[1] = {0.0};
  fchar<10> name = make_fchar<10>("");
};

// The arguments that the exciter, governor, injector and two-port entry
// points share, each at a scratch location until the dispatcher points it at
// the caller's data for the mode at hand. Not copyable: the pointers refer
// to the object's own scratch.
struct ModelArgs {
  ScratchArgs scratch;
  std::int32_t* NBX = &scratch.i;
  std::int32_t* NBZ = &scratch.i;
  std::int32_t* NBDATA = &scratch.i;
  std::int32_t* NBPRM = &scratch.i;
  double* prm = scratch.rarr;
  char* PRMNAME = scratch.name.c;
  std::int32_t* NBOBS = &scratch.i;
  char* OBSNAME = scratch.name.c;
  std::int32_t* EQTYP = scratch.iarr;
  double* EQTC = scratch.rarr;
  double* x = scratch.rarr;
  std::int32_t* z = scratch.iarr;
  double* f = scratch.rarr;
  double* obs = scratch.rarr;

  ModelArgs() = default;
  ModelArgs(const ModelArgs&) = delete;
  ModelArgs& operator=(const ModelArgs&) = delete;

  // Mode 1: the sizes, and the parameter names into `names`.
  // The sizes start at zero: a model that leaves one unset (one that
  // refuses, a library's model) never hands the caller an undefined count.
  void declare_into(std::int32_t& nbx, std::int32_t& nbz, std::int32_t& nbdata, std::int32_t& nbprm,
                    char* names) {
    nbx = nbz = nbdata = nbprm = 0;
    NBX = &nbx, NBZ = &nbz, NBDATA = &nbdata, NBPRM = &nbprm, PRMNAME = names;
  }
  // Mode 2: the count and the observable names into `names`.
  void observables_into(std::int32_t& nbobs, char* names) { NBOBS = &nbobs, OBSNAME = names; }
  // The unit's parameters, states and discrete variables.
  void slices(double* p, double* states, std::int32_t* discrete) {
    prm = p, x = states, z = discrete;
  }
};

// A blanked buffer of `capacity` names that a model fills in mode 1 or 2;
// take() hands the names the model declared to the caller, sized by the count.
class NameBuffer {
 public:
  explicit NameBuffer(std::int32_t capacity) : names_(static_cast<std::size_t>(capacity), make_fchar<10>("")) {}
  char* data() { return names_.empty() ? nullptr : names_.front().c; }
  // False when the model stopped, or, after a stop naming the model, when
  // the count is negative or larger than the buffer.
  bool take(std::int32_t count, const fchar<20>& model, std::string_view what, std::vector<fchar<10>>& out) const;

 private:
  std::vector<fchar<10>> names_;
};

// True when `model` equals one of `names`, blank-padded and case-sensitive.
bool in_name_list(const fchar<20>& model, std::span<const std::string_view> names);

// The mode-1 miss of a dispatcher: a stop with the model name as caller and
// an empty text, then the kind's line on the log.
void report_model_not_found(ModelKind kind, const fchar<20>& model);
// False, after a stop, when `unit` is outside 1..capacity of the pointer table.
bool unit_in_table(ModelKind kind, std::int32_t unit, std::int32_t capacity, const fchar<20>& model);
