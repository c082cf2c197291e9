/*
 * Collects a selection of network units to watch, writes the trajectory file's header of their
 * names, and stores each accepted step's values for that file. OBSERV_INIT or observ_init_held
 * clears the selection (OBS_STATUS 1), each accepted observables line marks units (status 2),
 * OBSERV_FIN writes the header and sizes OBS_BUF (status 3), WRITE_OBSERV appends one step, and
 * WRITE_OBSERV_TOFILE moves the buffer into the file. Every write passes through write_record,
 * which frames payloads with length markers. A held-back file gathers those bytes in memory until
 * observ_create_held_file creates it.
 */
#include "events/observ.hpp"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <string>

#include "components/dctl.hpp"
#include "components/dctl_model.hpp"
#include "components/exc_model.hpp"
#include "components/inj.hpp"
#include "components/inj_model.hpp"
#include "components/model_dispatch.hpp"
#include "components/sync.hpp"
#include "components/tor_model.hpp"
#include "components/twop.hpp"
#include "components/twop_model.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/messages.hpp"
#include "core/run_files.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/thread_team.hpp"
#include "core/units.hpp"
#include "events/flows.hpp"
#include "events/list_words.hpp"
#include "events/observ_point.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/load.hpp"
#include "network/net_topo.hpp"
#include "network/shunt.hpp"
#include "network/voltage.hpp"

// Progress of the selection: 0 none, 1 begun, 2 at least one line accepted, 3 finalized.
// observ_add_line refuses lines at 3, and OBSERV_FIN needs 2.
std::int32_t OBS_STATUS = 0;
// Per-unit flags indexed from 1 with slot 0 unused, sized to the unit counts by start_selection.
// OBS_BUS_POL and OBS_BRA_POW hold the form chosen for each bus and branch.
std::vector<logical> OBS_SEL_BUS, OBS_BUS_POL, OBS_SEL_SHUNT, OBS_SEL_LOAD, OBS_SEL_BRA, OBS_BRA_POW, OBS_SEL_SYNC,
    OBS_SEL_INJ, OBS_SEL_TWOP, OBS_SEL_DCTL;
std::vector<std::int32_t> NBOBSINJ, NBOBSTWOP, NBOBSDCTL;
// Values per step, without the time slot; each step takes OBS_NVALS + 1 slots of OBS_BUF.
std::int64_t OBS_NVALS = 0;
// 1-based slot of OBS_BUF where the next step's time goes; 0 after the final write.
std::int64_t OBS_BUF_POS = 0;
// Before OBSERV_FIN, the number of steps expected in the run; OBSERV_FIN replaces it with the
// number of slots of OBS_BUF.
std::int64_t OBS_NSTEP_MAX = 0;
std::vector<double> OBS_BUF;
// Index 0 of each list is a placeholder, so entries 1 to OBS_NB_* give the selected units in
// ascending order.
std::vector<std::int32_t> OBS_LIST_BUS, OBS_LIST_SHUNT, OBS_LIST_LOAD, OBS_LIST_BRA, OBS_LIST_SYNC, OBS_LIST_INJ,
    OBS_LIST_TWOP, OBS_LIST_DCTL;
std::int32_t OBS_NB_BUS = 0, OBS_NB_SHUNT = 0, OBS_NB_LOAD = 0, OBS_NB_BRA = 0, OBS_NB_SYNC = 0, OBS_NB_INJ = 0,
             OBS_NB_TWOP = 0, OBS_NB_DCTL = 0;
// Values each kind adds to a step: 2 per bus, 1 per shunt, 2 per load, 6 per branch, 15 per
// machine plus its models' observables, and the model counts for the rest.
std::int32_t OBS_NV_BUS = 0, OBS_NV_SHUNT = 0, OBS_NV_LOAD = 0, OBS_NV_BRA = 0, OBS_NV_SYNC = 0, OBS_NV_INJ = 0,
             OBS_NV_TWOP = 0, OBS_NV_DCTL = 0;

// Splits a payload into frames of at most max_subrecord_bytes. The leading marker is negative when
// more frames follow, and the trailing one is negative when frames came before. With a limit M and
// M + 10 bytes this gives {-M, M, M} then {10, -10, 10}. A zero payload still gives one frame {0,
// 0, 0}.
std::vector<RecordFrame> record_frames(std::int64_t payload) {
  std::vector<RecordFrame> frames;
  std::int64_t left = payload;
  do {
    const std::int64_t bytes = std::min(left, max_subrecord_bytes);
    left -= bytes;
    const auto len = static_cast<std::int32_t>(bytes);
    const bool first = frames.empty(), last = left == 0;
    frames.push_back({last ? len : -len, first ? len : -len, bytes});
  } while (left > 0);
  return frames;
}

// Gives the power form for branch k when the flags hold it, and the power form (true) for any k
// outside them, as before a selection exists.
bool branch_default_power_form(std::int32_t k) {
  return k >= 1 && static_cast<std::size_t>(k) < OBS_BRA_POW.size() ? OBS_BRA_POW[k] != 0 : true;
}

