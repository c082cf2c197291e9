/*
 * Turns record names into table indices for the network tables and the model parameter lists, for
 * C++ callers and, through extern "C" entry points, for model libraries. Each named table has one
 * NameIndex over its fixed-width name array and its live count. A lookup truncates and right-trims
 * the name, brings the index up to date under the index's mutex, and checks any hit against the
 * table before trusting it. Parameter and observable names are instead found by a linear scan of
 * one unit's slice. search_index_changed drops one table's index, so that table's next lookup
 * rebuilds it.
 */
#include "core/search.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

#include <vector>

#include "components/dctl.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/twop_model.hpp"
#include "components/udim.hpp"
#include "core/ftypes.hpp"
#include "events/disturb.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/load.hpp"
#include "network/net_topo.hpp"
#include "network/shunt.hpp"
#include "network/zones.hpp"

namespace {

// Transparent hash: together with std::equal_to<> in map_, it lets find() take a std::string_view
// without building a std::string for each lookup.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Hash index of the names first..count of one table, mapping each trimmed
// name to its lowest index. It is trusted only while it agrees with the
// table: a lower count means the table was refilled (rebuild), a higher one
// that entries were appended (index them); a hit whose entry no longer
// carries the name, or a last indexed entry whose name the index does not
// hold, means entries were moved or the table refilled (rebuild). Renames
// below the last entry are seen only through search_index_changed.
template <std::size_t N>
class NameIndex {
 public:
  // Table and count are held by pointer and read at every lookup, so the index sees the table as
  // it is now; first is the lowest valid index and not_found the value a miss returns.
  NameIndex(const fchar<N>* table, const std::int32_t* count, std::int32_t first, std::int32_t not_found)
      : table_(table), count_(count), first_(first), not_found_(not_found) {}

  // Model libraries may search from the engines' parallel loops: the index
  // is brought up to date under its lock.
  std::int32_t find(std::string_view name) {
    // Names are compared on at most N characters with trailing blanks dropped, so "AB  " and "AB"
    // reach the same entry, and a longer name matches on its first N characters.
    name = rtrim(name.substr(0, std::min(name.size(), N)));
    std::lock_guard<std::mutex> g(lock_);
    sync();
    std::int32_t i = lookup(name);
    // A hit whose entry now holds another name means entries moved since indexing: the whole index
    // is rebuilt and the lookup repeated, so the result is again the lowest index carrying the
    // name.
    if (i != not_found_ && table_[i].trim() != name) {
      rebuild();
      i = lookup(name);
    }
    return i;
  }

  void invalidate() {
    std::lock_guard<std::mutex> g(lock_);
    reset();
  }

 private:
  std::int32_t lookup(std::string_view name) const {
    auto it = map_.find(name);
    return it == map_.end() ? not_found_ : it->second;
  }
  // The last indexed entry still carries a name that the index finds.
  bool last_entry_holds() const {
    // Nothing is indexed yet (built_ is first_ - 1), so there is no entry to check.
    if (built_ < first_) return true;
    const std::string_view name = table_[built_].trim();
    const std::int32_t i = lookup(name);
    return i != not_found_ && i <= built_ && table_[i].trim() == name;
  }
  void sync() {
    // A count below built_ means the table was refilled shorter; either case discards the map
    // before re-indexing from first_.
    if (*count_ < built_ || !last_entry_holds()) reset();
    // try_emplace keeps an existing mapping, so for a repeated name the lowest index wins, as a
    // scan from the bottom would. Example: X at 2 and at 5 maps X to 2.
    for (std::int32_t i = built_ + 1; i <= *count_; ++i) map_.try_emplace(std::string(table_[i].trim()), i);
    built_ = *count_;
  }
  void reset() {
    built_ = first_ - 1;
    map_.clear();
  }
  void rebuild() {
    reset();
    sync();
  }

