#include "core/settings.hpp"

#include <limits>

#include "core/fileio.hpp"
#include "core/units.hpp"

extern "C" {
atomic_logical SETTINGS_mp_ERROR_FLAG;
atomic_logical SETTINGS_mp_END_SIMUL;
logical SETTINGS_mp_DISP_CONT = 0;
logical SETTINGS_mp_DISP_DISC = 0;
fchar<3> SETTINGS_mp_OMEGA_REF = make_fchar<3>("COI");
double SETTINGS_mp_BLOCKTOL1 = 5e-4;
double SETTINGS_mp_BLOCKTOL2 = 5e-4;
double SETTINGS_mp_PI = 3.141592653589793;
}

logical WARN_FLAG = 0;
fchar<1024> ERR_LOG = make_fchar<1024>("");
logical SIM_RUNNING = 0;
logical BACKUP_REQ = 0;
logical BACKUP_DONE = 0;
logical OBS_FILE_OPEN = 0;
logical DISP_INIT = 0;
std::atomic<double> PAUSE_TIME{std::numeric_limits<double>::max()};

double LAT_TCONST = 5.0;
logical LAT_STOP_ALL = 0;
logical LAT_SUBNETS = 0;
double ZMIN = 1e-5;
double GP_REFRESH_RATE = 1.0;
double OBS_BUFFER_SIZE = 0.5;
double NETTOL = 1e-3;
double MAXFAULT = 1e5;
double T_LOAD_REST = 0.1;
double SBASE = 100.0;
std::int32_t NB_THREADS = 0;
fchar<3> OMP_SCHEDULE = make_fchar<3>("DYN");
std::int32_t CHUNK_INJS = 0;
double FIN_DIFFER[2 + 1] = {0.0, 1e-5, 1e-5};
double PLOT_STEP = 0.01;
logical DISP_PROF = 0;
logical CALL_GP = 1;
logical SKIP_CONV = 0;
logical FULL_UPDATE = 0;
fchar<2> SCHEME = make_fchar<2>("DE");
fchar<4> SPARSE_SOLVER = make_fchar<4>("ma41");
logical NET_FREQ_UPD = 0;
fchar<4> GP_MODE = make_fchar<4>("term");

double DEGRAD = 57.29577951308232;
double hbar = 0.01;
double hmin = 0.001;
double latenttol = 0.0;
fchar<2> INT_SCHEME = make_fchar<2>("BD");
logical PARALLEL_ON = 0;
std::int32_t CHUNK_DCTLS = 0;
std::int32_t CHUNK_SUBS = 0;

extern "C" void SETTINGS_mp_FLUSH_OUTPUT_FILES() {
  fio::flush(UNITS_mp_LOG);
  if (DISP_INIT) fio::flush(UNITS_mp_INIT);
  if (OBS_FILE_OPEN) fio::flush(UNITS_mp_TRAJ);
  if (SETTINGS_mp_DISP_CONT) fio::flush(UNITS_mp_OUT);
  if (SETTINGS_mp_DISP_DISC) fio::flush(UNITS_mp_DISC);
}