namespace {

// The trajectory file this module opened and has not closed yet; the unit
// number alone cannot tell, as a closed unit's number may serve another file.
bool traj_open = false;
// A trajectory file held back (observ_init_held): its name, and what has
// been written to it so far.
bool traj_held = false;
std::string held_name;
std::string held_bytes;

// ---- the trajectory file ----------------------------------------------------

// Lengths and numbers are written as they lie in memory: the file is
// little-endian on every platform this program is built for.
static_assert(std::endian::native == std::endian::little, "the trajectory file is little-endian");

// While the file is held back, bytes go to held_bytes instead of the unit, so the header can be
// written before the file exists.
void write_bytes(const void* data, std::size_t n) {
  if (traj_held)
    held_bytes.append(static_cast<const char*>(data), n);
  else
    fio::write_bytes(UNITS_mp_TRAJ, data, n);
}

void write_record(const void* data, std::int64_t bytes) {
  const char* p = static_cast<const char*>(data);
  for (const RecordFrame& f : record_frames(bytes)) {
    write_bytes(&f.lead, 4);
    if (f.bytes > 0) write_bytes(p, static_cast<std::size_t>(f.bytes));
    write_bytes(&f.trail, 4);
    p += f.bytes;
  }
}

void write_count(std::int32_t n) { write_record(&n, 4); }

template <std::size_t W>
void write_name(const fchar<W>& name) {
  write_record(name.c, W);
}

void resize_flags(std::vector<logical>& v, std::int32_t count) { v.assign(static_cast<std::size_t>(count) + 1, 0); }

std::int32_t count_of(const std::vector<logical>& v) { return v.empty() ? 0 : static_cast<std::int32_t>(v.size()) - 1; }

// Writes the count and the names of the selected units of one kind and
// returns their list.
template <std::size_t W>
std::vector<std::int32_t> list_selected(const std::vector<logical>& sel, const fchar<W>* names, std::int32_t& nb) {
  // list[0] = 0 keeps the list 1-based, like the flags.
  std::vector<std::int32_t> list{0};
  for (std::int32_t j = 1; j <= count_of(sel); ++j)
    if (sel[j]) list.push_back(j);
  nb = static_cast<std::int32_t>(list.size()) - 1;
  write_count(nb);
  for (std::int32_t i = 1; i <= nb; ++i) write_name(names[list[i]]);
  return list;
}

// A model's observable count clipped to what is recorded, with the log
// warning when it declares more. `kind` is the text of the warning.
std::int32_t clip_observables(std::int32_t n, std::string_view kind, const fchar<20>& model, bool name_trimmed,
                              bool own_line) {
  // Negative counts become 0, and anything above mxobsmodel is logged and cut to mxobsmodel.
  // own_line puts the second sentence on a line of its own, and name_trimmed drops the model
  // name's trailing blanks.
  if (n <= mxobsmodel) return std::max(n, 0);
  std::string line = "More than " + ff::I(mxobsmodel, 5) + std::string(kind) +
                     (name_trimmed ? model.str() : std::string(model.view()));
  if (own_line) {
    fio::write_line(UNITS_mp_LOG, line);
    fio::write_line(UNITS_mp_LOG, "Excess observables are ignored");
  } else {
    fio::write_line(UNITS_mp_LOG, line + "Excess observables are ignored");
  }
  return mxobsmodel;
}

// names must hold at least n entries; callers clip n to names.size() first.
void write_model_names(std::int32_t n, const std::vector<fchar<10>>& names) {
  write_count(n);
  for (std::int32_t i = 0; i < n; ++i) write_name(names[i]);
}

// ---- one observables-file line ----------------------------------------------

void note_form(std::string_view form) {
  write_msg("add_observ", "Not supported form: " + std::string(form) + "; default form chosen");
}

// The bus form written: POL (true) for a blank, POL or pol form, REC (false)
// for REC or rec; any other form is reported and POL chosen.
logical bus_form(std::string_view form) {
  if (form == "REC" || form == "rec") return 0;
  if (!(form == "   " || form == "POL" || form == "pol")) note_form(form);
  return 1;
}

// CUR or cur gives the current form (false). Blank, POW or pow gives the power form, and any other
// form is reported and power chosen.
logical branch_form(std::string_view form) {
  if (form == "CUR" || form == "cur") return 0;
  if (!(form == "   " || form == "POW" || form == "pow")) note_form(form);
  return 1;
}

// One selectable kind with no form of its own: its two accepted spellings, its flags, its name
// search and the two halves of its unknown-name warning.
struct PlainKind {
  std::string_view lower, upper;
  std::vector<logical>* sel;
  std::int32_t (*search)(std::string_view);
  std::string_view unknown, skipped;
};

// Wraps SEARI so that it fits the search member of PlainKind.
std::int32_t search_injector(std::string_view name) { return SEARCH_MOD_mp_SEARI(name); }

// ---- recording one step ------------------------------------------------------

// Scratch for a model's observables: a model writes every observable it
// declared, possibly more than are recorded.
using ObsScratch = double[obsname_capacity];

// Each selected bus adds two values from the accepted voltage: magnitude and angle in degrees for
// the POL form, or VX and VY for REC.
void record_buses(double* out) {
  for (std::int32_t i = 1; i <= OBS_NB_BUS; ++i) {
    const std::int32_t b = OBS_LIST_BUS[i];
    const double vx = VOLTAGE_mp_VX_H[b], vy = VOLTAGE_mp_VY_H[b];
    if (OBS_BUS_POL[b]) {
      *out++ = std::sqrt(vx * vx + vy * vy);
      *out++ = std::atan2(vy, vx) * DEGRAD;
    } else {
      *out++ = vx;
      *out++ = vy;
    }
  }
}

// Reactive power of each shunt, multiplied by the base of its bus.
void record_shunts(double* out) {
  for (std::int32_t i = 1; i <= OBS_NB_SHUNT; ++i) {
    const std::int32_t s = OBS_LIST_SHUNT[i];
    double q;
    OBSERV_MOD_mp_QSHUNT(s, q);
    *out++ = q * bus_sbase(SHUBUS[s]);
  }
}

// Active then reactive power of each load, each multiplied by the base of the load's bus.
void record_loads(double* out) {
  for (std::int32_t i = 1; i <= OBS_NB_LOAD; ++i) {
    const std::int32_t l = OBS_LIST_LOAD[i];
    double p, q;
    OBSERV_MOD_mp_PQLOAD(l, p, q);
    *out++ = p * bus_sbase(LOADBUS[l]);
    *out++ = q * bus_sbase(LOADBUS[l]);
  }
}

// Six values per branch. The first four are end values in the branch's form, scaled by
// branch_power_base only in power form; then come BRANCH_mp_MAGN and BRAPHASE in degrees.
void record_branches(double* out) {
  for (std::int32_t i = 1; i <= OBS_NB_BRA; ++i) {
    const std::int32_t k = OBS_LIST_BRA[i];
    const bool power = OBS_BRA_POW[k] != 0;
    const BranchEndValues v = branch_end_values(k, power);
    const double base = power ? branch_power_base(k) : 1.0;
    *out++ = v.a1 * base;
    *out++ = v.a2 * base;
    *out++ = v.a3 * base;
    *out++ = v.a4 * base;
    *out++ = BRANCH_mp_MAGN[k];
    *out++ = BRAPHASE[k] * DEGRAD;
  }
}

// Fifteen fixed values per machine, then the exciter's NBOBSEXC and the governor's NBOBSTOR
// observables. OBSERV_FIN fixed these counts, so the slice length matches OBS_NV_SYNC.
void record_machines(double* out, double t) {
  for (std::int32_t i = 1; i <= OBS_NB_SYNC; ++i) {
    const std::int32_t m = OBS_LIST_SYNC[i];
    const std::int32_t b = INJ_mp_BUS_INJ[m];
    // x[j] is the j-th state of the machine's block.
    double* x = &XSYNC_H[3][ADXSYNC[m] - 1];
    double p, q;
    OBSERV_MOD_mp_PQSYNC(m, p, q);
    const double ix = x[2], iy = x[1], psiad = x[3], psiaq = x[4], delta = x[9], speed = x[10];
    // State x[5] less psiad, divided by LLF[m]. It is recorded as a value and is also passed on to
    // the exciter.
    const double ifd = (x[5] - psiad) / LLF[m];
    const std::int32_t isl = ISLAND_mp_ISL[b];
    double epq, epd;
    OBSERV_MOD_mp_COMPUTE_EPQ_EPD(m, psiad, psiaq, x[5], x[7], epq, epd);
    const double c = std::cos(delta), s = std::sin(delta);
    out[0] = p * bus_sbase(b);
    out[1] = q * bus_sbase(b);
    out[2] = delta * DEGRAD;
    out[3] = speed;
    out[4] = x[5];
    out[5] = x[6];
    out[6] = x[7];
    out[7] = x[8];
    out[8] = ifd;
    out[9] = x[OUTPOSEXC[m]] * RF_IBRATIO[m];
    out[10] = x[OUTPOSTOR[m]] * PNOM[m] / SNOM[m];
    out[11] = ((ix * c + iy * s) * psiad - (iy * c - ix * s) * psiaq) / SNOM[m];
    // OMEGACOI of the bus's island less 1, or 0 when the bus's island number is 0.
    out[12] = isl != 0 ? FREQUENCY_mp_OMEGACOI[3][isl] - 1.0 : 0.0;
    out[13] = epq;
    out[14] = epd;
    out += 15;

    const double vx = VOLTAGE_mp_VX_H[b], vy = VOLTAGE_mp_VY_H[b];
    // Zeroed for each machine, so observables a model leaves unwritten are recorded as 0.
    ObsScratch obs{};
    EVAL_OBS_EXC_MODEL(m, EXCMODEL[m], SYNCNAME[m], t, std::sqrt(vx * vx + vy * vy), p / SNOM[m], q / SNOM[m], speed,
                       RF[m] * ifd / RF_IBRATIO[m], &SYNC_mp_PRMEXC[ADPRMEXC[m]], &x[11], &ZEXC[ADZEXC[m]], obs);
    out = std::copy_n(obs, NBOBSEXC[m], out);
    ObsScratch tobs{};
    EVAL_OBS_TOR_MODEL(m, TORMODEL[m], SYNCNAME[m], t, p / PNOM[m], speed, &SYNC_mp_PRMTOR[ADPRMTOR[m]],
                       &x[11 + NBXEXC[m]], &ZTOR[ADZTOR[m]], tobs);
    out = std::copy_n(tobs, NBOBSTOR[m], out);
  }
}

void record_injectors(double* out, double t) {
  for (std::int32_t k = 1; k <= OBS_NB_INJ; ++k) {
    const std::int32_t i = OBS_LIST_INJ[k];
    const std::int32_t n = NBOBSINJ[i];
    // An injector whose INJBR is not 1 keeps its slice filled with zeros, so later injectors'
    // values stay at their offsets.
    if (INJBR[SYNC_mp_NBSYNC + i] != 1) {
      out = std::fill_n(out, n, 0.0);
      continue;
    }
    const std::int32_t b = INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + i];
    ObsScratch obs{};
    EVAL_OBS_INJ_MODEL(i, INJMODEL[i], UDIM_mp_INJNAME[i], t, b, VOLTAGE_mp_VX_H[b], VOLTAGE_mp_VY_H[b],
                       omegacoi(ISLAND_mp_ISL[b]), &UDIM_mp_PRMINJ[UDIM_mp_ADPRMINJ[i]],
                       &XINJ_H[3][UDIM_mp_ADXINJ[i]], &ZINJ[ADZINJ[i]], obs, bus_sbase(b));
    out = std::copy_n(obs, n, out);
  }
}

