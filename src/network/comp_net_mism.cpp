// COMP_NET_MISM: the current mismatch of the buses of one network system.
#include <array>
#include <bit>
#include <cstdint>

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/settings.hpp"
#include "core/thread_team.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/load.hpp"
#include "network/net_topo.hpp"
#include "network/network_equations.hpp"
#include "network/shunt.hpp"
#include "network/voltage.hpp"

using neteq::closed;
using neteq::solidly_faulted;

namespace {

// Speed of the island of bus q; nominal for a dead bus.
double bus_speed(std::int32_t q) {
  const std::int32_t isl = ISLAND_mp_ISL[q];
  return isl == 0 ? 1.0 : omegacoi(isl);
}

// A shunt susceptance at speed w: a capacitor's grows with w, a reactor's
// shrinks.
double scaled_susceptance(double b, double w) { return b > 0.0 ? b * w : b / w; }

// An impedance R + jX given as the power pair (g, q) it draws at 1 pu, q
// positive when inductive (g + jq = R + jX over |Z|^2), at speed w: an
// inductive reactance grows with w, a capacitive one shrinks.
Admittance pair_at_speed(double g, double q, double w) {
  const double m = g * g + q * q;
  if (m == 0.0) return {0.0, 0.0};
  const double r = g / m;
  const double x = q * (q > 0.0 ? w : 1.0 / w) / m;
  const double m2 = r * r + x * x;
  return {r / m2, x / m2};
}

// A series admittance g + jb is the pair (g, -b) in the power convention.
Admittance series_at_speed(double g, double b, double w) {
  const Admittance a = pair_at_speed(g, -b, w);
  return {a.g, -a.b};
}

BranchParams params_at_speed(std::int32_t k) {
  BranchParams p = branch_params(k);
  const double wo = bus_speed(BRANCH_mp_ORIGIN[k]), we = bus_speed(BRANCH_mp_EXTREM[k]);
  const Admittance oe = series_at_speed(p.goe, p.boe, wo);
  const Admittance eo = p.nrtp ? series_at_speed(p.geo, p.beo, we) : oe;
  p.goe = oe.g;
  p.boe = oe.b;
  p.geo = eo.g;
  p.beo = eo.b;
  p.bo = scaled_susceptance(p.bo, wo);
  p.be = scaled_susceptance(p.be, we);
  return p;
}

// Adds f times the current of y under the voltage of bus v to a bus's
// sums (fy: imaginary row, fx: real row).
void add_current(double& fy, double& fx, Admittance y, std::int32_t v, double f) {
  const double vx = VOLTAGE_mp_VX[v], vy = VOLTAGE_mp_VY[v];
  fy += f * (y.b * vx + y.g * vy);
  fx += f * (y.g * vx - y.b * vy);
}

struct Mismatch {
  std::int32_t isub;
  double* F;

  bool holds(std::int32_t q) const { return NET_TOPO_mp_BUSSUBNET[q] == isub; }

  // Adds f times the current of y under the voltage of bus v to bus q.
  void add(std::int32_t q, Admittance y, std::int32_t v, double f = 1.0) const {
    add_current(F[2 * q - 1], F[2 * q], y, v, f);
  }

  // With the island speeds the admittances change at every evaluation.
  // Otherwise an internal branch's are kept between evaluations; only the
  // call for its own system touches them, so concurrent calls for other
  // systems never meet them. A connection branch, seen by two systems, has
  // its computed afresh.
  static BranchAdmittances admittances(std::int32_t k, bool internal) {
    if (NET_FREQ_UPD) return branch_admittances(params_at_speed(k));
    if (internal) return kept_branch_admittances(k);
    return branch_admittances(branch_params(k));
  }

