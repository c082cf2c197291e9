// GET_TWOP: the TWOP records, each tied to the link branch the branch reader
// made for it; COMP_INIT_XTWOP: their initial end currents and model
// initialisation; and the two-port services of the engines.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "components/component_numerics.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/twop_model.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/records.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/net_topo.hpp"
#include "network/reader_support.hpp"

using netread::fail;

namespace {

constexpr const char* tag = "get_twop";

// Reads one TWOP record, numbered c: field 1 is the model and field 2 the name, and rd reads
// numeric fields with the name in its messages. read() is the entry point; it calls
// read_operating_point and then allocate.
struct TwopReader {
  std::int32_t c;
  fchar<20> model;
  std::string name;  // 20 columns
  netread::FieldReader rd;

  explicit TwopReader(std::int32_t rec)
      : c(rec),
        model(make_fchar<20>(record_field(rec, 1))),
        name(netread::field20(rec, 2)),
        rd{tag, "TWOP " + netread::field20(rec, 2), rec} {}

  // Sends the line through fail and returns false, so that every check can end with `return
  // refuse(...)`.
  bool refuse(std::string_view line) const {
    fail(tag, line);
    return false;
  }

  // Power injected at one end: the fraction of the bus's initial injection
  // or the given MW/Mvar on the bus's base; fields kfp, kfq, kp, kq.
  bool read_end(std::int32_t bus, std::int32_t kfp, std::int32_t kfq, std::int32_t kp, std::int32_t kq, double& p0,
                double& q0) const {
    // When both the fraction and the power are zero, the end injects nothing. For example, fp =
    // 0.5 with PBUS0 = 2.0 gives p0 = 1.0, and fp = 0 with p = 50 on a base of 100 gives p0 = 0.5.
    double fp = 0, fq = 0, p = 0, q = 0;
    if (!rd.real(kfp, fp) || !rd.real(kfq, fq) || !rd.real(kp, p) || !rd.real(kq, q)) return false;
    if (fp * p != 0.0)
      return refuse("two-port " + name + ": either the fraction or the active power pickep up must be zero.");
    if (fq * q != 0.0)
      return refuse("two-port " + name + ": either the fraction or the reactive power picked up must be zero.");
    p0 = fp != 0.0 ? fp * PBUS0[bus] : p / bus_base(bus);
    q0 = fq != 0.0 ? fq * QBUS0[bus] : q / bus_base(bus);
    return true;
  }