void record_twoports(double* out, double t) {
  for (std::int32_t k = 1; k <= OBS_NB_TWOP; ++k) {
    const std::int32_t tp = OBS_LIST_TWOP[k];
    const std::int32_t n = NBOBSTWOP[tp];
    // The same zero filling applies to a two-port whose TWOPBR is not 1.
    if (TWOP_mp_TWOPBR[tp] != 1) {
      out = std::fill_n(out, n, 0.0);
      continue;
    }
    TwopCurrentPos pos;
    pos.iy1 = POSIYORIG[tp], pos.ix1 = POSIXORIG[tp], pos.iy2 = POSIYEXTR[tp], pos.ix2 = POSIXEXTR[tp];
    ObsScratch obs{};
    EVAL_OBS_TWOP_MODEL(tp, TWOPMODEL[tp], TWOP_mp_TWOPNAME[tp], t, twop_ends_accepted(tp), pos,
                        &TWOP_mp_PRMTWOP[TWOP_mp_ADPRMTWOP[tp]], &TWOP_mp_XTWOP_H[3][TWOP_mp_ADXTWOP[tp]],
                        &ZTWOP[ADZTWOP[tp]], obs);
    out = std::copy_n(obs, n, out);
  }
}

void record_controllers(double* out, double t) {
  for (std::int32_t k = 1; k <= OBS_NB_DCTL; ++k) {
    const std::int32_t c = OBS_LIST_DCTL[k];
    const std::int32_t n = NBOBSDCTL[c];
    // The same zero filling applies to a controller whose DCTLON is not 1.
    if (DCTLON[c] != 1) {
      out = std::fill_n(out, n, 0.0);
      continue;
    }
    ObsScratch obs{};
    EVAL_OBS_DCTL_MODEL(c, DCTLMODEL[c], t, &WDCTL[ADWDCTL[c]], obs);
    out = std::copy_n(obs, n, out);
  }
}