  // Branch k's currents at its ends that lie in this system, times f.
  void branch(std::int32_t k, double f) const {
    if (neteq::is_link(k)) return;
    const bool co = closed(BRANCH_mp_BRABR_ORIG[k]), ce = closed(BRANCH_mp_BRABR_EXTR[k]);
    if (!co && !ce) return;
    const std::int32_t o = BRANCH_mp_ORIGIN[k], e = BRANCH_mp_EXTREM[k];
    const BranchAdmittances y = admittances(k, holds(o) && holds(e));
    const bool at_o = holds(o) && !solidly_faulted(o), at_e = holds(e) && !solidly_faulted(e);
    if (co && ce) {
      if (at_o) {
        add(o, y.closed_orig, o, f);
        add(o, {-y.ar, -y.ai}, e, f);
      }
      if (at_e) {
        add(e, y.closed_extr, e, f);
        add(e, {-y.er, -y.ei}, o, f);
      }
    } else if (co) {
      if (at_o) add(o, y.open_extr, o, f);
    } else if (at_e) {
      add(e, y.open_orig, e, f);
    }
  }
};

}  // namespace

void COMP_NET_MISM(const std::int32_t& isub, double* F, const double* x, const std::int32_t* adx) {
  const Mismatch mis{isub, F};
  const std::int32_t q0 = SUBNETPTR[isub], q1 = SUBNETPTR[isub + 1];
  for (std::int32_t q = q0; q < q1; ++q) F[2 * q - 1] = F[2 * q] = 0.0;

  // Column 0 holds the connection branches too: their end in the
  // transmission network is treated here, on the system base.
  for (std::int32_t i = 1; i <= NBSUBNETBRA[isub]; ++i) mis.branch(SUBNETBRA[isub][i], 1.0);
  if (isub >= 1) {
    const double f = NET_TOPO_mp_SBASES[0] / NET_TOPO_mp_SBASES[isub];
    for (std::int32_t n = 1; n <= NET_TOPO_mp_NBSUBNETCONN[isub]; ++n) mis.branch(NET_TOPO_mp_SUBNETCONN[isub][n], f);
  }

  for (std::int32_t i = 1; i <= NBSUBNETSHU[isub]; ++i) {
    const std::int32_t s = SUBNETSHU[isub][i], q = SHUBUS[s];
    if (!closed(SHUNT_mp_SHUBR[s]) || solidly_faulted(q)) continue;
    const double b = NET_FREQ_UPD ? scaled_susceptance(SHUNT_mp_BSH[s], bus_speed(q)) : SHUNT_mp_BSH[s];
    mis.add(q, {0.0, b}, q);
  }

  // Injections: a machine's first two states are iy and ix; an injector
  // keeps its currents at the positions its model declared.
  for (std::int32_t i = 1; i <= NBSUBNETCOMP[isub]; ++i) {
    const std::int32_t k = SUBNETCOMP[isub][i];
    const std::int32_t q = INJ_mp_BUS_INJ[k];
    if (INJBR[k] != 1 || solidly_faulted(q)) continue;
    const std::int32_t a = adx[k];
    const bool machine = k <= SYNC_mp_NBSYNC;
    const std::int32_t inj = k - SYNC_mp_NBSYNC;
    F[2 * q - 1] -= x[a + (machine ? 0 : POSIYINJ[inj] - 1)];
    F[2 * q] -= x[a + (machine ? 1 : POSIXINJ[inj] - 1)];
  }

  // Two-ports inject at both ends; the list is short, so every one is
  // looked at and each end is taken where it lies in this system.
  for (std::int32_t t = 1; t <= NBTWOP; ++t) {
    if (TWOP_mp_TWOPBR[t] != 1) continue;
    const std::int32_t a = adx[SYNC_mp_NBSYNC + UDIM_mp_NBINJ + t];
    const std::int32_t o = TWOPORIG[t], e = TWOPEXTR[t];
    if (mis.holds(o) && !solidly_faulted(o)) {
      F[2 * o - 1] -= x[a + POSIYORIG[t] - 1];
      F[2 * o] -= x[a + POSIXORIG[t] - 1];
    }
    if (mis.holds(e) && !solidly_faulted(e)) {
      F[2 * e - 1] -= x[a + POSIYEXTR[t] - 1];
      F[2 * e] -= x[a + POSIXEXTR[t] - 1];
    }
  }

  for (std::int32_t i = 1; i <= NBSUBNETLOAD[isub]; ++i) {
    const std::int32_t l = SUBNETLOAD[isub][i], q = LOADBUS[l];
    if (!closed(LOADBR[l]) || solidly_faulted(q)) continue;
    const Admittance y = NET_FREQ_UPD ? pair_at_speed(GLOAD[l], BLOAD[l], bus_speed(q)) : Admittance{GLOAD[l], BLOAD[l]};
    mis.add(q, {y.g, -y.b}, q);
  }

  // A solidly faulted bus's equation is V = 0, matching its identity block.
  for (std::int32_t q = q0; q < q1; ++q) {
    if (solidly_faulted(q)) {
      F[2 * q - 1] = VOLTAGE_mp_VX[q];
      F[2 * q] = VOLTAGE_mp_VY[q];
    } else {
      mis.add(q, {GFAULT[q], BFAULT[q]}, q);
    }
  }
}

