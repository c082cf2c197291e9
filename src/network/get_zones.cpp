// GET_ZONES: the ZONE records, and the machines and injectors of each zone.
#include <algorithm>
#include <string>

#include "components/inj.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/records.hpp"
#include "core/search.hpp"
#include "network/network_readers.hpp"
#include "network/reader_support.hpp"
#include "network/zones.hpp"

using netread::fail;
using netread::trimmed;

namespace {

constexpr const char* tag = "Get ZONE";

bool read_zone(std::int32_t c) {
  const std::string name = trimmed(c, 1);
  const std::int32_t n = record_field_count(c);
  if (n < 2) {
    fail(tag, "ZONE " + name + " : record must have at least 2 fields");
    return false;
  }
  if (searzon(name) != -1) {
    fail(tag, "ZONE " + name + " redefined. Not allowed");
    return false;
  }
  if (NBZON >= mxzon) {
    fail(tag, netread::more_than(mxzon, " Zones. Increase mxzon"));
    return false;
  }
  const std::int32_t first = ZONES_mp_ADZONBUS[NBZON + 1];
  if (first - 1 + (n - 1) > mxzonbus) {
    fail(tag, "ZONE " + name + " : more than " + ff::I(mxzonbus, 6) + " buses in all zones. Increase mxzonbus");
    return false;
  }
  for (std::int32_t k = 2; k <= n; ++k) {
    const std::int32_t b = searn(record_field(c, k));
    if (b == 0) {
      fail(tag, "ZONE " + name + " involves unknown bus " + trimmed(c, k));
      return false;
    }
    ZONES_mp_ZONBUS[first + k - 2] = b;
  }
  const std::int32_t z = ++NBZON;
  ZONENAME[z].assign(record_field(c, 1));
  ZONES_mp_ADZONBUS[z + 1] = first + n - 1;
  return true;
}

// The units at the buses of each zone, zone by zone and bus by bus, each
// bus's units in increasing number. `bus_of(u)` is the bus of unit u.
// Returns false when the list would pass its capacity.
template <class BusOf>
bool list_units(std::int32_t count, BusOf bus_of, std::int32_t* list, std::int32_t* start, std::int32_t capacity) {
  start[1] = 1;
  std::int32_t next = 1;
  for (std::int32_t z = 1; z <= NBZON; ++z) {
    for (std::int32_t i = ZONES_mp_ADZONBUS[z]; i < ZONES_mp_ADZONBUS[z + 1]; ++i)
      for (std::int32_t u = 1; u <= count; ++u) {
        if (bus_of(u) != ZONES_mp_ZONBUS[i]) continue;
        if (next > capacity) return false;
        list[next++] = u;
      }
    start[z + 1] = next;
  }
  return true;
}

}  // namespace

void GET_ZONES() {
  NBZON = 0;
  for (auto& z : ZONENAME) z.blank();
  std::fill(std::begin(ZONES_mp_ADZONBUS), std::end(ZONES_mp_ADZONBUS), 0);
  std::fill(std::begin(ZONES_mp_ZONBUS), std::end(ZONES_mp_ZONBUS), 0);
  ZONES_mp_ADZONBUS[1] = 1;
  search_index_changed(SearchTable::zone);

  for (std::int32_t c = 1; c <= NBREC; ++c)
    if (take_record(c, "ZONE") && !read_zone(c)) return;

  // The injectors are read before the zones. The machine lists are left
  // empty here and built with the topology (BUILD_NET_TOPOL_POINTERS).
  const auto injector_bus = [](std::int32_t i) { return INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + i]; };
  if (!list_units(UDIM_mp_NBINJ, injector_bus, ZONES_mp_ZONINJ, ZONES_mp_ADZONINJ, mxzoninj)) {
    fail(tag, "more than " + ff::I(mxzoninj, 6) + " injectors in all zones. Increase mxzoninj");
    return;
  }
  const auto no_bus = [](std::int32_t) { return 0; };
  if (!list_units(0, no_bus, ZONES_mp_ZONSYNC, ZONES_mp_ADZONSYNC, mxzonsync)) {
    fail(tag, "more than " + ff::I(mxzonsync, 6) + " machines in all zones. Increase mxzonsync");
    return;
  }
}
