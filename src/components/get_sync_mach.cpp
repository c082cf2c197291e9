// GET_SYNC_MACH: the FNOM record and the SYNC_MACH records. Each machine
// gets its Park parameters (given directly, or converted from reactances and
// open-circuit time constants), its share of its bus's initial injection,
// its exciter and torque models with their data, and its slices of the
// state, parameter and discrete-variable pools.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "components/exc_model.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/tor_model.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/listdirected.hpp"
#include "core/messages.hpp"
#include "core/records.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "network/bus.hpp"
#include "network/frequency.hpp"
#include "network/net_topo.hpp"
#include "network/reader_support.hpp"

using netread::fail;
using netread::field20;

namespace {

constexpr const char* tag = "get_sync_mach";

// A field is skipped when, trimmed on both sides, it is a lone "*".
bool is_skipped(std::int32_t c, std::int32_t k) { return rtrim(ltrim(record_field(c, k))) == "*"; }

// Declared ahead because MachineReader's define and store take them.
struct ControllerPart;
struct Declared;

// Reading of one SYNC_MACH record; every method returns false after a stop.
struct MachineReader {
  std::int32_t c;
  // m is one past SYNC_mp_NBSYNC while the record is read; read_machine counts it only after
  // success.
  std::int32_t m;
  std::string name;  // 20 columns, as the messages print it
  netread::FieldReader rd;
  std::int32_t nbdata_exc = 0;  // exciter data values in the record

  MachineReader(std::int32_t rec, std::int32_t machine)
      : c(rec), m(machine), name(field20(rec, 1)), rd{tag, "SYNC_MACH " + field20(rec, 1), rec} {}

  // The text is appended right after the 20-column name, so it starts with a space or a colon.
  bool refuse(std::string_view text) const {
    fail(tag, "SYNC_MACH " + name + std::string(text));
    return false;
  }

  // A field past the end of the record reads as blank, never as the next
  // record's first field.
  std::string_view field(std::int32_t k) const {
    // Twenty spaces, the width of one field.
    if (k > record_field_count(c)) return std::string_view("                    ", 20);
    return record_field(c, k);
  }

  // expected is the count the exciter and torque models declare, reported with the record's actual
  // count.
  bool refuse_field_count(std::int32_t expected) const {
    refuse(" : record has " + ff::I(record_field_count(c), 3) + " not " + ff::I(expected, 3) + " fields");
    fio::write_line(UNITS_mp_LOG, "           as expected from excitation and torque models");
    return false;
  }

