// Module OBSERV_MOD: the selection of observables, their buffer and the
// trajectory file.
//
// Life of a selection (OBS_STATUS): 0 nothing, 1 file open (OBSERV_INIT),
// 2 at least one line accepted (ADD_OBSERV), 3 finalised (OBSERV_FIN): the
// header is written and OBS_BUF exists until the final write.
//
// The trajectory file is a sequential unformatted file: every record is its
// payload framed by its 4-byte little-endian length before and after.
// After the header come pairs of records (int64 count n, n real64 values),
// n being a whole number of steps, and a last count record holding 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ftypes.hpp"

// A model may declare more observables; only this many are recorded.
constexpr std::int32_t mxobsmodel = 30;

extern std::int32_t OBS_STATUS;

// Selection flags, 1-based by unit, sized at OBSERV_INIT and freed by the
// final write.
extern std::vector<logical> OBS_SEL_BUS;
extern std::vector<logical> OBS_BUS_POL;  // true: |V| and angle; false: vx, vy
extern std::vector<logical> OBS_SEL_SHUNT;
extern std::vector<logical> OBS_SEL_LOAD;
extern std::vector<logical> OBS_SEL_BRA;
extern std::vector<logical> OBS_BRA_POW;  // true: P, Q at both ends; false: ix, iy
extern std::vector<logical> OBS_SEL_SYNC;
extern std::vector<logical> OBS_SEL_INJ;
extern std::vector<logical> OBS_SEL_TWOP;
extern std::vector<logical> OBS_SEL_DCTL;
extern std::vector<std::int32_t> NBOBSINJ;
extern std::vector<std::int32_t> NBOBSTWOP;
extern std::vector<std::int32_t> NBOBSDCTL;

extern std::int64_t OBS_NVALS;      // values of one step, the time excluded
extern std::int64_t OBS_BUF_POS;    // next free position in OBS_BUF (1-based)
// Before OBSERV_FIN the expected number of recorded steps; after it the
// capacity of OBS_BUF in values.
extern std::int64_t OBS_NSTEP_MAX;
extern std::vector<double> OBS_BUF;  // 1-based; empty when no buffer exists

// Selected units of each kind in ascending order (1-based), and their counts.
extern std::vector<std::int32_t> OBS_LIST_BUS, OBS_LIST_SHUNT, OBS_LIST_LOAD, OBS_LIST_BRA, OBS_LIST_SYNC,
    OBS_LIST_INJ, OBS_LIST_TWOP, OBS_LIST_DCTL;
extern std::int32_t OBS_NB_BUS, OBS_NB_SHUNT, OBS_NB_LOAD, OBS_NB_BRA, OBS_NB_SYNC, OBS_NB_INJ, OBS_NB_TWOP,
    OBS_NB_DCTL;
// Values of each group in one step.
extern std::int32_t OBS_NV_BUS, OBS_NV_SHUNT, OBS_NV_LOAD, OBS_NV_BRA, OBS_NV_SYNC, OBS_NV_INJ, OBS_NV_TWOP,
    OBS_NV_DCTL;

// Opens the trajectory file `file` (replacing it) and clears the selection.
void OBSERV_MOD_mp_OBSERV_INIT(std::string_view file);
// One line of the observables file.
void OBSERV_MOD_mp_ADD_OBSERV(std::string_view line);
// Ends the selection, writes the header and creates the buffer.
void OBSERV_MOD_mp_OBSERV_FIN();
// Stores the step at SIMTIME_mp_T_H(3) from the accepted voltages and states.
void OBSERV_MOD_mp_WRITE_OBSERV();
// Writes the buffered steps as one record pair; `final` also writes the end
// record, frees the buffer and the selection and closes the file. False
// when something written to the file could not be stored (reported by the
// file layer).
bool OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(bool final = false);

// What one observables-file line did to the selection.
enum class ObservLine { Ignored, Accepted, UnknownKind, UnknownName, NoName, Refused };
// OBSERV_MOD_mp_ADD_OBSERV, telling what the line did.
ObservLine observ_add_line(std::string_view line);
// Whether the selection holds at least one unit.
bool observ_selects_any();

// Why an observables file selected nothing, told from what its lines did.
class ObservFileReport {
 public:
  void note(std::int64_t line, ObservLine what);
  // "it holds no observable line", or the faults with their line numbers.
  std::string why() const;

 private:
  static constexpr int kinds = 4;  // unknown kind, unknown name, no name, accepted
  static constexpr std::size_t shown = 8;
  std::vector<std::int64_t> lines_[kinds];
  std::int64_t count_[kinds] = {};
};

// As OBSERV_MOD_mp_OBSERV_INIT, but the trajectory file is held back: it is
// neither created nor truncated before observ_create_held_file, and the
// header OBSERV_FIN writes meanwhile is kept in memory. A file that cannot
// be written is refused as OBSERV_INIT refuses one it cannot open.
void observ_init_held(std::string_view file);
// Creates the held-back trajectory file, opened by `open_file` (0 when it
// cannot be), and writes and flushes the header kept; false after a stop
// message. Nothing to do without a held-back file.
bool observ_create_held_file(std::int32_t (*open_file)(const std::string& name));
// Whether `file` can be written as a trajectory; when it cannot, it is
// refused as observ_init_held refuses it, and nothing else changes.
bool observ_file_writable(std::string_view file);
// Whether something written to the open trajectory file could not be
// stored (what is buffered is written out first to find out). A file held
// back, or none, has not failed.
bool observ_file_failed();
// Drops a selection whose recording has not begun (a start that failed, an
// empty selection): a held-back file is never created, an open one is
// closed as it is.
void observ_drop();

// Whether a selection begun by observ_init_held waits for its file, which
// observ_create_held_file creates.
bool observ_file_held();

// The names of the observables the model of injector i, two-port tp or
// controller c declares (n of them), as the selection records them.
void observ_injector_names(std::int32_t i, std::int32_t& n, std::vector<fchar<10>>& names);
void observ_twoport_names(std::int32_t tp, std::int32_t& n, std::vector<fchar<10>>& names);
void observ_controller_names(std::int32_t c, std::int32_t& n, std::vector<fchar<10>>& names);

// The recording form of branch k: power unless a selection says current.
bool branch_default_power_form(std::int32_t k);

// Framing of one record of `payload` bytes: the subrecords with their
// leading and trailing length words. A payload above the largest subrecord
// is split; every leading word but the last's and every trailing word but
// the first's is negative.
struct RecordFrame {
  std::int32_t lead, trail;
  std::int64_t bytes;
};
constexpr std::int64_t max_subrecord_bytes = 2147483639;
std::vector<RecordFrame> record_frames(std::int64_t payload);