// Releases every flag and count array and the buffer rather than clearing them. sized_for_network
// then fails until a new selection is begun.
void free_selection() {
  for (auto* v : {&OBS_SEL_BUS, &OBS_BUS_POL, &OBS_SEL_SHUNT, &OBS_SEL_LOAD, &OBS_SEL_BRA, &OBS_BRA_POW,
                  &OBS_SEL_SYNC, &OBS_SEL_INJ, &OBS_SEL_TWOP, &OBS_SEL_DCTL})
    std::vector<logical>().swap(*v);
  for (auto* v : {&NBOBSINJ, &NBOBSTWOP, &NBOBSDCTL}) std::vector<std::int32_t>().swap(*v);
  std::vector<double>().swap(OBS_BUF);
}

// The trajectory file let go: an open one is closed as it is, a held-back
// one is never created.
void drop_trajectory_file() {
  if (traj_open) fio::close(UNITS_mp_TRAJ);
  traj_open = false;
  traj_held = false;
  std::string().swap(held_bytes);
  OBS_FILE_OPEN = 0;
}

// Clears the selection for the unit counts in force. A selection still in
// progress is dropped with its file, closed unfinished rather than left
// open on a lost unit.
void start_selection() {
  drop_trajectory_file();
  std::vector<double>().swap(OBS_BUF);

  resize_flags(OBS_SEL_BUS, NBBUS);
  resize_flags(OBS_BUS_POL, NBBUS);
  resize_flags(OBS_SEL_SHUNT, NBSHUNT);
  resize_flags(OBS_SEL_LOAD, NBLOAD);
  resize_flags(OBS_SEL_BRA, NBBRA);
  // Branches start in the power form, matching branch_default_power_form.
  OBS_BRA_POW.assign(static_cast<std::size_t>(NBBRA) + 1, 1);
  resize_flags(OBS_SEL_SYNC, SYNC_mp_NBSYNC);
  resize_flags(OBS_SEL_INJ, UDIM_mp_NBINJ);
  resize_flags(OBS_SEL_TWOP, NBTWOP);
  resize_flags(OBS_SEL_DCTL, NBDCTL);
  NBOBSINJ.assign(static_cast<std::size_t>(UDIM_mp_NBINJ) + 1, 0);
  NBOBSTWOP.assign(static_cast<std::size_t>(NBTWOP) + 1, 0);
  NBOBSDCTL.assign(static_cast<std::size_t>(NBDCTL) + 1, 0);
  OBS_NVALS = 0;
  // Slot 0 of OBS_BUF is unused; the first step's time goes to slot 1.
  OBS_BUF_POS = 1;
}

// Whether the selection was begun for the units of the network loaded now:
// one begun for another network is never indexed with this one's units.
bool sized_for_network() {
  // With 2 buses, a flag array of 3 fits, because each array has one slot per unit plus the unused
  // slot 0.
  const auto fits = [](std::size_t size, std::int32_t count) {
    return size == static_cast<std::size_t>(count) + 1;
  };
  return fits(OBS_SEL_BUS.size(), NBBUS) && fits(OBS_BUS_POL.size(), NBBUS) &&
         fits(OBS_SEL_SHUNT.size(), NBSHUNT) && fits(OBS_SEL_LOAD.size(), NBLOAD) &&
         fits(OBS_SEL_BRA.size(), NBBRA) && fits(OBS_BRA_POW.size(), NBBRA) &&
         fits(OBS_SEL_SYNC.size(), SYNC_mp_NBSYNC) && fits(OBS_SEL_INJ.size(), UDIM_mp_NBINJ) &&
         fits(NBOBSINJ.size(), UDIM_mp_NBINJ) && fits(OBS_SEL_TWOP.size(), NBTWOP) &&
         fits(NBOBSTWOP.size(), NBTWOP) && fits(OBS_SEL_DCTL.size(), NBDCTL) && fits(NBOBSDCTL.size(), NBDCTL);
}

void refuse_trajectory(const std::string& name) {
  write_msg_and_stop("observ_init", "Unable to open or create the trajectory saving file: " + name);
}

}  // namespace

// Opens the file at once, replacing any old one. On failure the stop message is written, the
// selection is already cleared and the status is left as it was.
void OBSERV_MOD_mp_OBSERV_INIT(std::string_view file) {
  start_selection();
  const std::string name(rtrim(file));
  const std::int32_t unit = fio::open(name, fio::Status::Replace, fio::Action::Write);
  if (unit == 0) {
    refuse_trajectory(name);
    return;
  }
  UNITS_mp_TRAJ = unit;
  traj_open = true;
  OBS_STATUS = 1;
  OBS_FILE_OPEN = 1;
}