  bool read_operating_point(std::int32_t tp);
  bool allocate(std::int32_t tp, std::int32_t nbx, std::int32_t nbz, std::int32_t nbdata, std::int32_t nbprm);
  bool read();
};

// A two-port with either end at zero voltage is logged as having an open breaker. It is marked out
// of service with all four powers at zero and returns true, so reading goes on. Its powers are not
// read and the bus mismatches are left untouched.
bool TwopReader::read_operating_point(std::int32_t tp) {
  const std::int32_t o = TWOPORIG[tp], e = TWOPEXTR[tp];
  if (BUS_mp_MAGV0[o] == 0.0 || BUS_mp_MAGV0[e] == 0.0) {
    // With no link branch, the log line shows 20 blanks in place of the branch name.
    const std::string link =
        TWOPBRA[tp] != 0 ? std::string(BRANCH_mp_BRANAME[TWOPBRA[tp]].view()) : std::string(20, ' ');
    fio::write_line(UNITS_mp_LOG, "TWOP " + name + " at branch " + link + " with zero voltage: breaker open");
    TWOP_mp_TWOPBR[tp] = 0;
    PORIG0[tp] = QORIG0[tp] = PEXTR0[tp] = QEXTR0[tp] = 0.0;
    return true;
  }
  TWOP_mp_TWOPBR[tp] = 1;
  // The active pair of each end is tested before its reactive pair, the
  // origin before the extremity.
  if (!read_end(o, 6, 7, 8, 9, PORIG0[tp], QORIG0[tp]) || !read_end(e, 10, 11, 12, 13, PEXTR0[tp], QEXTR0[tp]))
    return false;
  // Each end's initial power is subtracted from its own bus's mismatch. This happens only for a
  // two-port in service.
  PMISM[o] -= PORIG0[tp];
  QMISM[o] -= QORIG0[tp];
  PMISM[e] -= PEXTR0[tp];
  QMISM[e] -= QEXTR0[tp];
  return true;
}

// The pools are packed in reading order: two-port tp owns indices ADX[tp] to ADX[tp]+nbx-1, and
// the next one starts right after. For example, ADX[tp] = 1 and nbx = 4 give xend = 5, last index
// 4, and ADX[tp+1] = 5. The sums are taken in 64 bits so they cannot wrap before the limit test.
// The next starts are written only after all four tests pass.
bool TwopReader::allocate(std::int32_t tp, std::int32_t nbx, std::int32_t nbz, std::int32_t nbdata,
                          std::int32_t nbprm) {
  const std::int64_t xend = std::int64_t{TWOP_mp_ADXTWOP[tp]} + nbx;
  if (xend - 1 > mxallxtwop)
    return refuse("Not enough space for continuous-time states in two-ports; increase mxallxtwop");
  const std::int64_t zend = std::int64_t{ADZTWOP[tp]} + nbz;
  if (zend - 1 > mxallztwop)
    return refuse("Not enough space for discrete variables z in two-ports; increase mxallztwop");
  // This limit applies to each two-port's own data and parameters, apart from the pool total
  // tested below.
  if (nbdata + nbprm > mxprmtwop)
    return refuse("TWOP " + std::string(model.view()) + " involves " + ff::I(nbdata + nbprm, 5) +
                  " parameters; increase mxprmtwop");
  const std::int64_t pend = std::int64_t{TWOP_mp_ADPRMTWOP[tp]} + nbdata + nbprm;
  if (pend - 1 > mxallprmtwop) return refuse("Not enough space for data and parameters; increase mxallprmtwop");
  TWOP_mp_ADXTWOP[tp + 1] = static_cast<std::int32_t>(xend);
  ADZTWOP[tp + 1] = static_cast<std::int32_t>(zend);
  TWOP_mp_ADPRMTWOP[tp + 1] = static_cast<std::int32_t>(pend);
  return true;
}

// The checks run in this order: name already defined, subnetworks present, table full, link
// branch. A two-port without a link branch is refused only under scheme "DE".
bool TwopReader::read() {
  const std::string_view id = rtrim(record_field(c, 2));
  if (seart(id) != 0) return refuse("TWOP: " + std::string(id) + " redefined.");
  if (NET_TOPO_mp_NBSUBNET != 0) return refuse("Two-ports not supported with DN !");
  if (NBTWOP >= mxtwop) return refuse(netread::more_than(mxtwop, " two-ports. Increase mxtwop"));
  const std::int32_t link = searb(id);
  if (link == 0 && SCHEME == "DE") return refuse("Something terribly wrong in the two-port definitions.");

  // NBTWOP is raised before the remaining checks. On failure GET_TWOP puts it back.
  const std::int32_t tp = ++NBTWOP;
  TWOPMODEL[tp] = model;
  TWOP_mp_TWOPNAME[tp].assign(id);
  TWOPBRA[tp] = link;
  // This is the back link from the branch to its two-port. GET_TWOP clears these links for all
  // branches before reading.
  if (link != 0) BRATWOP[link] = tp;
  // Field 3 names the origin bus and field 4 the extremity bus.
  for (std::int32_t k : {3, 4}) {
    const std::string_view busname = record_field(c, k);
    const std::int32_t bus = searn(busname);
    if (bus == 0) return refuse("TWOP " + name + " involves the unknown bus " + fpad(busname, 20));
    (k == 3 ? TWOPORIG : TWOPEXTR)[tp] = bus;
  }
  if (!read_operating_point(tp)) return false;

  std::int32_t nbx = 0, nbz = 0, nbdata = 0, nbprm = 0;
  std::vector<fchar<10>> names;
  TwopCurrentPos pos;
  TwopEnds ends;
  ends.bus1 = TWOPORIG[tp];
  ends.bus2 = TWOPEXTR[tp];
  // The model is given only the two bus numbers here. It reports its counts, the parameter names
  // and the positions of its currents in its states.
  DEF_EQ_TWOP_MODEL(tp, model, ends, nbx, nbz, nbdata, nbprm, names, pos);
  // A model reports its own errors through the error flag, so that flag is tested before its
  // counts are used.
  if (SETTINGS_mp_ERROR_FLAG) return false;
  POSIYORIG[tp] = pos.iy1, POSIXORIG[tp] = pos.ix1, POSIYEXTR[tp] = pos.iy2, POSIXEXTR[tp] = pos.ix2;
  // A model that declares no states, or a negative count, is treated as unknown.
  if (nbx <= 0 || nbz < 0 || nbprm < 0)
    return refuse("two-port " + name + " : unknown model: " + std::string(model.view()));
  // Each 1-based current position must fall inside the model's nbx states, since COMP_INIT_XTWOP
  // writes the initial currents there.
  for (std::int32_t p : {pos.iy1, pos.ix1, pos.iy2, pos.ix2})
    if (p < 1 || p > nbx)
      return refuse("two-port " + name + " : model " + std::string(model.view()) +
                    " places its currents outside its states");
  if (!allocate(tp, nbx, nbz, nbdata, nbprm)) return false;
  const std::int32_t fields = record_field_count(c);
  // Fields 1 to 13 are fixed and the data follow in fields 14 to 13+nbdata. The message counts
  // without field 1. For example, nbdata = 3 requires 16 fields and is reported as "15
  // parameters".
  if (fields != 13 + nbdata)
    return refuse("TWOP " + std::string(model.view()) + " requires " + ff::I(nbdata + 12, 5) + " parameters;" +
                  ff::I(fields - 1, 5) + " given");
  const std::int32_t p0 = TWOP_mp_ADPRMTWOP[tp];
  // Only the nbdata data are read from the record. The nbprm derived parameters after them in the
  // slice are not set here.
  for (std::int32_t d = 1; d <= nbdata; ++d)
    if (!rd.real(13 + d, TWOP_mp_PRMTWOP[p0 + d - 1])) return false;
  // Names the model did not supply are left blank.
  for (std::int32_t d = 0; d < nbdata + nbprm; ++d)
    PRMNAMETWOP[p0 + d] = d < static_cast<std::int32_t>(names.size()) ? names[d] : make_fchar<10>("");
  MAXNXTWOP = std::max(MAXNXTWOP, nbx);
  return true;
}

// The pools are the equation types, the time constants, and columns 1 to 3 of the state and
// residual histories. Index 0 of each column list is null, so columns are 1-based.
compnum::Pools twop_pools() {
  return {EQTYPTWOP,
          EQTCTWOP,
          {nullptr, TWOP_mp_XTWOP_H[1], TWOP_mp_XTWOP_H[2], TWOP_mp_XTWOP_H[3]},
          {nullptr, FTWOP_H[1], FTWOP_H[2], FTWOP_H[3]}};
}

// Each end takes the speed omegacoi gives for its bus's island, and the base of its own bus.
TwopEnds ends_of(std::int32_t tp, double vx1, double vy1, double vx2, double vy2) {
  TwopEnds e;
  e.bus1 = TWOPORIG[tp];
  e.bus2 = TWOPEXTR[tp];
  e.vx1 = vx1, e.vy1 = vy1, e.vx2 = vx2, e.vy2 = vy2;
  e.omega1 = omegacoi(ISLAND_mp_ISL[e.bus1]);
  e.omega2 = omegacoi(ISLAND_mp_ISL[e.bus2]);
  e.sbase1 = bus_base(e.bus1);
  e.sbase2 = bus_base(e.bus2);
  return e;
}

// The order is iy1, ix1, iy2, ix2, the same as the positions stored by read().
TwopCurrentPos positions_of(std::int32_t tp) { return {POSIYORIG[tp], POSIXORIG[tp], POSIYEXTR[tp], POSIXEXTR[tp]}; }

}  // namespace