// --- Bus by bus -------------------------------------------------------------------

namespace {

using Term = BusMismatch::Term;
using Kind = BusMismatch::Kind;

bool in_system(std::int32_t q, std::int32_t isub) { return NET_TOPO_mp_BUSSUBNET[q] == isub; }

}  // namespace

void BusMismatch::balance(int parts) {
  const std::int32_t nbus = static_cast<std::int32_t>(first_.size()) - 2;
  if (parts == cut_parts_ || parts < 1 || nbus < 1) return;
  cut_.assign(static_cast<std::size_t>(parts) + 1, nbus + 1);
  cut_[0] = 1;
  const auto work_before = [this](std::int32_t q) { return static_cast<std::int64_t>(first_[q]) + q; };
  const std::int64_t total = work_before(nbus + 1) - work_before(1);
  std::int32_t q = 1;
  for (int p = 1; p < parts; ++p) {
    const std::int64_t target = work_before(1) + total * p / parts;
    while (q <= nbus && work_before(q) < target) ++q;
    cut_[static_cast<std::size_t>(p)] = q;
  }
  cut_parts_ = parts;
}

bool BusMismatch::run(int part, int parts, std::int32_t& first, std::int32_t& last) const {
  if (parts != cut_parts_) return false;
  first = cut_[static_cast<std::size_t>(part)];
  last = cut_[static_cast<std::size_t>(part) + 1] - 1;
  return true;
}

