// The controllers of a pass in groups that share no equipment.
//
// Two controllers whose updates touch one item (dctl::Equipment: a branch,
// a unit, a shunt, a sub-network's flags, the end flag), one of them
// writing it, give different results in a different order; controllers
// linked through such items, directly or by a chain, form one group. The
// decomposed engine's parallel pass hands whole groups to its members and
// runs each group in record order, so it gives the results of the plain
// loop in record order whatever the team.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct ControllerGroups {
  // Group g (0 .. count() - 1) holds the controllers members[first[g]] ..
  // members[first[g + 1] - 1], in increasing number; the groups come in the
  // order of their first controllers.
  std::vector<std::int32_t> first;
  std::vector<std::int32_t> members;

  std::int32_t count() const { return first.empty() ? 0 : static_cast<std::int32_t>(first.size()) - 1; }
  std::span<const std::int32_t> group(std::int32_t g) const {
    return {members.data() + first[g], static_cast<std::size_t>(first[g + 1] - first[g])};
  }
};

// The groups of controllers 1 .. NBDCTL as their models and working
// variables stand now.
void group_controllers(ControllerGroups& out);
