// GET_INJ: the INJEC records and the records keyed by a six-routine injector
// model name, numbered after the machines, with the voltage-fault injector
// always last; COMP_INIT_XINJ: their initial currents and model
// initialisation.
#include <cmath>
#include <string>
#include <vector>

#include "components/inj.hpp"
#include "components/inj_model.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/messages.hpp"
#include "core/records.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "network/bus.hpp"
#include "network/net_topo.hpp"
#include "network/reader_support.hpp"

using netread::fail;

namespace {

constexpr const char* tag = "get_inj";
// Name of the injector that append_vfault_record adds; read refuses this name in any other record.
constexpr std::string_view vfault = "VFAULT";

// The fields of the voltage-fault record after its keyword.
std::vector<std::string> vfault_fields() {
  // Field 1 is the model, field 2 the injector name, field 3 the first bus's name and fields 4 to
  // 7 a zero operating point. No model data follow, so read finds 7 fields minus k(7) = 7, that is
  // 0 data; the VFAULT model must declare none or read refuses the count.
  return {"VFAULT", "VFAULT", std::string(BUS_mp_BUSNAME[1].view()), "0.", "0.", "0.", "0."};
}

// True when record c is the voltage-fault record as this reader appends it.
bool is_vfault_record(std::int32_t c) {
  // Numbers below 1 hold no record, and only an INJEC record can match.
  if (c < 1 || !(RECKEY[c] == "INJEC")) return false;
  const std::vector<std::string> f = vfault_fields();
  // The count must be exactly 7, so a record carrying extra data does not match.
  if (record_field_count(c) != static_cast<std::int32_t>(f.size())) return false;
  for (std::size_t k = 0; k < f.size(); ++k)
    if (!fequal(record_field(c, static_cast<std::int32_t>(k) + 1), f[k])) return false;
  return true;
}

// Appends the voltage-fault record, once: a start-up that reads the same
// record table again finds it already last. Returns its record number, 0
// after a stop when the record table is full.
std::int32_t append_vfault_record() {
  // Only the last record is checked. A copy of this record elsewhere in the table is read as a
  // user record and refused for its reserved name.
  if (is_vfault_record(NBREC)) return NBREC;
  const std::vector<std::string> f = vfault_fields();
  const std::int32_t c = NBREC + 1;
  // RECSTART[NBREC + 1] must already point past the last record's words. The new words start
  // there, and the same invariant is kept below for the next append.
  const std::int32_t first = RECSTART[c];
  // Both the record count and the word table are tested: with first at 100, the seven words take
  // 100 to 106, so 106 must not exceed mxfield.
  if (c > mxrecord || first + static_cast<std::int32_t>(f.size()) - 1 > mxfield) {
    fail(tag, "no room left in the record table for the voltage-fault injector VFAULT");
    return 0;
  }
  RECKEY[c].assign("INJEC");
  for (std::size_t k = 0; k < f.size(); ++k) RECWORD[first + static_cast<std::int32_t>(k)].assign(f[k]);
  RECSTART[c + 1] = first + static_cast<std::int32_t>(f.size());
  // The loop in GET_INJ runs up to NBREC, so it reaches the record once it is counted here.
  NBREC = c;
  return c;
}

// Reading of one injector record; every method returns false after a stop.
// `off` shifts the INJEC field numbers: -1 for a record keyed by the model.
struct InjectorReader {
  std::int32_t c;
  std::int32_t off;
  fchar<20> model;
  std::string name;  // 20 columns, as the messages print it
  netread::FieldReader rd;

  // name is field 2 of an INJEC record and field 1 of a record keyed by its model, where the shift
  // is -1.
  InjectorReader(std::int32_t rec, std::int32_t shift, const fchar<20>& m)
      : c(rec),
        off(shift),
        model(m),
        name(netread::field20(rec, 2 + shift)),
        rd{tag, "INJEC " + netread::field20(rec, 2 + shift), rec} {}

  // Maps INJEC field numbers onto record c: field 4, the active fraction, is field 3 when off is
  // -1.
  std::int32_t k(std::int32_t injec_field) const { return injec_field + off; }

  // Returns false so that callers can write return refuse(...).
  bool refuse(std::string_view line) const {
    fail(tag, line);
    return false;
  }