void BusMismatch::build() {
  cut_parts_ = 0;
  // Room for the cut of any team: a new team size at a step allocates nothing.
  cut_.reserve(static_cast<std::size_t>(team::most_members) + 1);
  const std::int32_t nbus = NBBUS, nsub = NET_TOPO_mp_NBSUBNET;
  // Each system's terms in the order COMP_NET_MISM adds them; a bus lies in
  // one system, so its own terms come in that order too.
  std::vector<std::int32_t>& count = first_;
  count.assign(static_cast<std::size_t>(nbus) + 2, 0);
  auto each_term = [&](auto&& put) {
    for (std::int32_t s = 0; s <= nsub; ++s) {
      // A link branch adds nothing (its type never changes during a run).
      auto branch = [&](std::int32_t k, double f) {
        if (neteq::is_link(k)) return;
        const std::int32_t o = BRANCH_mp_ORIGIN[k], e = BRANCH_mp_EXTREM[k];
        if (in_system(o, s)) put(o, Term{Kind::origin, k, f, -1, e});
        if (in_system(e, s)) put(e, Term{Kind::extremity, k, f, -1, o});
      };
      for (std::int32_t i = 1; i <= NBSUBNETBRA[s]; ++i) branch(SUBNETBRA[s][i], 1.0);
      if (s >= 1) {
        const double f = NET_TOPO_mp_SBASES[0] / NET_TOPO_mp_SBASES[s];
        for (std::int32_t n = 1; n <= NET_TOPO_mp_NBSUBNETCONN[s]; ++n) branch(NET_TOPO_mp_SUBNETCONN[s][n], f);
      }
      for (std::int32_t i = 1; i <= NBSUBNETSHU[s]; ++i) {
        const std::int32_t sh = SUBNETSHU[s][i];
        put(SHUBUS[sh], Term{Kind::shunt, sh, 1.0, -1, 0});
      }
      for (std::int32_t i = 1; i <= NBSUBNETCOMP[s]; ++i) {
        const std::int32_t k = SUBNETCOMP[s][i];
        put(INJ_mp_BUS_INJ[k], Term{Kind::injection, k, 1.0, -1, 0});
      }
      for (std::int32_t t = 1; t <= NBTWOP; ++t) {
        if (in_system(TWOPORIG[t], s)) put(TWOPORIG[t], Term{Kind::twop_origin, t, 1.0, -1, 0});
        if (in_system(TWOPEXTR[t], s)) put(TWOPEXTR[t], Term{Kind::twop_extremity, t, 1.0, -1, 0});
      }
      for (std::int32_t i = 1; i <= NBSUBNETLOAD[s]; ++i) {
        const std::int32_t l = SUBNETLOAD[s][i];
        put(LOADBUS[l], Term{Kind::load, l, 1.0, -1, 0});
      }
    }
  };
  each_term([&](std::int32_t q, const Term&) { ++count[q + 1]; });
  count[1] = 0;
  for (std::int32_t q = 1; q <= nbus; ++q) count[q + 1] += count[q];
  terms_.resize(static_cast<std::size_t>(count[nbus + 1]));
  // Filled through a running cursor per bus, then the starts put back.
  each_term([&](std::int32_t q, const Term& t) { terms_[static_cast<std::size_t>(count[q]++)] = t; });
  for (std::int32_t q = nbus; q >= 1; --q) count[q + 1] = count[q];
  count[1] = 0;

  // The inner branches, each listed once, and their places in the terms.
  inner_.clear();
  for (Term& t : terms_) {
    if (t.kind != Kind::origin && t.kind != Kind::extremity) continue;
    const std::int32_t k = t.index, s = NET_TOPO_mp_BUSSUBNET[BRANCH_mp_ORIGIN[k]];
    if (!in_system(BRANCH_mp_EXTREM[k], s)) continue;
    if (t.kind == Kind::origin || !in_system(BRANCH_mp_ORIGIN[k], s)) {
      t.inner = static_cast<std::int32_t>(inner_.size());
      inner_.push_back(k);
    }
  }
  // The extremity terms of inner branches point at the origin's entry.
  std::vector<std::int32_t>& place = inner_place_;
  place.assign(static_cast<std::size_t>(NBBRA) + 1, -1);
  for (std::size_t i = 0; i < inner_.size(); ++i) place[static_cast<std::size_t>(inner_[i])] = static_cast<std::int32_t>(i);
  for (Term& t : terms_)
    if (t.kind == Kind::extremity && t.inner < 0) t.inner = place[static_cast<std::size_t>(t.index)];
  inner_y_.resize(inner_.size());
}

void BusMismatch::refresh_inner(std::int32_t i) {
  // Written only when they changed: the lines of unchanged branches stay
  // shared in the caches of the threads that read them.
  using Bits = std::array<std::uint64_t, sizeof(BranchAdmittances) / sizeof(std::uint64_t)>;
  const Bits y = std::bit_cast<Bits>(Mismatch::admittances(inner_[static_cast<std::size_t>(i)], true));
  BranchAdmittances& kept = inner_y_[static_cast<std::size_t>(i)];
  const Bits was = std::bit_cast<Bits>(kept);
  std::uint64_t differ = 0;
  for (std::size_t k = 0; k < y.size(); ++k) differ |= was[k] ^ y[k];
  if (differ != 0) kept = std::bit_cast<BranchAdmittances>(y);
}

