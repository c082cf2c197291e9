// Governor tor_ENTSOE_simp: the steam-turbine structure of tor_TGOV1 without
// speed damping, with its data in another order and unnamed.
//
// Parameters: 1 droop R, 2 T1, 3 lower valve limit, 4 upper valve limit,
// 5 T2, 6 T3; derived 7 "Tm0", holding R Tm0.
#include "components/builtin_models.hpp"
#include "components/model_blocks.hpp"

void TOR_ENTSOE_SIMP(HOVRIN_TOR_MODEL_ARGS) {
  const blocks::Vec1<double> p{prm};
  switch (*mode) {
    case 1:
      *NBX = 5, *NBZ = 1, *NBDATA = 6, *NBPRM = 1, *OUTPOS = 1;
      blocks::write_names(PRMNAME, {"", "", "", "", "", "", "Tm0"});
      break;
    case 2:
      *NBOBS = 1;
      blocks::write_names(OBSNAME, {"Pm"});
      break;
    case 3:
    case 4:
    case 5:
    case 6: {
      const SteamGovernorData k{p(1), p(2), p(3), p(4), p(5), p(6), 0.0};
      steam_governor(*mode, k, p(7), *Tm0, *speed, x, z, f, obs, EQTYP, EQTC);
      break;
    }
    default:
      break;
  }
}
