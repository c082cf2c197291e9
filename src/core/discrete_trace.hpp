// The discrete-trace line of a discrete-variable change, shared by both
// engines: one 83-character line per changed variable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Kind of unit whose variable changed, and whether the change asks for the
// step to be solved again (Repeat) or not (Limit).
enum class DiscreteKind { exc, tor, udim, twop };
enum class DiscreteTag { repeat, limit };

// "t = " t, the tag, model and unit names, the position of the variable in
// the unit's own block (from 1), the old and the new value.
std::string discrete_trace_line(double t, DiscreteTag tag, DiscreteKind kind, std::string_view model,
                                std::string_view unit, std::int32_t position, std::int32_t old_value,
                                std::int32_t new_value);
