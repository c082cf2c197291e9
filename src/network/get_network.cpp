// GET_NETWORK: the buses, the sub-networks of the decomposed scheme (with
// the renumbering that gives each network system one contiguous range of
// buses) and the branches.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/records.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/net_topo.hpp"
#include "network/network_readers.hpp"
#include "network/reader_support.hpp"

using netread::field20;
using netread::FieldReader;
using netread::trimmed;

namespace {

constexpr std::size_t bus_name_len = 18;
constexpr double no_limit = std::numeric_limits<double>::max();

bool is_key(std::int32_t c, std::string_view key) { return take_record(c, key); }

// ---------------------------------------------------------------- buses

// A BUS or BUSDC record; false after a reported failure.
bool read_bus(std::int32_t c, bool dc) {
  const std::string tag = dc ? "Get DC buses" : "Get buses";
  const std::int32_t n = record_field_count(c);
  const std::string name = field20(c, 1);
  if (dc && n != 2) {
    netread::fail(tag, "BUSDC " + name + " : record has not 2 fields");
    return false;
  }
  if (!dc && n != 2 && n != 6) {
    netread::fail(tag, "BUS " + name + " : record has not 2 or 6 fields");
    return false;
  }
  if (rtrim(name).size() > bus_name_len) {
    netread::fail(tag, "found a bus name with more than 18 characters: " + name);
    return false;
  }
  if (searn(name) != 0) {
    netread::fail(tag, "BUS " + name + " redefined. Not allowed");
    return false;
  }
  if (NBBUS >= mxbus) {
    netread::fail(tag, netread::more_than(mxbus, " buses. Increase mxbus"));
    return false;
  }
  double vnom = 0.0;
  const FieldReader r{tag, (dc ? "BUSDC " : "BUS ") + name, c};
  if (!r.real(2, vnom)) return false;
  // Line impedances are converted on VNOM squared: a zero voltage would
  // turn them into infinities.
  if (!(vnom > 0.0)) {
    netread::fail(tag, r.head + " has non-positive nominal voltage");
    return false;
  }
  const std::int32_t b = ++NBBUS;
  BUS_mp_BUSNAME[b].assign(name);
  VNOM[b] = vnom;
  DCBUS[b] = dc ? 1 : 0;
  GFAULT[b] = BFAULT[b] = YFAULT[b] = 0.0;
  return true;
}

void GET_BUSES() {
  for (std::int32_t c = 1; c <= NBREC; ++c) {
    if (is_key(c, "BUS") && !read_bus(c, false)) return;
    if (is_key(c, "BUSDC") && !read_bus(c, true)) return;
  }
}

// ---------------------------------------------------------- sub-networks

void reset_subnetworks() {
  NET_TOPO_mp_NBSUBNET = 0;
  std::fill(std::begin(NET_TOPO_mp_BUSSUBNET), std::end(NET_TOPO_mp_BUSSUBNET), 0);
  std::fill(std::begin(NET_TOPO_mp_SBASES), std::end(NET_TOPO_mp_SBASES), SBASE);
  for (auto& s : SUBNETNAME) s.blank();
  SUBNETNAME[0].assign("transm");
  search_index_changed(SearchTable::subnet);
}

void GET_SUBNETWORKS() {
  reset_subnetworks();
  const std::string tag = "Get SUBNET";
  for (std::int32_t c = 1; c <= NBREC; ++c) {
    if (!is_key(c, "SUBNET")) continue;
    const std::string name = trimmed(c, 1);
    if (record_field_count(c) < 3) {
      netread::fail(tag, "SUBNET " + name + " : record must have at least 3 fields");
      return;
    }
    if (searsubnet(name) != -1) {
      netread::fail(tag, "SUBNET " + name + " redefined. Not allowed");
      return;
    }
    if (NET_TOPO_mp_NBSUBNET >= mxsubnet) {
      netread::fail(tag, netread::more_than(mxsubnet, " subnetworks. Increase mxsubnet"));
      return;
    }
    double base = 0.0;
    const FieldReader r{tag, "SUBNET " + name, c};
    if (!r.real(2, base)) return;
    const std::int32_t s = ++NET_TOPO_mp_NBSUBNET;
    SUBNETNAME[s].assign(record_field(c, 1));
    if (!(base > 0.0)) {
      netread::fail(tag, r.head + " has infeasible base power " + ff::EN(base, 12, 3));
      return;
    }
    NET_TOPO_mp_SBASES[s] = base;
    for (std::int32_t k = 3; k <= record_field_count(c); ++k) {
      const std::int32_t b = searn(record_field(c, k));
      if (b == 0) {
        netread::fail(tag, r.head + " involves unknown bus " + trimmed(c, k));
        return;
      }
      NET_TOPO_mp_BUSSUBNET[b] = s;
    }
  }
}

// Stable counting sort of the buses by network system, so that system s
// holds SUBNETPTR(s) .. SUBNETPTR(s+1)-1 and record order is kept inside
// each system.
void sort_buses() {
  std::vector<std::int32_t> order;
  order.reserve(NBBUS);
  MXSUBNETSIZE = 0;
  for (std::int32_t s = 0; s <= NET_TOPO_mp_NBSUBNET; ++s) {
    SUBNETPTR[s] = static_cast<std::int32_t>(order.size()) + 1;
    for (std::int32_t b = 1; b <= NBBUS; ++b)
      if (NET_TOPO_mp_BUSSUBNET[b] == s) order.push_back(b);
    MXSUBNETSIZE = std::max(MXSUBNETSIZE, static_cast<std::int32_t>(order.size()) + 1 - SUBNETPTR[s]);
  }
  SUBNETPTR[NET_TOPO_mp_NBSUBNET + 1] = static_cast<std::int32_t>(order.size()) + 1;
  if (static_cast<std::int32_t>(order.size()) != NBBUS) {
    netread::fail("Sort buses", "Hell broke loose! (subroutine sort_buses)");
    return;
  }
  const std::vector<fchar<18>> names(BUS_mp_BUSNAME + 1, BUS_mp_BUSNAME + NBBUS + 1);
  const std::vector<double> vnom(VNOM + 1, VNOM + NBBUS + 1);
  const std::vector<logical> dc(DCBUS + 1, DCBUS + NBBUS + 1);
  for (std::int32_t i = 1; i <= NBBUS; ++i) {
    const std::size_t from = static_cast<std::size_t>(order[i - 1] - 1);
    BUS_mp_BUSNAME[i] = names[from];
    VNOM[i] = vnom[from];
    DCBUS[i] = dc[from];
  }
  search_index_changed(SearchTable::bus);
}

// --------------------------------------------------------------- branches

// Everything a branch record gives, stored at once when the record passed
// all its checks.
struct Branch {
  std::string name;
  const char* type = "";
  std::int32_t origin = 0, extrem = 0;
  std::int32_t br_orig = 1, br_extr = 1;
  double g_oe = 0, b_oe = 0, g_eo = 0, b_eo = 0;
  double bsh_orig = 0, bsh_extr = 0, gsh_orig = 0, gsh_extr = 0;
  double magn = 1.0, phase = 0.0;
  double rating = no_limit;
  bool has_rating = true;
  char syncmode = 'S';
};

void store_branch(std::int32_t k, const Branch& b) {
  BRANCH_mp_BRANAME[k].assign(b.name);
  BRANCH_mp_ORIGIN[k] = b.origin;
  BRANCH_mp_EXTREM[k] = b.extrem;
  BRANCH_mp_BRABR_ORIG[k] = b.br_orig;
  BRANCH_mp_BRABR_EXTR[k] = b.br_extr;
  GSER_OE[k] = b.g_oe;
  BSER_OE[k] = b.b_oe;
  GSER_EO[k] = b.g_eo;
  BSER_EO[k] = b.b_eo;
  BSH_ORIG[k] = b.bsh_orig;
  BSH_EXTR[k] = b.bsh_extr;
  GSH_ORIG[k] = b.gsh_orig;
  GSH_EXTR[k] = b.gsh_extr;
  BRANCH_mp_MAGN[k] = b.magn;
  BRAPHASE[k] = b.phase;
  if (b.has_rating) BRARATING[k] = b.rating;
  BRATWOP[k] = 0;
  BRANCH_mp_BRATYPE[k].assign(b.type);
  SYNCMODE[k].assign(std::string_view(&b.syncmode, 1));
}

// Branch base: the base of the network system of both ends, SBASE between
// two systems.
double branch_base(std::int32_t o, std::int32_t e) {
  return NET_TOPO_mp_BUSSUBNET[o] == NET_TOPO_mp_BUSSUBNET[e] ? bus_base(o) : SBASE;
}

// Series admittance from R and X in per unit, raising the impedance to
// ZMIN first: the resistance for a DC line (`raise_r`), else the reactance.
// Returns true when it was raised.
bool set_series(Branch& b, double r, double x, bool raise_r, double& r_out, double& x_out) {
  bool raised = false;
  if (std::hypot(r, x) < ZMIN) {
    if (raise_r)
      r = r >= 0.0 ? ZMIN : -ZMIN;
    else
      x = x >= 0.0 ? ZMIN : -ZMIN;
    raised = true;
  }
  const double z2 = r * r + x * x;
  b.g_oe = b.g_eo = r / z2;
  b.b_oe = b.b_eo = -x / z2;
  r_out = r;
  x_out = x;
  return raised;
}

void log_line(std::string_view s) { fio::write_line(UNITS_mp_LOG, s); }

bool check_capacity(const std::string& tag) {
  if (NBBRA >= mxbra) {
    netread::fail(tag, netread::more_than(mxbra, " branches (including switches). Increase mxbra"));
    return false;
  }
  return true;
}

// The two buses of fields ko and ko+1.
bool find_buses(const std::string& tag, const std::string& head, std::int32_t c, std::int32_t ko, Branch& b) {
  for (std::int32_t k : {ko, ko + 1}) {
    const std::int32_t bus = searn(record_field(c, k));
    if (bus == 0) {
      netread::fail(tag, head + " involves the unknown bus " + field20(c, k));
      return false;
    }
    (k == ko ? b.origin : b.extrem) = bus;
  }
  return true;
}

// Field count, name not yet used, capacity, buses: the steps every new
// branch goes through in this order.
bool begin_branch(std::int32_t c, const std::string& tag, const std::string& key, bool count_ok,
                  const std::string& count_msg, const std::string& redefined, Branch& b) {
  b.name = field20(c, 1);
  const std::string head = key + " " + b.name;
  if (!count_ok) {
    netread::fail(tag, head + count_msg);
    return false;
  }
  if (searb(b.name) != 0) {
    netread::fail(tag, head + redefined);
    return false;
  }
  return check_capacity(tag) && find_buses(tag, head, c, 2, b);
}

void append_branch(const Branch& b) { store_branch(++NBBRA, b); }

// The breaker of the origin in field k and, when the record goes on to
// field k+1, that of the extremity; without it both ends share one.
bool read_breakers(const FieldReader& rd, std::int32_t k, Branch& b) {
  if (!rd.breaker(k, b.br_orig)) return false;
  b.br_extr = b.br_orig;
  return record_field_count(rd.c) == k || rd.breaker(k + 1, b.br_extr);
}

bool same_vnom(const std::string& tag, const std::string& head, const Branch& b) {
  if (VNOM[b.origin] != VNOM[b.extrem]) {
    netread::fail(tag, head + " links two buses with different nominal voltages");
    return false;
  }
  return true;
}

bool read_line_record(std::int32_t c) {
  const std::string tag = "Get lines";
  const std::int32_t n = record_field_count(c);
  Branch b;
  if (!begin_branch(c, tag, "LINE", n == 8 || n == 9, " : record has not 8 or 9 fields", " redefined. Not allowed", b))
    return false;
  const FieldReader rd{tag, "LINE " + b.name, c};
  if (!same_vnom(tag, rd.head, b)) return false;
  double r = 0, x = 0, bsh = 0, rating = 0;
  if (!rd.real(4, r) || !rd.real(5, x) || !rd.real(6, bsh) || !rd.real(7, rating)) return false;
  const bool dc_o = DCBUS[b.origin] != 0, dc_e = DCBUS[b.extrem] != 0;
  if (dc_o != dc_e) {
    netread::fail(tag, rd.head + " links an AC with a DC bus");
    return false;
  }
  const double sb = branch_base(b.origin, b.extrem);
  const double zb = (dc_o ? 2.0 : 1.0) * VNOM[b.origin] * VNOM[b.origin] / sb;
  double r_pu = 0, x_pu = 0;
  if (set_series(b, r / zb, x / zb, dc_o, r_pu, x_pu)) {
    if (dc_o)
      log_line(rd.head + ": resistance changed to " + ff::E(r_pu * zb, 11, 4) + " ohms");
    else
      log_line(rd.head + ": reactance changed to " + ff::E(x_pu * zb, 11, 4) + " ohms");
  }
  b.bsh_orig = b.bsh_extr = bsh * 1e-6 * zb;
  b.rating = rating / sb;
  if (!read_breakers(rd, 8, b)) return false;
  b.type = "line";
  append_branch(b);
  return true;
}

bool read_switch(std::int32_t c) {
  const std::string tag = "Get switches";
  Branch b;
  if (!begin_branch(c, tag, "SWITCH", record_field_count(c) == 4, " : record has not 4 fields", " redefined", b))
    return false;
  const FieldReader rd{tag, "SWITCH " + b.name, c};
  if (!same_vnom(tag, rd.head, b)) return false;
  b.b_oe = b.b_eo = -1.0 / ZMIN;
  if (!read_breakers(rd, 4, b)) return false;
  b.type = "swit";
  append_branch(b);
  return true;
}

// Where TRFO and TRANSFO records hold the transformer values; 0 for a
// value the record does not give.
struct TrfoFields {
  std::int32_t r, x, bo, be, ratio, phase, snom;
};

bool read_transformer(const FieldReader& rd, const TrfoFields& f, Branch& b) {
  double snom = 0;
  if (!rd.real(f.snom, snom)) return false;
  if (!(snom > 0.0)) {
    netread::fail(rd.tag, rd.head + " has non-positive nominal apparent power");
    return false;
  }
  double r = 0, x = 0, bo = 0, be = 0, ratio = 0, phase = 0;
  if (!rd.real(f.r, r) || !rd.real(f.x, x) || !rd.real(f.bo, bo) || (f.be && !rd.real(f.be, be)) ||
      !rd.real(f.ratio, ratio) || (f.phase && !rd.real(f.phase, phase)))
    return false;
  // The extremity voltage is divided by the ratio.
  if (!(ratio > 0.0)) {
    netread::fail(rd.tag, rd.head + " has non-positive ratio");
    return false;
  }
  const double sb = branch_base(b.origin, b.extrem);
  double r_pu = 0, x_pu = 0;
  if (set_series(b, r / 100.0 * sb / snom, x / 100.0 * sb / snom, false, r_pu, x_pu))
    log_line(rd.head + ": reactance changed to " + ff::E(100.0 * snom / sb * x_pu, 11, 4) + " %");
  b.bsh_orig = bo / 100.0 * snom / sb;
  b.bsh_extr = be / 100.0 * snom / sb;
  b.magn = ratio / 100.0;
  b.phase = phase / DEGRAD;
  b.rating = snom / sb;
  b.type = "trfo";
  return true;
}

bool read_trfo(std::int32_t c) {
  const std::string tag = "Get transfos";
  Branch b;
  if (!begin_branch(c, tag, "TRFO", record_field_count(c) == 15, " : record has not 15 fields",
                    " redefined. Not allowed", b))
    return false;
  const FieldReader rd{tag, "TRFO " + b.name, c};
  if (!read_transformer(rd, {5, 6, 7, 0, 8, 0, 9}, b)) return false;
  if (!read_breakers(rd, 15, b)) return false;
  append_branch(b);
  return true;
}

// A TRANSFO record of an existing name updates that branch in place: the
// load-flow dump writes TRANSFO records to be read after the data files.
bool read_transfo(std::int32_t c) {
  const std::string tag = "Get transfos";
  const std::int32_t n = record_field_count(c);
  Branch b;
  b.name = field20(c, 1);
  const FieldReader rd{tag, "TRANSFO " + b.name, c};
  if (n != 11 && n != 12) {
    netread::fail(tag, rd.head + " : record has not 11 or 12 fields");
    return false;
  }
  const std::int32_t existing = searb(b.name);
  if (existing != 0)
    log_line("parameters of TRANSFO " + b.name + " updated");
  else if (!check_capacity(tag))
    return false;
  if (!find_buses(tag, rd.head, c, 2, b)) return false;
  if (!read_transformer(rd, {4, 5, 6, 7, 8, 9, 10}, b)) return false;
  if (!read_breakers(rd, 11, b)) return false;
  if (existing != 0) {
    // The branch keeps its number and its name.
    b.name = std::string(BRANCH_mp_BRANAME[existing].view());
    store_branch(existing, b);
  } else {
    append_branch(b);
  }
  return true;
}

bool read_nrtp(std::int32_t c) {
  const std::string tag = "Get non-reciprocal two-ports";
  const std::int32_t n = record_field_count(c);
  Branch b;
  if (!begin_branch(c, tag, "NRTP", n == 12 || n == 13, " : record has not 12 or 13 fields", " redefined", b))
    return false;
  const FieldReader rd{tag, "NRTP " + b.name, c};
  if (!rd.real(4, b.g_oe) || !rd.real(5, b.b_oe) || !rd.real(6, b.g_eo) || !rd.real(7, b.b_eo) ||
      !rd.real(8, b.gsh_orig) || !rd.real(9, b.bsh_orig) || !rd.real(10, b.gsh_extr) || !rd.real(11, b.bsh_extr))
    return false;
  if (!read_breakers(rd, 12, b)) return false;
  b.type = "nrtp";
  append_branch(b);
  return true;
}

// The link branch between the two terminals of a two-port (fields 2 to 5
// of its record; the two-port reader checks the rest).
bool read_twop_link(std::int32_t c) {
  const std::string tag = "Get two-ports";
  Branch b;
  b.name = field20(c, 2);
  const std::string head = "TWOP " + b.name;
  // Fields past the record's end would be those of the next record.
  if (record_field_count(c) < 5) {
    netread::fail(tag, head + " : record has fewer than 5 fields");
    return false;
  }
  if (searb(b.name) != 0) {
    netread::fail(tag, head + " redefined. Not allowed");
    return false;
  }
  if (!check_capacity(tag) || !find_buses(tag, head, c, 3, b)) return false;
  const char mode = record_field(c, 5)[0];
  if (mode != 'S' && mode != 'A') {
    netread::fail(tag, head + " has an unknown synchronizing mode " + std::string(1, mode));
    return false;
  }
  b.has_rating = false;
  b.syncmode = mode;
  b.type = "link";
  append_branch(b);
  return true;
}

void GET_LINES() {
  NBBRA = 0;
  search_index_changed(SearchTable::branch);
  for (std::int32_t c = 1; c <= NBREC; ++c) {
    bool ok = true;
    if (is_key(c, "LINE"))
      ok = read_line_record(c);
    else if (is_key(c, "TWOP"))
      ok = read_twop_link(c);
    else if (is_key(c, "SWITCH"))
      ok = read_switch(c);
    else if (is_key(c, "TRFO"))
      ok = read_trfo(c);
    else if (is_key(c, "TRANSFO"))
      ok = read_transfo(c);
    else if (is_key(c, "NRTP"))
      ok = read_nrtp(c);
    if (!ok) return;
  }
}

}  // namespace