void GET_TWOP() {
  NBTWOP = 0;
  // A new reading sizes the two-port blocks afresh (as the machine reader
  // does for MAXNX): the last case's largest two-port does not carry over.
  MAXNXTWOP = 4;
  // The first two-port's slices start at index 1 of each pool.
  TWOP_mp_ADXTWOP[1] = ADZTWOP[1] = TWOP_mp_ADPRMTWOP[1] = 1;
  // The branch back links are cleared for branches 0 to NBBRA.
  std::fill(BRATWOP, BRATWOP + NBBRA + 1, 0);
  // These defaults place the currents at states 1 to 4. read() overwrites them with each model's
  // own positions.
  std::fill(std::begin(POSIYORIG), std::end(POSIYORIG), 1);
  std::fill(std::begin(POSIXORIG), std::end(POSIXORIG), 2);
  std::fill(std::begin(POSIYEXTR), std::end(POSIYEXTR), 3);
  std::fill(std::begin(POSIXEXTR), std::end(POSIXEXTR), 4);
  // Every equation defaults to time constant 1 and type 0.
  std::fill(std::begin(EQTCTWOP), std::end(EQTCTWOP), 1.0);
  std::fill(std::begin(EQTYPTWOP), std::end(EQTYPTWOP), 0);
  for (std::int32_t col = 1; col <= 3; ++col) {
    std::fill(std::begin(TWOP_mp_XTWOP_H[col]), std::end(TWOP_mp_XTWOP_H[col]), 0.0);
    std::fill(std::begin(FTWOP_H[col]), std::end(FTWOP_H[col]), 0.0);
  }
  std::fill(std::begin(ZTWOP), std::end(ZTWOP), 0);
  search_index_changed(SearchTable::twoport);

  // Only TWOP records are read. The first failing record stops the reading, with no count line
  // written.
  for (std::int32_t c = 1; c <= NBREC; ++c) {
    if (!take_record(c, "TWOP")) continue;
    TwopReader r(c);
    // A two-port whose record fails is not counted: its slices of the
    // pools are not set, and would be an earlier network's.
    const std::int32_t complete = NBTWOP;
    if (!r.read()) {
      NBTWOP = complete;
      return;
    }
  }
  netread::count_line(ff::I(NBTWOP, 5) + " user-defined two-ports extracted from records");
}

