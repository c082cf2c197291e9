// The decomposed engine's pass over the discrete controllers, at the head of
// every step and once more at the end of the run.
#include <algorithm>

#include "components/dctl.hpp"
#include "components/dctl_groups.hpp"
#include "core/pass_output.hpp"
#include "core/settings.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/engine_support.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "network/net_topo.hpp"

using namespace decomp;

namespace {

// The controllers of the run in groups that share no equipment, made at
// its start (what they act on is fixed by their records).
ControllerGroups controller_groups;

}  // namespace

void group_run_controllers() { group_controllers(controller_groups); }

// On one thread the controllers in record order; on a team whole groups, as
// units of the static schedule (chunks of as many groups as the controller
// chunk holds controllers on average, which is the controller chunk itself
// when no two controllers share anything), each group in record order.
// What they write is tagged with the controller's number, so that it
// reaches the files in record order too.
void PAR_DCTL_UPDATE() {
  BEGIN_DCTL_PASS();
  const std::int32_t n = NBDCTL, groups = controller_groups.count();
  region(fork_light(groups), [&] {
    if (!in_team()) {
      for (std::int32_t i = 1; i <= n; ++i)
        if (DCTLON[i] != 0) UPD_W_DCTL(i);
    } else {
      const std::int64_t chunk = std::max<std::int64_t>(1, std::int64_t{dctl_chunk()} * groups / n);
      std::int64_t* const item = pass_output::item_tag();
      static_loop(0, groups - 1, static_cast<std::int32_t>(chunk), [item](std::int32_t g) {
        for (const std::int32_t i : controller_groups.group(g)) {
          *item = i;
          if (DCTLON[i] != 0) UPD_W_DCTL(i);
        }
      });
    }
    gather_fp_exceptions();
  });
  if (END_DCTL_PASS()) JAC_REFRESH = 1;
}

void PAR_DCTL_UPDATE_FINAL() { PAR_DCTL_UPDATE(); }

void reactivate_tapped_subnetworks() {
  if (!(latenttol > 0.0) || NET_TOPO_mp_NBSUBNET < 1 || !LAT_SUBNETS) return;
  for (std::int32_t s = 1; s <= NET_TOPO_mp_NBSUBNET; ++s)
    if (NET_TOPO_mp_TAPACTED[s]) SUBNETACTIVE[s] = SUBNETJACUPD[s] = 1;
}
