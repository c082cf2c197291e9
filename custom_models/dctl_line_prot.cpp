// Branch overload protection line_prot (one-routine controller, entry
// dctl_line_prot): at every update the breaker at an end of a protected
// branch opens as soon as the apparent power at that end exceeds the
// branch rating times the overload factor. No timer, no state; the islands
// are not recomputed after a trip.
//
//   S_end = |P_end + j Q_end| > factor * rating  ->  breaker of that end open
//
// Record: factor, count n, then the n branch names.
// Working variables (field count + 1): 1 factor (Oversize), 2 count
// (ProtLines), 3 .. n + 2 the branches; the last slot is unused.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "components/builtin_controllers.hpp"
#include "components/dctl.hpp"
#include "components/dctl_common.hpp"
#include "core/fformat.hpp"
#include "core/search.hpp"
#include "events/flows.hpp"
#include "network/branch.hpp"

namespace {

using dctl::W;

// Record errors end the start-up.
void define(const fchar<20>& name, dctl::RecordFields f, W w, std::int32_t& NBW, char* WNAME) {
  const std::string head = "DCTL_line_prot " + ff::A(name.view(), 20);
  const std::int32_t n = f.count();
  if (n < 3) return dctl::immediate_end(head + " has less than 3 fields!! " + ff::I(n, 3));
  if (const std::int32_t bad = f.reals(1, 2, w, 1)) return dctl::immediate_end(head + dctl::not_a_number(bad, f[bad]));
  // The update walks the count in field 2: it must be the number of names.
  if (w(2) != n - 2)
    return dctl::immediate_end(head + " protects " + ff::I(n - 2, 3) + " branches, not " + f[2].str());
  for (std::int32_t k = 3; k <= n; ++k) {
    const std::int32_t b = searb(f[k].trim());
    if (b == 0) return dctl::immediate_end(head + " monitors an unknown branch " + ff::A(f[k].view(), 20));
    w(k) = b;
  }
  NBW = n + 1;
  dctl::name_slots(WNAME, {{1, "Oversize"}, {2, "ProtLines"}});
}

void trip_line(std::int32_t k, double t) {
  dctl::trace(dctl::Trace::disc, dctl::Via::message,
              {"t = " + ff::F(t, 8, 3) + " Tripped protection on Line " + ff::X(17) +
               ff::A(BRANCH_mp_BRANAME[k].view(), 20)});
}

// The branches are walked up to its count, which a parameter change may set
// to anything, never past those it was given (slots 3 to NBW - 1): what
// lies beyond is another controller's.
void update(W w, std::int32_t NBW) {
  const double t = dctl::now();
  const double count = w(2) >= 0.0 ? std::min(w(2), static_cast<double>(NBW - 3)) : 0.0;
  const std::int32_t last = dctl::index_of(count) + 2;
  for (std::int32_t j = 3; j <= last; ++j) {
    const std::int32_t k = dctl::index_of(w(j));
    const BranchEndValues s = branch_end_values(k, true);
    const double limit = BRARATING[k] * w(1);
    if (std::hypot(s.a1, s.a2) > limit) {
      BRANCH_mp_BRABR_ORIG[k] = 0;
      trip_line(k, t);
    }
    if (std::hypot(s.a3, s.a4) > limit) {
      BRANCH_mp_BRABR_EXTR[k] = 0;
      trip_line(k, t);
    }
  }
}

}  // namespace

extern "C" void DCTL_LINE_PROT(const std::int32_t* controller, const char*, const std::int32_t* mode, const char* name,
                               const char* fields, double* w, const std::int32_t* nfields, std::int32_t* NBW,
                               char* WNAME, std::int32_t* NBOBS, char*, const double*, double*, std::size_t,
                               std::size_t name_len, std::size_t fields_len, std::size_t, std::size_t) {
  switch (*mode) {
    case 1: {
      // The fields arrive as 20-character texts end to end.
      static_assert(sizeof(fchar<20>) == 20);
      const fchar<20> nm = make_fchar<20>(std::string_view(name, name_len));
      const auto* f = reinterpret_cast<const fchar<20>*>(fields);
      const std::size_t n = fields_len == 20 ? static_cast<std::size_t>(std::max(*nfields, 0)) : 0;
      define(nm, dctl::RecordFields({f, n}), W{w}, *NBW, WNAME);
      break;
    }
    case 2: *NBOBS = 0; break;
    case 5: update(W{w}, ADWDCTL[*controller + 1] - ADWDCTL[*controller]); break;
    default: break;
  }
}

// The breakers and flows of every branch it was given (slots 3 to NBW - 1),
// whatever its count says.
void EQUIPMENT_DCTL_LINE_PROT(const double* w, std::int32_t NBW, dctl::Equipment& e) {
  for (std::int32_t j = 3; j < NBW; ++j) e.branch(dctl::index_in(w, NBW, j));
}
