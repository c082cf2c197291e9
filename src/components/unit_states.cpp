/*
 * Builds one state vector over machines, injectors and two-ports, and copies it to and from
 * history column 3. each_kind visits the kinds in that fixed order. combined_state_starts must
 * fill starts before either copy, because the copies put each kind's block at starts(first).
 */
#include "components/unit_states.hpp"

#include <algorithm>

#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"

namespace {

// One kind: `count` units from unit `first` on, their pool starts ad(1 ..
// count + 1) and their history column.
struct Kind {
  std::int32_t first, count;
  const std::int32_t* ad;
  double* column;
};

template <class F>
void each_kind(F f) {
  const std::int32_t ns = SYNC_mp_NBSYNC, ni = UDIM_mp_NBINJ;
  f(Kind{1, ns, ADXSYNC, XSYNC_H[3]});
  f(Kind{ns + 1, ni, UDIM_mp_ADXINJ, XINJ_H[3]});
  f(Kind{ns + ni + 1, NBTWOP, TWOP_mp_ADXTWOP, TWOP_mp_XTWOP_H[3]});
}

}  // namespace

void combined_state_starts(std::vector<std::int32_t>& starts) {
  const std::int32_t units = SYNC_mp_NBSYNC + UDIM_mp_NBINJ + NBTWOP;
  starts.assign(static_cast<std::size_t>(units) + 2, 0);
  starts[1] = 1;
  // Each kind's starts, shifted past the kinds before it.
  each_kind([&](const Kind& k) {
    // The previous kind's closing entry is this kind's start. Example: machines with ADXSYNC 1, 5,
    // 9 give starts 1, 5, 9. Injectors with ADXINJ 1, 4 then give before = 8, starts(3) = 9 and
    // starts(4) = 12.
    const std::int32_t before = starts[k.first] - 1;
    for (std::int32_t i = 1; i <= k.count + 1; ++i) starts[k.first + i - 1] = before + (k.count > 0 ? k.ad[i] : 1);
  });
}

void states_from_history(double* x, const std::int32_t* starts) {
  each_kind([&](const Kind& k) {
    if (k.count > 0) std::copy_n(k.column + k.ad[1], k.ad[k.count + 1] - k.ad[1], x + starts[k.first]);
  });
}

void states_to_history(const double* x, const std::int32_t* starts) {
  each_kind([&](const Kind& k) {
    if (k.count > 0) std::copy_n(x + starts[k.first], k.ad[k.count + 1] - k.ad[1], k.column + k.ad[1]);
  });
}
