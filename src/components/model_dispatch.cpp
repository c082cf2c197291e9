/*
 * Gives the model dispatchers their common naming, checks and stop messages. Each check that fails
 * stops with write_msg_and_stop, giving the trimmed model name as the caller, and then returns
 * false.
 */
#include "components/model_dispatch.hpp"

#include <string>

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
  // Reached only for a value outside the five enumerators.
  return "";
}

}  // namespace

bool NameBuffer::take(std::int32_t count, const fchar<20>& model, std::string_view what,
                      std::vector<fchar<10>>& out) const {
  // A model that stopped in its definition declared nothing to take.
  if (SETTINGS_mp_ERROR_FLAG) return false;
  // The negative test comes first, so the cast to size_t only ever sees a nonnegative count. With
  // a capacity of 100, a count of 120 stops here.
  if (count < 0 || static_cast<std::size_t>(count) > names_.size()) {
    write_msg_and_stop(model.trim(), "The model declares " + std::to_string(count) + " " + std::string(what) +
                                         ", the interface allows at most " + std::to_string(names_.size()));
    return false;
  }
  // Copies the first count names. Slots the model left unfilled keep their blank padding.
  out.assign(names_.begin(), names_.begin() + count);
  return true;
}

bool in_name_list(const fchar<20>& model, std::span<const std::string_view> names) {
  for (std::string_view n : names)
    if (model == n) return true;
  return false;
}

void report_model_not_found(ModelKind kind, const fchar<20>& model) {
  // Two-ports get their own wording; the other kinds name the kind.
  write_msg_and_stop_detail(model.trim(), kind == ModelKind::TwoPort
                                               ? std::string("Two-port model unknown")
                                               : std::string(kind_word(kind)) + " model not found in definition");
}

bool unit_in_table(ModelKind kind, std::int32_t unit, std::int32_t capacity, const fchar<20>& model) {
  // Pointer tables are 1-based, so unit 0 and anything above capacity are refused.
  if (unit >= 1 && unit <= capacity) return true;
  write_msg_and_stop(model.trim(), std::string(kind_word(kind)) + " model called for unit " + std::to_string(unit) +
                                       ", outside 1 to " + std::to_string(capacity));
  return false;
}
