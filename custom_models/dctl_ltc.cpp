// Load tap changers LTC, LTC2 and LTCINV: the voltage magnitude of one bus
// is kept inside a dead band around a set point by moving the ratio of one
// transformer one tap step at a time.
//
//   V low  (V < Vs - DB):  state +1, the ratio moves so as to raise V
//   V high (V > Vs + DB):  state -1, the ratio moves so as to lower V
//   in the band (edges included): state 0
//
// LTC and LTC2 are definite-time: a first delay T1 from leaving the band to
// the first step, a later delay T2 between steps. LTC takes its set point
// from the initial voltage, LTC2 from the record. LTCINV is inverse-time:
// it integrates |V - Vs| and steps once the integral, extrapolated at the
// present deviation, reaches K DB within the allowance Ta.
//
// Working variables, LTC (14):
//   1 branch, 2 bus, 3 direction +-1, 4 rmin, 5 rmax (pu), 6 tap step,
//   7 DB (named), 8 T1, 9 T2, 10 V0 set point (named), 11 timer start,
//   12 timer delay, 13 state, 14 connection sub-network
// LTC2 (14): as LTC with 8 Vsetpt (named), 9 T1, 10 T2.
// LTCINV (15): 1 to 7 as LTC, 8 Vsetpt (named), 9 K, 10 Ta, 11 time of the
//   last integration, 12 integral, 13 state, 14 deviation at the last
//   update, 15 connection sub-network.
#include <cmath>
#include <string>

#include "components/builtin_controllers.hpp"
#include "components/dctl_common.hpp"
#include "core/fformat.hpp"
#include "core/search.hpp"
#include "core/simtime.hpp"
#include "network/branch.hpp"
#include "network/net_topo.hpp"

