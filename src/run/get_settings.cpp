// The settings reader: every setting to its default, then the `$` records of
// the data files in table order (the last record of a key wins), the checks,
// the base model library, and the report of the settings in force.
#include "run/get_settings.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "components/modeling.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/listdirected.hpp"
#include "core/messages.hpp"
#include "core/records.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"

namespace {

constexpr std::string_view tag = "Get Settings";

void stop(const std::string& detail) {
  write_msg_and_stop_detail(tag, detail);
}

template <std::size_t N>
int read_fchar(std::string_view field, fchar<N>& v) {
  std::string s(v.view());
  const int status = ld::read_char(field, s, N);
  if (status == 0) v.assign(s);
  return status;
}

// Reads one field into its setting; returns the list-directed read status.
using FieldReader = int (*)(std::string_view field);

struct Key {
  std::string_view keyword;
  std::int32_t nfields;
  std::string_view count_line;
  std::array<FieldReader, 3> fields;
};

// clang-format off
const std::array<Key, 22> keys = {{
  {"$LATENCY", 2, "$LATENCY record has not 2 field",
   {[](std::string_view f) { return ld::read_number(f, LAT_TCONST); },
    [](std::string_view f) { return ld::read_logical(f, LAT_STOP_ALL); }}},
  {"$LAT_SUBNETS", 1, "$LAT_SUBNETS record has not 1 field",
   {[](std::string_view f) { return ld::read_logical(f, LAT_SUBNETS); }}},
  {"$ZMIN", 1, "$ZMIN record has not 1 field",
   {[](std::string_view f) { return ld::read_number(f, ZMIN); }}},
  {"$GP_REFRESH_RATE", 1, "$GP_REFRESH_RATE record has not 1 field",
   {[](std::string_view f) { return ld::read_number(f, GP_REFRESH_RATE); }}},
  {"$OBS_BUFFER_SIZE", 1, "$OBS_BUFFER_SIZE record has not 1 field",
   {[](std::string_view f) { return ld::read_number(f, OBS_BUFFER_SIZE); }}},
  {"$OMEGA_REF", 1, "$OMEGA_REF record has not 1 field",
   {[](std::string_view f) { return read_fchar(f, SETTINGS_mp_OMEGA_REF); }}},
  {"$NEWTON_TOLER", 3, "$NEWTON_TOLER record has not 3 fields",
   {[](std::string_view f) { return ld::read_number(f, NETTOL); },
    [](std::string_view f) { return ld::read_number(f, SETTINGS_mp_BLOCKTOL1); },
    [](std::string_view f) { return ld::read_number(f, SETTINGS_mp_BLOCKTOL2); }}},
  {"$MAX_FAULT", 1, "$MAX_FAULT record has not 1 fields",
   {[](std::string_view f) { return ld::read_number(f, MAXFAULT); }}},
  {"$T_LOAD_REST", 1, "$T_LOAD_REST record has not 1 fields",
   {[](std::string_view f) { return ld::read_number(f, T_LOAD_REST); }}},
  {"$S_BASE", 1, "$S_BASE record has not 1 fields",
   {[](std::string_view f) { return ld::read_number(f, SBASE); }}},
  {"$NB_THREADS", 1, "$NB_THREADS record has not 1 field",
   {[](std::string_view f) { return ld::read_int(f, NB_THREADS); }}},
  {"$OMP", 2, "$OMP record has not 2 field",
   {[](std::string_view f) { return read_fchar(f, OMP_SCHEDULE); },
    [](std::string_view f) { return ld::read_int(f, CHUNK_INJS); }}},
  {"$FIN_DIFFER", 2, "$FIN_DIFFER record has not 2 fields",
   {[](std::string_view f) { return ld::read_number(f, FIN_DIFFER[1]); },
    [](std::string_view f) { return ld::read_number(f, FIN_DIFFER[2]); }}},
  {"$PLOT_STEP", 1, "$PLOT_STEP record has not 1 field",
   {[](std::string_view f) { return ld::read_number(f, PLOT_STEP); }}},
  {"$DISP_PROF", 1, "$DISP_PROF record has not 1 field",
   {[](std::string_view f) { return ld::read_logical(f, DISP_PROF); }}},
  {"$CALL_GP", 1, "$CALL_GP record has not 1 field",
   {[](std::string_view f) { return ld::read_logical(f, CALL_GP); }}},
  {"$SKIP_CONV", 1, "$SKIP_CONV record has not 1 field",
   {[](std::string_view f) { return ld::read_logical(f, SKIP_CONV); }}},
  {"$FULL_UPDATE", 1, "$FULL_UPDATE record has not 1 field",
   {[](std::string_view f) { return ld::read_logical(f, FULL_UPDATE); }}},
  {"$SCHEME", 1, "$SCHEME record has not 1 field",
   {[](std::string_view f) { return read_fchar(f, SCHEME); }}},
  {"$SPARSE_SOLVER", 1, "$SPARSE_SOLVER record has not 1 field",
   {[](std::string_view f) { return read_fchar(f, SPARSE_SOLVER); }}},
  {"$NET_FREQ_UPD", 1, "$NET_FREQ_UPD record has not 1 field",
   {[](std::string_view f) { return ld::read_logical(f, NET_FREQ_UPD); }}},
  {"$GP_MODE", 1, "$GP_MODE record has not 1 field",
   {[](std::string_view f) { return read_fchar(f, GP_MODE); }}},
}};
// clang-format on

// The values each numeric setting's use allows, checked as the record is
// read so that a bad value is refused under the setting's own name instead
// of failing later in whatever unit first divides by it or overflows. The
// reader takes finite numbers only. Each value must lie within [low, high]
// (bounds included); "above 0" is a low of the smallest normal number,
// since the engines run with subnormals flushed to zero, where 1e-320 is 0.
struct Bound {
  std::string_view keyword;
  std::int32_t field;
  double (*value)();
  double low, high;
  std::string_view what, range;
};

constexpr double lowest = std::numeric_limits<double>::lowest();
constexpr double largest = std::numeric_limits<double>::max();
constexpr double above_zero = std::numeric_limits<double>::min();
// The largest value below 1, for the bounds that exclude 1.
constexpr double below_one = 1.0 - std::numeric_limits<double>::epsilon() / 2.0;

// clang-format off
const std::array<Bound, 13> bounds = {{
  // Branch impedances are raised to it and switches get -1/ZMIN.
  {"$ZMIN", 1, [] { return ZMIN; }, above_zero, largest, "the smallest branch impedance", "above 0"},
  // Wall-clock seconds between curve refreshes; 0 refreshes at every step.
  {"$GP_REFRESH_RATE", 1, [] { return GP_REFRESH_RATE; }, 0.0, largest, "the refresh period", "at least 0"},
  // A buffer too small for one step is enlarged with a warning; the bound
  // keeps the count of values (1.25e8 per unit) well within 64 bits, and
  // is far above any memory.
  {"$OBS_BUFFER_SIZE", 1, [] { return OBS_BUFFER_SIZE; }, 0.0, 1e9, "the buffer size", "between 0 and 1e9"},
  // Tolerances not above 0 take their defaults after the walk. The network
  // mismatch is a current in pu of the system base: a tolerance of a whole
  // base current accepts a network that is not solved at all.
  {"$NEWTON_TOLER", 1, [] { return NETTOL; }, lowest, below_one, "the network tolerance", "below 1"},
  // Injector states are of the order of 1 pu, so an absolute correction of
  // 1 is no convergence, and a relative one of 1 is a change of 100 %. The
  // corrections are scaled by BLOCKTOL1 / BLOCKTOL2 and BLOCKTOL1 / NETTOL,
  // which huge tolerances overflow into NaN.
  {"$NEWTON_TOLER", 2, [] { return SETTINGS_mp_BLOCKTOL1; }, lowest, below_one, "the absolute injector tolerance",
   "below 1"},
  {"$NEWTON_TOLER", 3, [] { return SETTINGS_mp_BLOCKTOL2; }, lowest, below_one, "the relative injector tolerance",
   "below 1"},
  // 0 would make every bus solidly faulted (YFAULT >= MAXFAULT); a solid
  // fault is 10 MAXFAULT on both parts, whose magnitude must stay finite.
  {"$MAX_FAULT", 1, [] { return MAXFAULT; }, above_zero, 1e307, "the solid-fault admittance",
   "above 0 and at most 1e307"},
  // The restorative loads' rates are divided by it.
  {"$T_LOAD_REST", 1, [] { return T_LOAD_REST; }, above_zero, largest, "the load restoration time constant",
   "above 0"},
  // Every per-unit value of the network is on this base, and divided by it.
  {"$S_BASE", 1, [] { return SBASE; }, above_zero, largest, "the system base power", "above 0"},
  // 0 asks for the chunk to be computed; a chunk is never negative.
  {"$OMP", 2, [] { return static_cast<double>(CHUNK_INJS); }, 0.0, largest, "the chunk", "at least 0"},
  // The step of a finite difference is max(FIN_DIFFER(1) |x|, FIN_DIFFER(2)):
  // the second keeps it above 0 where x is 0; a step as large as the
  // quantities themselves (pu, rad) gives no derivative and may overflow.
  {"$FIN_DIFFER", 1, [] { return FIN_DIFFER[1]; }, 0.0, below_one, "the relative step", "at least 0 and below 1"},
  {"$FIN_DIFFER", 2, [] { return FIN_DIFFER[2]; }, above_zero, below_one, "the smallest step",
   "above 0 and below 1"},
  // The observables are recorded every plot step; 0 records every time
  // step (the trajectory buffer then holds one step at a time).
  {"$PLOT_STEP", 1, [] { return PLOT_STEP; }, 0.0, largest, "the plot step", "at least 0"},
}};
// clang-format on

// Told from the bits: with subnormals taken as zero, comparing one with 0
// says it is 0.
bool subnormal(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  return (bits & 0x7ff0000000000000u) == 0 && (bits << 1) != 0;
}

// The refusal of record c when a value read from it is outside its bound;
// empty when every value is usable.
std::string out_of_bounds(std::string_view keyword, std::int32_t c) {
  for (const Bound& b : bounds) {
    if (b.keyword != keyword) continue;
    const double v = b.value();
    if (v >= b.low && v <= b.high) continue;
    std::string written(rtrim(ltrim(record_field(c, b.field))));
    if (subnormal(v)) written += ", which counts as 0";
    return std::string(keyword) + " record: " + std::string(b.what) + " (field " + std::to_string(b.field) +
           ") must be " + std::string(b.range) + ", not " + written;
  }
  return {};
}

const Key* find_key(const fchar<20>& keyword) {
  for (const Key& k : keys)
    if (keyword == k.keyword) return &k;
  return nullptr;
}

// Reads the key's settings from record c. False on an incompatible value,
// which has been reported.
bool read_key(const Key& key, std::int32_t c) {
  if (record_field_count(c) != key.nfields) stop(std::string(key.count_line));
  for (std::int32_t k = 1; k <= key.nfields; ++k) {
    // A value that cannot be read, or a field without any value, makes the
    // record unusable; a wrong count alone does not stop the reading.
    if (key.fields[k - 1](record_field(c, k)) != 0) {
      stop(std::string(RECKEY[c].trim()) + " record has incompatible values!");
      return false;
    }
  }
  return true;
}

// A tolerance below the smallest normal number is 0 to the engines, which
// flush subnormals to zero: it takes its default as 0 does.
void check_tolerances() {
  const std::int32_t log = UNITS_mp_LOG;
  if (!(NETTOL >= above_zero)) {
    fio::write_line(log);
    fio::write_line(log, "Tolerance on network equations is nonpositive: tolerance set to default");
    NETTOL = 1e-3;
  }
  if (!(SETTINGS_mp_BLOCKTOL1 >= above_zero) || !(SETTINGS_mp_BLOCKTOL2 >= above_zero)) {
    fio::write_line(log);
    fio::write_line(log, "One or both tolerances on injector equations are nonpositive: tolerances set to default");
    SETTINGS_mp_BLOCKTOL1 = 5e-4;
    SETTINGS_mp_BLOCKTOL2 = 5e-4;
  }
}

}  // namespace