// Only two-ports in service are initialised. The first model that raises the error flag stops the
// loop.
void COMP_INIT_XTWOP() {
  for (std::int32_t tp = 1; tp <= NBTWOP; ++tp) {
    if (TWOP_mp_TWOPBR[tp] == 0) continue;
    const std::int32_t s = TWOP_mp_ADXTWOP[tp], o = TWOPORIG[tp], e = TWOPEXTR[tp];
    // The states are written into column 3 of the state history, from the two-port's slice start
    // s.
    double* x = &TWOP_mp_XTWOP_H[3][s];
    const double v1 = BUS_mp_MAGV0[o], t1 = BUS_mp_PHAV0[o], v2 = BUS_mp_MAGV0[e], t2 = BUS_mp_PHAV0[e];
    // Each end current is I = conj(S / V) with V = v·e^(jt), which gives ix = (P cos t + Q sin t)
    // / v and iy = (P sin t − Q cos t) / v. For example, P = 1, Q = 0, t = 0 and v = 1 give ix = 1
    // and iy = 0. The positions are 1-based, hence the −1.
    x[POSIXORIG[tp] - 1] = (PORIG0[tp] * std::cos(t1) + QORIG0[tp] * std::sin(t1)) / v1;
    x[POSIYORIG[tp] - 1] = (PORIG0[tp] * std::sin(t1) - QORIG0[tp] * std::cos(t1)) / v1;
    x[POSIXEXTR[tp] - 1] = (PEXTR0[tp] * std::cos(t2) + QEXTR0[tp] * std::sin(t2)) / v2;
    x[POSIYEXTR[tp] - 1] = (PEXTR0[tp] * std::sin(t2) - QEXTR0[tp] * std::cos(t2)) / v2;
    TwopEnds ends = ends_of(tp, v1 * std::cos(t1), v1 * std::sin(t1), v2 * std::cos(t2), v2 * std::sin(t2));
    // Initialisation is done at unit speed on both ends, whatever the islands' speeds.
    ends.omega1 = ends.omega2 = 1.0;
    INI_STAT_TWOP_MODEL(tp, TWOPMODEL[tp], TWOP_mp_TWOPNAME[tp], ends, positions_of(tp),
                        &TWOP_mp_PRMTWOP[TWOP_mp_ADPRMTWOP[tp]], &EQTYPTWOP[s], &EQTCTWOP[s], x, &ZTWOP[ADZTWOP[tp]]);
    if (SETTINGS_mp_ERROR_FLAG) return;
  }
}

