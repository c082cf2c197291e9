// The name lookups over the network tables: buses, branches, shunts,
// impedance loads, network systems and zones.
#include "network/search_network.hpp"

#include "core/name_index.hpp"
#include "core/search.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/load.hpp"
#include "network/net_topo.hpp"
#include "network/shunt.hpp"
#include "network/zones.hpp"

namespace {

// One hash index per table, each given a pointer to the table's count so that it reads the count
// in force when it is used. The subnet table's 0 matches its slot 0, the transmission network.
NameIndex<18> bus_index(BUS_mp_BUSNAME, &NBBUS, 1, 0);
NameIndex<20> branch_index(BRANCH_mp_BRANAME, &NBBRA, 1, 0);
NameIndex<20> shunt_index(SHUNT_mp_SHUNAME, &NBSHUNT, 1, 0);
NameIndex<20> load_index(LOADNAME, &NBLOAD, 1, 0);
NameIndex<20> subnet_index(SUBNETNAME, &NET_TOPO_mp_NBSUBNET, 0, -1);
NameIndex<20> zone_index(ZONENAME, &NBZON, 1, -1);

// Bus names hold 18 characters, like the bus index's key width.
constexpr std::size_t bus_name_len = 18;

}  // namespace

std::int32_t searn(std::string_view name) {
  // Trailing blanks are ignored, so a blank-padded 20-character field such as "BUS1" plus 16
  // blanks (length 4) is still searched. A longer trimmed name cannot be a bus, and returns 0
  // without a lookup.
  if (rtrim(name).size() > bus_name_len) return 0;
  return bus_index.find(name);
}
std::int32_t searb(std::string_view name) { return branch_index.find(name); }
std::int32_t sears(std::string_view name) { return shunt_index.find(name); }
std::int32_t searl(std::string_view name) { return load_index.find(name); }
std::int32_t searsubnet(std::string_view name) { return subnet_index.find(name); }
std::int32_t searzon(std::string_view name) { return zone_index.find(name); }

// To be called whenever a network table's names or count change, so that later lookups do not use
// a stale index. Other SearchTable values do nothing here.
void network_search_index_changed(SearchTable t) {
  switch (t) {
    case SearchTable::bus: bus_index.invalidate(); break;
    case SearchTable::branch: branch_index.invalidate(); break;
    case SearchTable::shunt: shunt_index.invalidate(); break;
    case SearchTable::load: load_index.invalidate(); break;
    case SearchTable::subnet: subnet_index.invalidate(); break;
    case SearchTable::zone: zone_index.invalidate(); break;
    default: break;
  }
}

extern "C" {
// C-linkage entry points: the name comes as a pointer with its length passed last, as in the usual
// Fortran character-argument convention. The found index is written through i. Each call forwards
// to the C++ overload of the same name, which is picked by its string_view parameter.
void searn(const char* name, std::int32_t* i, std::size_t name_len) { *i = searn(std::string_view(name, name_len)); }
void searb(const char* name, std::int32_t* i, std::size_t name_len) { *i = searb(std::string_view(name, name_len)); }
void sears(const char* name, std::int32_t* i, std::size_t name_len) { *i = sears(std::string_view(name, name_len)); }
void searl(const char* name, std::int32_t* i, std::size_t name_len) { *i = searl(std::string_view(name, name_len)); }
void searsubnet(const char* name, std::int32_t* i, std::size_t name_len) {
  *i = searsubnet(std::string_view(name, name_len));
}
void searzon(const char* name, std::int32_t* i, std::size_t name_len) { *i = searzon(std::string_view(name, name_len)); }
}
