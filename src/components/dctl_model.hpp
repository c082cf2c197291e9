// Module DCTL_MODEL_MOD: the discrete-controller dispatchers, built as the
// exciter ones (components/exc_model.hpp) with DCTLPTR as pointer table.
// Controllers have no residuals: mode 5 updates their working variables and
// acts. A model missing in modes 2, 3, 5 and 6 is a warning, not a stop.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "components/modeling.hpp"

constexpr std::int32_t mxdctlptr = 3000;
extern hovrin_dctl_model DCTLPTR[mxdctlptr + 1];  // 1-based by controller

// `fields` are the record's fields after the model and the controller's name;
// `w` and `WNAME` receive the NBW working variables and their names.
void DEF_EQ_DCTL_MODEL(std::int32_t controller, const fchar<20>& model, const fchar<20>& name,
                       std::span<const fchar<20>> fields, std::vector<double>& w, std::int32_t& NBW,
                       std::vector<fchar<10>>& WNAME);
void DEF_OBS_DCTL_MODEL(std::int32_t controller, const fchar<20>& model, std::int32_t& NBOBS,
                        std::vector<fchar<10>>& OBSNAME);
void INI_STAT_DCTL_MODEL(std::int32_t controller, const fchar<20>& model, double* w);
// `t` is the current simulation time.
void UPD_W_DCTL_MODEL(std::int32_t controller, const fchar<20>& model, double t, double* w);
void EVAL_OBS_DCTL_MODEL(std::int32_t controller, const fchar<20>& model, double t, double* w, double* obs);

namespace dctl {
class Equipment;
}
// What controller i's update shares with others (dctl::Equipment), from its
// model and working variables; anything for a model of a library.
void controller_equipment(std::int32_t controller, dctl::Equipment& e);