  bool read_operating_point(std::int32_t bus, double sb);
  bool read_rl();
  bool read_xt();
  bool define(const ControllerPart& part, const fchar<20>& model, Declared& d);
  bool store(const ControllerPart& part, std::int32_t first, const Declared& d);
  bool read_exciter();
  bool read_torque();
  bool allocate_pools();
  bool read();
};

// Reads fields 3 to 6. Called after PNOM[m] is set, and only at a bus with nonzero voltage.
bool MachineReader::read_operating_point(std::int32_t bus, double sb) {
  double fp = 0, fq = 0, p = 0, q = 0;
  if (!rd.real(3, fp) || !rd.real(4, fq) || !rd.real(5, p) || !rd.real(6, q)) return false;
  const std::string who = "Synch. mach. " + name;
  if (fp * p != 0.0) {
    fail(tag, who + ": either the fraction or the active power picked up must be zero.");
    return false;
  }
  if (fq * q != 0.0) {
    fail(tag, who + ": either the fraction or the reactive power picked up must be zero.");
    return false;
  }
  // A machine with zero turbine power takes no active power, whatever fields 3 and 5 hold; its
  // reactive share is still read.
  if (PNOM[m] == 0.0) PSYNC0[m] = 0.0;
  else PSYNC0[m] = fp != 0.0 ? fp * PBUS0[bus] : p / sb;
  QSYNC0[m] = fq != 0.0 ? fq * QBUS0[bus] : q / sb;
  PMISM[bus] -= PSYNC0[m];
  QMISM[bus] -= QSYNC0[m];
  return true;
}

// A damper winding given by its pair of fields: both values, or both "*".
// `present` is false when both are skipped; a lone "*" is refused with `what`.
bool damper_pair(const MachineReader& r, std::int32_t k1, std::int32_t k2, std::string_view what, bool& present) {
  // A "*" paired with "0.1" is refused; two "*" give present false; two values give present true.
  const bool s1 = is_skipped(r.c, k1), s2 = is_skipped(r.c, k2);
  if (s1 != s2) return r.refuse(std::string(": ") + std::string(what) + " must be either both specified or both skipped");
  present = !s1;
  return true;
}

// Fields 13, 22, 14, 17, 15 and 23 hold LL, RA, LMD, LMQ, LLF and RF directly.
bool MachineReader::read_rl() {
  if (!rd.real(13, LL[m]) || !rd.real(22, RA[m]) || !rd.real(14, LMD[m]) || !rd.real(17, LMQ[m]) ||
      !rd.real(15, LLF[m]) || !rd.real(23, RF[m]))
    return false;
  // One row per damper winding: its two fields, its message, its presence flag and its two arrays.
  struct Pair {
    std::int32_t kl, kr;
    const char* what;
    std::int32_t* has;
    double* l;
    double* r;
  } pairs[] = {{16, 24, "LLD1 and RD1", HASD1, LLD1, RD1},
               {18, 25, "LLQ1 and RQ1", HASQ1, LLQ1, RQ1},
               {19, 26, "LLQ2 and RQ2", HASQ2, LLQ2, RQ2}};
  for (const Pair& p : pairs) {
    bool present = false;
    if (!damper_pair(*this, p.kl, p.kr, p.what, present)) return false;
    p.has[m] = present ? 1 : 0;
    // An absent winding keeps 1.0 in both arrays, as in read_xt.
    p.l[m] = p.r[m] = 1.0;
    if (present && (!rd.real(p.kl, p.l[m]) || !rd.real(p.kr, p.r[m]))) return false;
  }
  return true;
}

// Leakage inductances and resistances of two rotor windings on one axis
// whose operational inductance is X (1 + sA)(1 + sB) / ((1 + sT1)(1 + sT2)),
// A = Xp T1 / X and B = Xs T1 T2 / (X A), for stator leakage L. Winding 1
// (resistance r1, leakage l1) is the slower one: the field on the d axis,
// q1 on the q axis. False when the data admit no real solution.
struct TwoWindings {
  double r1, l1, r2, l2;
  bool unrealistic;  // a negative inductance or resistance
};
// Dx is X - L. E and F are the roots of z² - G z + (X A B - L T1 T2) / Dx, with E the larger.
// Since l1 = E r1 and l2 = F r2, each root is one winding's ratio of leakage to resistance.
bool two_windings(double X, double Xp, double Xs, double L, double T1, double T2, TwoWindings& w) {
  const double A = Xp * T1 / X;
  const double B = Xs * T1 * T2 / (X * A);
  const double Dx = X - L;
  const double G = ((A + B) * X - (T1 + T2) * L) / Dx;
  const double disc = G * G - 4.0 * (X * A * B - L * T1 * T2) / Dx;
  // Written as a negation so that a NaN, from X = 0 for instance, also fails.
  if (!(disc >= 0.0)) return false;
  const double E = (G + std::sqrt(disc)) / 2.0;
  const double F = G - E;
  const double I = (T1 - A - B + T2) * X / (Dx * Dx);
  const double J = X * (T1 * T2 - A * B) / (Dx * Dx);
  const double U = (E - F) / (J - F * I);
  const double R = -U / (1.0 - I * U);
  // Only flagged: a negative but finite result is still returned as a solution.
  w = {R, E * R, U, F * U, false};
  w.unrealistic = U < 0.0 || R < 0.0 || E * R < 0.0 || F * U < 0.0;
  return std::isfinite(w.r1) && std::isfinite(w.l1) && std::isfinite(w.r2) && std::isfinite(w.l2);
}

bool all_finite(std::initializer_list<double> v) {
  for (double e : v)
    if (!std::isfinite(e)) return false;
  return true;
}

// Time constants in seconds are multiplied by wn = 2 pi FNOM, so at 50 Hz a TPD0 of 5 s gives t1
// close to 1570.8. FNOM must therefore be read first, as GET_SYNC_MACH does.
bool MachineReader::read_xt() {
  const double wn = 2.0 * SETTINGS_mp_PI * FREQUENCY_mp_FNOM;
  double xd = 0, xpd = 0, xq = 0, tpd0 = 0;
  if (!rd.real(13, LL[m]) || !rd.real(22, RA[m]) || !rd.real(14, xd) || !rd.real(15, xpd) || !rd.real(17, xq) ||
      !rd.real(23, tpd0))
    return false;
  // With xd = 2.0 and LL = 0.15, LMD is 1.85.
  LMD[m] = xd - LL[m];
  LMQ[m] = xq - LL[m];
  const double t1 = tpd0 * wn;
  const std::string d_unrealistic = ": unrealistic Park inductances or resistances in d axis";
  const std::string q_unrealistic = ": unrealistic Park inductances or resistances in q axis";

  bool d1 = false;
  if (!damper_pair(*this, 16, 24, "XSD and TSD0", d1)) return false;
  HASD1[m] = d1 ? 1 : 0;
  LLD1[m] = RD1[m] = 1.0;
  // Tested before either branch, because the single-winding formula divides by xd - xpd.
  if (!(xpd < xd)) return refuse(": XPD must be strictly smaller than XD");
  if (d1) {
    double xsd = 0, tsd0 = 0;
    if (!rd.real(16, xsd) || !rd.real(24, tsd0)) return false;
    TwoWindings w{};
    // Data without a real solution would leave NaN in the model: refused
    // under the message that otherwise only warns.
    if (!two_windings(xd, xpd, xsd, LL[m], t1, tsd0 * wn, w)) return refuse(d_unrealistic);
    RF[m] = w.r1, LLF[m] = w.l1, RD1[m] = w.r2, LLD1[m] = w.l2;
    if (w.unrealistic) fio::write_line(UNITS_mp_LOG, "SYNC_MACH " + name + d_unrealistic);
  } else {
    // The one-winding case: with LMD = 1.85, xd = 2.0 and xpd = 0.3, lf = 3.4225 / 1.7 ≈ 2.013 and
    // LLF ≈ 0.163. With t1 ≈ 1570.8, RF ≈ 0.00128.
    const double lf = LMD[m] * LMD[m] / (xd - xpd);
    RF[m] = lf / t1;
    LLF[m] = lf - LMD[m];
    // A zero TPD0 gives t1 = 0 and an infinite RF, which is refused here.
    if (!all_finite({RF[m], LLF[m]})) return refuse(d_unrealistic);
  }

  bool q1 = false, q2 = false;
  // Both q pairs are checked before any q value is read.
  if (!damper_pair(*this, 18, 25, "XPQ and TPQ0", q1) || !damper_pair(*this, 19, 26, "XSQ and TSQ0", q2))
    return false;
  HASQ1[m] = q1 ? 1 : 0;
  HASQ2[m] = q2 ? 1 : 0;
  LLQ1[m] = RQ1[m] = LLQ2[m] = RQ2[m] = 1.0;
  double xpq = 0, tpq0 = 0, xsq = 0, tsq0 = 0;
  // Only present windings are read; the others leave their time constants at zero, unused.
  if (q1 && (!rd.real(18, xpq) || !rd.real(25, tpq0))) return false;
  if (q2 && (!rd.real(19, xsq) || !rd.real(26, tsq0))) return false;
  const double t1q = tpq0 * wn, t2q = tsq0 * wn;
  if (q1) {
    // Tested only when q1 is present.
    if (!(xpq < xq)) return refuse(": XPQ must be strictly smaller than XQ");
    if (q2) {
      TwoWindings w{};
      // Winding 1 of the pair is q1, and winding 2 is q2.
      if (!two_windings(xq, xpq, xsq, LL[m], t1q, t2q, w)) return refuse(q_unrealistic);
      RQ1[m] = w.r1, LLQ1[m] = w.l1, RQ2[m] = w.r2, LLQ2[m] = w.l2;
      if (w.unrealistic) fio::write_line(UNITS_mp_LOG, "SYNC_MACH " + name + q_unrealistic);
    } else {
      const double lq = LMQ[m] * LMQ[m] / (xq - xpq);
      RQ1[m] = lq / t1q;
      LLQ1[m] = lq - LMQ[m];
      if (!all_finite({RQ1[m], LLQ1[m]})) return refuse(q_unrealistic);
    }
  } else if (q2) {
    // XSQ equal to XQ, or a zero TSQ0, would divide by zero here.
    const double lq = LMQ[m] * LMQ[m] / (xq - xsq);
    // q2 alone takes the one-winding formula, with XSQ and TSQ0 in place of XPQ and TPQ0.
    RQ2[m] = lq / t2q;
    LLQ2[m] = lq - LMQ[m];
    if (!all_finite({RQ2[m], LLQ2[m]})) return refuse(q_unrealistic);
  }
  return true;
}

// What distinguishes the exciter part of a record from the torque part.
struct ControllerPart {
  const char* word;  // "EXC" or "TOR"
  const char* unknown;
  // The model's definition routine, which fills the declared sizes, the output position and the
  // names.
  void (*define)(std::int32_t, const fchar<20>&, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&,
                 std::int32_t&, std::vector<fchar<10>>&);
  // Per-model limit, tested by define.
  std::int32_t max_states;
  const char* states_full;
  std::int32_t max_parameters;
  const char* parameters_full;
  // Start of each machine's parameter slice, indexed by machine; entry m + 1 is the next machine's
  // start.
  std::int32_t* ad_prm;
  // The largest next start define allows in the pool.
  std::int32_t pool_size;
  const char* pool_full;
  double* values;
  fchar<10>* names;
};

// The exciter's limits, pools and messages.
const ControllerPart exciter_part{"EXC",
                                  " : unknown excitation control model: ",
                                  DEF_EQ_EXC_MODEL,
                                  mxxexc,
                                  " state variables; increase mxxexc",
                                  mxprmexc,
                                  " data and parameters; increase mxprmexc",
                                  ADPRMEXC,
                                  mxallprmexc,
                                  "Not enough space for excitation model data and parameters; increase mxallprmexc",
                                  SYNC_mp_PRMEXC,
                                  PRMNAMEEXC};
// The torque model's limits, pools and messages.
const ControllerPart torque_part{"TOR",
                                 " : unknown torque control model: ",
                                 DEF_EQ_TOR_MODEL,
                                 mxxtor,
                                 " state variables; increase mxxtor",
                                 mxprmtor,
                                 " data and parameters; increase mxprmtor",
                                 ADPRMTOR,
                                 mxallprmtor,
                                 "Not enough space for torque model data and parameters; increase mxallprmtor",
                                 SYNC_mp_PRMTOR,
                                 PRMNAMETOR};

// The sizes a controller model declares.
struct Declared {
  // outpos is the output's position among the model's own states; read_exciter and read_torque
  // shift it into the machine's block.
  std::int32_t nbx = 0, nbz = 0, nbdata = 0, nbprm = 0, outpos = 0;
  std::vector<fchar<10>> names;
};

// Defines the machine's model of one part and reserves its parameter slice.
bool MachineReader::define(const ControllerPart& part, const fchar<20>& model, Declared& d) {
  // The routine may stop the run, so the flag is tested before any size is used.
  part.define(m, model, d.nbx, d.nbz, d.nbdata, d.nbprm, d.outpos, d.names);
  if (SETTINGS_mp_ERROR_FLAG) return false;
  const std::string head = std::string(part.word) + " " + model.str() + " involves ";
  // A model that declares no state is taken as unknown.
  if (d.nbx == 0) return refuse(part.unknown + model.str());
  if (d.nbx > part.max_states) {
    fail(tag, head + ff::I(d.nbx, 5) + part.states_full);
    return false;
  }
  if (d.nbdata + d.nbprm > part.max_parameters) {
    fail(tag, head + ff::I(d.nbdata + d.nbprm, 5) + part.parameters_full);
    return false;
  }
  // Written before the pool test. With a start of 11 and 4 data plus 3 parameters, the next start
  // is 18, which must not exceed pool_size.
  part.ad_prm[m + 1] = part.ad_prm[m] + d.nbdata + d.nbprm;
  if (part.ad_prm[m + 1] > part.pool_size) {
    fail(tag, part.pool_full);
    return false;
  }
  return true;
}

// The model's data from fields first.. of the record, and its names.
bool MachineReader::store(const ControllerPart& part, std::int32_t first, const Declared& d) {
  // Reads nbdata values from field first onward into the slice. d.names must hold at least nbdata
  // + nbprm entries.
  const std::int32_t a = part.ad_prm[m];
  for (std::int32_t i = 0; i < d.nbdata; ++i)
    if (!rd.real(first + i, part.values[a + i])) return false;
  for (std::int32_t i = 0; i < d.nbdata + d.nbprm; ++i) part.names[a + i] = d.names[static_cast<std::size_t>(i)];
  return true;
}

bool MachineReader::read_exciter() {
  // Field 27 holds the keyword EXC and field 28 the model, with its data from field 29.
  if (!(rtrim(ltrim(field(27))) == "EXC")) return refuse(" : record has no EXC part");
  EXCMODEL[m].assign(field(28));
  Declared d;
  if (!define(exciter_part, EXCMODEL[m], d)) return false;
  // A record with fewer fields than 28 plus the declared data is refused.
  if (record_field_count(c) < d.nbdata + 28)
    return refuse(" : EXC part of the record has less than 28 fields " + ff::I(d.nbdata + 2, 3));
  if (!store(exciter_part, 29, d)) return false;
  // Kept for read_torque, which finds the TOR part after these data.
  nbdata_exc = d.nbdata;
  NBXEXC[m] = d.nbx;
  // The exciter's states follow the machine's park::nb_states Park states in the machine's block,
  // so its output position is shifted by that count.
  OUTPOSEXC[m] = d.outpos + park::nb_states;
  ADZEXC[m + 1] = ADZEXC[m] + d.nbz;
  return true;
}

bool MachineReader::read_torque() {
  // With 5 exciter data in fields 29 to 33, TOR stands in field 34, the model in field 35, and its
  // data start at field 36.
  const std::int32_t k_tor = 29 + nbdata_exc;
  if (!(rtrim(ltrim(field(k_tor))) == "TOR")) return refuse(" : record has no TOR part");
  const std::int32_t count = record_field_count(c);
  if (count < k_tor + 1) return refuse_field_count(nbdata_exc + 30);
  TORMODEL[m].assign(field(k_tor + 1));
  // Only CONSTANT is allowed here. The operating point was already read with PNOM zero, so PSYNC0
  // stays 0 after PNOM becomes 1e-8.
  if (PNOM[m] == 0.0) {
    if (!(TORMODEL[m] == "CONSTANT")) {
      fail(tag, "SYNC_MACH " + name + " is a synchronous condenser (zero turbine nominal power)");
      fio::write_line(UNITS_mp_LOG, "      which requires to have a CONSTANT torque controller model");
      return false;
    }
    PNOM[m] = 1e-8;
  }
  Declared d;
  if (!define(torque_part, TORMODEL[m], d)) return false;
  // The count must be exact: 5 exciter data and 3 torque data need 38 fields.
  if (count != nbdata_exc + d.nbdata + 30) return refuse_field_count(nbdata_exc + d.nbdata + 30);
  if (!store(torque_part, k_tor + 2, d)) return false;
  NBXTOR[m] = d.nbx;
  // Torque states come after the Park and exciter states.
  OUTPOSTOR[m] = d.outpos + NBXEXC[m] + park::nb_states;
  ADZTOR[m + 1] = ADZTOR[m] + d.nbz;
  return true;
}

}  // namespace