  const fchar<N>* table_;
  const std::int32_t* count_;
  std::int32_t first_;
  std::int32_t not_found_;
  // first_ - 1 means no entry is indexed; this relies on first_ being declared, and so
  // initialised, before built_.
  std::int32_t built_ = first_ - 1;
  std::unordered_map<std::string, std::int32_t, NameHash, std::equal_to<>> map_;
  std::mutex lock_;
};

// Bus names are 18 characters and the others 20; subnets are indexed from 0, and subnets and zones
// give -1 on a miss, the other tables 0.
NameIndex<18> bus_index(BUS_mp_BUSNAME, &NBBUS, 1, 0);
NameIndex<20> branch_index(BRANCH_mp_BRANAME, &NBBRA, 1, 0);
NameIndex<20> shunt_index(SHUNT_mp_SHUNAME, &NBSHUNT, 1, 0);
NameIndex<20> load_index(LOADNAME, &NBLOAD, 1, 0);
NameIndex<20> subnet_index(SUBNETNAME, &NET_TOPO_mp_NBSUBNET, 0, -1);
NameIndex<20> zone_index(ZONENAME, &NBZON, 1, -1);
NameIndex<20> sync_index(SYNCNAME, &SYNC_mp_NBSYNC, 1, 0);
NameIndex<20> dctl_index(DCTLNAME, &NBDCTL, 1, 0);
NameIndex<20> inj_index(UDIM_mp_INJNAME, &UDIM_mp_NBINJ, 1, 0);
NameIndex<20> twop_index(TWOP_mp_TWOPNAME, &NBTWOP, 1, 0);

// Linear scan of a unit's parameter names: the slices are short. Units
// outside 1..count and names not found give `not_found`.
std::int32_t search_slice(const fchar<10>* names, const std::int32_t* start, std::int32_t m, std::int32_t count,
                          std::string_view name, std::int32_t not_found = 0) {
  // Units outside 1..count are rejected before start is read; start[m + 1] is read, so start needs
  // one entry past the last unit, and unit m's slice runs from start[m] to start[m + 1] - 1.
  if (m < 1 || m > count) return not_found;
  name = rtrim(name.substr(0, std::min<std::size_t>(name.size(), 10)));
  for (std::int32_t k = start[m]; k < start[m + 1]; ++k)
    if (names[k].trim() == name) return k;
  return not_found;
}

constexpr std::size_t bus_name_len = 18;

}  // namespace

std::int32_t searn(std::string_view name) {
  // Trailing blanks are dropped before the length test, so a 19-character name of which the last
  // is a blank is still looked up, while 19 non-blank characters give 0 instead of matching on
  // their first 18.
  if (rtrim(name).size() > bus_name_len) return 0;
  return bus_index.find(name);
}
std::int32_t searb(std::string_view name) { return branch_index.find(name); }
std::int32_t sears(std::string_view name) { return shunt_index.find(name); }
std::int32_t searl(std::string_view name) { return load_index.find(name); }
std::int32_t searsubnet(std::string_view name) { return subnet_index.find(name); }
std::int32_t searzon(std::string_view name) { return zone_index.find(name); }
std::int32_t searm(std::string_view name) { return sync_index.find(name); }
std::int32_t sear_prm_exc(std::int32_t m, std::string_view name) {
  return search_slice(PRMNAMEEXC, ADPRMEXC, m, SYNC_mp_NBSYNC, name);
}
std::int32_t sear_prm_tor(std::int32_t m, std::string_view name) {
  return search_slice(PRMNAMETOR, ADPRMTOR, m, SYNC_mp_NBSYNC, name);
}
std::int32_t seard(std::string_view name) { return dctl_index.find(name); }
std::int32_t SEARCH_MOD_mp_SEARI(std::string_view name) { return inj_index.find(name); }
std::int32_t seart(std::string_view name) { return twop_index.find(name); }

std::int32_t sear_prm_inj(std::int32_t i, std::string_view name, bool relative) {
  // Misses give -1 here so that a relative offset of 0, the injector's first parameter, stays
  // distinct from not found.
  const std::int32_t k = search_slice(PRMNAMEINJ, UDIM_mp_ADPRMINJ, i, UDIM_mp_NBINJ, name, -1);
  if (k == -1 || !relative) return k;
  // Example: with UDIM_mp_ADPRMINJ[i] = 40 and the name found at 42, the relative result is 2.
  return k - UDIM_mp_ADPRMINJ[i];
}

std::int32_t sear_prm_inj1(std::string_view inj_name, std::string_view name) {
  const std::int32_t i = SEARCH_MOD_mp_SEARI(inj_name);
  // SEARI reports an unknown injector as 0; it becomes -1, the miss value of the parameter search.
  return i == 0 ? -1 : sear_prm_inj(i, name);
}

std::int32_t sear_prm_twop(std::int32_t i, std::string_view name) {
  return search_slice(PRMNAMETWOP, TWOP_mp_ADPRMTWOP, i, NBTWOP, name);
}

