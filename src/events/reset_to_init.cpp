// Module BACKUP_DATA: the initial state of a case saved once, after its
// reading and initialisation, and restored before every later run of the
// same process, so that an embedding program runs many simulations of one
// case without reading its files again.
//
// Each saved table holds exactly the part in use at the backup; the restore
// relies on the counts of the tables (NBBUS, NBBRA, ...) being those of the
// backup, which nothing but a new reading changes. The equation types of
// injectors and two-ports, which their models may switch during a run, are
// saved and restored like those of the machines.
#include "events/reset_to_init.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/dctl.hpp"
#include "components/inj.hpp"
#include "components/load_mod_var.hpp"
#include "components/pool_extent.hpp"
#include "components/run_monitors.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fileio.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/connectivity.hpp"
#include "network/frequency.hpp"
#include "network/load.hpp"
#include "network/net_jacob.hpp"
#include "network/shunt.hpp"
#include "network/topology.hpp"
#include "network/voltage.hpp"

namespace {

// One saved table: its address and its copy.
class Saved {
 public:
  // Saves elements 1..n of table; the restore writes them back into table
  // and, when given, into a second table of the same layout.
  template <class T>
  void add(T* table, std::int32_t n, T* also = nullptr) {
    auto copy = std::make_shared<std::vector<T>>(table + 1, table + 1 + std::max(n, 0));
    restores_.push_back([table, also, copy] {
      std::copy(copy->begin(), copy->end(), table + 1);
      if (also != nullptr) std::copy(copy->begin(), copy->end(), also + 1);
    });
  }
  void restore() const {
    for (const auto& r : restores_) r();
  }
  bool empty() const { return restores_.empty(); }

 private:
  std::vector<std::function<void()>> restores_;
};

Saved saved;

// State a controller keeps outside the working variables: the restore skips
// the controllers' initialisation, so it is saved and put back with them.
volt_var::State saved_volt_var;

void log_block(const char* text) {
  fio::write_line(UNITS_mp_LOG);
  fio::write_line(UNITS_mp_LOG);
  fio::write_line(UNITS_mp_LOG, text);
  fio::write_line(UNITS_mp_LOG);
  fio::write_line(UNITS_mp_LOG);
}

}  // namespace

void BACKUP_DATA_mp_BACKUP_INIT_STATE() {
  const std::int32_t ns = SYNC_mp_NBSYNC, ni = UDIM_mp_NBINJ, nt = NBTWOP;
  saved = Saved{};
  saved.add(GLOAD, NBLOAD);
  saved.add(BLOAD, NBLOAD);
  saved.add(LOADBR, NBLOAD);
  saved.add(SHUNT_mp_BSH, NBSHUNT);
  saved.add(SHUNT_mp_SHUBR, NBSHUNT);
  for (double* t : {GSER_OE, BSER_OE, GSER_EO, BSER_EO, GSH_ORIG, BSH_ORIG, GSH_EXTR, BSH_EXTR, BRANCH_mp_MAGN, BRAPHASE})
    saved.add(t, NBBRA);
  saved.add(BRANCH_mp_BRABR_ORIG, NBBRA);
  saved.add(BRANCH_mp_BRABR_EXTR, NBBRA);

  const std::int32_t xs = used_entries(ns, ADXSYNC), xi = used_entries(ni, UDIM_mp_ADXINJ),
                     xt = used_entries(nt, TWOP_mp_ADXTWOP);
  saved.add(XSYNC_H[3], xs);
  saved.add(FSYNC_H[3], xs);
  saved.add(EQTYPSYNC, xs);
  saved.add(EQTCSYNC, xs);
  saved.add(SYNC_mp_PRMEXC, used_entries(ns, ADPRMEXC));
  saved.add(SYNC_mp_PRMTOR, used_entries(ns, ADPRMTOR));
  saved.add(ZEXC, used_entries(ns, ADZEXC));
  saved.add(ZTOR, used_entries(ns, ADZTOR));
  saved.add(XINJ_H[3], xi);
  saved.add(FINJ_H[3], xi);
  saved.add(EQTCINJ, xi);
  saved.add(EQTYPINJ, xi);
  saved.add(UDIM_mp_PRMINJ, used_entries(ni, UDIM_mp_ADPRMINJ));
  saved.add(ZINJ, used_entries(ni, ADZINJ));
  // The loads with random variability draw from counter streams: their
  // counts go back too, so every scenario draws the same factors.
  saved.add(LOAD_VAR_DRAWS, ni);
  saved.add(TWOP_mp_XTWOP_H[3], xt);
  saved.add(FTWOP_H[3], xt);
  saved.add(EQTCTWOP, xt);
  saved.add(EQTYPTWOP, xt);
  saved.add(TWOP_mp_PRMTWOP, used_entries(nt, TWOP_mp_ADPRMTWOP));
  saved.add(ZTWOP, used_entries(nt, ADZTWOP));
  saved.add(TWOP_mp_TWOPBR, nt);
  saved.add(INJBR, ns + ni);
  saved.add(WDCTL, used_entries(NBDCTL, ADWDCTL));
  saved.add(DCTLON, NBDCTL);
  // The voltages go back into both the working and the accepted arrays.
  saved.add(VOLTAGE_mp_VX, NBBUS, VOLTAGE_mp_VX_H);
  saved.add(VOLTAGE_mp_VY, NBBUS, VOLTAGE_mp_VY_H);

  saved_volt_var = volt_var::VOLT_VAR_MOD;

  BACKUP_DONE = 1;
  log_block("Backed up initial point");
}

void BACKUP_DATA_mp_RESTORE_INIT_STATE() {
  log_block("Restoring to initial point");
  set_omegacoi(1.0);
  SIM_RUNNING = 0;
  SETTINGS_mp_END_SIMUL = false;
  END_ASKED_OUTSIDE = false;
  saved.restore();
  volt_var::VOLT_VAR_MOD = saved_volt_var;
  std::fill_n(GFAULT + 1, NBBUS, 0.0);
  std::fill_n(BFAULT + 1, NBBUS, 0.0);
  std::fill_n(YFAULT + 1, NBBUS, 0.0);

  struct Step {
    void (*routine)();
    const char* failure;
  };
  // The link branches of the sub-networks are made again by the second
  // step, exactly as at start-up.
  drop_link_branches();
  for (const Step& s : {Step{BUILD_NET_TOPOL_POINTERS, "Error during building of network topological pointers, check output"},
                        Step{BUILD_DDM_TOPOL_POINTERS, "Error during building of DDM topological pointers, check output"},
                        Step{SIMUL_METHODS_mp_STRUC_JACOB, "Error during building structure of Jacobian, check output"},
                        Step{CONNECTIVITY_MOD_mp_CONNECTIVITY, "Error during analyzing initial connectivity, check output"},
                        Step{CONNECTIVITY_MOD_mp_CLEAR_NON_ENERG,
                             "Error during clearing all non energized equipments, check output"}}) {
    s.routine();
    if (SETTINGS_mp_ERROR_FLAG) {
      fio::write_line(UNITS_mp_LOG, s.failure);
      return;
    }
  }
  log_block("Reset to initial point");
}
