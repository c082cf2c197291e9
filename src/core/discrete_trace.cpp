/*
 * Builds one 83-column trace line. The tag is picked from the kind and from repeat or limit. The
 * model and unit names are padded to 20 columns, and ff fields print t, the position and the old
 * and new values.
 */
#include "core/discrete_trace.hpp"

#include "core/fformat.hpp"
#include "core/ftypes.hpp"

namespace {

// Every tag is exactly ten characters wide.
const char* tag_text(DiscreteTag tag, DiscreteKind kind) {
  const bool rep = tag == DiscreteTag::repeat;
  switch (kind) {
    case DiscreteKind::exc: return rep ? " REP EXC  " : " LIM EXC  ";
    case DiscreteKind::tor: return rep ? " REP TOR  " : " LIM TOR  ";
    case DiscreteKind::udim: return rep ? " REP UDIM " : " LIM UDIM ";
    case DiscreteKind::twop: return rep ? " REP TWOP " : " LIM TWOP ";
  }
  // Reached only for a kind outside the four enumerators, which makes the line ten columns short.
  return "";
}

// Left-aligned in exactly 20 characters.
std::string name20(std::string_view s) { return fpad(s, 20); }

}  // namespace

std::string discrete_trace_line(double t, DiscreteTag tag, DiscreteKind kind, std::string_view model,
                                std::string_view unit, std::int32_t position, std::int32_t old_value,
                                std::int32_t new_value) {
  // 4 + 9 + 10 + 20 + 1 + 20 + 1 + 4 + 1 + 6 + 1 + 6 = 83 columns. A value too wide for its field
  // prints asterisks at the field's width.
  return "t = " + ff::F(t, 9, 4) + tag_text(tag, kind) + name20(model) + " " + name20(unit) + " " +
         ff::I(position, 4) + " " + ff::I(old_value, 6) + " " + ff::I(new_value, 6);
}