void GET_NETWORK() {
  NBBUS = 0;
  NBBRA = 0;
  search_index_changed(SearchTable::bus);
  search_index_changed(SearchTable::branch);
  reset_subnetworks();

  GET_BUSES();
  if (SETTINGS_mp_ERROR_FLAG) return;
  netread::count_line(ff::I(NBBUS, 5) + " buses extracted from records");

  if (SCHEME == "DE") {
    GET_SUBNETWORKS();
    if (SETTINGS_mp_ERROR_FLAG) return;
  } else {
    // The integrated scheme has no sub-networks: a file written for the
    // decomposed one reads as without its SUBNET records, which are this
    // reader's all the same and no unknown records.
    for (std::int32_t c = 1; c <= NBREC; ++c) take_record(c, "SUBNET");
  }
  if (NET_TOPO_mp_NBSUBNET == 0) {
    SUBNETPTR[0] = 1;
    SUBNETPTR[1] = NBBUS + 1;
  } else {
    sort_buses();
    if (SETTINGS_mp_ERROR_FLAG) return;
    // The memberships were recorded under the old numbering.
    GET_SUBNETWORKS();
    if (SETTINGS_mp_ERROR_FLAG) return;
    const std::int32_t sub_buses = SUBNETPTR[NET_TOPO_mp_NBSUBNET + 1] - SUBNETPTR[1];
    netread::count_line(ff::I(NET_TOPO_mp_NBSUBNET, 5) + " subnetworks extracted from records with totally " +
                        ff::I(sub_buses, 8) + " buses");
  }

  GET_LINES();
  if (SETTINGS_mp_ERROR_FLAG) return;
  netread::count_line(ff::I(NBBRA, 5) + " branches extracted from records");
}
