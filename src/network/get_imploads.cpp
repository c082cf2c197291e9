// GET_IMPLOADS: the constant-impedance loads of the IMPLOAD records, then
// one mismatch load "M_" + bus name at every bus whose remaining mismatch
// current exceeds the network tolerance, so that the initial state is in
// balance whatever equipment the data describe.
#include <cmath>
#include <string>

#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/records.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "network/bus.hpp"
#include "network/load.hpp"
#include "network/net_topo.hpp"
#include "network/network_readers.hpp"
#include "network/reader_support.hpp"

using netread::fail;
using netread::field20;

namespace {

constexpr const char* tag = "get_imploads";

// Room remains only while NBLOAD is below mxload; otherwise the failure is reported and false
// returned.
bool check_capacity() {
  if (NBLOAD < mxload) return true;
  fail(tag, netread::more_than(mxload, " impedance loads. Increase mxload"));
  return false;
}

void append_load(std::string_view name, std::int32_t bus, double g, double b) {
  // Pre-increment: loads are numbered from 1.
  const std::int32_t l = ++NBLOAD;
  LOADNAME[l].assign(name);
  LOADBUS[l] = bus;
  GLOAD[l] = g;
  BLOAD[l] = b;
  LOADBR[l] = 1;
}

bool read_impload(std::int32_t c) {
  const std::string name = field20(c, 1);
  const netread::FieldReader rd{tag, "IMPLOAD " + name, c};
  if (record_field_count(c) != 6) {
    fail(tag, rd.head + " : record has not 6 fields");
    return false;
  }
  // The M_ prefix is reserved for the mismatch loads GET_IMPLOADS creates, so record names cannot
  // collide with them.
  if (name.compare(0, 2, "M_") == 0) {
    fail(tag, rd.head + " starts with the reserved prefix M_");
    return false;
  }
  if (searl(name) != 0) {
    fail(tag, rd.head + " redefined. Not allowed");
    return false;
  }
  const std::int32_t bus = searn(record_field(c, 2));
  if (bus == 0) {
    fail(tag, rd.head + " involves the unknown bus " + field20(c, 2));
    return false;
  }
  if (!check_capacity()) return false;
  const double v = BUS_mp_MAGV0[bus];
  // The admittance divides by v squared, so a zero voltage cannot give one; returning true lets
  // reading go on.
  if (v == 0.0) {
    fio::write_line(UNITS_mp_LOG, "Impedance load " + name + " at bus " + std::string(BUS_mp_BUSNAME[bus].view()) +
                                      " with zero voltage: record skipped");
    return true;
  }
  double fp = 0, fq = 0, p = 0, q = 0;
  if (!rd.real(3, fp) || !rd.real(4, fq) || !rd.real(5, p) || !rd.real(6, q)) return false;
  // A nonzero product means both the fraction and the power were given; exactly one may be.
  if (fp * p != 0.0) {
    fail(tag, "Impedance load " + name + ": either the fraction or the active power picked up must be zero.");
    return false;
  }
  if (fq * q != 0.0) {
    fail(tag, "Impedance load " + name + ": either the fraction or the reactive power picked up must be zero.");
    return false;
  }
  const double base = bus_base(bus);
  // Example: fp=0.5 and PBUS0=-2 give pl=1; without a fraction, p is divided by the bus base.
  const double pl = fp != 0.0 ? -fp * PBUS0[bus] : p / base;
  const double ql = fq != 0.0 ? -fq * QBUS0[bus] : q / base;
  PMISM[bus] += pl;
  QMISM[bus] += ql;
  // Constant impedance: pl=1 at v=1.05 gives g=1/1.1025≈0.907.
  append_load(name, bus, pl / (v * v), ql / (v * v));
  return true;
}

}  // namespace

void GET_IMPLOADS() {
  // The count restarts, so the load search index is marked as changed before any name lookup.
  NBLOAD = 0;
  search_index_changed(SearchTable::load);
  for (std::int32_t c = 1; c <= NBREC; ++c)
    if (take_record(c, "IMPLOAD") && !read_impload(c)) return;

  for (std::int32_t b = 1; b <= NBBUS; ++b) {
    // Only zero-voltage buses with a leftover mismatch are logged, scaled back by the bus base.
    if (BUS_mp_MAGV0[b] != 0.0 || (PMISM[b] == 0.0 && QMISM[b] == 0.0)) continue;
    fio::write_line(UNITS_mp_LOG, ff::list_str("Nonzero mismatch at isolated bus ") +
                                      std::string(BUS_mp_BUSNAME[b].view()) + ff::list_real(PMISM[b] * bus_base(b)) +
                                      ff::list_real(QMISM[b] * bus_base(b)));
  }

  for (std::int32_t b = 1; b <= NBBUS; ++b) {
    const double v = BUS_mp_MAGV0[b];
    // Mismatch current |S|/v against NETTOL: P=0.03, Q=0.04, v=1 give 0.05; the negated test also
    // skips a NaN.
    if (v == 0.0 || !(std::hypot(PMISM[b], QMISM[b]) / v > NETTOL)) continue;
    if (!check_capacity()) return;
    // The new load takes the mismatch with the opposite sign, and the bus mismatch is then
    // cleared.
    append_load("M_" + std::string(BUS_mp_BUSNAME[b].view()), b, -PMISM[b] / (v * v), -QMISM[b] / (v * v));
    PMISM[b] = QMISM[b] = 0.0;
  }

  netread::count_line(ff::I(NBLOAD, 5) + " impedance loads extracted from records or created from mismatches");
}
