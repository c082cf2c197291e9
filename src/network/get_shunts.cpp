// GET_SHUNTS: the SHUNT records.
#include <string>

#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/records.hpp"
#include "core/search.hpp"
#include "core/units.hpp"
#include "network/bus.hpp"
#include "network/net_topo.hpp"
#include "network/network_readers.hpp"
#include "network/reader_support.hpp"
#include "network/shunt.hpp"

using netread::field20;

namespace {

constexpr const char* tag = "get_shunts";

// False after a reported failure.
bool read_shunt(std::int32_t c) {
  const std::string name = field20(c, 1);
  const netread::FieldReader rd{tag, "SHUNT " + name, c};
  if (record_field_count(c) != 4) {
    netread::fail(tag, rd.head + " : record has not 4 fields");
    return false;
  }
  if (name.compare(0, 2, "D_") == 0) {
    netread::fail(tag, rd.head + " starts with the reserved prefix D_");
    return false;
  }
  // A nonzero result from sears means the name is already in the shunt table.
  if (sears(name) != 0) {
    netread::fail(tag, rd.head + " redefined. Not allowed");
    return false;
  }
  const std::int32_t bus = searn(record_field(c, 2));
  if (bus == 0) {
    netread::fail(tag, rd.head + " involves the unknown bus " + field20(c, 2));
    return false;
  }
  // Capacity is checked before the values are read, so a full table fails even on an otherwise
  // valid record.
  if (NBSHUNT >= mxshunt) {
    netread::fail(tag, netread::more_than(mxshunt, " shunts. Increase mxshunt"));
    return false;
  }
  double q = 0.0;
  std::int32_t breaker = 0;
  if (!rd.real(3, q) || !rd.breaker(4, breaker)) return false;
  // A bus with zero MAGV0 forces the breaker open; the log line is written only when the record
  // asked for it closed.
  if (BUS_mp_MAGV0[bus] == 0.0) {
    if (breaker != 0)
      fio::write_line(UNITS_mp_LOG, "shunt " + name + " at bus " + std::string(BUS_mp_BUSNAME[bus].view()) +
                                        " with zero voltage: breaker open");
    breaker = 0;
  }
  // Slots are 1-based and claimed only after every check passed, so a rejected record leaves
  // NBSHUNT unchanged.
  const std::int32_t s = ++NBSHUNT;
  SHUNT_mp_SHUNAME[s].assign(name);
  SHUBUS[s] = bus;
  // Scaled by the bus's base: q 50 on a base of 100 gives 0.5.
  SHUNT_mp_BSH[s] = q / bus_base(bus);
  SHUNT_mp_SHUBR[s] = breaker;
  return true;
}

}  // namespace

void GET_SHUNTS() {
  NBSHUNT = 0;
  search_index_changed(SearchTable::shunt);
  // Reading stops at the first bad shunt record; those taken before it stay in the table.
  for (std::int32_t c = 1; c <= NBREC; ++c)
    if (take_record(c, "SHUNT") && !read_shunt(c)) return;
  if (UNITS_mp_DI) fio::write_line(UNITS_mp_LOG, ff::I(NBSHUNT, 5) + " shunts extracted from records");
}