// Asks run_files::writable about the trimmed name; a refusal writes the stop message.
bool observ_file_writable(std::string_view file) {
  const std::string name(rtrim(file));
  if (run_files::writable(name)) return true;
  refuse_trajectory(name);
  return false;
}

// Flushes first, so that a failed write still buffered by the unit is seen. A held-back or closed
// file reports no failure.
bool observ_file_failed() {
  if (!traj_open) return false;
  fio::flush(UNITS_mp_TRAJ);
  return fio::has_failed(UNITS_mp_TRAJ);
}

// Works like OBSERV_INIT but defers creation: the name is kept, and the header written by
// OBSERV_FIN collects in held_bytes.
void observ_init_held(std::string_view file) {
  start_selection();
  const std::string name(rtrim(file));
  if (!observ_file_writable(name)) return;
  traj_held = true;
  held_name = name;
  OBS_STATUS = 1;
  OBS_FILE_OPEN = 1;
}

// Creates the held file with the caller's opener, writes everything held so far in one go, and
// from then on writes directly. The result is true when nothing was held. It is false when the
// opener fails or SETTINGS_mp_ERROR_FLAG is set.
bool observ_create_held_file(std::int32_t (*open_file)(const std::string& name)) {
  if (!traj_held) return true;
  const std::int32_t unit = open_file(held_name);
  if (unit == 0) {
    refuse_trajectory(held_name);
    return false;
  }
  UNITS_mp_TRAJ = unit;
  traj_open = true;
  traj_held = false;
  fio::write_bytes(unit, held_bytes.data(), held_bytes.size());
  std::string().swap(held_bytes);
  fio::flush(unit);
  return !SETTINGS_mp_ERROR_FLAG;
}

// Abandons the selection entirely: the file is closed or never created, the arrays are released
// and the status becomes 0.
void observ_drop() {
  drop_trajectory_file();
  free_selection();
  OBS_STATUS = 0;
}

bool observ_file_held() { return traj_held; }

// Slot 0 of each flag array is skipped; min keeps the start valid for an empty array.
bool observ_selects_any() {
  for (const auto* sel : {&OBS_SEL_BUS, &OBS_SEL_SHUNT, &OBS_SEL_LOAD, &OBS_SEL_BRA, &OBS_SEL_SYNC, &OBS_SEL_INJ,
                          &OBS_SEL_TWOP, &OBS_SEL_DCTL})
    if (std::find(sel->begin() + std::min<std::size_t>(sel->size(), 1), sel->end(), 1) != sel->end()) return true;
  return false;
}

// Counts every line of the four reported outcomes but keeps only the first `shown` line numbers of
// each; any other outcome is not counted.
void ObservFileReport::note(std::int64_t line, ObservLine what) {
  int k;
  switch (what) {
    case ObservLine::UnknownKind: k = 0; break;
    case ObservLine::UnknownName: k = 1; break;
    case ObservLine::NoName: k = 2; break;
    case ObservLine::Accepted: k = 3; break;
    default: return;
  }
  if (lines_[k].size() < shown) lines_[k].push_back(line);
  ++count_[k];
}

