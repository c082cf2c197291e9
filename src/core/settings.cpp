/*
 * Defines the shared settings, run flags and constants, fills every setting with its default at
 * static initialisation and again whenever set_default_settings is called, and flushes the output
 * files that are open.
 */
#include "core/settings.hpp"

#include <limits>

#include "core/fileio.hpp"
#include "core/units.hpp"

extern "C" {
// Atomic, so that threads other than the one testing these flags may set them while a run is under
// way.
atomic_logical SETTINGS_mp_ERROR_FLAG;
atomic_logical SETTINGS_mp_END_SIMUL;
logical SETTINGS_mp_DISP_CONT = 0;
logical SETTINGS_mp_DISP_DISC = 0;
fchar<3> SETTINGS_mp_OMEGA_REF;
double SETTINGS_mp_BLOCKTOL1;
double SETTINGS_mp_BLOCKTOL2;
double SETTINGS_mp_PI;
}

logical WARN_FLAG = 0;
fchar<1024> ERR_LOG = make_fchar<1024>("");
logical SIM_RUNNING = 0;
logical BACKUP_REQ = 0;
logical BACKUP_DONE = 0;
logical RUN_EMBEDDED = 0;
logical OBS_FILE_OPEN = 0;
logical DISP_INIT = 0;
// Starts at the largest double, above any finite simulation time, until a pause time is set.
std::atomic<double> PAUSE_TIME{std::numeric_limits<double>::max()};
std::atomic<bool> END_ASKED_OUTSIDE{false};

double LAT_TCONST;
logical LAT_STOP_ALL;
logical LAT_SUBNETS;
double ZMIN;
double GP_REFRESH_RATE;
double OBS_BUFFER_SIZE;
double NETTOL;
double MAXFAULT;
double T_LOAD_REST;
double SBASE;
std::int32_t NB_THREADS;
fchar<3> OMP_SCHEDULE;
std::int32_t CHUNK_INJS;
double FIN_DIFFER[2 + 1];
double PLOT_STEP;
logical DISP_PROF;
logical CALL_GP;
logical SKIP_CONV;
logical FULL_UPDATE;
fchar<2> SCHEME;
fchar<4> SPARSE_SOLVER;
logical NET_FREQ_UPD;
fchar<4> GP_MODE;

double DEGRAD;
double hbar;
double hmin;
double latenttol;
fchar<2> INT_SCHEME;
logical PARALLEL_ON;
std::int32_t CHUNK_DCTLS;
std::int32_t CHUNK_SUBS;

// Also runs once during static initialisation, so these values hold before any settings are read;
// a later call resets everything, the end flags included.
void set_default_settings() {
  LAT_TCONST = 5.0;
  LAT_STOP_ALL = 0;
  LAT_SUBNETS = 0;
  ZMIN = 1e-5;
  GP_REFRESH_RATE = 1.0;
  OBS_BUFFER_SIZE = 0.5;
  SETTINGS_mp_OMEGA_REF.assign("COI");
  NETTOL = 1e-3;
  SETTINGS_mp_BLOCKTOL1 = 5e-4;
  SETTINGS_mp_BLOCKTOL2 = 5e-4;
  MAXFAULT = 1e5;
  T_LOAD_REST = 0.1;
  SBASE = 100.0;
  NB_THREADS = 0;
  OMP_SCHEDULE.assign("DYN");
  CHUNK_INJS = 0;
  // FIN_DIFFER is 1-based; element 0 is not set.
  FIN_DIFFER[1] = 1e-5;
  FIN_DIFFER[2] = 1e-5;
  PLOT_STEP = 0.01;
  DISP_PROF = 0;
  CALL_GP = 1;
  SKIP_CONV = 0;
  FULL_UPDATE = 0;
  SCHEME.assign("DE");
  SPARSE_SOLVER.assign("ma41");
  NET_FREQ_UPD = 0;
  GP_MODE.assign("term");

  SETTINGS_mp_PI = 3.141592653589793;
  // Degrees per radian, 180 / pi.
  DEGRAD = 57.29577951308232;
  hbar = 0.01;
  hmin = 0.001;
  latenttol = 0.0;
  INT_SCHEME.assign("BD");
  PARALLEL_ON = 0;
  CHUNK_DCTLS = 0;
  CHUNK_SUBS = 0;
  SETTINGS_mp_END_SIMUL = false;
  END_ASKED_OUTSIDE = false;
}

namespace {
// The defaults hold from program start, before any settings are read.
const bool defaults_in_force = (set_default_settings(), true);
}  // namespace

extern "C" void SETTINGS_mp_FLUSH_OUTPUT_FILES() {
  // The log is always flushed, each other file only when its flag says it is open.
  fio::flush(UNITS_mp_LOG);
  if (DISP_INIT) fio::flush(UNITS_mp_INIT);
  if (OBS_FILE_OPEN) fio::flush(UNITS_mp_TRAJ);
  if (SETTINGS_mp_DISP_CONT) fio::flush(UNITS_mp_OUT);
  if (SETTINGS_mp_DISP_DISC) fio::flush(UNITS_mp_DISC);
}