  bool read_operating_point(std::int32_t i, std::int32_t bus);
  bool allocate(std::int32_t i, std::int32_t nbx, std::int32_t nbz, std::int32_t nbdata, std::int32_t nbprm);
  bool read(bool appended);
};

// Injector i's entries in the tables shared with the machines sit at SYNC_mp_NBSYNC + i. At a
// zero-voltage bus, fields 4 to 7 are neither read nor checked, and the bus mismatches are left as
// they were.
bool InjectorReader::read_operating_point(std::int32_t i, std::int32_t bus) {
  const std::int32_t inj = SYNC_mp_NBSYNC + i;
  if (BUS_mp_MAGV0[bus] == 0.0) {
    fio::write_line(UNITS_mp_LOG, "injector " + name + " at bus " + std::string(BUS_mp_BUSNAME[bus].view()) +
                                      " with zero voltage: breaker open");
    INJBR[inj] = 0;
    UDIM_mp_PINJ0[i] = UDIM_mp_QINJ0[i] = 0.0;
    return true;
  }
  INJBR[inj] = 1;
  double fp = 0, fq = 0, p = 0, q = 0;
  if (!rd.real(k(4), fp) || !rd.real(k(5), fq) || !rd.real(k(6), p) || !rd.real(k(7), q)) return false;
  // The product is nonzero only when both are given; either one alone, or both zero, passes.
  if (fp * p != 0.0)
    return refuse("injector " + name + ": either the fraction or the active power pickep up must be zero.");
  if (fq * q != 0.0)
    return refuse("injector " + name + ": either the fraction or the reactive power picked up must be zero.");
  const double sb = bus_base(bus);
  // A fraction takes its share of the bus power: 0.5 of a PBUS0 of 2.0 gives 1.0. Otherwise p is
  // divided by bus_base, so 50 on a base of 100 gives 0.5.
  UDIM_mp_PINJ0[i] = fp != 0.0 ? fp * PBUS0[bus] : p / sb;
  UDIM_mp_QINJ0[i] = fq != 0.0 ? fq * QBUS0[bus] : q / sb;
  // The injector's share is taken off the bus's PMISM and QMISM.
  PMISM[bus] -= UDIM_mp_PINJ0[i];
  QMISM[bus] -= UDIM_mp_QINJ0[i];
  return true;
}

// Slices of the pools for injector i. Only the slices in use are
// initialised (EQTC 1, zero histories): the pools are large and nothing
// reads past the last injector's slice.
bool InjectorReader::allocate(std::int32_t i, std::int32_t nbx, std::int32_t nbz, std::int32_t nbdata,
                              std::int32_t nbprm) {
  // Summed in 64 bits so a large count cannot wrap before the capacity test. With ADXINJ[i] = 10
  // and nbx = 4 the states are 10 to 13, and 13 must not exceed mxallxinj.
  const std::int64_t xend = std::int64_t{UDIM_mp_ADXINJ[i]} + nbx;
  if (xend - 1 > mxallxinj)
    return refuse("Not enough space for continuous-time states in injectors; increase mxallxinj");
  const std::int64_t zend = std::int64_t{ADZINJ[i]} + nbz;
  if (zend - 1 > mxallzinj) return refuse("Not enough space for discrete-time states in injectors; increase mxallzinj");
  // A per-injector limit, apart from the pool test below.
  if (nbdata + nbprm > mxprminj)
    return refuse("INJ " + std::string(model.view()) + " involves " + ff::I(nbdata + nbprm, 5) +
                  " parameters; increase mxprminj");
  const std::int64_t pend = std::int64_t{UDIM_mp_ADPRMINJ[i]} + nbdata + nbprm;
  if (pend - 1 > mxallprmxinj)
    return refuse("Not enough space for injector model data and parameters; increase mxallprmxinj");
  // The next injector's starts are written only after every test has passed.
  UDIM_mp_ADXINJ[i + 1] = static_cast<std::int32_t>(xend);
  ADZINJ[i + 1] = static_cast<std::int32_t>(zend);
  UDIM_mp_ADPRMINJ[i + 1] = static_cast<std::int32_t>(pend);
  for (std::int32_t e = UDIM_mp_ADXINJ[i]; e < UDIM_mp_ADXINJ[i + 1]; ++e) {
    EQTCINJ[e] = 1.0;
    EQTYPINJ[e] = 0;
    for (std::int32_t col = 1; col <= 3; ++col) XINJ_H[col][e] = FINJ_H[col][e] = 0.0;
  }
  for (std::int32_t e = ADZINJ[i]; e < ADZINJ[i + 1]; ++e) ZINJ[e] = 0;
  for (std::int32_t e = UDIM_mp_ADPRMINJ[i]; e < UDIM_mp_ADPRMINJ[i + 1]; ++e) UDIM_mp_PRMINJ[e] = 0.0;
  return true;
}

bool InjectorReader::read(bool appended) {
  // Trimmed on the right before the duplicate, prefix and reserved-name tests.
  const std::string_view id = rtrim(record_field(c, k(2)));
  if (SEARCH_MOD_mp_SEARI(id) != 0) return refuse("INJEC " + name + " redefined. Not allowed");
  if (id.substr(0, 2) == "M_") return refuse("INJEC " + name + " starts with the reserved prefix M_");
  // The appended voltage-fault injector must stay the only one of that
  // name: the disturbances find it by name.
  if (!appended && id == vfault)
    return refuse("INJEC " + name + " is a reserved name: the voltage-fault injector VFAULT is added by the program");
  const std::string_view busname = record_field(c, k(3));
  const std::int32_t bus = searn(busname);
  if (bus == 0) return refuse("INJEC " + name + " involves the unknown bus " + fpad(busname, 18));
  // Tested before the count grows: with NBINJ already at mxinj, the record is refused.
  if (UDIM_mp_NBINJ >= mxinj) return refuse(netread::more_than(mxinj, " injectors. Increase mxinj"));

  // The count grows before the model is defined; GET_INJ puts it back if any later step fails.
  const std::int32_t i = ++UDIM_mp_NBINJ;
  // Index in the tables shared with the machines: with 3 machines, injector 2 is entry 5.
  const std::int32_t inj = SYNC_mp_NBSYNC + i;
  INJMODEL[i] = model;
  UDIM_mp_INJNAME[i].assign(id);
  INJ_mp_BUS_INJ[inj] = bus;
  INJTYPE[inj].assign("UDIM");
  if (!read_operating_point(i, bus)) return false;

  std::int32_t nbx = 0, nbz = 0, nbdata = 0, nbprm = 0;
  std::vector<fchar<10>> names;
  InjCurrentPos pos;
  DEF_EQ_INJ_MODEL(i, model, bus, nbx, nbz, nbdata, nbprm, names, pos);
  if (SETTINGS_mp_ERROR_FLAG) return false;
  POSIYINJ[i] = pos.iy;
  POSIXINJ[i] = pos.ix;

  // Counts the fields after the operating point. An INJEC record of 10 fields gives 3, and so does
  // an implicit record of 9 fields, since k(7) is then 6.
  const std::int32_t given = record_field_count(c) - k(7);
  if (given != nbdata)
    return refuse("The number of data given for injector " + std::string(id) + " do not match the demanded (" +
                  ff::I(given, 4) + "/=" + ff::I(nbdata, 4) + ").");
  // A model that declares no continuous state is taken as unknown.
  if (nbx <= 0 || nbz < 0 || nbprm < 0)
    return refuse("injector " + name + " : unknown injector model: " + std::string(model.view()));
  // The frame writes the initial currents at these positions.
  if (pos.iy < 1 || pos.iy > nbx || pos.ix < 1 || pos.ix > nbx || pos.iy == pos.ix)
    return refuse("injector " + name + " : model " + std::string(model.view()) +
                  " places its currents outside its states");
  if (!allocate(i, nbx, nbz, nbdata, nbprm)) return false;

  // The data fill the first nbdata entries of the slice; the parameters after them stay at the
  // zero set by allocate.
  const std::int32_t p0 = UDIM_mp_ADPRMINJ[i];
  for (std::int32_t d = 1; d <= nbdata; ++d)
    if (!rd.real(k(7) + d, UDIM_mp_PRMINJ[p0 + d - 1])) return false;
  // Names cover data and parameters alike; missing names are left blank.
  for (std::int32_t d = 0; d < nbdata + nbprm; ++d)
    PRMNAMEINJ[p0 + d] = d < static_cast<std::int32_t>(names.size()) ? names[d] : make_fchar<10>("");
  // MAXNX keeps the largest state block seen.
  MAXNX = std::max(MAXNX, nbx);
  return true;
}

}  // namespace

