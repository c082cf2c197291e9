// GET_DCTL: the DCTL records, each controller with its slice of the pooled
// working variables; INI_STAT_DCTL and UPD_W_DCTL, the calls of the models'
// initialisation and per-step update; END_DCTL_PASS, what a pass of updates
// left to do; CALC_INIT_MOD_mp_PQBRADCTL, the branch
// flows the controller models use at initialisation.
#include <complex>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "components/dctl.hpp"
#include "components/dctl_model.hpp"
#include "core/fformat.hpp"
#include "core/records.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "network/branch.hpp"
#include "network/connectivity.hpp"
#include "network/island.hpp"
#include "network/reader_support.hpp"
#include "network/voltage.hpp"

using netread::fail;

namespace {

constexpr const char* tag = "get_dctl";

// Reads record c; false after a stop.
bool read_controller(std::int32_t c) {
  const std::int32_t fields = record_field_count(c);
  if (fields < 2) {
    fail(tag, "DCTL " + netread::field20(c, 2) + " : record has less than 2 fields");
    return false;
  }
  if (NBDCTL + 1 > mxdctl) {
    fail(tag, netread::more_than(mxdctl, " discrete controllers"));
    return false;
  }
  const std::string_view id = record_field(c, 2);
  if (seard(id) != 0) {
    fail(tag, "DCTL " + std::string(id) + " redefined. Not allowed");
    return false;
  }
  const std::int32_t n = ++NBDCTL;
  DCTLMODEL[n].assign(record_field(c, 1));
  DCTLNAME[n].assign(id);
  DCTLON[n] = 1;

  std::vector<double> w;
  std::vector<fchar<10>> names;
  std::int32_t nbw = 0;
  const std::span<const fchar<20>> words(&RECWORD[RECSTART[c] + 2], static_cast<std::size_t>(fields - 2));
  DEF_EQ_DCTL_MODEL(n, DCTLMODEL[n], DCTLNAME[n], words, w, nbw, names);
  if (SETTINGS_mp_ERROR_FLAG) return false;
  if (nbw > mxwdctl || nbw < 0) {
    fail(tag, "DCTL " + std::string(DCTLMODEL[n].view()) + " involves " + ff::I(nbw, 5) +
                  " working variables; increase mxwdctl");
    return false;
  }
  if (ADWDCTL[n] + nbw - 1 > mxallwdctl) {
    fail(tag, "Not enough space for working variables in discrete controllers; increase mxallwdctl");
    return false;
  }
  ADWDCTL[n + 1] = ADWDCTL[n] + nbw;
  for (std::int32_t k = 0; k < nbw; ++k) {
    WDCTL[ADWDCTL[n] + k] = k < static_cast<std::int32_t>(w.size()) ? w[k] : 0.0;
    WNAMEDCTL[ADWDCTL[n] + k] = k < static_cast<std::int32_t>(names.size()) ? names[k] : make_fchar<10>("");
  }
  return true;
}

}  // namespace

void GET_DCTL() {
  ADWDCTL[1] = 1;
  NBDCTL = 0;
  for (auto& name : DCTLNAME) name.blank();
  search_index_changed(SearchTable::controller);
  for (std::int32_t c = 1; c <= NBREC; ++c) {
    // A controller whose record fails is not counted: its working
    // variables are not set, and would be an earlier network's.
    const std::int32_t complete = NBDCTL;
    if (take_record(c, "DCTL") && !read_controller(c)) {
      NBDCTL = complete;
      return;
    }
  }
  netread::count_line(ff::I(NBDCTL, 5) + " discrete controllers extracted from records");
}

// Every controller in service is initialised, even after one of them
// reported an error: the caller tests the flag afterwards.
void INI_STAT_DCTL() {
  for (std::int32_t i = 1; i <= NBDCTL; ++i)
    if (DCTLON[i] == 1) INI_STAT_DCTL_MODEL(i, DCTLMODEL[i], &WDCTL[ADWDCTL[i]]);
}

void UPD_W_DCTL(std::int32_t i) { UPD_W_DCTL_MODEL(i, DCTLMODEL[i], SIMTIME_mp_T_H[3], &WDCTL[ADWDCTL[i]]); }

bool END_DCTL_PASS() {
  bool refresh = DCTL_JAC_REQUEST.exchange(false);
  if (DCTL_REBUILD_ISLANDS.exchange(false)) {
    refresh = true;
    CONNECTIVITY_MOD_mp_CONNECTIVITY();
    if (ISLAND_mp_NBISL != 0) CONNECTIVITY_MOD_mp_CLEAR_NON_ENERG();
  }
  return refresh;
}

void CALC_INIT_MOD_mp_PQBRADCTL(std::int32_t ibra, double& a1, double& a2, double& a3, double& a4, bool form) {
  using cplx = std::complex<double>;
  const cplx j(0.0, 1.0);
  const std::int32_t o = BRANCH_mp_ORIGIN[ibra], e = BRANCH_mp_EXTREM[ibra];
  const cplx vo(VOLTAGE_mp_VX[o], VOLTAGE_mp_VY[o]), ve(VOLTAGE_mp_VX[e], VOLTAGE_mp_VY[e]);
  const cplx y(GSER_OE[ibra], BSER_OE[ibra]), yp(GSER_EO[ibra], BSER_EO[ibra]);
  const double bo = BSH_ORIG[ibra], be = BSH_EXTR[ibra], r = BRANCH_mp_MAGN[ibra], phi = BRAPHASE[ibra];
  const bool closed_o = BRANCH_mp_BRABR_ORIG[ibra] == 1, closed_e = BRANCH_mp_BRABR_EXTR[ibra] == 1;
  // Series admittance a ending in shunt jb, seen from a's other end; a
  // branch whose series and shunt cancel carries nothing.
  const auto series_then_shunt = [&](cplx a, double b) {
    const cplx d = a + j * b;
    return d == cplx(0.0) ? cplx(0.0) : a * j * b / d;
  };
  cplx io(0.0), ie(0.0);
  if (BRANCH_mp_BRATYPE[ibra] == "link" || (!closed_o && !closed_e)) {
    // no current
  } else if (closed_o && closed_e) {
    io = (y + j * bo) * vo - (y * std::exp(-j * phi) / r) * ve;
    const cplx w = (BRANCH_mp_BRATYPE[ibra] == "nrtp" || phi != 0.0) ? yp * std::exp(j * phi) : y;
    ie = ((yp + j * be) / (r * r)) * ve - (w / r) * vo;
  } else if (closed_o) {
    io = (j * bo + series_then_shunt(y, be)) * vo;
  } else {
    ie = (j * be + series_then_shunt(yp, bo) / (r * r)) * ve;
  }
  if (!form) {
    a1 = io.real(), a2 = io.imag(), a3 = ie.real(), a4 = ie.imag();
    return;
  }
  const auto power = [](cplx v, cplx i, double& p, double& q) {
    p = v.real() * i.real() + v.imag() * i.imag();
    q = v.imag() * i.real() - v.real() * i.imag();
  };
  power(vo, io, a1, a2);
  power(ve, ie, a3, a4);
}