namespace {

// Checked once both models are known; the discrete starts were set by read_exciter and
// read_torque.
bool MachineReader::allocate_pools() {
  // The machine's block holds its Park states, then the exciter's, then the torque model's.
  ADXSYNC[m + 1] = ADXSYNC[m] + park::nb_states + NBXEXC[m] + NBXTOR[m];
  if (ADXSYNC[m + 1] > mxallxsync) {
    fail(tag, "Not enough space for continuous-time state variables of sync. mach. & controllers; increase "
              "mxallxsync");
    return false;
  }
  if (ADZEXC[m + 1] > mxallzexc) {
    fail(tag, "Not enough space for discrete-time state variables in excitation controllers; increase mxallzexc");
    return false;
  }
  if (ADZTOR[m + 1] > mxallztor) {
    fail(tag, "Not enough space for discrete-time state variables in torque controllers; increase mxallztor");
    return false;
  }
  return true;
}

// Steps after the machine number is assigned: its powers, ratings, Park
// parameters and models.
bool MachineReader::read() {
  // Set by read_machine before this call.
  const std::int32_t bus = INJ_mp_BUS_INJ[m];
  const double sb = bus_base(bus);
  double v = 0;
  if (!rd.real(8, v)) return false;
  // Powers and ratings are per unit on the bus_base of the machine's bus.
  PNOM[m] = v / sb;
  if (PNOM[m] < 0.0) return refuse(" has negative turbine nominal power");

  // An open breaker skips fields 3 to 6.
  if (BUS_mp_MAGV0[bus] == 0.0) {
    fio::write_line(UNITS_mp_LOG, "synchronous machine " + name + " at bus " + std::string(BUS_mp_BUSNAME[bus].view()) +
                                      " with zero voltage: breaker open");
    INJBR[m] = 0;
    PSYNC0[m] = QSYNC0[m] = 0.0;
  } else {
    INJBR[m] = 1;
    if (!read_operating_point(bus, sb)) return false;
  }

  if (!rd.real(7, v)) return false;
  // The negated test also refuses NaN.
  if (!(v > 0.0)) return refuse(" has non-positive nominal apparent power");
  SNOM[m] = v / sb;
  if (!rd.real(9, H[m])) return false;
  if (!(H[m] > 0.0)) return refuse(" has non-positive inertia constant");
  double ibratio = 0;
  if (!rd.real(10, D[m]) || !rd.real(11, ibratio)) return false;
  if (!(ibratio > 0.0)) return refuse(" has non-positive IBRATIO field");

  // Only the first two characters count, and only all upper or all lower case is accepted: "Rl" is
  // refused.
  const std::string_view form = field(12).substr(0, 2);
  if (form == "RL" || form == "rl") {
    if (!read_rl()) return false;
  } else if (form == "XT" || form == "xt") {
    if (!read_xt()) return false;
  } else {
    return refuse(" has wrong TYPE_MOD field: " + std::string(form));
  }
  // Taken after either form has set RF.
  RF_IBRATIO[m] = RF[m] / ibratio;
  if (!rd.real(20, M[m]) || !rd.real(21, N[m])) return false;
  if (HASD1[m] == 0 && HASQ1[m] == 1 && HASQ2[m] == 1)
    return refuse(": forbidden combination of windings : f+q1+q2");

  // The order matters: read_exciter sets nbdata_exc, which locates the TOR part, and the pools
  // need both models' state counts.
  return read_exciter() && read_torque() && allocate_pools();
}

// Every FNOM record is taken, but exactly one, of one field, is accepted.
bool read_fnom() {
  bool found = false;
  for (std::int32_t c = 1; c <= NBREC; ++c) {
    if (!take_record(c, "FNOM")) continue;
    if (record_field_count(c) != 1) {
      fail(tag, "FNOM record has not 1 field");
      return false;
    }
    if (found) {
      fail(tag, "more than one FNOM record");
      return false;
    }
    found = true;
    // A nonzero result is a parse failure, reported with the key and the field.
    if (ld::read_number(record_field(c, 1), FREQUENCY_mp_FNOM) != 0) {
      write_msg_and_stop(tag, std::string(RECKEY[c].view()) + " " + std::string(record_field(c, 1)));
      return false;
    }
  }
  // Returns false, and GET_SYNC_MACH then reads no machine.
  if (!found) fail(tag, " Nominal frequency undefined (FNOM record missing)");
  return found;
}

bool read_machine(std::int32_t c) {
  const std::string name = field20(c, 1);
  // 29 is the least possible count: field 29 is where TOR stands when the exciter has no data.
  if (record_field_count(c) < 29) {
    fail(tag, "SYNC_MACH " + name + " : record has less than 29 fields " + ff::I(record_field_count(c), 3));
    return false;
  }
  if (searm(name) != 0) {
    fail(tag, "SYNC_MACH " + name + " redefined. Not allowed");
    return false;
  }
  const std::int32_t bus = searn(record_field(c, 2));
  if (bus == 0) {
    fail(tag, "SYNC_MACH " + name + " involves the unknown bus " + ff::A(record_field(c, 2), 18));
    return false;
  }
  // Tested before any entry of machine m is written.
  if (SYNC_mp_NBSYNC >= mxsync) {
    fail(tag, netread::more_than(mxsync, " synchronous machines"));
    return false;
  }
  // If the record is refused, the entries written under m belong to no counted machine, and
  // GET_SYNC_MACH stops.
  const std::int32_t m = SYNC_mp_NBSYNC + 1;
  INJ_mp_BUS_INJ[m] = bus;
  SYNCNAME[m].assign(record_field(c, 1));
  INJTYPE[m].assign("SYNC");
  MachineReader r(c, m);
  if (!r.read()) return false;
  // MAXNX keeps the largest state block, here the machine's.
  MAXNX = std::max(MAXNX, sync_block_size(m));
  // The machine counts, and is found by name, only once complete.
  SYNC_mp_NBSYNC = m;
  return true;
}

// The flag and history arrays are filled over their whole length, not per machine slice.
void reset_tables() {
  SYNC_mp_NBSYNC = 0;
  search_index_changed(SearchTable::sync);
  // Every pool starts at 1, so each total is the next start minus 1.
  ADXSYNC[1] = ADPRMEXC[1] = ADPRMTOR[1] = ADZEXC[1] = ADZTOR[1] = 1;
  std::fill(std::begin(EQTCSYNC), std::end(EQTCSYNC), 1.0);
  std::fill(std::begin(EQTYPSYNC), std::end(EQTYPSYNC), 0);
  for (std::int32_t col = 1; col <= 3; ++col) {
    std::fill(std::begin(XSYNC_H[col]), std::end(XSYNC_H[col]), 0.0);
    std::fill(std::begin(FSYNC_H[col]), std::end(FSYNC_H[col]), 0.0);
  }
  // MAXNX restarts at 2, and read_machine raises it.
  MAXNX = 2;
}

// The totals are the next starts minus 1; with no machine they print 0.
void write_summary() {
  const std::int32_t n = SYNC_mp_NBSYNC;
  const std::string pad(22, ' ');
  netread::count_line(ff::I(n, 5) + " synchronous machines extracted from records");
  netread::count_line("       for a total of " + ff::I(ADXSYNC[n + 1] - 1, 6) + " continuous time states");
  netread::count_line(pad + ff::I(ADZEXC[n + 1] - 1, 6) + " discrete exciter states");
  netread::count_line(pad + ff::I(ADPRMEXC[n + 1] - 1, 6) + " exciter parameters");
  netread::count_line(pad + ff::I(ADZTOR[n + 1] - 1, 6) + " discrete torque states");
  netread::count_line(pad + ff::I(ADPRMTOR[n + 1] - 1, 6) + " torque parameters");
}

}  // namespace

// FNOM is read before the machines because read_xt converts time constants with it. The first
// refused record stops the reading, and no summary is written.
void GET_SYNC_MACH() {
  reset_tables();
  if (!read_fnom()) return;
  for (std::int32_t c = 1; c <= NBREC; ++c)
    if (take_record(c, "SYNC_MACH") && !read_machine(c)) return;
  write_summary();
}