void GET_SETTINGS_ip_WRITE_SETTINGS(std::int32_t unit) {
  const std::string in = "   ";
  fio::write_line(unit);
  fio::write_line(unit, "SOLVER SETTINGS :");
  fio::write_line(unit, in + (SCHEME == "IN" ? "Using fully integrated Scheme" : "Using fully decomposed Scheme"));
  fio::write_line(unit, in + (FULL_UPDATE ? "Updating Jacobian entirely" : "Updating Jacobian only locally, whenever possible"));
  fio::write_line(unit, in + (SKIP_CONV ? "Skipping Newton solution of converged components"
                                        : "Forcing Newton solution of each component, even if converged"));
  fio::write_line(unit, in + (coi_frame() ? "Using COI reference frame" : "Using synchronous reference frame"));
  if (NET_FREQ_UPD) fio::write_line(unit, in + "Updating network elements according to COI speed");
  if (SPARSE_SOLVER == "KLU") fio::write_line(unit, in + "Using the KLU sparse solver");
  fio::write_line(unit, in + "Variation of x in Jacobian computation : max(" + ff::E(FIN_DIFFER[1], 11, 4) + " |x|," +
                            ff::E(FIN_DIFFER[2], 11, 4) + ")");
  fio::write_line(unit, in + "Tolerance on network equations in pu (system base) : " + ff::E(NETTOL, 11, 4) + " pu");
  fio::write_line(unit, in + "Tolerance on injector equations (absolute, relative) : " + ff::E(SETTINGS_mp_BLOCKTOL1, 11, 4) +
                            " pu, " + ff::E(SETTINGS_mp_BLOCKTOL2, 11, 4) + " pu");
  fio::write_line(unit);
  fio::write_line(unit);
}

