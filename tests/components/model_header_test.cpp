// The capacities that include/hovrin_models.h gives model libraries for the
// exported tables must stay those of the program.
#define HOVRIN_MODELS_TYPES_ONLY
#include "hovrin_models.h"
#undef HOVRIN_MODELS_TYPES_ONLY

#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/net_topo.hpp"
#include "network/shunt.hpp"
#include "network/zones.hpp"

// Each table capacity that the header gives model libraries must equal the program's own constant.
// The check runs at compile time, so a change on one side alone fails the build.
static_assert(HOVRIN_MXBUS == mxbus);
static_assert(HOVRIN_MXBRA == mxbra);
static_assert(HOVRIN_MXSHUNT == mxshunt);
static_assert(HOVRIN_MXSUBNET == mxsubnet);
static_assert(HOVRIN_MXZON == mxzon);
static_assert(HOVRIN_MXZONBUS == mxzonbus);
static_assert(HOVRIN_MXZONINJ == mxzoninj);
static_assert(HOVRIN_MXZONSYNC == mxzonsync);
// The exported names are fixed-width character fields: 18 bytes for each bus name and 4 for each
// branch type.
static_assert(sizeof(BUS_mp_BUSNAME[0]) == 18 && sizeof(BRANCH_mp_BRATYPE[0]) == 4);

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "network/frequency.hpp"

static_assert(HOVRIN_MXINJECTION == mxinjection);
static_assert(HOVRIN_MXALLPRMEXC == mxallprmexc && HOVRIN_MXALLPRMTOR == mxallprmtor);
// The centre-of-inertia frequency table holds 4 × (HOVRIN_MXBUS + 1) doubles, so its size is tied
// to the published bus capacity.
static_assert(sizeof(FREQUENCY_mp_OMEGACOI) == sizeof(double) * 4 * (HOVRIN_MXBUS + 1));

#include "components/twop.hpp"
#include "components/udim.hpp"

static_assert(HOVRIN_MXINJ == mxinj && HOVRIN_MXALLPRMXINJ == mxallprmxinj);
static_assert(HOVRIN_MXTWOP == mxtwop && HOVRIN_MXALLXTWOP == mxallxtwop && HOVRIN_MXALLPRMTWOP == mxallprmtwop);
// Injector and two-port names are 20-byte fields.
static_assert(sizeof(UDIM_mp_INJNAME[0]) == 20 && sizeof(TWOP_mp_TWOPNAME[0]) == 20);
// The XTWOP_H table holds 4 × (HOVRIN_MXALLXTWOP + 1) doubles.
static_assert(sizeof(TWOP_mp_XTWOP_H) == sizeof(double) * 4 * (HOVRIN_MXALLXTWOP + 1));
