// The frame's helpers shared by the one-routine exciter models.
#include "exc_family.hpp"

#include <string>

#include "core/ftypes.hpp"
#include "core/messages.hpp"

namespace exc {

NameWriter& NameWriter::operator()(std::string_view name) {
  reinterpret_cast<fchar<10>*>(out_)->assign(name);  // longer names keep their first ten characters
  out_ += 10;
  return *this;
}

bool Args::nonzero(double value, std::string_view parameter) const {
  if (value != 0.0) return true;
  write_msg_and_stop(model, "Machine " + std::string(rtrim(machine)) + ": parameter " + std::string(parameter) +
                                " of the exciter is zero, and the model divides by it");
  return false;
}

}  // namespace exc