namespace {

using dctl::W;

enum Slot {
  branch = dctl::tap_branch,
  bus = dctl::tap_bus,
  direction = dctl::tap_direction,
  rmin = dctl::tap_rmin,
  rmax = dctl::tap_rmax,
  tap_step = dctl::tap_step,
  half_band = dctl::tap_half_band,
  timer_start = 11,
  timer_delay,
  state,
};

// What distinguishes the definitions of the three words.
struct Variant {
  std::int32_t nfields;
  std::string_view count_text;  // between the name and the count
  std::string_view stop_tag;    // empty: an error ends the start-up at once
  std::int32_t nbw;
  std::int32_t subnet_slot;
  std::int32_t setpoint_slot;
  std::string_view setpoint_name;
};

constexpr Variant ltc{9, " has less than 9 fields ", "def_eq_dctl_ltc", 14, 14, 10, "V0"};
constexpr Variant ltc2{10, " has less than 10 fields", "def_eq_dctl_ltc2", 14, 14, 8, "Vsetpt"};
constexpr Variant ltcinv{10, " has less than 10 fields ", "", 15, 15, 8, "Vsetpt"};

// Every definition message starts with the word LTC, whatever the record's word.
void define(const Variant& v, const fchar<20>& name, std::span<const fchar<20>> fields, W w, std::int32_t& NBW,
            char* WNAME) {
  const dctl::RecordFields f(fields);
  const std::string head = "LTC " + ff::A(name.view(), 20);
  const auto refuse = [&](const std::string& text) {
    if (v.stop_tag.empty()) dctl::immediate_end(head + text);
    else dctl::stop_request(v.stop_tag, head + text);
  };
  if (f.count() != v.nfields) return refuse(std::string(v.count_text) + ff::I(f.count(), 3));
  const std::int32_t k = searb(f[1].trim());
  if (k == 0) return refuse(" involves an unknown branch " + ff::A(f[1].view(), 20));
  if (!(BRANCH_mp_BRATYPE[k] == "trfo")) return refuse(" does not involve a transformer");
  w(branch) = k;
  const std::int32_t b = searn(f[2].trim());
  if (b == 0) return refuse(" involves an unknown bus " + ff::A(f[2].view(), 18));
  w(bus) = b;
  if (const std::int32_t bad = f.reals(3, v.nfields, w, 3)) return refuse(dctl::not_a_number(bad, f[bad]));
  if (w(direction) == 0.0) return refuse(" involves a zero direction of move");
  w(direction) = w(direction) < 0.0 ? -1.0 : 1.0;
  if (w(rmin) >= w(rmax)) return refuse(" has minimum ratio larger or equal to maximum ratio");
  w(rmin) /= 100.0;
  w(rmax) /= 100.0;
  if (w(tap_step) < 2.0) return refuse(" is specified with less than 2 positions");
  w(tap_step) = (w(rmax) - w(rmin)) / (w(tap_step) - 1.0);
  if (w(half_band) < 0.0) return refuse(" has negative half deadband");
  NBW = v.nbw;
  dctl::name_slots(WNAME, {{half_band, "DB"}, {v.setpoint_slot, v.setpoint_name}});
  w(v.subnet_slot) = dctl::connection_subnet(k);
}

// The two trace lines of a move of branch k's ratio, with the word LTC.
void report_move(std::int32_t k, const dctl::TapMove& m, dctl::Via via) {
  const double t = dctl::now();
  const std::string time = time_head(t);
  const std::string bname = ff::A(BRANCH_mp_BRANAME[k].view(), 20);
  dctl::trace(dctl::Trace::disc, via,
              {time + " DEL DCTL LTC " + ff::X(17) + bname + " MAGN " + ff::F(m.old_ratio, 6, 3) + ff::X(1) +
               ff::F(m.new_ratio, 6, 3)});
  const char* sense = m.new_ratio > m.old_ratio ? " : ratio increased to " : " : ratio decreased to ";
  dctl::trace(dctl::Trace::cont, via,
              {time + "          : trfo " + bname + sense + ff::F(m.new_ratio, 6, 3)});
}

// A step of the ratio towards the controlled quantity's band: s is the
// state (+1 low, -1 high); the ratio rises when s and the direction agree.
dctl::TapMove step_towards_band(W w, double s) {
  const std::int32_t k = dctl::index_of(w(branch));
  return dctl::tap_move(BRANCH_mp_MAGN[k], s * w(direction) > 0.0, w(tap_step), w(rmin), w(rmax));
}

// The definite-time update of LTC and LTC2, whose set point and delays
// stand in the given slots.
void definite_time_update(W w, std::int32_t setpoint, std::int32_t first_delay, std::int32_t later_delay,
                          std::int32_t subnet_slot) {
  const std::int32_t k = dctl::index_of(w(branch));
  // An open transformer suspends the controller: nothing changes, not even
  // the sub-network flags.
  if (BRANCH_mp_BRABR_ORIG[k] == 0 || BRANCH_mp_BRABR_EXTR[k] == 0) return;
  const std::int32_t subnet = dctl::index_of(w(subnet_slot));
  dctl::begin_subnet_flags(subnet);
  const double t = dctl::now();
  const double V = dctl::voltage(dctl::index_of(w(bus)));
  const double s = dctl::band_side(V, w(setpoint), w(half_band));
  if (s == 0.0) {
    w(state) = 0.0;
    dctl::flag_in_band(subnet);
    return;
  }
  if (dctl::enter_side(w(state), s, w(timer_start), w(timer_delay), t, w(first_delay))) return;
  if (!dctl::timer_expired(t, w(timer_start), w(timer_delay))) return;
  const dctl::TapMove m = step_towards_band(w, s);
  if (!m.made) return;  // at a limit: tried again at every update
  BRANCH_mp_MAGN[k] = m.new_ratio;
  w(timer_start) = t;
  w(timer_delay) = w(later_delay);
  report_move(k, m, dctl::Via::message);
  dctl::flag_tap_acted(subnet);
}

}  // namespace

// --- LTC ---------------------------------------------------------------------

void DEF_EQ_DCTL_LTC(std::int32_t, const fchar<20>& name, std::span<const fchar<20>> fields, double* w,
                     std::int32_t& NBW, char* WNAME) {
  define(ltc, name, fields, W{w}, NBW, WNAME);
}

void INI_STAT_DCTL_LTC(std::int32_t, double* wp) {
  const W w{wp};
  w(state) = 0.0;
  w(10) = dctl::voltage(dctl::index_of(w(bus)));
}

