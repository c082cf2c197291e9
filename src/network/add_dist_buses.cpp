// ADD_DIST_BUSES: each DIST_TRANSFO record moves part of the load of a
// transmission bus behind a new transformer to a new distribution bus, and
// solves the transformer's load flow for the ratio that gives the new bus
// the voltage the record asks for.
#include <cmath>
#include <string>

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
#include "network/shunt.hpp"

using netread::fail;

namespace {

constexpr const char* tag = "add_dist_buses";

// Field values of a DIST_TRANSFO record, in the record's units.
struct DistRecord {
  double fp = 0, fq = 0, p = 0, q = 0, vnom = 0, r = 0, x = 0, bsh = 0, phase = 0, snom = 0, v = 0, qcomp = 0;
};

bool read_fields(const netread::FieldReader& rd, DistRecord& d) {
  double* const values[] = {&d.fp, &d.fq, &d.p, &d.q, &d.vnom, &d.r, &d.x, &d.bsh, &d.phase, &d.snom, &d.v, &d.qcomp};
  std::int32_t k = 3;
  for (double* v : values)
    if (!rd.real(k++, *v)) return false;
  return true;
}

bool add_one(std::int32_t c) {
  const std::string name = netread::field20(c, 1);
  const std::string head = "DIST_TRANSFO " + name;
  const netread::FieldReader rd{tag, head, c};
  if (record_field_count(c) != 14) {
    fail(tag, head + " : record has not 14 fields");
    return false;
  }
  if (rtrim(name).size() > 18) {
    fail(tag, head + " involves a bus name with more than 18 characters");
    return false;
  }
  if (searn(name) != 0) {
    fail(tag, head + " assigns an existing name to distribution bus");
    return false;
  }
  const std::string bra_name = (std::string(rtrim(name)) + "-" + netread::trimmed(c, 2)).substr(0, 20);
  if (searb(bra_name) != 0) {
    fail(tag, head + " assigns an existing name to distribution transformer");
    return false;
  }
  const std::int32_t t = searn(record_field(c, 2));
  if (t == 0) {
    fail(tag, head + " refers to unknown transmission bus");
    return false;
  }
  if (NBBUS >= mxbus) {
    fail(tag, netread::more_than(mxbus, " buses. Increase mxbus"));
    return false;
  }
  if (NBBRA >= mxbra) {
    fail(tag, netread::more_than(mxbra, " branches (including switches). Increase mxbra"));
    return false;
  }
  DistRecord d;
  if (!read_fields(rd, d)) return false;
  if (!(d.snom > 0.0)) {
    fail(tag, head + " has non-positive nominal apparent power");
    return false;
  }
  if (!(d.vnom > 0.0)) {
    fail(tag, head + " has non-positive nominal voltage");
    return false;
  }

  const double s0 = NET_TOPO_mp_SBASES[0];
  double r = d.r / 100.0 * s0 / d.snom;
  double x = d.x / 100.0 * s0 / d.snom;
  if (std::hypot(r, x) < ZMIN) {
    x = x >= 0.0 ? ZMIN : -ZMIN;
    fio::write_line(UNITS_mp_LOG, head + ": reactance changed to " + ff::E(100.0 * d.snom / s0 * x, 11, 4) + " %");
  }

  if (d.fp * d.p != 0.0) {
    fail(tag, "Dist. transfo " + name + ": either the fraction or the active power picked up must be zero.");
    return false;
  }
  if (d.fq * d.q != 0.0) {
    fail(tag, "Dist. transfo " + name + ": either the fraction or the reactive power picked up must be zero.");
    return false;
  }
  // The new bus's voltage divides the transformer's power flow.
  if (!(d.v > 0.0)) {
    fail(tag, head + " has non-positive voltage magnitude at the distribution bus");
    return false;
  }

  // Power entering the series impedance at the inner node (transmission side).
  const double p = d.fp != 0.0 ? -d.fp * PBUS0[t] : d.p / s0;
  const double q = d.fq != 0.0 ? -d.fq * QBUS0[t] : d.q / s0;
  const double v = d.v;
  const double a = p * r + q * x;
  const double bb = r * q - x * p;
  const double delta = v * v * v * v / 4.0 + a * v * v - bb * bb;
  if (delta < 0.0) {
    fail(tag, "Power flow impossible in DIST_TRANSFO " + name);
    return false;
  }
  const double e = std::sqrt(v * v / 2.0 + a + std::sqrt(delta));
  const double ratio = BUS_mp_MAGV0[t] / e;
  // A dead transmission bus would give a zero ratio, and the extremity
  // voltage is divided by it.
  if (!(ratio > 0.0) || !std::isfinite(ratio)) {
    fail(tag, head + " gives the transformer a ratio of " + ff::E(ratio, 11, 4) + " (transmission bus voltage " +
                  ff::E(BUS_mp_MAGV0[t], 11, 4) + ")");
    return false;
  }
  const double psi = std::asin(bb / (v * e));
  const double qc = d.qcomp / s0;
  if (d.qcomp != 0.0 && NBSHUNT >= mxshunt) {
    fail(tag, netread::more_than(mxshunt, " shunts (detected when reading DIST_TRANSFO). Increase mxshunt"));
    return false;
  }

  const std::int32_t db = ++NBBUS;
  BUS_mp_BUSNAME[db].assign(name);
  VNOM[db] = d.vnom;
  DCBUS[db] = 0;
  GFAULT[db] = BFAULT[db] = YFAULT[db] = 0.0;
  NET_TOPO_mp_BUSSUBNET[db] = 0;
  BUS_mp_MAGV0[db] = v;
  // The inner node sits at the transmission angle less the phase shift.
  BUS_mp_PHAV0[db] = BUS_mp_PHAV0[t] - d.phase / DEGRAD + psi;

  const std::int32_t k = ++NBBRA;
  const double z2 = r * r + x * x;
  BRANCH_mp_BRANAME[k].assign(bra_name);
  BRANCH_mp_BRATYPE[k].assign("trfo");
  BRANCH_mp_ORIGIN[k] = db;
  BRANCH_mp_EXTREM[k] = t;
  GSER_OE[k] = GSER_EO[k] = r / z2;
  BSER_OE[k] = BSER_EO[k] = -x / z2;
  const double bo = d.bsh / 100.0 * d.snom / s0;
  BSH_ORIG[k] = bo;
  BSH_EXTR[k] = GSH_ORIG[k] = GSH_EXTR[k] = 0.0;
  BRAPHASE[k] = d.phase / DEGRAD;
  BRANCH_mp_MAGN[k] = ratio;
  BRARATING[k] = d.snom / s0;
  BRANCH_mp_BRABR_ORIG[k] = BRANCH_mp_BRABR_EXTR[k] = 1;
  SYNCMODE[k].assign("S");
  BRATWOP[k] = 0;

  if (d.qcomp != 0.0) {
    const std::int32_t s = ++NBSHUNT;
    SHUNT_mp_SHUNAME[s].assign("D_" + std::string(BUS_mp_BUSNAME[db].view()));
    SHUBUS[s] = db;
    SHUNT_mp_BSH[s] = qc;
    SHUNT_mp_SHUBR[s] = 1;
  }

  // Power arriving at the new bus through the series impedance; the bus's
  // own injection also feeds the transformer's shunt and the compensation.
  const double p_arr = v / e * (p * std::cos(psi) - q * std::sin(psi));
  const double q_arr = v / e * (p * std::sin(psi) + q * std::cos(psi));
  PBUS0[db] = PMISM[db] = -p_arr;
  QBUS0[db] = QMISM[db] = -q_arr - (qc + bo) * v * v;
  PMISM[t] += p;
  QMISM[t] += q;
  return true;
}

}  // namespace

void ADD_DIST_BUSES() {
  for (std::int32_t c = 1; c <= NBREC; ++c)
    if (take_record(c, "DIST_TRANSFO") && !add_one(c)) return;
  if (NET_TOPO_mp_NBSUBNET == 0) SUBNETPTR[1] = NBBUS + 1;
}