// Counts and pool starts restart at 1 before any record is read, and every current position goes
// back to its default.
void GET_INJ() {
  UDIM_mp_NBINJ = 0;
  UDIM_mp_ADXINJ[1] = UDIM_mp_ADPRMINJ[1] = ADZINJ[1] = 1;
  std::fill(std::begin(POSIYINJ), std::end(POSIYINJ), 1);
  std::fill(std::begin(POSIXINJ), std::end(POSIXINJ), 2);
  search_index_changed(SearchTable::injector);

  // Appended before the scan so that the loop reads it as its last record. A result of 0 means the
  // table was full and the stop is already reported.
  const std::int32_t appended = append_vfault_record();
  if (appended == 0) return;

  for (std::int32_t c = 1; c <= NBREC; ++c) {
    // An injector whose record fails is not counted: its slices of the
    // pools are not set, and would be an earlier network's.
    const std::int32_t complete = UDIM_mp_NBINJ;
    const fchar<20>& key = RECKEY[c];
    if (take_record(c, "INJEC")) {
      InjectorReader r(c, 0, make_fchar<20>(record_field(c, 1)));
      // Only the appended record may carry the reserved name.
      if (!r.read(c == appended)) {
        UDIM_mp_NBINJ = complete;
        return;
      }
      continue;
    }
    // A record of any other key is read as an injector when EXISTS_INJ_MODEL reports that the key
    // names an injector model.
    logical implicit = 0;
    EXISTS_INJ_MODEL(key, implicit);
    if (!implicit) continue;
    mark_record_taken(c);
    write_msg_warning(tag, "Implicit records like " + std::string(key.view()) +
                               " should be avoided. Please use INJEC " + std::string(key.view()));
    // Shift -1: field 1 is the name, and the key is the model.
    InjectorReader r(c, -1, key);
    if (!r.read(false)) {
      UDIM_mp_NBINJ = complete;
      return;
    }
  }

  const std::int32_t n = UDIM_mp_NBINJ;
  const std::string pad(22, ' ');
  netread::count_line(ff::I(n, 5) + " user-defined injectors extracted from records");
  // Each total is the next free start minus 1, since the pools start at 1; with no injector it
  // prints 0.
  netread::count_line("       for a total of " + ff::I(UDIM_mp_ADXINJ[n + 1] - 1, 6) + " continuous time states");
  netread::count_line(pad + ff::I(ADZINJ[n + 1] - 1, 6) + " discrete states");
  netread::count_line(pad + ff::I(UDIM_mp_ADPRMINJ[n + 1] - 1, 6) + " parameters");
}