std::int32_t sear_obs_twop(std::int32_t i, std::string_view name) {
  if (i < 1 || i > NBTWOP) return 0;
  std::int32_t nbobs = 0;
  std::vector<fchar<10>> names;
  TwopEnds ends;
  ends.bus1 = TWOPORIG[i];
  ends.bus2 = TWOPEXTR[i];
  // The observable names are produced anew at each call by the two-port's model from its number,
  // model and end buses; nbobs and names are filled by this call.
  DEF_OBS_TWOP_MODEL(i, TWOPMODEL[i], ends, nbobs, names);
  name = rtrim(name.substr(0, std::min<std::size_t>(name.size(), 10)));
  // Only entries within nbobs, within the vector and among the first 30 are compared, so a count
  // larger than the list of names never reads past the vector.
  const std::int32_t used = std::min<std::int32_t>({nbobs, 30, static_cast<std::int32_t>(names.size())});
  for (std::int32_t k = 1; k <= used; ++k)
    if (names[k - 1].trim() == name) return k;
  return 0;
}

std::int32_t sear_fault_bus() {
  // The lowest bus with a non-zero YFAULT wins before any injector is looked at.
  for (std::int32_t k = 1; k <= NBBUS; ++k)
    if (YFAULT[k] != 0.0) return k;
  const std::int32_t k = DISTURB_mp_VFAULT_INJ_NUM;
  // The injector number is range-checked before INJBR and INJ_mp_BUS_INJ are indexed; an INJBR of
  // 0 gives no bus.
  if (k >= 1 && k <= mxinjection && INJBR[k] != 0) return INJ_mp_BUS_INJ[k];
  return 0;
}

// Only resets the chosen index; the rebuild happens at that table's next lookup.
void search_index_changed(SearchTable t) {
  switch (t) {
    case SearchTable::bus: bus_index.invalidate(); break;
    case SearchTable::branch: branch_index.invalidate(); break;
    case SearchTable::shunt: shunt_index.invalidate(); break;
    case SearchTable::load: load_index.invalidate(); break;
    case SearchTable::subnet: subnet_index.invalidate(); break;
    case SearchTable::zone: zone_index.invalidate(); break;
    case SearchTable::sync: sync_index.invalidate(); break;
    case SearchTable::controller: dctl_index.invalidate(); break;
    case SearchTable::injector: inj_index.invalidate(); break;
    case SearchTable::twoport: twop_index.invalidate(); break;
  }
}

extern "C" {
// The name arrives as a pointer and an explicit length, with no terminating NUL required, and the
// result is written through the out pointer.
void searn(const char* name, std::int32_t* i, std::size_t name_len) { *i = searn(std::string_view(name, name_len)); }
void searb(const char* name, std::int32_t* i, std::size_t name_len) { *i = searb(std::string_view(name, name_len)); }
void sears(const char* name, std::int32_t* i, std::size_t name_len) { *i = sears(std::string_view(name, name_len)); }
void searl(const char* name, std::int32_t* i, std::size_t name_len) { *i = searl(std::string_view(name, name_len)); }
void searsubnet(const char* name, std::int32_t* i, std::size_t name_len) {
  *i = searsubnet(std::string_view(name, name_len));
}
void searzon(const char* name, std::int32_t* i, std::size_t name_len) { *i = searzon(std::string_view(name, name_len)); }
void sear_fault_bus(std::int32_t* k) { *k = sear_fault_bus(); }
void searm(const char* name, std::int32_t* i, std::size_t name_len) { *i = searm(std::string_view(name, name_len)); }
void sear_prm_exc(const std::int32_t* m, const char* name, std::int32_t* k, std::size_t name_len) {
  *k = sear_prm_exc(*m, std::string_view(name, name_len));
}
void sear_prm_tor(const std::int32_t* m, const char* name, std::int32_t* k, std::size_t name_len) {
  *k = sear_prm_tor(*m, std::string_view(name, name_len));
}
void seard(const char* name, std::int32_t* i, std::size_t name_len) { *i = seard(std::string_view(name, name_len)); }
void seart(const char* name, std::int32_t* i, std::size_t name_len) { *i = seart(std::string_view(name, name_len)); }
// A null `relative` counts as false, which gives the absolute position.
void sear_prm_inj(const std::int32_t* i, const char* name, std::int32_t* k, const std::int32_t* relative,
                  std::size_t name_len) {
  *k = sear_prm_inj(*i, std::string_view(name, name_len), relative != nullptr && *relative != 0);
}
void sear_prm_inj1(const char* inj_name, const char* name, std::int32_t* k, std::size_t inj_name_len,
                   std::size_t name_len) {
  *k = sear_prm_inj1(std::string_view(inj_name, inj_name_len), std::string_view(name, name_len));
}
void sear_prm_twop(const std::int32_t* i, const char* name, std::int32_t* k, std::size_t name_len) {
  *k = sear_prm_twop(*i, std::string_view(name, name_len));
}
void sear_obs_twop(const std::int32_t* i, const char* name, std::int32_t* k, std::size_t name_len) {
  *k = sear_obs_twop(*i, std::string_view(name, name_len));
}
}
