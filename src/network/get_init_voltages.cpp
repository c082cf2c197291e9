// GET_INIT_VOLTAGES: the load-flow voltages of the LFRESV records, one
// record required per bus.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "core/listdirected.hpp"
#include "core/messages.hpp"
#include "core/records.hpp"
#include "core/search.hpp"
#include "network/bus.hpp"
#include "network/network_readers.hpp"

namespace {

constexpr const char* tag = "get_init_voltages";

bool read_number(std::int32_t c, std::int32_t k, const std::string& bus, double& v) {
  // ld::read_number returns 0 on success; otherwise the field number is reported.
  if (ld::read_number(record_field(c, k), v) == 0) return true;
  write_msg_and_stop(tag, "LFRESV " + bus + " : field " + std::to_string(k) + " is not a valid number");
  return false;
}

}  // namespace

void GET_INIT_VOLTAGES() {
  // Every magnitude starts at the largest double until a record sets it; has_record separately
  // tracks which buses were given.
  std::fill(std::begin(BUS_mp_MAGV0), std::end(BUS_mp_MAGV0), std::numeric_limits<double>::max());
  std::vector<bool> has_record(static_cast<std::size_t>(NBBUS) + 1, false);

  for (std::int32_t c = 1; c <= NBREC; ++c) {
    if (!take_record(c, "LFRESV")) continue;
    const std::string bus = std::string(rtrim(record_field(c, 1)));
    if (record_field_count(c) != 3) {
      write_msg_and_stop(tag, "LFRESV " + bus + " : record must have 3 fields");
      return;
    }
    const std::int32_t b = searn(record_field(c, 1));
    if (b == 0) {
      write_msg_and_stop(tag, "LFRESV " + bus + " : involves the unknown bus");
      return;
    }
    double mag = 0.0, ang = 0.0;
    // Stops at the first invalid field, magnitude before angle.
    if (!read_number(c, 2, bus, mag) || !read_number(c, 3, bus, ang)) return;
    if (mag < 0.0) {
      write_msg_and_stop(tag, "initial voltage magnitude at bus " + bus + " is negative");
      return;
    }
    // A magnitude above 2 only warns and is still stored.
    if (mag > 2.0) write_msg_warning(tag, "initial voltage magnitude at bus " + bus + " is too large, recheck");
    // A second record for the same bus overwrites the first.
    BUS_mp_MAGV0[b] = mag;
    BUS_mp_PHAV0[b] = ang;
    has_record[static_cast<std::size_t>(b)] = true;
  }

  // Each bus without a record is reported by name.
  for (std::int32_t b = 1; b <= NBBUS; ++b)
    if (!has_record[static_cast<std::size_t>(b)])
      write_msg_and_stop(tag, "LFRESV record missing at bus " + BUS_mp_BUSNAME[b].str());
}