// Runs over the injectors read by GET_INJ; each block gets its initial currents before the model's
// own initialisation.
void COMP_INIT_XINJ() {
  for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i) {
    const std::int32_t inj = SYNC_mp_NBSYNC + i, s = UDIM_mp_ADXINJ[i];
    // x is the injector's first state in history column 3.
    double* x = &XINJ_H[3][s];
    if (INJBR[inj] == 0) {
      // An injector behind an open breaker gets a zero block, and its model is not initialised.
      std::fill(x, x + inj_block_size(i), 0.0);
      continue;
    }
    const std::int32_t bus = INJ_mp_BUS_INJ[inj];
    const double V = BUS_mp_MAGV0[bus], th = BUS_mp_PHAV0[bus];
    const double P = UDIM_mp_PINJ0[i], Q = UDIM_mp_QINJ0[i];
    // The current conj(S / V) split into x and y parts: V = 1, th = 0, P = 1 and Q = 0.5 give ix =
    // 1 and iy = -0.5.
    x[POSIXINJ[i] - 1] = (P * std::cos(th) + Q * std::sin(th)) / V;
    // Positions count from 1, while x counts from 0.
    x[POSIYINJ[i] - 1] = (P * std::sin(th) - Q * std::cos(th)) / V;
    INI_STAT_INJ_MODEL(i, INJMODEL[i], UDIM_mp_INJNAME[i], bus, {POSIYINJ[i], POSIXINJ[i]}, V * std::cos(th),
                       V * std::sin(th), &UDIM_mp_PRMINJ[UDIM_mp_ADPRMINJ[i]], &EQTYPINJ[s], &EQTCINJ[s], x,
                       &ZINJ[ADZINJ[i]], bus_base(bus));
    // The first error stops the loop; the injectors after it are not initialised.
    if (SETTINGS_mp_ERROR_FLAG) return;
  }
}
