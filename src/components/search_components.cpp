// The equipment side of the name lookups: machines, injectors, two-ports,
// controllers and the parameter and observable names of their models.
#include <algorithm>
#include <vector>

#include "components/dctl.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/twop_model.hpp"
#include "components/udim.hpp"
#include "core/name_index.hpp"
#include "core/search.hpp"
#include "network/search_network.hpp"

namespace {

// Each index is built over a 20-character name table and takes its count by address;
// search_index_changed is where this file invalidates them after a table changes.
NameIndex<20> sync_index(SYNCNAME, &SYNC_mp_NBSYNC, 1, 0);
NameIndex<20> dctl_index(DCTLNAME, &NBDCTL, 1, 0);
NameIndex<20> inj_index(UDIM_mp_INJNAME, &UDIM_mp_NBINJ, 1, 0);
NameIndex<20> twop_index(TWOP_mp_TWOPNAME, &NBTWOP, 1, 0);

// Linear scan of a unit's parameter names: the slices are short. Units
// outside 1..count and names not found give `not_found`.
std::int32_t search_slice(const fchar<10>* names, const std::int32_t* start, std::int32_t m, std::int32_t count,
                          std::string_view name, std::int32_t not_found = 0) {
  // Rejecting units outside 1..count first also keeps start[m + 1] inside the address table.
  if (m < 1 || m > count) return not_found;
  // The query is cut to the 10 characters a stored name holds and its trailing blanks are dropped,
  // so a 12-character query is compared by its first 10 only.
  name = rtrim(name.substr(0, std::min<std::size_t>(name.size(), 10)));
  // Unit m's names occupy start[m] .. start[m + 1] - 1, and the returned k is that absolute pool
  // position; with duplicate names the first one wins.
  for (std::int32_t k = start[m]; k < start[m + 1]; ++k)
    if (names[k].trim() == name) return k;
  return not_found;
}

}  // namespace

std::int32_t searm(std::string_view name) { return sync_index.find(name); }
// Position of the name in the exciter parameter pool of machine m, or 0.
std::int32_t sear_prm_exc(std::int32_t m, std::string_view name) {
  return search_slice(PRMNAMEEXC, ADPRMEXC, m, SYNC_mp_NBSYNC, name);
}
std::int32_t sear_prm_tor(std::int32_t m, std::string_view name) {
  return search_slice(PRMNAMETOR, ADPRMTOR, m, SYNC_mp_NBSYNC, name);
}
std::int32_t seard(std::string_view name) { return dctl_index.find(name); }
std::int32_t SEARCH_MOD_mp_SEARI(std::string_view name) { return inj_index.find(name); }
std::int32_t seart(std::string_view name) { return twop_index.find(name); }

// Not found is -1 here rather than 0 because a relative position can be 0: with a slice starting
// at 40, a name at 40 gives 0 and a name at 42 gives 2.
std::int32_t sear_prm_inj(std::int32_t i, std::string_view name, bool relative) {
  const std::int32_t k = search_slice(PRMNAMEINJ, UDIM_mp_ADPRMINJ, i, UDIM_mp_NBINJ, name, -1);
  if (k == -1 || !relative) return k;
  return k - UDIM_mp_ADPRMINJ[i];
}

// An unknown injector (lookup gives 0) yields -1, the same as an unknown parameter.
std::int32_t sear_prm_inj1(std::string_view inj_name, std::string_view name) {
  const std::int32_t i = SEARCH_MOD_mp_SEARI(inj_name);
  return i == 0 ? -1 : sear_prm_inj(i, name);
}

std::int32_t sear_prm_twop(std::int32_t i, std::string_view name) {
  return search_slice(PRMNAMETWOP, TWOP_mp_ADPRMTWOP, i, NBTWOP, name);
}

// Observable names are not stored in a table: the two-port model's definition is run on every
// call, with the two end buses, to list them, and the result is the 1-based position in that list
// or 0.
std::int32_t sear_obs_twop(std::int32_t i, std::string_view name) {
  if (i < 1 || i > NBTWOP) return 0;
  std::int32_t nbobs = 0;
  std::vector<fchar<10>> names;
  TwopEnds ends;
  ends.bus1 = TWOPORIG[i];
  ends.bus2 = TWOPEXTR[i];
  DEF_OBS_TWOP_MODEL(i, TWOPMODEL[i], ends, nbobs, names);
  name = rtrim(name.substr(0, std::min<std::size_t>(name.size(), 10)));
  // At most 30 names are compared, and never more than the model reported or actually filled, so
  // names is never indexed past its end.
  const std::int32_t used = std::min<std::int32_t>({nbobs, 30, static_cast<std::int32_t>(names.size())});
  for (std::int32_t k = 1; k <= used; ++k)
    if (names[k - 1].trim() == name) return k;
  return 0;
}

// Only the four indexes of this file are invalidated here; every other table is passed on to the
// network side.
void search_index_changed(SearchTable t) {
  switch (t) {
    case SearchTable::sync: sync_index.invalidate(); break;
    case SearchTable::controller: dctl_index.invalidate(); break;
    case SearchTable::injector: inj_index.invalidate(); break;
    case SearchTable::twoport: twop_index.invalidate(); break;
    default: network_search_index_changed(t); break;
  }
}

extern "C" {
// These C-linkage entry points take each string as a pointer with an explicit length, so it need
// not end in a null, and return the result through an output pointer.
void searm(const char* name, std::int32_t* i, std::size_t name_len) { *i = searm(std::string_view(name, name_len)); }
void sear_prm_exc(const std::int32_t* m, const char* name, std::int32_t* k, std::size_t name_len) {
  *k = sear_prm_exc(*m, std::string_view(name, name_len));
}
void sear_prm_tor(const std::int32_t* m, const char* name, std::int32_t* k, std::size_t name_len) {
  *k = sear_prm_tor(*m, std::string_view(name, name_len));
}
void seard(const char* name, std::int32_t* i, std::size_t name_len) { *i = seard(std::string_view(name, name_len)); }
void seart(const char* name, std::int32_t* i, std::size_t name_len) { *i = seart(std::string_view(name, name_len)); }
// A null relative pointer counts as false.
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