void UPD_W_DCTL_LTC(std::int32_t, double* w) { definite_time_update(W{w}, 10, 8, 9, 14); }

// --- LTC2 --------------------------------------------------------------------

void DEF_EQ_DCTL_LTC2(std::int32_t, const fchar<20>& name, std::span<const fchar<20>> fields, double* w,
                      std::int32_t& NBW, char* WNAME) {
  define(ltc2, name, fields, W{w}, NBW, WNAME);
}

void INI_STAT_DCTL_LTC2(std::int32_t, double* w) { W{w}(state) = 0.0; }

void UPD_W_DCTL_LTC2(std::int32_t, double* w) { definite_time_update(W{w}, 8, 9, 10, 14); }

void DEF_OBS_DCTL_LTC2(std::int32_t, std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 1;
  blocks::write_names(OBSNAME, {"ratio"});
}

void EVAL_OBS_DCTL_LTC2(std::int32_t, double, const double* w, double* obs) {
  obs[0] = BRANCH_mp_MAGN[dctl::index_of(w[branch - 1])];
}

// --- LTCINV ------------------------------------------------------------------

namespace {
enum InverseSlot { vsetpt = 8, K, Ta, last_time, integral, deviation = 14, inv_subnet };
}

void DEF_EQ_DCTL_LTCINV(std::int32_t, const fchar<20>& name, std::span<const fchar<20>> fields, double* w,
                        std::int32_t& NBW, char* WNAME) {
  define(ltcinv, name, fields, W{w}, NBW, WNAME);
}

void INI_STAT_DCTL_LTCINV(std::int32_t, double* w) { W{w}(state) = 0.0; }

// The breakers are not looked at: the ratio of an open transformer is
// still stepped.
void UPD_W_DCTL_LTCINV(std::int32_t, double* wp) {
  const W w{wp};
  const std::int32_t subnet = dctl::index_of(w(inv_subnet));
  dctl::begin_subnet_flags(subnet);
  const double t = dctl::now();
  const double V = dctl::voltage(dctl::index_of(w(bus)));
  const double d = std::abs(V - w(vsetpt));
  const double s = dctl::band_side(V, w(vsetpt), w(half_band));
  if (s == 0.0) {
    w(state) = 0.0;
    dctl::flag_in_band(subnet);
    return;
  }
  if (w(state) != s) {
    w(state) = s;
    w(last_time) = t;
    w(integral) = 0.0;
    w(deviation) = d;
    return;
  }
  // Rectangle rule with the deviation of the previous update.
  const double I = w(integral) + (t - w(last_time)) * w(deviation);
  w(deviation) = d;
  w(last_time) = t;
  // d exceeds the half dead band here, so it is positive.
  if ((w(K) * w(half_band) - I) / d - w(Ta) > 0.0) {
    w(integral) = I;
    return;
  }
  const dctl::TapMove m = step_towards_band(w, s);
  if (!m.made) {
    w(integral) = I;
    return;
  }
  const std::int32_t k = dctl::index_of(w(branch));
  BRANCH_mp_MAGN[k] = m.new_ratio;
  w(integral) = 0.0;
  report_move(k, m, dctl::Via::direct);
  dctl::flag_tap_acted(subnet);
}

// --- What the tap changers share ------------------------------------------------

namespace {
// The transformer (its ratio and breakers) and the flags of its connection
// sub-network.
void tap_changer_equipment(const Variant& v, const double* w, std::int32_t NBW, dctl::Equipment& e) {
  e.branch(dctl::index_in(w, NBW, branch));
  e.subnet(dctl::index_in(w, NBW, v.subnet_slot));
}
}  // namespace

void EQUIPMENT_DCTL_LTC(const double* w, std::int32_t NBW, dctl::Equipment& e) { tap_changer_equipment(ltc, w, NBW, e); }
void EQUIPMENT_DCTL_LTC2(const double* w, std::int32_t NBW, dctl::Equipment& e) {
  tap_changer_equipment(ltc2, w, NBW, e);
}
void EQUIPMENT_DCTL_LTCINV(const double* w, std::int32_t NBW, dctl::Equipment& e) {
  tap_changer_equipment(ltcinv, w, NBW, e);
}