void BusMismatch::evaluate(std::int32_t q, double* F, const double* x, const std::int32_t* adx) const {
  // The admittances COMP_NET_MISM uses for the branch of term t: those of
  // the last refresh for an inner branch.
  BranchAdmittances other;
  const auto admittances_for = [this, &other](const Term& t, std::int32_t isub) -> const BranchAdmittances& {
    if (t.inner >= 0) return inner_y_[static_cast<std::size_t>(t.inner)];
    const std::int32_t k = t.index;
    const bool internal = in_system(BRANCH_mp_ORIGIN[k], isub) && in_system(BRANCH_mp_EXTREM[k], isub);
    other = Mismatch::admittances(k, internal);
    return other;
  };
  // A solidly faulted bus's equation is V = 0: COMP_NET_MISM adds nothing
  // else to it.
  if (solidly_faulted(q)) {
    F[2 * q - 1] = VOLTAGE_mp_VX[q];
    F[2 * q] = VOLTAGE_mp_VY[q];
    return;
  }
  const std::int32_t isub = NET_TOPO_mp_BUSSUBNET[q];
  // The bus's two sums, term by term as COMP_NET_MISM adds them into F,
  // kept in registers and stored once.
  double fy = 0.0, fx = 0.0;
  const auto add = [&fy, &fx](Admittance y, std::int32_t v, double f = 1.0) { add_current(fy, fx, y, v, f); };
  for (std::int32_t i = first_[q]; i < first_[q + 1]; ++i) {
    const Term& t = terms_[static_cast<std::size_t>(i)];
    const std::int32_t k = t.index;
    switch (t.kind) {
      case Kind::origin: {
        if (!closed(BRANCH_mp_BRABR_ORIG[k])) break;
        const BranchAdmittances& y = admittances_for(t, isub);
        if (closed(BRANCH_mp_BRABR_EXTR[k])) {
          add(y.closed_orig, q, t.factor);
          add({-y.ar, -y.ai}, t.other, t.factor);
        } else {
          add(y.open_extr, q, t.factor);
        }
        break;
      }
      case Kind::extremity: {
        if (!closed(BRANCH_mp_BRABR_EXTR[k])) break;
        const BranchAdmittances& y = admittances_for(t, isub);
        if (closed(BRANCH_mp_BRABR_ORIG[k])) {
          add(y.closed_extr, q, t.factor);
          add({-y.er, -y.ei}, t.other, t.factor);
        } else {
          add(y.open_orig, q, t.factor);
        }
        break;
      }
      case Kind::shunt: {
        if (!closed(SHUNT_mp_SHUBR[k])) break;
        const double b = NET_FREQ_UPD ? scaled_susceptance(SHUNT_mp_BSH[k], bus_speed(q)) : SHUNT_mp_BSH[k];
        add({0.0, b}, q);
        break;
      }
      case Kind::injection: {
        if (INJBR[k] != 1) break;
        const std::int32_t a = adx[k];
        const bool machine = k <= SYNC_mp_NBSYNC;
        const std::int32_t inj = k - SYNC_mp_NBSYNC;
        fy -= x[a + (machine ? 0 : POSIYINJ[inj] - 1)];
        fx -= x[a + (machine ? 1 : POSIXINJ[inj] - 1)];
        break;
      }
      case Kind::twop_origin:
      case Kind::twop_extremity: {
        if (TWOP_mp_TWOPBR[k] != 1) break;
        const std::int32_t a = adx[SYNC_mp_NBSYNC + UDIM_mp_NBINJ + k];
        const bool origin = t.kind == Kind::twop_origin;
        fy -= x[a + (origin ? POSIYORIG[k] : POSIYEXTR[k]) - 1];
        fx -= x[a + (origin ? POSIXORIG[k] : POSIXEXTR[k]) - 1];
        break;
      }
      case Kind::load: {
        if (!closed(LOADBR[k])) break;
        const Admittance y =
            NET_FREQ_UPD ? pair_at_speed(GLOAD[k], BLOAD[k], bus_speed(q)) : Admittance{GLOAD[k], BLOAD[k]};
        add({y.g, -y.b}, q);
        break;
      }
    }
  }
  add({GFAULT[q], BFAULT[q]}, q);
  F[2 * q - 1] = fy;
  F[2 * q] = fx;
}