void GET_SETTINGS() {
  set_default_settings();

  for (std::int32_t c = 1; c <= NBREC; ++c) {
    const fchar<20>& keyword = RECKEY[c];
    // Every `$` record is this reader's: a key it does not know is told below.
    if (keyword.c[0] == '$') mark_record_taken(c);
    if (keyword == "$BASE_MDL") {
      MODELING_mp_LOAD_MDL(BASE_MDL_FILE.trim(), 1);
      continue;
    }
    if (const Key* key = find_key(keyword)) {
      if (!read_key(*key, c)) return;
      if (key->keyword == "$LATENCY" && LAT_TCONST < 0.0) stop("$LATENCY record cannot have negative values!");
      if (const std::string refusal = out_of_bounds(key->keyword, c); !refusal.empty()) {
        stop(refusal);
        return;
      }
      // Only these two schemes have a Jacobian structure and an engine; any
      // other word would reach the sparse analysis with nothing built.
      if (key->keyword == "$SCHEME" && !(SCHEME == "DE") && !(SCHEME == "IN")) {
        stop("$SCHEME record must be DE (decomposed) or IN (integrated), not " + std::string(SCHEME.trim()));
        return;
      }
      // The frame is taken from the first three characters of the field: a
      // word that begins with neither would put the machines in one frame
      // and the converters in the other.
      if (key->keyword == "$OMEGA_REF" && !(SETTINGS_mp_OMEGA_REF == "COI") && !(SETTINGS_mp_OMEGA_REF == "SYN")) {
        stop("$OMEGA_REF record must begin with COI (centre of inertia) or SYN (synchronous), not " +
             std::string(rtrim(ltrim(record_field(c, 1)))));
        return;
      }
      continue;
    }
    if (keyword.c[0] == '$')
      fio::write_line(UNITS_mp_LOG, "***Warning: Record of type " + keyword.str() + " is not valid, thus skipped***");
  }

  check_tolerances();
  if (SCHEME == "IN") {
    SKIP_CONV = 0;
    FULL_UPDATE = 1;
  }
  GET_SETTINGS_ip_WRITE_SETTINGS(UNITS_mp_LOG);
  if (DISP_INIT) GET_SETTINGS_ip_WRITE_SETTINGS(UNITS_mp_INIT);
}