// The const_cast hands the caller's states to the model as they are. The model gets its own
// parameter and discrete-variable slices.
void EVAL_F_TWOP(std::int32_t tp, double t, double vx1, double vy1, double vx2, double vy2, const double* x,
                 double* f) {
  EVAL_F_TWOP_MODEL(tp, TWOPMODEL[tp], TWOP_mp_TWOPNAME[tp], t, ends_of(tp, vx1, vy1, vx2, vy2),
                    &TWOP_mp_PRMTWOP[TWOP_mp_ADPRMTWOP[tp]], const_cast<double*>(x), &ZTWOP[ADZTWOP[tp]], f);
}

// The discretised residual over this two-port's slice of the pools.
void ALG_F_TWOP(std::int32_t tp, const double& h, const double& a0, const double* b, const double* a, const double* x,
                double* f) {
  compnum::alg_f(twop_pools(), TWOP_mp_ADXTWOP[tp], twop_block_size(tp), h, a0, b, a, x, f);
}

// The unnamed size argument is not used; the block size comes from twop_block_size.
void ALG_A_TWOP(std::int32_t tp, const double& h, const double& a0, std::int32_t, std::int32_t ld, double* A) {
  compnum::alg_a(twop_pools(), TWOP_mp_ADXTWOP[tp], twop_block_size(tp), h, a0, ld, A);
}

// The state Jacobian is built by compnum::state_jacobian from calls of EVAL_F_TWOP on the states
// it passes as w.
void EVAL_A_TWOP(std::int32_t tp, double t, double vx1, double vy1, double vx2, double vy2, const double* x,
                 std::int32_t n, std::int32_t ld, double* A) {
  compnum::state_jacobian(
      n, x, [&](const double* w, double* f) { EVAL_F_TWOP(tp, t, vx1, vy1, vx2, vy2, w, f); }, ld, A);
}

// B1 to B4 are forward differences of the residual with respect to vx1, vy1, vx2 and vy2 in turn.
// Each component is put back after its own step, so only one is perturbed at a time.
void EVAL_B_TWOP(std::int32_t tp, double t, double vx1, double vy1, double vx2, double vy2, const double* x, double* B1,
                 double* B2, double* B3, double* B4) {
  const std::int32_t n = twop_block_size(tp);
  compnum::Work f0(n), f1(n);
  EVAL_F_TWOP(tp, t, vx1, vy1, vx2, vy2, x, f0.data());
  double v[4] = {vx1, vy1, vx2, vy2};
  double* B[4] = {B1, B2, B3, B4};
  for (int k = 0; k < 4; ++k) {
    const double base = v[k], d = compnum::fd_step(base);
    v[k] = base + d;
    EVAL_F_TWOP(tp, t, v[0], v[1], v[2], v[3], x, f1.data());
    v[k] = base;
    for (std::int32_t i = 0; i < n; ++i) B[k][i] = (f1[i] - f0[i]) / d;
  }
}

// The model gets the equation types and time constants from slice start s, so it can change them
// along with z.
void UPD_Z_TWOP(std::int32_t tp, double t, double vx1, double vy1, double vx2, double vy2, const double* x) {
  const std::int32_t s = TWOP_mp_ADXTWOP[tp];
  UPD_Z_TWOP_MODEL(tp, TWOPMODEL[tp], TWOP_mp_TWOPNAME[tp], t, ends_of(tp, vx1, vy1, vx2, vy2), positions_of(tp),
                   &TWOP_mp_PRMTWOP[TWOP_mp_ADPRMTWOP[tp]], const_cast<double*>(x), &ZTWOP[ADZTWOP[tp]], &EQTYPTWOP[s],
                   &EQTCTWOP[s]);
}
