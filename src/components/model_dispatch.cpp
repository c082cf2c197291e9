#include "components/model_dispatch.hpp"

#include <string>

#include "components/builtin_models.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"

namespace {

std::string_view kind_word(ModelKind kind) {
  switch (kind) {
    case ModelKind::Exciter: return "Exciter";
    case ModelKind::Torque: return "Torque";
    case ModelKind::Injector: return "Injector";
    case ModelKind::TwoPort: return "Two-port";
    case ModelKind::Controller: return "DCTL";
  }
  return "";
}

}  // namespace

bool NameBuffer::take(std::int32_t count, const fchar<20>& model, std::string_view what,
                      std::vector<fchar<10>>& out) const {
  // A model that stopped in its definition declared nothing to take.
  if (SETTINGS_mp_ERROR_FLAG) return false;
  if (count < 0 || static_cast<std::size_t>(count) > names_.size()) {
    write_msg_and_stop(model.trim(), "The model declares " + std::to_string(count) + " " + std::string(what) +
                                         ", the interface allows at most " + std::to_string(names_.size()));
    return false;
  }
  out.assign(names_.begin(), names_.begin() + count);
  return true;
}

bool in_name_list(const fchar<20>& model, std::span<const std::string_view> names) {
  for (std::string_view n : names)
    if (model == n) return true;
  return false;
}

void report_model_not_found(ModelKind kind, const fchar<20>& model) {
  write_msg_and_stop(model.trim(), "");
  switch (kind) {
    case ModelKind::TwoPort: write_log_line("Two-port model unknown"); break;
    default: write_log_line(std::string(kind_word(kind)) + " model not found in definition"); break;
  }
}

void report_model_not_available(ModelKind kind, const fchar<20>& model) {
  write_msg_and_stop(model.trim(), std::string(kind_word(kind)) + " model " + model.str() +
                                       " is not available in this version");
}

bool unit_in_table(ModelKind kind, std::int32_t unit, std::int32_t capacity, const fchar<20>& model) {
  if (unit >= 1 && unit <= capacity) return true;
  write_msg_and_stop(model.trim(), std::string(kind_word(kind)) + " model called for unit " + std::to_string(unit) +
                                       ", outside 1 to " + std::to_string(capacity));
  return false;
}

// Stand-ins of the listed models not in this version. Whatever the mode, they
// take the path of an unknown model, so no caller goes on with made-up values.
namespace {

void exc_not_built(HOVRIN_EXC_MODEL_ARGS) {
  if (*mode == 1) *NBX = 0;
  report_model_not_found(ModelKind::Exciter, make_fchar<20>(std::string_view(name, name_len)));
}

void inj_not_built(const std::int32_t*, const char* name, const std::int32_t* mode, std::int32_t* NBX,
                   std::int32_t*, std::int32_t*, std::int32_t*, double*, char*, std::int32_t*, char*, std::int32_t*,
                   std::int32_t*, std::int32_t*, double*, const double*, const double*, const double*,
                   const std::int32_t*, const double*, const double*, double*, double*, double*, std::int32_t*,
                   double*, double*, std::size_t name_len, std::size_t, std::size_t) {
  if (*mode == 1) *NBX = 0;
  report_model_not_found(ModelKind::Injector, make_fchar<20>(std::string_view(name, name_len)));
}

void twop_not_built(const std::int32_t*, const char* name, const std::int32_t* mode, std::int32_t* NBX,
                    std::int32_t*, std::int32_t*, std::int32_t*, double*, char*, std::int32_t*, char*,
                    std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*, double*,
                    const double*, const double*, const double*, const double*, const double*,
                    const std::int32_t*, const std::int32_t*, const double*, const double*, const double*,
                    const double*, double*, double*, double*, double*, double*, std::int32_t*, double*, double*,
                    std::size_t name_len, std::size_t, std::size_t) {
  if (*mode == 1) *NBX = 0;
  report_model_not_found(ModelKind::TwoPort, make_fchar<20>(std::string_view(name, name_len)));
}

void dctl_not_built(const std::int32_t*, const char* model, const std::int32_t*, const char*, const char*, double*,
                    const std::int32_t*, std::int32_t*, char*, std::int32_t*, char*, const double*, double*,
                    std::size_t model_len, std::size_t, std::size_t, std::size_t, std::size_t) {
  report_model_not_found(ModelKind::Controller, make_fchar<20>(std::string_view(model, model_len)));
}

}  // namespace

const hovrin_exc_model exc_model_not_built = exc_not_built;
const hovrin_inj_model inj_model_not_built = inj_not_built;
const hovrin_twop_model twop_model_not_built = twop_not_built;
const hovrin_dctl_model dctl_model_not_built = dctl_not_built;
