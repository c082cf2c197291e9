/*
 * Splits the controllers into groups with a union-find. Each controller is joined to the first
 * earlier controller that named the same equipment key. The groups are then listed in the compact
 * first/members form, ordered by their lowest member, with the members of each group in increasing
 * number.
 */
#include "components/dctl_groups.hpp"

#include <numeric>
#include <unordered_map>

#include "components/dctl.hpp"
#include "components/dctl_common.hpp"
#include "components/dctl_model.hpp"

namespace {

// Union of sets by their roots, the smaller number becoming the root.
struct Sets {
  std::vector<std::int32_t> parent;
  explicit Sets(std::int32_t n) : parent(static_cast<std::size_t>(n) + 1) {
    std::iota(parent.begin(), parent.end(), 0);
  }
  std::int32_t root(std::int32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  void join(std::int32_t a, std::int32_t b) {
    a = root(a);
    b = root(b);
    if (a < b) parent[b] = a;
    else if (b < a) parent[a] = b;
  }
};

}  // namespace

void group_controllers(ControllerGroups& out) {
  const std::int32_t n = NBDCTL;
  out.first.clear();
  out.members.clear();
  if (n < 1) return;
  Sets sets(n);
  std::unordered_map<std::int64_t, std::int32_t> first_user;
  dctl::Equipment e;
  bool anything = false;
  for (std::int32_t i = 1; i <= n; ++i) {
    e.clear();
    controller_equipment(i, e);
    anything = anything || e.touches_anything();
    for (const std::int64_t key : e.keys()) {
      // Joining each later user to the first user of a key is enough: joins are transitive, so
      // every user of the key ends in one set.
      const auto [it, fresh] = first_user.emplace(key, i);
      if (!fresh) sets.join(it->second, i);
    }
  }
  // One controller that may touch anything merges all controllers into a single group.
  if (anything)
    for (std::int32_t i = 2; i <= n; ++i) sets.join(1, i);
  // Each root is its group's first controller: numbering the groups as
  // their roots come keeps them in that order.
  std::vector<std::int32_t> group_of(static_cast<std::size_t>(n) + 1, -1), size;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t r = sets.root(i);
    if (group_of[r] < 0) {
      group_of[r] = static_cast<std::int32_t>(size.size());
      size.push_back(0);
    }
    ++size[group_of[r]];
  }
  out.first.assign(size.size() + 1, 0);
  for (std::size_t g = 0; g < size.size(); ++g) out.first[g + 1] = out.first[g] + size[g];
  out.members.assign(static_cast<std::size_t>(n), 0);
  // next[g] is group g's write position; because i runs upward, each group's members come out in
  // increasing order.
  std::vector<std::int32_t> next(out.first.begin(), out.first.end() - 1);
  for (std::int32_t i = 1; i <= n; ++i) out.members[next[group_of[sets.root(i)]]++] = i;
}