std::string ObservFileReport::why() const {
  static constexpr const char* fault[kinds] = {"unknown kind", "name not in the network", "no name",
                                               "no unit of its kind in the network"};
  std::string text;
  for (int k = 0; k < kinds; ++k) {
    if (count_[k] == 0) continue;
    if (!text.empty()) text += "; ";
    text += std::string(fault[k]) + (count_[k] == 1 ? " on line " : " on lines ");
    for (std::size_t i = 0; i < lines_[k].size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(lines_[k][i]);
    if (count_[k] > static_cast<std::int64_t>(lines_[k].size()))
      text += " and " + std::to_string(count_[k] - static_cast<std::int64_t>(lines_[k].size())) + " more";
  }
  return text.empty() ? "it holds no observable line" : text;
}

void OBSERV_MOD_mp_ADD_OBSERV(std::string_view line) { observ_add_line(line); }

// Returns the line's outcome and marks units in the flags; only an accepted line moves the status
// to 2.
ObservLine observ_add_line(std::string_view line) {
  if (OBS_STATUS == 3) {
    write_msg_warning("add_observ", "You tried to add an observable after finalization.");
    return ObservLine::Refused;
  }
  // Only the first 256 characters count, and leading blanks are dropped before the blank and
  // comment checks.
  const std::string_view text = ltrim(line.substr(0, std::min<std::size_t>(line.size(), 256)));
  if (text.empty() || rtrim(text).empty() || text.front() == '#' || text.front() == '!') return ObservLine::Ignored;
  // A selection sized for another network is dropped, so the line is then refused for want of
  // initialization.
  if (OBS_STATUS >= 1 && !sized_for_network()) observ_drop();
  if (OBS_STATUS < 1) {
    write_msg_warning("add_observ", "You need to initialize the observables before adding one.");
    return ObservLine::Refused;
  }
  // Only the first two words are read; anything after them is ignored.
  const std::vector<std::string> words = list_directed_words(text, 2);
  if (words.size() < 2 || rtrim(words[1]).empty()) {
    write_msg_warning("add_observ", "Missing name in observable line: " + std::string(rtrim(text)) +
                                        "; observables skipped");
    return ObservLine::NoName;
  }
  std::string kind = std::string(rtrim(words[0].substr(0, 10)));
  std::string form = "   ";
  // A kind written as "bus-REC" splits into kind "bus" and form "REC". The kind has already been
  // cut to 10 characters, and the form stays three blanks when no suffix is given.
  if (kind.size() > 3 && kind[kind.size() - 4] == '-') {
    form = kind.substr(kind.size() - 3);
    kind.resize(kind.size() - 4);
  }
  const std::string name(rtrim(words[1].substr(0, 20)));
  const bool all = name == "*";
  // Padded to 20 characters for the warnings only; the searches use the trimmed name.
  const std::string padded = fpad(name, 20);

  if (kind == "bus" || kind == "BUS") {
    std::int32_t b = 0;
    if (!all && (b = searn(name)) == 0) {
      write_msg_warning("add_observ", "Unknown bus: " + padded + "; observables skipped");
      return ObservLine::UnknownName;
    }
    // A `*` line records every bus in the POL form, whatever form it
    // writes and without a message: the trajectory header does not record
    // forms, and its readers take a whole-network bus selection as POL.
    if (all) {
      std::fill(OBS_SEL_BUS.begin() + 1, OBS_SEL_BUS.end(), 1);
      std::fill(OBS_BUS_POL.begin() + 1, OBS_BUS_POL.end(), 1);
    } else {
      OBS_SEL_BUS[b] = 1;
      OBS_BUS_POL[b] = bus_form(form);
    }
  } else if (kind == "branch" || kind == "BRANCH") {
    std::int32_t k = 0;
    if (!all && (k = searb(name)) == 0) {
      write_msg_warning("add_observ", "Unknown branch: " + padded + "; observables skipped");
      return ObservLine::UnknownName;
    }
    // Unlike the bus form, the branch form applies to every branch of a `*` line.
    const logical pow = branch_form(form);
    if (all) {
      std::fill(OBS_SEL_BRA.begin() + 1, OBS_SEL_BRA.end(), 1);
      std::fill(OBS_BRA_POW.begin() + 1, OBS_BRA_POW.end(), pow);
    } else {
      OBS_SEL_BRA[k] = 1;
      OBS_BRA_POW[k] = pow;
    }
  } else {
    const PlainKind kinds[] = {
        {"shunt", "SHUNT", &OBS_SEL_SHUNT, sears, "Unknown shunt: ", "; observable skipped"},
        {"impload", "IMPLOAD", &OBS_SEL_LOAD, searl, "Unknown impedance load: ", "; observables skipped"},
        {"sync", "SYNC", &OBS_SEL_SYNC, searm, "Unknown synchronous machine: ", "; observables skipped"},
        {"injec", "INJEC", &OBS_SEL_INJ, search_injector, "Unknown injector: ", "; observables skipped"},
        {"twop", "TWOP", &OBS_SEL_TWOP, seart, "Unknown twop: ", "; observables skipped"},
        {"dctl", "DCTL", &OBS_SEL_DCTL, seard, "Unknown dctl: ", "; observables skipped"},
    };
    const PlainKind* found = nullptr;
    for (const PlainKind& pk : kinds)
      if (kind == pk.lower || kind == pk.upper) found = &pk;
    if (found == nullptr) {
      write_msg_warning("add_observ", "Unknown observable type: " + fpad(kind, 10) + "-" + form +
                                          "; observables skipped");
      return ObservLine::UnknownKind;
    }
    std::vector<logical>& sel = *found->sel;
    if (all) {
      // A `*` on a kind with no units in the network selects nothing, yet the line is still
      // accepted.
      if (sel.size() > 1) std::fill(sel.begin() + 1, sel.end(), 1);
    } else {
      const std::int32_t u = found->search(name);
      // A result outside the flag array is treated like a failed search.
      if (u <= 0 || static_cast<std::size_t>(u) >= sel.size()) {
        write_msg_warning("add_observ", std::string(found->unknown) + padded + std::string(found->skipped));
        return ObservLine::UnknownName;
      }
      sel[u] = 1;
    }
    // Forms mean nothing for these kinds; a given one is reported, but the line is still accepted.
    if (form != "   ") write_msg("add_observ", "form not applicable: " + form + "; default form chosen");
  }
  OBS_STATUS = 2;
  return ObservLine::Accepted;
}

// Asks the injector model for its observable names. The injector's bus is found at SYNC_mp_NBSYNC
// + i, after the machines.
void observ_injector_names(std::int32_t i, std::int32_t& n, std::vector<fchar<10>>& names) {
  DEF_OBS_INJ_MODEL(i, INJMODEL[i], INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + i], n, names);
}

void observ_twoport_names(std::int32_t tp, std::int32_t& n, std::vector<fchar<10>>& names) {
  TwopEnds ends;
  ends.bus1 = TWOPORIG[tp], ends.bus2 = TWOPEXTR[tp];
  DEF_OBS_TWOP_MODEL(tp, TWOPMODEL[tp], ends, n, names);
}

void observ_controller_names(std::int32_t c, std::int32_t& n, std::vector<fchar<10>>& names) {
  DEF_OBS_DCTL_MODEL(c, DCTLMODEL[c], n, names);
}

// Needs status 2 on the network loaded now; a stale selection is dropped, and the call then only
// warns.
void OBSERV_MOD_mp_OBSERV_FIN() {
  if (OBS_STATUS == 2 && !sized_for_network()) observ_drop();
  if (OBS_STATUS != 2) {
    write_msg_warning("observ_fin",
                      "You need to initialize and add at least one observable before calling observ_fin.");
    return;
  }
  OBS_NVALS = 0;
  // Each list_selected call writes that kind's count and names. The header order is therefore
  // buses, shunts, loads and branches, then machines, injectors, two-ports and controllers.
  OBS_LIST_BUS = list_selected(OBS_SEL_BUS, BUS_mp_BUSNAME, OBS_NB_BUS);
  OBS_NV_BUS = 2 * OBS_NB_BUS;
  OBS_LIST_SHUNT = list_selected(OBS_SEL_SHUNT, SHUNT_mp_SHUNAME, OBS_NB_SHUNT);
  OBS_NV_SHUNT = OBS_NB_SHUNT;
  OBS_LIST_LOAD = list_selected(OBS_SEL_LOAD, LOADNAME, OBS_NB_LOAD);
  OBS_NV_LOAD = 2 * OBS_NB_LOAD;
  OBS_LIST_BRA = list_selected(OBS_SEL_BRA, BRANCH_mp_BRANAME, OBS_NB_BRA);
  OBS_NV_BRA = 6 * OBS_NB_BRA;
  OBS_NVALS += OBS_NV_BUS + OBS_NV_SHUNT + OBS_NV_LOAD + OBS_NV_BRA;

  // Machines: name, then the exciter's and the governor's observable names.
  OBS_NB_SYNC = 0;
  OBS_LIST_SYNC.assign(1, 0);
  for (std::int32_t m = 1; m <= count_of(OBS_SEL_SYNC); ++m)
    if (OBS_SEL_SYNC[m]) OBS_LIST_SYNC.push_back(m);
  OBS_NB_SYNC = static_cast<std::int32_t>(OBS_LIST_SYNC.size()) - 1;
  write_count(OBS_NB_SYNC);
  OBS_NV_SYNC = 15 * OBS_NB_SYNC;
  for (std::int32_t i = 1; i <= OBS_NB_SYNC; ++i) {
    const std::int32_t m = OBS_LIST_SYNC[i];
    write_name(SYNCNAME[m]);
    std::int32_t n = 0;
    std::vector<fchar<10>> names;
    DEF_OBS_EXC_MODEL(m, EXCMODEL[m], n, names);
    // A failing model definition stops finalization with the header partly written and the status
    // still 2.
    if (SETTINGS_mp_ERROR_FLAG) return;
    // The count is clipped both to mxobsmodel and to the number of names the model returned.
    n = std::min(clip_observables(n, " observables in excitation model ", EXCMODEL[m], false, false),
                 static_cast<std::int32_t>(names.size()));
    NBOBSEXC[m] = n;
    write_model_names(n, names);
    OBS_NV_SYNC += n;
    n = 0;
    names.clear();
    DEF_OBS_TOR_MODEL(m, TORMODEL[m], n, names);
    if (SETTINGS_mp_ERROR_FLAG) return;
    n = std::min(clip_observables(n, " observables in torque model ", TORMODEL[m], false, false),
                 static_cast<std::int32_t>(names.size()));
    NBOBSTOR[m] = n;
    write_model_names(n, names);
    OBS_NV_SYNC += n;
  }
  OBS_NVALS += OBS_NV_SYNC;

  // Injectors, two-ports and controllers: name and the model's observables.
  auto models = [](const std::vector<logical>& sel, std::vector<std::int32_t>& list, std::int32_t& nb,
                   std::int32_t& nv, std::vector<std::int32_t>& nbobs, auto name_of, auto define) {
    list.assign(1, 0);
    for (std::int32_t u = 1; u <= count_of(sel); ++u)
      if (sel[u]) list.push_back(u);
    nb = static_cast<std::int32_t>(list.size()) - 1;
    write_count(nb);
    nv = 0;
    for (std::int32_t i = 1; i <= nb; ++i) {
      const std::int32_t u = list[i];
      write_name(name_of(u));
      std::int32_t n = 0;
      std::vector<fchar<10>> names;
      // A definition failure leaves nb, the list and the header partly written; the caller then
      // returns without reaching status 3.
      if (!define(u, n, names)) return false;
      n = std::min(n, static_cast<std::int32_t>(names.size()));
      nbobs[u] = n;
      write_model_names(n, names);
      nv += n;
    }
    return true;
  };
  const bool injectors_ok = models(
      OBS_SEL_INJ, OBS_LIST_INJ, OBS_NB_INJ, OBS_NV_INJ, NBOBSINJ, [](std::int32_t i) { return UDIM_mp_INJNAME[i]; },
      [](std::int32_t i, std::int32_t& n, std::vector<fchar<10>>& names) {
        observ_injector_names(i, n, names);
        if (SETTINGS_mp_ERROR_FLAG) return false;
        n = clip_observables(n, " observables in injector model ", INJMODEL[i], false, true);
        return true;
      });
  if (!injectors_ok) return;
  const bool twoports_ok = models(
      OBS_SEL_TWOP, OBS_LIST_TWOP, OBS_NB_TWOP, OBS_NV_TWOP, NBOBSTWOP,
      [](std::int32_t tp) { return TWOP_mp_TWOPNAME[tp]; },
      [](std::int32_t tp, std::int32_t& n, std::vector<fchar<10>>& names) {
        observ_twoport_names(tp, n, names);
        if (SETTINGS_mp_ERROR_FLAG) return false;
        n = clip_observables(n, " observables in twop model ", TWOPMODEL[tp], false, false);
        return true;
      });
  if (!twoports_ok) return;
  models(
      OBS_SEL_DCTL, OBS_LIST_DCTL, OBS_NB_DCTL, OBS_NV_DCTL, NBOBSDCTL, [](std::int32_t c) { return DCTLNAME[c]; },
      [](std::int32_t c, std::int32_t& n, std::vector<fchar<10>>& names) {
        observ_controller_names(c, n, names);
        // Controller model names are trimmed in the warning, and the excess note takes a line of
        // its own.
        n = clip_observables(n, " observables in dctl model ", DCTLMODEL[c], true, true);
        return true;
      });
  OBS_NVALS += OBS_NV_INJ + OBS_NV_TWOP + OBS_NV_DCTL;
  // The header reaches the file before the first step; a held-back file keeps it in held_bytes.
  if (traj_open) fio::flush(UNITS_mp_TRAJ);

  // Room for the whole run, bounded by $OBS_BUFFER_SIZE (1e9 bytes per unit)
  // and never less than one step.
  const std::int64_t step = OBS_NVALS + 1;
  // Each unit of OBS_BUFFER_SIZE is 1e9 bytes, which is 1.25e8 doubles.
  std::int64_t cap = std::llround(1.25e8 * OBS_BUFFER_SIZE);
  if (cap <= OBS_NVALS) {
    write_msg_warning("observ_fin",
                      "The selected observable buffer size ($OBS_BUFFER_SIZE) is too small. It was increased to fit "
                      "at least the observables of 1 time-step execution");
    cap = step;
  }
  // With OBS_NVALS = 9, OBS_BUFFER_SIZE = 1 and 1000 expected steps, cap is 125000000, step is 10
  // and capacity is 10000. Comparing against cap / step avoids multiplying a huge step count.
  const std::int64_t whole_run = OBS_NSTEP_MAX > cap / step ? cap : std::max<std::int64_t>(OBS_NSTEP_MAX, 0) * step;
  const std::int64_t capacity = std::max(std::min(whole_run, cap), step);
  try {
    // One extra slot keeps the buffer 1-based.
    OBS_BUF.assign(static_cast<std::size_t>(capacity) + 1, 0.0);
  } catch (const std::bad_alloc&) {
    std::vector<double>().swap(OBS_BUF);
    write_msg_and_stop("observ_fin", "Failed to allocate the Observables Buffer. Please contact the developers...");
    return;
  }
  // From here on, OBS_NSTEP_MAX counts slots, not steps.
  OBS_NSTEP_MAX = capacity;
  OBS_STATUS = 3;
}

void OBSERV_MOD_mp_WRITE_OBSERV() {
  // After the final write the buffer is gone while the status stays 3.
  if (OBS_STATUS != 3 || OBS_BUF.empty()) {
    write_msg_and_stop("write_observ", "You need to initialize, add at least one observable, and finalize "
                                       "selection before calling write_observ.");
    return;
  }
  // With 3 values per step and 8 slots, the first two steps fill slots 1-4 and 5-8. The third
  // finds 9 + 3 - 1 >= 8, so it flushes first and restarts at slot 1.
  std::int64_t p = OBS_BUF_POS;
  if (p + OBS_NVALS - 1 >= OBS_NSTEP_MAX) {
    fio::write_line(UNITS_mp_LOG, "***Flushing observables buffer, this might slow down the simulation***");
    OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(false);
    p = 1;
  }
  const double t = SIMTIME_mp_T_H[3];
  OBS_BUF[p] = t;
  const std::int64_t s = p + 1;
  OBS_BUF_POS = s;

  // Each group writes only its own slice, from its own start.
  const std::int64_t counts[8] = {OBS_NV_BUS, OBS_NV_SHUNT, OBS_NV_LOAD, OBS_NV_BRA,
                                  OBS_NV_SYNC, OBS_NV_INJ, OBS_NV_TWOP, OBS_NV_DCTL};
  std::int64_t start[8];
  // With 2 buses (4 values), 1 shunt and s = 2, the buses fill slots 2-5, the shunt slot 6, and
  // loads start at 7.
  start[0] = s;
  for (int g = 1; g < 8; ++g) start[g] = start[g - 1] + counts[g - 1];
  double* buf = OBS_BUF.data();
  // The groups are filled by several threads only when a step holds enough
  // values to pay for waking them: a team started for a few dozen values
  // costs more than the values, and much more on a loaded machine.
  constexpr std::int64_t values_worth_a_team = 4096;
  const int members = OBS_NVALS >= values_worth_a_team ? team::members_for_loops() : 1;
  team::region(members, [&] {
    // The groups are iterations 0 to 7, so a thread always writes whole groups and the slices
    // never overlap.
    team::static_loop(0, 7, 1, [&](int g) {
      double* out = buf + start[g];
      switch (g) {
        case 0: record_buses(out); break;
        case 1: record_shunts(out); break;
        case 2: record_loads(out); break;
        case 3: record_branches(out); break;
        case 4: record_machines(out, t); break;
        case 5: record_injectors(out, t); break;
        case 6: record_twoports(out, t); break;
        default: record_controllers(out, t); break;
      }
    });
  });
  // A point holding a value that is not finite is no solution: it is not
  // stored, and the run ends as an error; the points before it stay.
  if (!observ_point_finite(buf + s, t)) {
    // Rewinding to p also drops the step's time, so the next step overwrites that slot.
    OBS_BUF_POS = p;
    return;
  }
  OBS_BUF_POS = s + OBS_NVALS;
}

// Writes the buffered steps as two records, first their count of doubles (times included) and then
// the doubles, and flushes; the result is false when the unit reports a failure. A final call adds
// a zero count record and, when a buffer exists, releases the selection and closes the file.
bool OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(bool final) {
  // Without an open file there is nothing to write to (a second final write).
  if (!traj_open) return true;
  // A buffer still at slot 1 writes a count of 0 and an empty record.
  const std::int64_t n = OBS_BUF.empty() ? 0 : std::max<std::int64_t>(OBS_BUF_POS - 1, 0);
  write_record(&n, 8);
  write_record(n > 0 ? &OBS_BUF[1] : nullptr, 8 * n);
  fio::flush(UNITS_mp_TRAJ);
  if (!final) return !fio::has_failed(UNITS_mp_TRAJ);
  OBS_BUF_POS = 0;
  const std::int64_t end = 0;
  write_record(&end, 8);
  // Without a buffer, the file stays open after the end mark.
  if (OBS_BUF.empty()) {
    fio::flush(UNITS_mp_TRAJ);
    return !fio::has_failed(UNITS_mp_TRAJ);
  }
  free_selection();
  const bool stored = fio::close(UNITS_mp_TRAJ);
  traj_open = false;
  OBS_FILE_OPEN = 0;
  return stored;
}
